/*
 * Computes one step of a swap from the current square-root price toward a target price for a fixed
 * liquidity, given a signed remaining amount where a non-negative value means exact input and a
 * negative value means exact output. The step first works out how much input or output it would
 * take to reach the target. If the remaining amount covers that, the step ends at the target;
 * otherwise it asks the sqrt price math for the price the amount reaches. It then recomputes the
 * amounts for the actual move, caps the output, and derives the fee.
 */
#include "uniswap_v3/swap_math.h"

#include <stdexcept>

#include "uniswap_v3/full_math.h"
#include "uniswap_v3/sqrt_price_math.h"

namespace corvane::uniswap_v3::swap_math {

namespace spm = sqrt_price_math;

// Declares `var##_result`, so each `var` can go through it only once per scope; `var` itself must
// already be declared. A failed result is wrapped in GenericError and returned from the enclosing
// function.
#define CORVANE_TRY_MATH(var, expr)                                 \
  auto var##_result = (expr);                                       \
  if (!var##_result) return tl::unexpected(GenericError(var##_result.error())); \
  var = *var##_result

tl::expected<SwapStep, GenericError> compute_swap_step(const U160& current, const U160& target,
                                                       const U128& liquidity,
                                                       const I256& amount_remaining,
                                                       std::uint32_t fee_pips) {
  if (fee_pips > FEE_DENOMINATOR) {
    return tl::unexpected(GenericError(MathError::custom("fee_pips <= 1000000")));
  }
  // Equal prices count as zero-for-one; every delta is then zero, because the range is empty.
  const bool zero_for_one = current >= target;
  const bool exact_in = !amount_remaining.is_negative();
  const U256 fee = U256(fee_pips);
  const U256 fee_complement = U256(FEE_DENOMINATOR - fee_pips);
  const U256 remaining_abs = amount_remaining.unsigned_abs();

  SwapStep step{};
  U256 amount_in{};
  U256 amount_out{};
  U160 next{};
  if (exact_in) {
    U256 less_fee;
    // The amount left after the fee, rounded down: with a remaining amount of 1000 and fee_pips
    // 3000, this is 1000 * 997000 / 1000000 = 997.
    CORVANE_TRY_MATH(less_fee, full_math::mul_div(remaining_abs, fee_complement, U256(FEE_DENOMINATOR)));
    // A breach is thrown as std::logic_error rather than returned as an error value.
    if (!(less_fee < remaining_abs || (fee_pips == 0 && less_fee == remaining_abs))) {
      throw std::logic_error(
          "assertion failed: amount_remaining_less_fee < amount_remaining ||\n"
          "    (fee_pips == Uint::ZERO && amount_remaining_less_fee == amount_remaining)");
    }
    // The input needed to reach the target, rounded up; for zero-for-one the bounds are passed as
    // (target, current), since the delta functions order the two prices themselves.
    CORVANE_TRY_MATH(amount_in, zero_for_one ? spm::get_amount0_delta(target, current, liquidity, true)
                                             : spm::get_amount1_delta(current, target, liquidity, true));
    // When the amount after the fee covers the whole move, the step stops at the target and keeps
    // this rounded-up amount_in.
    if (less_fee >= amount_in) {
      next = target;
    } else {
      CORVANE_TRY_MATH(next, spm::get_next_sqrt_price_from_input(current, liquidity, less_fee, zero_for_one));
    }
  } else {
    // The output available up to the target, rounded down so the pool never pays out more than the
    // move yields.
    CORVANE_TRY_MATH(amount_out, zero_for_one ? spm::get_amount1_delta(target, current, liquidity, false)
                                              : spm::get_amount0_delta(current, target, liquidity, false));
    if (remaining_abs >= amount_out) {
      next = target;
    } else {
      CORVANE_TRY_MATH(next, spm::get_next_sqrt_price_from_output(current, liquidity, remaining_abs, zero_for_one));
    }
  }

  // Also true when the computed next price happens to land exactly on the target.
  const bool max = next == target;
  if (zero_for_one) {
    // Keeps the amount already computed for the target, and otherwise recomputes it for the actual
    // next price: inputs are rounded up and outputs rounded down.
    if (!(max && exact_in)) {
      CORVANE_TRY_MATH(amount_in, spm::get_amount0_delta(next, current, liquidity, true));
    }
    if (!(max && !exact_in)) {
      CORVANE_TRY_MATH(amount_out, spm::get_amount1_delta(next, current, liquidity, false));
    }
  } else {
    if (!(max && exact_in)) {
      CORVANE_TRY_MATH(amount_in, spm::get_amount1_delta(current, next, liquidity, true));
    }
    if (!(max && !exact_in)) {
      CORVANE_TRY_MATH(amount_out, spm::get_amount0_delta(current, next, liquidity, false));
    }
  }
  // Rounding in the next price from output can yield slightly more than was asked for, so the
  // output is clipped to the requested amount.
  if (!exact_in && amount_out > remaining_abs) amount_out = remaining_abs;

  U256 fee_amount;
  // When exact input stops short of the target, everything not used as input is taken as fee, so
  // amount_in + fee equals the remaining amount. Otherwise the fee is ceil(amount_in * fee / (1e6
  // - fee)); for example, 997 * 3000 / 997000 is about 2.999, which rounds up to 3.
  if (exact_in && next != target) {
    fee_amount = remaining_abs - amount_in;
  } else {
    CORVANE_TRY_MATH(fee_amount, full_math::mul_div_rounding_up(amount_in, fee, fee_complement));
  }
  step.sqrt_ratio_next_x96 = next;
  step.amount_in = amount_in;
  step.amount_out = amount_out;
  step.fee_amount = fee_amount;
  return step;
}

#undef CORVANE_TRY_MATH

}  // namespace corvane::uniswap_v3::swap_math
