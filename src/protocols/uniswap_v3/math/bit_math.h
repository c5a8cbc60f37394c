#pragma once

// Positions of the highest and lowest set bit of a 256-bit word.

#include <cstdint>
#include <stdexcept>

#include <tl/expected.hpp>

#include "protocols/uniswap_v3/math/errors.h"
#include "protocols/uniswap_v3/math/types.h"

namespace corvane::uniswap_v3::math::bit_math {

// 255 minus the leading zero bits; Zero for x = 0.
inline tl::expected<std::uint8_t, MathError> most_significant_bit(const U256& x) {
  if (x.is_zero()) return tl::unexpected(MathError::zero());
  return static_cast<std::uint8_t>(x.bit_length() - 1);
}

// The number of trailing zero bits. Callers only ask for non-zero words (the bitmap masks first);
// a zero word has no 8-bit answer, which is a broken invariant.
inline std::uint8_t least_significant_bit(const U256& x) {
  if (x.is_zero()) throw std::logic_error("Uint conversion error: value too large for u8");
  return static_cast<std::uint8_t>(x.trailing_zeros());
}

}  // namespace corvane::uniswap_v3::math::bit_math
