#pragma once

// The tick rows and the active liquidity of a real pool, from its liquidity positions. Positions
// are outside input: a position the pool could not hold, or sums beyond 128 bits, are refused
// rather than turned into a pool with garbage liquidity.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "market/data/records.h"
#include "protocols/uniswap_v3/actions/factory.h"

namespace corvane::uniswap_v3::pool_data {

using Position = market::data::UniswapV3PoolLiquidityPositionsRowData;

// Lower below upper, both within [MIN_TICK, MAX_TICK] and multiples of `tick_spacing`; the
// message names the first position that is not.
tl::expected<void, std::string> check_positions(std::span<const Position> positions, std::int64_t tick_spacing);

// One row per distinct bound tick, ascending: gross = the sum of the amounts of the positions
// bounded there, net = the sum at lower bounds minus the sum at upper bounds; the other fields
// zero. "liquidity overflow at tick <t>" when a sum leaves 128 bits (gross) or the signed range
// (net).
tl::expected<std::vector<actions::PoolTickRow>, std::string> ticks_from_positions(
    std::span<const Position> positions);

// The sum of the amounts of the positions with lower <= tick < upper.
tl::expected<U128, std::string> liquidity_at_tick(std::int32_t tick, std::span<const Position> positions);

}  // namespace corvane::uniswap_v3::pool_data
