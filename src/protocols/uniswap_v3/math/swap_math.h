#pragma once

// One step of a swap: from the current price toward a target price within one liquidity range.

#include <cstdint>

#include <tl/expected.hpp>

#include "protocols/uniswap_v3/math/errors.h"
#include "protocols/uniswap_v3/math/types.h"
#include "wide_int/limbs.h"

namespace corvane::uniswap_v3::math::swap_math {

struct SwapStep {
  U160 sqrt_ratio_next_x96;
  U256 amount_in;
  U256 amount_out;
  U256 fee_amount;
  friend bool operator==(const SwapStep&, const SwapStep&) = default;
};

// A pool's fee as its swap steps use it, prepared once per swap: the pips, their complement to the
// fee denominator, and the divisions by the denominator and by the complement (the complement's
// only when it is not zero).
struct StepFee {
  std::uint32_t pips = 0;
  std::uint32_t complement = 0;
  wide_int::detail::LimbDivisor by_denominator;
  wide_int::detail::LimbDivisor by_complement;
  static StepFee make(std::uint32_t pips);
};

// amount_remaining > 0 is an exact input (the fee is taken from it), < 0 an exact output.
// fee_pips must be at most 1,000,000; a larger fee is refused with
// "failed condition: fee_pips <= 1000000" instead of wrapping.
tl::expected<SwapStep, GenericError> compute_swap_step(const U160& sqrt_ratio_current_x96,
                                                       const U160& sqrt_ratio_target_x96,
                                                       const U128& liquidity,
                                                       const I256& amount_remaining,
                                                       std::uint32_t fee_pips);
// The same with the fee prepared (what the swap loop calls for each of its steps).
tl::expected<SwapStep, GenericError> compute_swap_step(const U160& sqrt_ratio_current_x96,
                                                       const U160& sqrt_ratio_target_x96,
                                                       const U128& liquidity,
                                                       const I256& amount_remaining,
                                                       const StepFee& fee);

}  // namespace corvane::uniswap_v3::math::swap_math
