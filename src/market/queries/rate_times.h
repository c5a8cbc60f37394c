#pragma once

// The times of exchange-rate rows. The service sends a pool's rates without a time of their own, so
// every such row holds the epoch (and is stored so in the query cache); before the provider lists
// or samples the rows over time, each of them takes the time of its block from the blocks query.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "market/data/records.h"
#include "market/queries/queries.h"
#include "market/cache/kestrix_context.h"

namespace corvane::market::queries {

using RateRows = ExchangeRateRows;

// The first and the last block of the rows that carry no time (the epoch); none when every row
// has its time.
std::optional<std::pair<std::uint64_t, std::uint64_t>> undated_block_span(const RateRows& rows);

// Gives every row without a time the time of its block among `blocks` (any order; of a block
// listed twice, the first). All or nothing: "Block not found: N" for the first such row whose
// block is missing, the rows left as they were.
tl::expected<void, std::string> date_by_blocks(RateRows& rows, std::span<const market::data::BlockInfo> blocks);

// The same over the blocks query of the undated rows' span (one cached call, none when every row
// has its time). Failures are the message texts the provider shows after "Generic error: ".
tl::expected<void, std::string> date_by_block_query(const market::cache::KestrixContext& context, RateRows& rows);

}  // namespace corvane::market::queries
