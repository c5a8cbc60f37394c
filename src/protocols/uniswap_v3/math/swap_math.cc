#include "protocols/uniswap_v3/math/swap_math.h"

#include <array>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>

#include "protocols/uniswap_v3/math/full_math.h"
#include "protocols/uniswap_v3/math/sqrt_price_math.h"

namespace corvane::uniswap_v3::math::swap_math {

namespace spm = sqrt_price_math;

namespace {

double to_double(const U256& v) {
  const auto& l = v.limbs();
  return static_cast<double>(l[3]) * 0x1p192 + static_cast<double>(l[2]) * 0x1p128 +
         static_cast<double>(l[1]) * 0x1p64 + static_cast<double>(l[0]);
}
double to_double(const U160& v) {
  const auto& l = v.limbs();
  return static_cast<double>(l[2]) * 0x1p128 + static_cast<double>(l[1]) * 0x1p64 + static_cast<double>(l[0]);
}

// Whether `amount` is certainly below the token0 delta of `liquidity` between the prices `low` <
// `high` (rounded either way), by a double estimate of liquidity * 2^96 * (high - low) /
// (low * high): its few roundings stay far within the margin of 1e-9 relative plus 2 units. A
// false answer means "not certain"; the caller then computes the delta exactly. The delta itself
// fails only for a zero lower price, which is never certain here.
// Prices and an amount below 2^128 (the rule) are converted from their two low limbs only.
bool certainly_below_amount0_delta(const U256& amount, const U160& low, const U160& high, const U128& liquidity) {
  if (low.is_zero()) return false;
  const auto& lo = low.limbs();
  const auto& hi = high.limbs();
  const auto& al = amount.limbs();
  auto two_limbs = [](std::uint64_t l1, std::uint64_t l0) {
    return static_cast<double>(l1) * 0x1p64 + static_cast<double>(l0);
  };
  const auto& ll = liquidity.limbs();
  double delta;
  if (hi[2] == 0) {
    const wide_int::detail::u128 diff = ((static_cast<wide_int::detail::u128>(hi[1]) << 64) | hi[0]) -
                                        ((static_cast<wide_int::detail::u128>(lo[1]) << 64) | lo[0]);
    delta = two_limbs(ll[1], ll[0]) *
            two_limbs(static_cast<std::uint64_t>(diff >> 64), static_cast<std::uint64_t>(diff)) * 0x1p96 /
            (two_limbs(lo[1], lo[0]) * two_limbs(hi[1], hi[0]));
  } else {
    delta = two_limbs(ll[1], ll[0]) * to_double(high - low) * 0x1p96 / (to_double(low) * to_double(high));
  }
  const double value = (al[2] | al[3]) == 0 ? two_limbs(al[1], al[0]) : to_double(amount);
  return value < delta * (1 - 1e-9) - 2;
}

// `to` = `from`, a value a call has just returned in memory, which it stored limb by limb: copied
// limb by limb into place (a wide read of limbs just stored one by one waits on store forwarding;
// see full_math::detail::store_limb).
template <unsigned Bits>
[[gnu::always_inline]] inline void take_limbs(wide_int::UInt<Bits>& to, const wide_int::UInt<Bits>& from) {
  const auto& l = from.limbs();
  for (std::size_t i = 0; i < l.size(); ++i) full_math::detail::store_limb(to, i, wide_int::detail::scalar_load(l[i]));
}

}  // namespace

namespace {

// The step written into `step`; an error instead when one of the price functions fails.
std::optional<GenericError> compute_swap_step_into(SwapStep& step, const U160& current, const U160& target,
                                                   const U128& liquidity, const I256& amount_remaining,
                                                   const StepFee& step_fee) {
  const std::uint32_t fee_pips = step_fee.pips;
  if (fee_pips > FEE_DENOMINATOR) return GenericError(MathError::custom("fee_pips <= 1000000"));
  const bool zero_for_one = current >= target;
  const bool exact_in = !amount_remaining.is_negative();
  const U256 remaining_abs = amount_remaining.unsigned_abs();

  // Results are written straight into the returned step and intermediate results are read in
  // place: a copy of a value just written limb by limb is read back with wide loads, which stall
  // on store forwarding.
  U256& amount_in = step.amount_in;
  U256& amount_out = step.amount_out;
  U160& next = step.sqrt_ratio_next_x96;
  // The amounts between the current and the target price, once computed: when the step reaches the
  // target they are the step's own, and their shared product is not formed again.
  std::optional<spm::AmountDeltas> at_target;
  if (exact_in) {
    // The complement is at most the denominator, so the quotient never leaves 256 bits.
    U256 less_fee;
    full_math::mul_div_by_limb(remaining_abs, step_fee.complement, step_fee.by_denominator, false, less_fee);
    if (!(less_fee < remaining_abs || (fee_pips == 0 && less_fee == remaining_abs))) {
      throw std::logic_error(
          "assertion failed: amount_remaining_less_fee < amount_remaining ||\n"
          "    (fee_pips == Uint::ZERO && amount_remaining_less_fee == amount_remaining)");
    }
    // The input that reaches the target only matters when it is reached; an input well short of
    // the token0 delta is seen without computing it (its value is recomputed below anyway).
    // Written into the step's input.
    auto to_target = [&]() -> std::optional<MathError> {
      const auto& deltas = at_target.emplace(current, target, liquidity);
      if (zero_for_one) {
        const auto in = deltas.amount0(true);
        if (!in) return in.error();
        take_limbs(amount_in, *in);
      } else {
        take_limbs(amount_in, deltas.amount1(true));
      }
      return std::nullopt;
    };
    const bool skipped = zero_for_one && certainly_below_amount0_delta(less_fee, target, current, liquidity);
    bool reached = false;
    if (!skipped) {
      if (const auto error = to_target()) return GenericError(*error);
      reached = less_fee >= amount_in;
    }
    if (reached) {
      next = target;
    } else {
      const auto n = spm::get_next_sqrt_price_from_input(current, liquidity, less_fee, zero_for_one);
      if (!n) return GenericError(n.error());
      take_limbs(next, *n);
      // A price rounded onto the target keeps the input to the target, as in the published step.
      if (skipped && next == target) {
        if (const auto error = to_target()) return GenericError(*error);
      }
    }
  } else {
    // Written into the step's output.
    auto to_target = [&]() -> std::optional<MathError> {
      const auto& deltas = at_target.emplace(current, target, liquidity);
      if (zero_for_one) {
        take_limbs(amount_out, deltas.amount1(false));
      } else {
        const auto out = deltas.amount0(false);
        if (!out) return out.error();
        take_limbs(amount_out, *out);
      }
      return std::nullopt;
    };
    const bool skipped = !zero_for_one && certainly_below_amount0_delta(remaining_abs, current, target, liquidity);
    bool reached = false;
    if (!skipped) {
      if (const auto error = to_target()) return GenericError(*error);
      reached = remaining_abs >= amount_out;
    }
    if (reached) {
      next = target;
    } else {
      const auto n = spm::get_next_sqrt_price_from_output(current, liquidity, remaining_abs, zero_for_one);
      if (!n) return GenericError(n.error());
      take_limbs(next, *n);
      // A price rounded onto the target keeps the output to the target, as in the published step.
      if (skipped && next == target) {
        if (const auto error = to_target()) return GenericError(*error);
      }
    }
  }

  const bool max = next == target;
  std::optional<spm::AmountDeltas> at_next;
  const spm::AmountDeltas& deltas = max && at_target ? *at_target : at_next.emplace(next, current, liquidity);
  const bool need_in = !(max && exact_in);
  const bool need_out = !(max && !exact_in);
  if (zero_for_one ? need_in : need_out) {
    const auto amount0 = deltas.amount0(zero_for_one);
    if (!amount0) return GenericError(amount0.error());
    take_limbs(zero_for_one ? amount_in : amount_out, *amount0);
  }
  if (zero_for_one ? need_out : need_in) take_limbs(zero_for_one ? amount_out : amount_in, deltas.amount1(!zero_for_one));
  if (!exact_in && amount_out > remaining_abs) amount_out = remaining_abs;

  if (exact_in && !max) {
    step.fee_amount = remaining_abs - amount_in;
  } else {
    if (step_fee.complement == 0) {
      // The whole input is fee: the published step divides by the zero complement.
      return GenericError(MathError::division_by_zero());
    }
    if (!full_math::mul_div_by_limb(amount_in, fee_pips, step_fee.by_complement, true, step.fee_amount)) {
      return GenericError(MathError::overflow());
    }
  }
  return std::nullopt;
}

}  // namespace

namespace {

constexpr StepFee make_step_fee(std::uint32_t pips) {
  StepFee fee;
  fee.pips = pips;
  fee.by_denominator = wide_int::detail::limb_divisor(FEE_DENOMINATOR);
  if (pips < FEE_DENOMINATOR) {
    fee.complement = FEE_DENOMINATOR - pips;
    fee.by_complement = wide_int::detail::limb_divisor(fee.complement);
  }
  return fee;
}

// The common fee tiers, prepared when compiled: a swap asks for its pool's fee every time, and the
// reciprocal of the complement costs a hardware division.
constexpr std::uint32_t kCommonTiers[] = {100, 500, 3000, 10000};
constexpr std::array<StepFee, std::size(kCommonTiers)> kCommonStepFees = [] {
  std::array<StepFee, std::size(kCommonTiers)> fees{};
  for (std::size_t i = 0; i < fees.size(); ++i) fees[i] = make_step_fee(kCommonTiers[i]);
  return fees;
}();

}  // namespace

StepFee StepFee::make(std::uint32_t pips) {
  for (const StepFee& fee : kCommonStepFees) {
    if (fee.pips == pips) return fee;
  }
  return make_step_fee(pips);
}

tl::expected<SwapStep, GenericError> compute_swap_step(const U160& current, const U160& target,
                                                       const U128& liquidity,
                                                       const I256& amount_remaining,
                                                       std::uint32_t fee_pips) {
  return compute_swap_step(current, target, liquidity, amount_remaining, StepFee::make(fee_pips));
}

tl::expected<SwapStep, GenericError> compute_swap_step(const U160& current, const U160& target,
                                                       const U128& liquidity,
                                                       const I256& amount_remaining,
                                                       const StepFee& fee) {
  // One returned object on every path, so that it is built in place rather than copied out.
  tl::expected<SwapStep, GenericError> result;
  if (auto error = compute_swap_step_into(*result, current, target, liquidity, amount_remaining, fee)) {
    result = tl::unexpected(std::move(*error));
  }
  return result;
}

}  // namespace corvane::uniswap_v3::math::swap_math
