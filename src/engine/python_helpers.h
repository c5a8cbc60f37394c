#pragma once

// Small conversions that only the layers around the engine use (the Python classes and the
// market-data provider class): they live here so that every caller reads texts the same way.

#include <cstdint>
#include <string_view>

#include <tl/expected.hpp>

#include "errors/chained_error.h"

namespace corvane::engine {

// A block number in decimal digits with an optional leading "+": no "-", spaces or "_".
// Fails with "Invalid block number: " followed by the integer reader's message ("cannot parse
// integer from empty string", "invalid digit found in string" or "number too large to fit in
// target type").
tl::expected<std::uint64_t, errors::ChainedError> parse_block_number(std::string_view text);

}  // namespace corvane::engine
