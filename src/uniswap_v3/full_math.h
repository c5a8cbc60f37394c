#pragma once

// Full-precision multiply-and-divide on a 512-bit intermediate product.

#include <tl/expected.hpp>

#include "uniswap_v3/errors.h"
#include "uniswap_v3/types.h"

namespace corvane::uniswap_v3::full_math {

// floor(a * b / denominator); DivisionByZero for a zero denominator, Overflow when the quotient
// does not fit 256 bits.
tl::expected<U256, MathError> mul_div(const U256& a, const U256& b, const U256& denominator);

// ceil(a * b / denominator); the same errors, Overflow also when the rounding step leaves 256 bits.
tl::expected<U256, MathError> mul_div_rounding_up(const U256& a, const U256& b,
                                                  const U256& denominator);

// floor(a * b / 2^128) from the full product; Overflow when it does not fit 256 bits (never for
// b < 2^128). Turns a Q128.128 fee growth into a token amount for a liquidity.
tl::expected<U256, MathError> mul_div_x128(const U256& a, const U256& b);

// ceil(a / b) for b != 0 by plain 256-bit division.
U256 div_rounding_up(const U256& a, const U256& b);

}  // namespace corvane::uniswap_v3::full_math
