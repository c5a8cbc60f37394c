#pragma once

// Token amounts held by a liquidity between two sqrt prices, and the next sqrt price after an
// amount enters or leaves the pool.

#include <cstdint>

#include <tl/expected.hpp>

#include "protocols/uniswap_v3/math/errors.h"
#include "protocols/uniswap_v3/math/types.h"

namespace corvane::uniswap_v3::math::sqrt_price_math {

// Both token amounts of a liquidity between two prices (in either order), made of the one product
// liquidity * |b - a|: a swap step takes its input and its output between the same two prices.
// Keeps references to the prices, which must outlive it. amount0 and amount1 are the results of
// get_amount0_delta and get_amount1_delta (which the latter never fails).
class AmountDeltas {
 public:
  AmountDeltas(const U160& sqrt_ratio_ax96, const U160& sqrt_ratio_bx96, const U128& liquidity);
  tl::expected<U256, MathError> amount0(bool round_up) const;
  U256 amount1(bool round_up) const;

 private:
  const U160* low_;
  const U160* high_;
  // Prices below 2^128 (every tick up to about 443,600) take two-limb products.
  bool narrow_;
  std::uint64_t product_[5];  // liquidity * (high - low)
};

// liquidity * (b - a) / (a * b) in token0 units (prices in either order); rounded up or down.
// Custom "sqrt_ratio_ax96 > U160::ZERO" when the lower price is zero.
tl::expected<U256, MathError> get_amount0_delta(const U160& sqrt_ratio_ax96, const U160& sqrt_ratio_bx96,
                                                const U128& liquidity, bool round_up);

// liquidity * |b - a| / 2^96 in token1 units; rounded up or down.
tl::expected<U256, MathError> get_amount1_delta(const U160& sqrt_ratio_ax96, const U160& sqrt_ratio_bx96,
                                                const U128& liquidity, bool round_up);

// Signed deltas for a liquidity change: a negative liquidity gives the negated amount rounded
// down (the pool pays out), a non-negative one the amount rounded up (the pool receives).
tl::expected<I256, GenericError> get_amount0_delta_signed(const U160& sqrt_ratio_ax96,
                                                          const U160& sqrt_ratio_bx96,
                                                          const I128& liquidity);
tl::expected<I256, GenericError> get_amount1_delta_signed(const U160& sqrt_ratio_ax96,
                                                          const U160& sqrt_ratio_bx96,
                                                          const I128& liquidity);

// The price after `amount` of token0 is added to (add) or removed from the pool, rounded up.
tl::expected<U160, MathError> get_next_sqrt_price_from_amount0_rounding_up(const U160& sqrt_px96,
                                                                          const U128& liquidity,
                                                                          const U256& amount, bool add);

// The price after `amount` of token1 is added to (add) or removed from the pool, rounded down.
tl::expected<U160, MathError> get_next_sqrt_price_from_amount1_rounding_down(const U160& sqrt_px96,
                                                                            const U128& liquidity,
                                                                            const U256& amount, bool add);

// The next price for an input amount (zero_for_one: token0 in) or an output amount
// (zero_for_one: token1 out); the price and the liquidity must be positive.
tl::expected<U160, MathError> get_next_sqrt_price_from_input(const U160& sqrt_px96, const U128& liquidity,
                                                            const U256& amount_in, bool zero_for_one);
tl::expected<U160, MathError> get_next_sqrt_price_from_output(const U160& sqrt_px96, const U128& liquidity,
                                                             const U256& amount_out, bool zero_for_one);

}  // namespace corvane::uniswap_v3::math::sqrt_price_math
