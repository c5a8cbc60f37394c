#pragma once

// The swap loop, shared by the pool's swap and the collector's fee figures: step from the running
// price toward the next tick boundary (or the limit), cross initialized ticks, until the amount is
// used up or the limit reached. What differs between the two is only where the ticks come from (the
// pool's bitmap and tick records, or the collector's per-tick net liquidity) and what a step books
// (fee growth and protocol fees in the pool, nothing in the collector): the `Ticks` parameter.
//
// `Ticks` provides
//   tl::expected<NextTick, GenericError> next(TickIndex tick, bool lte);   // NextTick{tick, initialized}
//   tl::expected<void, GenericError> on_step(const U256& fee_amount, const U128& liquidity);
//   tl::expected<I128, GenericError> cross(TickIndex tick);   // the tick's net liquidity, left to right
// Each step's search and crossing is also handed to `Ticks::seen(const SwapStop&)`, so a caller can
// keep the path the swap took.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <tl/expected.hpp>

#include "protocols/uniswap_v3/math/liquidity_math.h"
#include "protocols/uniswap_v3/math/swap_math.h"
#include "protocols/uniswap_v3/math/tick_math.h"
#include "protocols/uniswap_v3/pool/types.h"
#include "wide_int/limbs.h"

namespace corvane::uniswap_v3 {

// Where a swap starts and what it asks for.
struct SwapStart {
  U160 sqrt_price_x96;
  TickIndex tick = 0;
  U128 liquidity;
};
struct SwapInput {
  bool zero_for_one = false;
  I256 amount_specified;  // positive exact input, negative exact output
  U160 sqrt_price_limit_x96;
  std::uint32_t fee_pips = 0;
};

// Where the swap loop ended.
struct SwapEnd {
  I256 remaining;   // what is left of the specified amount
  I256 calculated;  // the other token's amount, negative when paid out
  U160 sqrt_price_x96;
  TickIndex tick = 0;
  U128 liquidity;
  U256 fee_total;  // the steps' fee amounts, protocol share included
};

// One step of a swap as its tick search saw it: the running tick it searched from, the tick found and
// whether it was initialized, and the net liquidity crossed there (0 when the step did not cross an
// initialized tick).
struct SwapStop {
  TickIndex from = 0;
  TickIndex tick = 0;
  bool initialized = false;
  bool crossed = false;
  I128 net;
  friend bool operator==(const SwapStop&, const SwapStop&) = default;
};

namespace swap_loop_detail {
inline const U256 kI256Limit = U256::pow2(255);
}

// The tick of `price` (tick_at(p): the greatest t with sqrt(t) <= p) after a step from inside
// `tick` that stopped short of its target. Most such steps stay inside the running tick, and most
// that leave it land in the tick next to it in the swap's direction: the prices bracketing the
// price prove either without the full search, which decides otherwise. The bound the price moved
// toward is asked first: a price that left the tick fails there, without the other bound's price.
// Out of line: the swap loop that calls it stays small enough for its own calls to be inlined.
// `prices` is the calling thread's cache of tick prices.
[[gnu::noinline]] inline tl::expected<TickIndex, GenericError> tick_after_short_step(
    TickIndex tick, const U160& price, bool zero_for_one, math::tick_math::SqrtRatioCache& prices) {
  if (tick >= MIN_TICK && tick < MAX_TICK) {
    // Inline, as the cache's hit is.
    const auto at_or_above = [&](TickIndex t) __attribute__((always_inline)) {
      auto bound = math::tick_math::get_sqrt_ratio_at_tick(t, prices);
      return bound && *bound <= price;
    };
    const auto below = [&](TickIndex t) __attribute__((always_inline)) {
      auto bound = math::tick_math::get_sqrt_ratio_at_tick(t, prices);
      return bound && price < *bound;
    };
    if (zero_for_one) {
      if (at_or_above(tick)) {
        if (below(tick + 1)) return tick;
      } else if (tick > MIN_TICK && at_or_above(tick - 1)) {
        return tick - 1;
      }
    } else {
      if (below(tick + 1)) {
        if (at_or_above(tick)) return tick;
      } else if (tick + 1 < MAX_TICK && below(tick + 2)) {
        return tick + 1;
      }
    }
  }
  auto searched = math::tick_math::get_tick_at_sqrt_ratio(price);
  if (!searched) return tl::unexpected(GenericError(searched.error()));
  return *searched;
}

// The loop, writing where it ends into `end` (which the caller made; any value): the caller keeps
// the end where it uses it, with no copy of a returned one. On failure `end` holds where the loop
// stopped.
template <class Ticks>
tl::expected<void, GenericError> run_swap_loop_into(const SwapStart& start, const SwapInput& in, Ticks& ticks,
                                                    SwapEnd& end) {
  using Error = tl::unexpected<GenericError>;
  const bool zero_for_one = in.zero_for_one;
  const bool exact_input = in.amount_specified.is_positive();
  const U160& limit = in.sqrt_price_limit_x96;
  end.remaining = in.amount_specified;
  end.calculated = I256();
  end.fee_total = U256();
  end.sqrt_price_x96 = start.sqrt_price_x96;
  end.tick = start.tick;
  end.liquidity = start.liquidity;
  const auto fee = math::swap_math::StepFee::make(in.fee_pips);
  math::tick_math::SqrtRatioCache& prices = math::tick_math::thread_sqrt_ratio_cache();
  while (!end.remaining.is_zero() && end.sqrt_price_x96 != limit) {
    const U160 step_start = end.sqrt_price_x96;
    auto next = ticks.next(end.tick, zero_for_one);
    if (!next) return Error(next.error());
    const TickIndex tick_next = std::clamp(next->tick, MIN_TICK, MAX_TICK);
    auto price_next = math::tick_math::get_sqrt_ratio_at_tick(tick_next, prices);
    if (!price_next) return Error(price_next.error());
    const bool past_limit = zero_for_one ? *price_next < limit : *price_next > limit;
    auto step = math::swap_math::compute_swap_step(end.sqrt_price_x96, past_limit ? limit : *price_next, end.liquidity,
                                                   end.remaining, fee);
    if (!step) return Error(step.error());
    end.sqrt_price_x96 = step->sqrt_ratio_next_x96;
    const U256 in_with_fee = step->amount_in + step->fee_amount;
    if (in_with_fee < step->amount_in || in_with_fee >= swap_loop_detail::kI256Limit ||
        step->amount_out >= swap_loop_detail::kI256Limit) {
      return Error(GenericError(math::MathError::overflow()));
    }
    end.fee_total += step->fee_amount;
    // The other token's total is updated in place (a checked result copied back stalls on store
    // forwarding). Both amounts are below 2^255, so paying one out overflows exactly when a negative
    // total turns non-negative, and taking one in when a non-negative total turns negative.
    const bool calculated_was_negative = end.calculated.is_negative();
    if (exact_input) {
      end.remaining -= I256::from_bits(in_with_fee);
      end.calculated -= I256::from_bits(step->amount_out);
      if (calculated_was_negative && !end.calculated.is_negative()) {
        return Error(GenericError(math::MathError::overflow()));
      }
    } else {
      end.remaining += I256::from_bits(step->amount_out);
      end.calculated += I256::from_bits(in_with_fee);
      if (!calculated_was_negative && end.calculated.is_negative()) {
        return Error(GenericError(math::MathError::overflow()));
      }
    }
    if (auto ok = ticks.on_step(step->fee_amount, end.liquidity); !ok) return Error(ok.error());
    SwapStop stop{end.tick, next->tick, next->initialized, false, I128()};
    if (end.sqrt_price_x96 == *price_next) {
      if (next->initialized) {
        auto net = ticks.cross(tick_next);
        if (!net) return Error(net.error());
        stop.crossed = true;
        // The net liquidity was just stored in two halves: read it back in halves, and update the
        // running liquidity in place (a wide copy of either stalls on store forwarding).
        const auto& net_limbs = net->bits().limbs();
        stop.net = I128::from_bits(U128::from_limb_array(std::array<std::uint64_t, 2>{
            wide_int::detail::scalar_load(net_limbs[0]), wide_int::detail::scalar_load(net_limbs[1])}));
        if (auto error = math::liquidity_apply_delta(end.liquidity, zero_for_one ? -stop.net : stop.net)) {
          return Error(to_generic(*error));
        }
      }
      end.tick = zero_for_one ? tick_next - 1 : tick_next;
    } else if (end.sqrt_price_x96 != step_start) {
      auto t = tick_after_short_step(end.tick, end.sqrt_price_x96, zero_for_one, prices);
      if (!t) return Error(t.error());
      end.tick = *t;
    }
    ticks.seen(stop);
  }
  return {};
}

template <class Ticks>
tl::expected<SwapEnd, GenericError> run_swap_loop(const SwapStart& start, const SwapInput& in, Ticks& ticks) {
  // One return of the named result: it is built in the caller's object.
  tl::expected<SwapEnd, GenericError> result;
  if (auto ok = run_swap_loop_into(start, in, ticks, *result); !ok) result = tl::unexpected(std::move(ok.error()));
  return result;
}

}  // namespace corvane::uniswap_v3
