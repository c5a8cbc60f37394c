#include "protocols/uniswap_v3/pool/fees_calculator.h"

#include <algorithm>
#include <iterator>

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

// A search of the map from `tick`: the word's bounds and the entry it found, if any.
struct MapSearch {
  NextTick next;
  TicksLiquidityNet::const_iterator entry;  // the key found, or the map's end
};

// next_initialized_tick with `above`, the map's first key above `tick` (its upper bound), already
// found; the spacing already checked.
MapSearch search_from(const TicksLiquidityNet& ticks, TicksLiquidityNet::const_iterator above, TickIndex tick,
                      TickIndex tick_spacing, bool lte) {
  std::int64_t compressed = tick / tick_spacing;
  if (tick < 0 && tick % tick_spacing != 0) --compressed;
  if (lte) {
    const TickIndex low = to_tick(floor_div(compressed, 256) * 256 * tick_spacing);
    // The greatest key k with low <= k <= tick.
    if (above != ticks.begin()) {
      auto it = std::prev(above);
      if (it->first >= low) return MapSearch{NextTick{it->first, true}, it};
    }
    return MapSearch{NextTick{low, false}, ticks.end()};
  }
  const TickIndex high = to_tick((floor_div(compressed + 1, 256) * 256 + 255) * tick_spacing);
  // The smallest key k with tick + 1 <= k <= high.
  if (above != ticks.end() && above->first <= high) return MapSearch{NextTick{above->first, true}, above};
  return MapSearch{NextTick{high, false}, ticks.end()};
}

}  // namespace

tl::expected<NextTick, GenericError> next_initialized_tick(const TicksLiquidityNet& ticks, TickIndex tick,
                                                           TickIndex tick_spacing, bool lte) {
  if (auto ok = math::validate_tick_spacing(tick_spacing); !ok) return tl::unexpected(ok.error());
  return search_from(ticks, ticks.upper_bound(tick), tick, tick_spacing, lte).next;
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
  if (path.stops.empty()) return true;
  if (!math::is_valid_tick_spacing(collector.tick_spacing)) return false;
  // Each search starts next to where the one before ended, so that the upper bound it needs is
  // mostly the key that search found (downward) or the one after it (upward), or the same upper
  // bound when it found none: that guess is checked, and only a wrong one is searched for.
  auto guess = ticks.end();
  bool guessed = false;
  for (const SwapStop& stop : path.stops) {
    const bool guess_holds = guessed && (guess == ticks.end() || guess->first > stop.from) &&
                             (guess == ticks.begin() || std::prev(guess)->first <= stop.from);
    const auto above = guess_holds ? guess : ticks.upper_bound(stop.from);
    const MapSearch found = search_from(ticks, above, stop.from, collector.tick_spacing, zero_for_one);
    if (found.next.tick != stop.tick || found.next.initialized != stop.initialized) return false;
    if (stop.crossed) {
      const TickIndex crossed = std::clamp(stop.tick, MIN_TICK, MAX_TICK);
      const I128& net =
          found.entry != ticks.end() && found.entry->first == crossed ? found.entry->second : net_at(ticks, crossed);
      if (net != stop.net) return false;
    }
    if (found.entry == ticks.end()) {
      guess = above;
    } else {
      guess = zero_for_one ? found.entry : std::next(found.entry);
    }
    guessed = true;
  }
  return true;
}

}  // namespace corvane::uniswap_v3::fees_calculator
