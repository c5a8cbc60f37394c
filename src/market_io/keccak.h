#pragma once

// Keccak-256 (the original padding, as Ethereum uses it; not SHA3-256) and function selectors.

#include <array>
#include <cstdint>
#include <string_view>

namespace corvane::market_io {

using Selector = std::array<std::uint8_t, 4>;

std::array<std::uint8_t, 32> keccak256(std::string_view bytes);

// The first four bytes of the Keccak-256 hash of a canonical signature ("swap(address,bool,...)").
Selector function_selector(std::string_view canonical_signature);

}  // namespace corvane::market_io
