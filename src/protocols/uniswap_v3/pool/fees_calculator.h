#pragma once

// The total fee of a swap as the metrics collector sees it: the swap loop run over the collector's
// shadow copy of the pool (price, tick, liquidity and the ordered per-tick net liquidity). Changes
// nothing.

#include <tl/expected.hpp>

#include "protocols/uniswap_v3/pool/types.h"
#include "protocols/uniswap_v3/pool/pool_state.h"
#include "protocols/uniswap_v3/pool/swap.h"
#include "protocols/uniswap_v3/pool/tick_bitmap.h"

namespace corvane::uniswap_v3::fees_calculator {

using NextTick = tick_bitmap::NextTick;

// The next key of the map at or below `tick` (lte) or strictly above it, limited to the 256-tick
// word of the starting point like the bitmap search; the word's end when there is none. A key
// counts as initialized even when its net liquidity is 0. The spacing must be positive.
tl::expected<NextTick, GenericError> next_initialized_tick(const TicksLiquidityNet& ticks, TickIndex tick,
                                                           TickIndex tick_spacing, bool lte);

// The sum of the fee amounts of all swap steps, in base units of the input token.
tl::expected<U256, GenericError> simulate_swap_fees(const UniswapV3MetricsCollector& collector, bool zero_for_one,
                                                    const I256& amount_specified, const U160& sqrt_price_limit_x96,
                                                    const TicksLiquidityNet& ticks);

// Whether the collector's copy would take the pool's `path` step for step: the same start, fee and
// spacing, the same tick found by every search, the same net liquidity at every crossing. Its swap
// loop then computes the very steps the pool computed, so the pool's fee total is its own.
bool takes_same_path(const UniswapV3MetricsCollector& collector, bool zero_for_one, const TicksLiquidityNet& ticks,
                     const SwapPath& path);

}  // namespace corvane::uniswap_v3::fees_calculator
