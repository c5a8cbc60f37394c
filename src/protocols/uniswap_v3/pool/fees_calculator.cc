#include "protocols/uniswap_v3/pool/fees_calculator.h"

#include <algorithm>

#include "protocols/uniswap_v3/math/liquidity_math.h"
#include "protocols/uniswap_v3/pool/swap_loop.h"
#include "wide_int/int.h"

namespace corvane::uniswap_v3::fees_calculator {
namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

TickIndex to_tick(std::int64_t v) { return static_cast<TickIndex>(wide_int::wrap_signed<24>(v)); }

// The net liquidity of a tick of the map, 0 for one it lacks.
I128 net_at(const TicksLiquidityNet& ticks, TickIndex tick) {
  auto found = ticks.find(tick);
  return found == ticks.end() ? I128() : found->second;
}

}  // namespace

tl::expected<NextTick, GenericError> next_initialized_tick(const TicksLiquidityNet& ticks, TickIndex tick,
                                                           TickIndex tick_spacing, bool lte) {
  if (auto ok = math::validate_tick_spacing(tick_spacing); !ok) return tl::unexpected(ok.error());
  std::int64_t compressed = tick / tick_spacing;
  if (tick < 0 && tick % tick_spacing != 0) --compressed;
  if (lte) {
    const TickIndex low = to_tick(floor_div(compressed, 256) * 256 * tick_spacing);
    // The greatest key k with low <= k <= tick.
    auto it = ticks.upper_bound(tick);
    if (it != ticks.begin()) {
      --it;
      if (it->first >= low) return NextTick{it->first, true};
    }
    return NextTick{low, false};
  }
  const TickIndex high = to_tick((floor_div(compressed + 1, 256) * 256 + 255) * tick_spacing);
  // The smallest key k with tick + 1 <= k <= high.
  auto it = ticks.upper_bound(tick);
  if (it != ticks.end() && it->first <= high) return NextTick{it->first, true};
  return NextTick{high, false};
}

namespace {

// The collector's side of the swap loop: ticks from its map of net liquidity, nothing booked.
struct CollectorTicks {
  const TicksLiquidityNet& ticks;
  TickIndex tick_spacing;
  tl::expected<NextTick, GenericError> next(TickIndex tick, bool lte) const {
    return next_initialized_tick(ticks, tick, tick_spacing, lte);
  }
  tl::expected<void, GenericError> on_step(const U256&, const U128&) const { return {}; }
  tl::expected<I128, GenericError> cross(TickIndex tick) const { return net_at(ticks, tick); }
  void seen(const SwapStop&) const {}
};

}  // namespace

tl::expected<U256, GenericError> simulate_swap_fees(const UniswapV3MetricsCollector& collector, bool zero_for_one,
                                                    const I256& amount_specified, const U160& sqrt_price_limit_x96,
                                                    const TicksLiquidityNet& ticks) {
  const SwapStart start{collector.last_sqrt_price_x96, collector.last_tick, collector.last_liquidity};
  if (amount_specified.is_zero() || start.sqrt_price_x96 == sqrt_price_limit_x96) return U256();
  // The limit must lie strictly between the current price and the end of the price range in the
  // direction of the swap (the pool refuses other limits); otherwise the loop could stall at the
  // end of the range.
  const bool limit_ok = zero_for_one
                            ? sqrt_price_limit_x96 < start.sqrt_price_x96 && sqrt_price_limit_x96 > MIN_SQRT_RATIO
                            : sqrt_price_limit_x96 > start.sqrt_price_x96 && sqrt_price_limit_x96 < MAX_SQRT_RATIO;
  if (!limit_ok) return tl::unexpected(GenericError("SPL"));
  CollectorTicks walk{ticks, collector.tick_spacing};
  auto end = run_swap_loop(start, SwapInput{zero_for_one, amount_specified, sqrt_price_limit_x96, collector.fee}, walk);
  if (!end) return tl::unexpected(end.error());
  return end->fee_total;
}

bool takes_same_path(const UniswapV3MetricsCollector& collector, bool zero_for_one, const TicksLiquidityNet& ticks,
                     const SwapPath& path) {
  if (collector.last_sqrt_price_x96 != path.start.sqrt_price_x96 || collector.last_tick != path.start.tick ||
      collector.last_liquidity != path.start.liquidity || collector.fee != path.fee_pips ||
      collector.tick_spacing != path.tick_spacing) {
    return false;
  }
  for (const SwapStop& stop : path.stops) {
    auto next = next_initialized_tick(ticks, stop.from, collector.tick_spacing, zero_for_one);
    if (!next || next->tick != stop.tick || next->initialized != stop.initialized) return false;
    if (stop.crossed && net_at(ticks, std::clamp(stop.tick, MIN_TICK, MAX_TICK)) != stop.net) return false;
  }
  return true;
}

}  // namespace corvane::uniswap_v3::fees_calculator
