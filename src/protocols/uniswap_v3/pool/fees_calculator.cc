#include "protocols/uniswap_v3/pool/fees_calculator.h"

#include <algorithm>
#include <stdexcept>

#include "protocols/uniswap_v3/math/liquidity_math.h"
#include "protocols/uniswap_v3/math/swap_math.h"
#include "protocols/uniswap_v3/math/tick_math.h"
#include "wide_int/int.h"

namespace corvane::uniswap_v3::fees_calculator {
namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

TickIndex to_tick(std::int64_t v) { return static_cast<TickIndex>(wide_int::wrap_signed<24>(v)); }

// An amount of a swap step as signed 256-bit; amounts at or above 2^255 cannot come from a swap
// of a signed 256-bit amount and are a broken invariant.
I256 to_signed(const U256& v) {
  auto r = I256::try_from_unsigned(v);
  if (!r) throw std::logic_error("Uint conversion error: value too large for i256");
  return *r;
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

tl::expected<U256, GenericError> simulate_swap_fees(const UniswapV3MetricsCollector& collector, bool zero_for_one,
                                                    const I256& amount_specified, const U160& sqrt_price_limit_x96,
                                                    const TicksLiquidityNet& ticks) {
  const bool exact_input = amount_specified.is_positive();
  I256 remaining = amount_specified;
  U160 sqrt_price = collector.last_sqrt_price_x96;
  TickIndex tick = collector.last_tick;
  U128 liquidity = collector.last_liquidity;
  U256 fee_total;
  if (remaining.is_zero() || sqrt_price == sqrt_price_limit_x96) return fee_total;
  // The limit must lie strictly between the current price and the end of the price range in the
  // direction of the swap (the pool refuses other limits); otherwise the loop could stall at the
  // end of the range.
  const bool limit_ok = zero_for_one
                            ? sqrt_price_limit_x96 < sqrt_price && sqrt_price_limit_x96 > MIN_SQRT_RATIO
                            : sqrt_price_limit_x96 > sqrt_price && sqrt_price_limit_x96 < MAX_SQRT_RATIO;
  if (!limit_ok) return tl::unexpected(GenericError("SPL"));

  while (!remaining.is_zero() && sqrt_price != sqrt_price_limit_x96) {
    auto next = next_initialized_tick(ticks, tick, collector.tick_spacing, zero_for_one);
    if (!next) return tl::unexpected(next.error());
    const TickIndex tick_next = std::clamp(next->tick, MIN_TICK, MAX_TICK);
    auto sqrt_price_next = math::tick_math::get_sqrt_ratio_at_tick(tick_next);
    if (!sqrt_price_next) return tl::unexpected(sqrt_price_next.error());
    const bool limit_first = zero_for_one ? *sqrt_price_next < sqrt_price_limit_x96
                                          : *sqrt_price_next > sqrt_price_limit_x96;
    const U160 target = limit_first ? sqrt_price_limit_x96 : *sqrt_price_next;
    auto step = math::swap_math::compute_swap_step(sqrt_price, target, liquidity, remaining, collector.fee);
    if (!step) return tl::unexpected(step.error());
    fee_total += step->fee_amount;
    if (exact_input) {
      remaining -= to_signed(step->amount_in + step->fee_amount);
    } else {
      remaining += to_signed(step->amount_out);
    }
    sqrt_price = step->sqrt_ratio_next_x96;
    if (sqrt_price == *sqrt_price_next) {
      if (next->initialized) {
        auto found = ticks.find(tick_next);
        I128 net = found == ticks.end() ? I128() : found->second;
        if (zero_for_one) net = -net;
        auto updated = math::liquidity_add_delta(liquidity, net);
        if (!updated) return tl::unexpected(to_generic(updated.error()));
        liquidity = *updated;
      }
      tick = zero_for_one ? to_tick(std::int64_t{tick_next} - 1) : tick_next;
    } else {
      auto t = math::tick_math::get_tick_at_sqrt_ratio(sqrt_price);
      if (!t) return tl::unexpected(t.error());
      tick = *t;
    }
  }
  return fee_total;
}

}  // namespace corvane::uniswap_v3::fees_calculator
