#pragma once

// One step of a swap: from the current price toward a target price within one liquidity range.

#include <cstdint>

#include <tl/expected.hpp>

#include "protocols/uniswap_v3/math/errors.h"
#include "protocols/uniswap_v3/math/types.h"

namespace corvane::uniswap_v3::math::swap_math {

struct SwapStep {
  U160 sqrt_ratio_next_x96;
  U256 amount_in;
  U256 amount_out;
  U256 fee_amount;
  friend bool operator==(const SwapStep&, const SwapStep&) = default;
};

// amount_remaining > 0 is an exact input (the fee is taken from it), < 0 an exact output.
// fee_pips must be at most 1,000,000; a larger fee is refused with
// "failed condition: fee_pips <= 1000000" instead of wrapping.
tl::expected<SwapStep, GenericError> compute_swap_step(const U160& sqrt_ratio_current_x96,
                                                       const U160& sqrt_ratio_target_x96,
                                                       const U128& liquidity,
                                                       const I256& amount_remaining,
                                                       std::uint32_t fee_pips);

}  // namespace corvane::uniswap_v3::math::swap_math
