#pragma once

// Full-precision multiply-and-divide on a 512-bit intermediate product.

#include <array>
#include <cstdint>
#include <stdexcept>

#include <tl/expected.hpp>

#include "uniswap_v3/errors.h"
#include "uniswap_v3/types.h"
#include "wide_int/limbs.h"

namespace corvane::uniswap_v3::full_math {

namespace detail {

enum class DivideStatus : std::uint8_t { Ok, DivisionByZero, Overflow };

// floor(a * b / d) into q, with whether a remainder was left: a 256-bit division when the
// product's upper half is zero, otherwise one long division of the eight-limb product by the
// divisor. The upper half at or above the divisor means a quotient of 2^256 or more. Results go
// to out-parameters rather than a returned record: on this path every avoidable copy of a wide
// value shows in the swap step's time.
inline DivideStatus divide_product(const U256& a, const U256& b, const U256& d, U256& q, bool& remainder_nonzero) {
  if (d.is_zero()) return DivideStatus::DivisionByZero;
  const U512 p = full_mul(a, b);
  const auto& pl = p.limbs();
  if ((pl[4] | pl[5] | pl[6] | pl[7]) == 0) {
    U256 remainder;
    U256::divmod_to(p.resize<256>(), d, q, remainder);
    remainder_nonzero = !remainder.is_zero();
    return DivideStatus::Ok;
  }
  const U256 high = U256::from_limb_array(std::array<std::uint64_t, 4>{pl[4], pl[5], pl[6], pl[7]});
  if (high >= d) return DivideStatus::Overflow;
  const std::size_t m = wide_int::detail::significant_limbs(pl.data(), 8);
  const std::size_t n = wide_int::detail::significant_limbs(d.limbs().data(), 4);
  std::array<std::uint64_t, 8> qs{};
  std::array<std::uint64_t, 4> r{};
  wide_int::detail::divmod_limbs<8>(pl.data(), m, d.limbs().data(), n, qs.data(), r.data());
  q = U256::from_limb_array(qs);
  remainder_nonzero = (r[0] | r[1] | r[2] | r[3]) != 0;
  return DivideStatus::Ok;
}

inline MathError to_math_error(DivideStatus status) {
  return status == DivideStatus::DivisionByZero ? MathError::division_by_zero() : MathError::overflow();
}

}  // namespace detail

// floor(a * b / denominator); DivisionByZero for a zero denominator, Overflow when the quotient
// does not fit 256 bits. (Defined here so that the swap math can inline it.)
inline tl::expected<U256, MathError> mul_div(const U256& a, const U256& b, const U256& denominator) {
  tl::expected<U256, MathError> out;
  bool remainder_nonzero = false;
  const auto status = detail::divide_product(a, b, denominator, *out, remainder_nonzero);
  if (status != detail::DivideStatus::Ok) return tl::unexpected(detail::to_math_error(status));
  return out;
}

// ceil(a * b / denominator); the same errors, Overflow also when the rounding step leaves 256 bits.
inline tl::expected<U256, MathError> mul_div_rounding_up(const U256& a, const U256& b,
                                                         const U256& denominator) {
  tl::expected<U256, MathError> out;
  bool remainder_nonzero = false;
  const auto status = detail::divide_product(a, b, denominator, *out, remainder_nonzero);
  if (status != detail::DivideStatus::Ok) return tl::unexpected(detail::to_math_error(status));
  if (remainder_nonzero) {
    if (*out == U256::max()) return tl::unexpected(MathError::overflow());
    ++*out;
  }
  return out;
}

// floor(a * b / 2^128) from the full product; Overflow when it does not fit 256 bits (never for
// b < 2^128). Turns a Q128.128 fee growth into a token amount for a liquidity.
inline tl::expected<U256, MathError> mul_div_x128(const U256& a, const U256& b) {
  const U512 p = full_mul(a, b);
  const U512 q = p >> 128;
  if (q.bit_length() > 256) return tl::unexpected(MathError::overflow());
  return q.resize<256>();
}

// ceil(a / b) by plain 256-bit division; b is never zero at the callers (a zero b is a broken
// invariant).
inline U256 div_rounding_up(const U256& a, const U256& b) {
  U256 q;
  U256 r;
  if (!U256::divmod_to(a, b, q, r)) throw std::domain_error("division by zero");
  return r.is_zero() ? q : q + U256(1u);
}

}  // namespace corvane::uniswap_v3::full_math
