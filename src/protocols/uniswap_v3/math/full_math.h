#pragma once

// Full-precision multiply-and-divide on a 512-bit intermediate product.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include <tl/expected.hpp>

#include "protocols/uniswap_v3/math/errors.h"
#include "protocols/uniswap_v3/math/types.h"
#include "wide_int/limbs.h"

namespace corvane::uniswap_v3::math::full_math {

namespace detail {

enum class DivideStatus : std::uint8_t { Ok, DivisionByZero, Overflow };

// Writes limb `i` of `to` where it lies. A value assembled from limbs (from_limb_array) and then
// assigned is built aside by the compiler and copied in with wide reads, which wait on store
// forwarding right after its limbs were stored one by one; this stores each limb in place. The
// limbs are the value's whole representation; a limb above the width must be zero.
template <unsigned Bits>
[[gnu::always_inline]] inline void store_limb(wide_int::UInt<Bits>& to, std::size_t i, std::uint64_t limb) {
  using Value = wide_int::UInt<Bits>;
  static_assert(std::is_trivially_copyable_v<Value> && std::is_standard_layout_v<Value> &&
                sizeof(Value) == sizeof(typename Value::Limbs));
  std::memcpy(reinterpret_cast<unsigned char*>(&to) + i * sizeof limb, &limb, sizeof limb);
}

// floor(a * b / d) into q, with whether a remainder was left. The product is formed limb by limb
// over the significant limbs of the operands only (liquidities, prices and amounts are usually
// much narrower than 256 bits) into a local array, and divided from there: a one-limb divisor
// takes hardware divisions, a wider one the long division. A product whose upper half is at or
// above the divisor means a quotient of 2^256 or more. Results go to out-parameters, read and
// written one limb at a time: on this path a wide copy of a value just written limb by limb
// stalls on store forwarding, and every avoidable copy shows in the swap step's time.
// floor(p / d) into q, with whether a remainder was left, for a dividend p of m significant limbs
// (its limbs from m up to 8 need not be set) and a divisor of nd >= 1 significant limbs. A dividend
// whose upper half is at or above the divisor means a quotient of 2^256 or more.
inline DivideStatus divide_limbs(const std::uint64_t* p, std::size_t m, const std::uint64_t* dl, std::size_t nd,
                                 U256& q, bool& remainder_nonzero) {
  namespace wd = wide_int::detail;
  std::uint64_t quotient[8] = {};
  if (m < nd) {
    // The dividend is below the divisor (zero included): quotient 0, remainder the dividend.
    q = U256();
    remainder_nonzero = m != 0;
    return DivideStatus::Ok;
  }
  if (m > 4) {
    // The quotient fits 256 bits exactly when the dividend's upper half is below the divisor.
    for (std::size_t k = 8; k-- > 4;) {
      const std::uint64_t hi = k < m ? p[k] : 0;
      if (hi != dl[k - 4]) {
        if (hi > dl[k - 4]) return DivideStatus::Overflow;
        break;
      }
      if (k == 4) return DivideStatus::Overflow;  // equal upper half
    }
  }
  if (nd == 1) {
    remainder_nonzero = wd::divmod_limbs_by_limb(p, m, dl[0], quotient) != 0;
  } else {
    std::uint64_t r[4];
    wd::divmod_limbs<8>(p, m, dl, nd, quotient, r);
    std::uint64_t any = 0;
    for (std::size_t k = 0; k < nd; ++k) any |= r[k];
    remainder_nonzero = any != 0;
  }
  // Quotient limbs above m - nd are zero; the overflow check keeps the quotient within 4 limbs.
  const std::size_t nq = m - nd + 1;
  using wd::scalar_load;
  q = U256::from_limb_array(std::array<std::uint64_t, 4>{scalar_load(quotient[0]), nq > 1 ? scalar_load(quotient[1]) : 0,
                                                         nq > 2 ? scalar_load(quotient[2]) : 0,
                                                         nq > 3 ? scalar_load(quotient[3]) : 0});
  return DivideStatus::Ok;
}

// floor(a * b / d) into q, with whether a remainder was left. The product is formed limb by limb
// over the significant limbs of the operands only (liquidities, prices and amounts are usually
// much narrower than 256 bits) into a local array, and divided from there: a one-limb divisor
// takes hardware divisions, a wider one the long division. Results go to out-parameters, read and
// written one limb at a time: on this path a wide copy of a value just written limb by limb
// stalls on store forwarding, and every avoidable copy shows in the swap step's time.
inline DivideStatus divide_product(const U256& a, const U256& b, const U256& d, U256& q, bool& remainder_nonzero) {
  namespace wd = wide_int::detail;
  const std::uint64_t* al = a.limbs().data();
  const std::uint64_t* bl = b.limbs().data();
  const std::uint64_t* dl = d.limbs().data();
  const std::size_t nd = wd::significant_limbs(dl, 4);
  if (nd == 0) return DivideStatus::DivisionByZero;
  const std::size_t na = wd::significant_limbs(al, 4);
  const std::size_t nb = wd::significant_limbs(bl, 4);
  std::uint64_t p[8];
  std::size_t m = 0;
  if (na != 0 && nb != 0) {
    wd::mul_limbs(al, na, bl, nb, p);
    m = wd::significant_limbs(p, na + nb);
  }
  return divide_limbs(p, m, dl, nd, q, remainder_nonzero);
}

inline MathError to_math_error(DivideStatus status) {
  return status == DivideStatus::DivisionByZero ? MathError::division_by_zero() : MathError::overflow();
}

}  // namespace detail

// floor(a * b / denominator); DivisionByZero for a zero denominator, Overflow when the quotient
// does not fit 256 bits. (Defined here so that the swap math can inline it.)
// Every path returns the one object `out`, so it is built in the caller's storage: a copy of the
// quotient just written limb by limb would stall on store forwarding.
inline tl::expected<U256, MathError> mul_div(const U256& a, const U256& b, const U256& denominator) {
  tl::expected<U256, MathError> out;
  bool remainder_nonzero = false;
  const auto status = detail::divide_product(a, b, denominator, *out, remainder_nonzero);
  if (status != detail::DivideStatus::Ok) out = tl::unexpected(detail::to_math_error(status));
  return out;
}

// ceil(a * b / denominator); the same errors, Overflow also when the rounding step leaves 256 bits.
inline tl::expected<U256, MathError> mul_div_rounding_up(const U256& a, const U256& b,
                                                         const U256& denominator) {
  tl::expected<U256, MathError> out;
  bool remainder_nonzero = false;
  const auto status = detail::divide_product(a, b, denominator, *out, remainder_nonzero);
  if (status != detail::DivideStatus::Ok) {
    out = tl::unexpected(detail::to_math_error(status));
  } else if (remainder_nonzero) {
    if (*out == U256::max()) {
      out = tl::unexpected(MathError::overflow());
    } else {
      ++*out;
    }
  }
  return out;
}

// floor(a * b / 2^128) from the full product; Overflow when it does not fit 256 bits (never for
// b < 2^128). Turns a Q128.128 fee growth into a token amount for a liquidity.
// The product is formed over the significant limbs into a local array; the quotient is its limbs
// 2..5, and limbs 6 and 7 must be zero.
inline tl::expected<U256, MathError> mul_div_x128(const U256& a, const U256& b) {
  namespace wd = wide_int::detail;
  const std::uint64_t* al = a.limbs().data();
  const std::uint64_t* bl = b.limbs().data();
  const std::size_t na = wd::significant_limbs(al, 4);
  const std::size_t nb = wd::significant_limbs(bl, 4);
  std::uint64_t p[8] = {};
  wd::mul_limbs(al, na, bl, nb, p);
  if ((p[6] | p[7]) != 0) return tl::unexpected(MathError::overflow());
  using wd::scalar_load;
  return U256::from_limb_array(
      std::array<std::uint64_t, 4>{scalar_load(p[2]), scalar_load(p[3]), scalar_load(p[4]), scalar_load(p[5])});
}

// floor(a * 2^128 / denominator), the same as mul_div(a, Q128, denominator) with the same errors:
// the product by 2^128 is a shift of the limbs, so only the division is left. Turns a fee amount
// into the growth of fees per unit of liquidity.
inline tl::expected<U256, MathError> div_x128(const U256& a, const U256& denominator) {
  namespace wd = wide_int::detail;
  const std::uint64_t* dl = denominator.limbs().data();
  const auto& al = a.limbs();
  tl::expected<U256, MathError> out;
  if ((dl[2] | dl[3]) == 0 && dl[1] != 0 && (al[2] | al[3]) == 0) {
    // A two-limb denominator (a liquidity of 2^64 or more) and an amount below 2^128: the quotient
    // has at most three limbs, each one exact step by the denominator's reciprocal, which stays in
    // the per-thread cache while the liquidity does not change (the fee of every step of a swap
    // in one range).
    const int sh = std::countl_zero(dl[1]);
    auto high = [sh](std::uint64_t hi, std::uint64_t lo) { return (hi << sh) | ((lo >> 1) >> (63 - sh)); };
    const std::uint64_t d1 = high(dl[1], dl[0]);
    const std::uint64_t d0 = dl[0] << sh;
    const std::uint64_t inv = wd::cached_reciprocal_3by2(d1, d0);
    // The top limbs of (a << 128) << sh over the divisor: below it, as the shifted-out bits of a
    // are below 2^63.
    // An amount below 2^64 (a step's fee, as a rule) leaves a zero top quotient limb and the
    // shifted amount as the remainder.
    wd::u128 rem = (static_cast<wd::u128>(high(0, al[0])) << 64) | (al[0] << sh);
    const std::uint64_t q2 =
        al[1] == 0 ? 0 : wd::div_3by2(high(0, al[1]), high(al[1], al[0]), al[0] << sh, d1, d0, inv, rem);
    const std::uint64_t q1 = wd::div_3by2(static_cast<std::uint64_t>(rem >> 64), static_cast<std::uint64_t>(rem), 0, d1,
                                          d0, inv, rem);
    const std::uint64_t q0 = wd::div_3by2(static_cast<std::uint64_t>(rem >> 64), static_cast<std::uint64_t>(rem), 0, d1,
                                          d0, inv, rem);
    *out = U256::from_limb_array(std::array<std::uint64_t, 4>{q0, q1, q2, 0});
    return out;
  }
  if ((dl[1] | dl[2] | dl[3]) == 0 && dl[0] != 0 && (al[2] | al[3]) == 0) {
    // A one-limb denominator (a liquidity below 2^64, as many pools hold) and an amount below
    // 2^128: the four quotient limbs of a << 128 (shifted to the normalised divisor) by reciprocal
    // steps, the reciprocal kept per thread; the quotient is below 2^256, as the dividend is.
    const wd::LimbDivisor& v = wd::cached_limb_divisor(dl[0]);
    const int sh = v.shift;
    auto high = [sh](std::uint64_t hi, std::uint64_t lo) { return (hi << sh) | ((lo >> 1) >> (63 - sh)); };
    std::uint64_t rem = high(0, al[1]);
    const std::uint64_t q3 = wd::div_2by1(rem, high(al[1], al[0]), v.d, v.inv, rem);
    const std::uint64_t q2 = wd::div_2by1(rem, al[0] << sh, v.d, v.inv, rem);
    const std::uint64_t q1 = wd::div_2by1(rem, 0, v.d, v.inv, rem);
    const std::uint64_t q0 = wd::div_2by1(rem, 0, v.d, v.inv, rem);
    *out = U256::from_limb_array(std::array<std::uint64_t, 4>{q0, q1, q2, q3});
    return out;
  }
  const std::size_t nd = wd::significant_limbs(dl, 4);
  if (nd == 0) {
    out = tl::unexpected(MathError::division_by_zero());
    return out;
  }
  const std::uint64_t p[8] = {0, 0, al[0], al[1], al[2], al[3], 0, 0};
  const std::size_t na = wd::significant_limbs(al.data(), 4);
  bool remainder_nonzero = false;
  const auto status = detail::divide_limbs(p, na == 0 ? 0 : na + 2, dl, nd, *out, remainder_nonzero);
  if (status != detail::DivideStatus::Ok) out = tl::unexpected(detail::to_math_error(status));
  return out;
}

// floor(a * c / d), or its ceiling, for one-limb c and d with d prepared once
// (wide_int::detail::limb_divisor): the fee arithmetic of a swap step, whose factor and divisor are
// the fee pips, their complement and the fee denominator. A product of at most five limbs divided
// by reciprocal steps, with no search of the operands' widths beyond the product's. False (q left
// unspecified) when the result does not fit 256 bits. Inlined into the step, whose two calls
// otherwise pay a call's spills for a few multiplications.
[[gnu::always_inline]] inline bool mul_div_by_limb(const U256& a, std::uint64_t c, const wide_int::detail::LimbDivisor& d, bool round_up,
                            U256& q) {
  namespace wd = wide_int::detail;
  const auto& al = a.limbs();
  if ((al[2] | al[3]) == 0) {
    // a below 2^128 (any token amount in practice): a three-limb product, divided in three
    // reciprocal steps on limbs shifted by the divisor's normalisation; the quotient cannot
    // leave 256 bits even rounded up.
    const wd::u128 t0 = static_cast<wd::u128>(al[0]) * c;
    const wd::u128 t1 = static_cast<wd::u128>(al[1]) * c + static_cast<std::uint64_t>(t0 >> 64);
    const std::uint64_t p0 = static_cast<std::uint64_t>(t0);
    const std::uint64_t p1 = static_cast<std::uint64_t>(t1);
    const std::uint64_t p2 = static_cast<std::uint64_t>(t1 >> 64);
    const int sh = d.shift;
    // The high limb of (hi:lo) << sh, for 0 <= sh < 64.
    auto high = [sh](std::uint64_t hi, std::uint64_t lo) { return (hi << sh) | ((lo >> 1) >> (63 - sh)); };
    std::uint64_t rem = high(0, p2);
    const std::uint64_t q2 = wd::div_2by1(rem, high(p2, p1), d.d, d.inv, rem);
    const std::uint64_t q1 = wd::div_2by1(rem, high(p1, p0), d.d, d.inv, rem);
    std::uint64_t q0 = wd::div_2by1(rem, p0 << sh, d.d, d.inv, rem);
    std::uint64_t c1 = q1, c2 = q2, c3 = 0;
    if (round_up && rem != 0 && ++q0 == 0 && ++c1 == 0 && ++c2 == 0) ++c3;
    detail::store_limb(q, 0, q0);
    detail::store_limb(q, 1, c1);
    detail::store_limb(q, 2, c2);
    detail::store_limb(q, 3, c3);
    return true;
  }
  std::uint64_t p[5];
  std::uint64_t carry = 0;
  CORVANE_WIDE_INT_UNROLL
  for (std::size_t i = 0; i < 4; ++i) {
    const wd::u128 t = static_cast<wd::u128>(al[i]) * c + carry;
    p[i] = static_cast<std::uint64_t>(t);
    carry = static_cast<std::uint64_t>(t >> 64);
  }
  p[4] = carry;
  std::uint64_t quotient[5] = {};
  const std::size_t m = wd::significant_limbs(p, 5);
  const std::uint64_t remainder = m == 0 ? 0 : wd::divmod_limbs_by_divisor(p, m, d, quotient);
  if (quotient[4] != 0) return false;
  std::uint64_t q0 = quotient[0], q1 = quotient[1], q2 = quotient[2], q3 = quotient[3];
  if (round_up && remainder != 0 && ++q0 == 0 && ++q1 == 0 && ++q2 == 0 && ++q3 == 0) return false;
  q = U256::from_limb_array(std::array<std::uint64_t, 4>{q0, q1, q2, q3});
  return true;
}

// ceil(a / b) by plain 256-bit division; b is never zero at the callers (a zero b is a broken
// invariant).
inline U256 div_rounding_up(const U256& a, const U256& b) {
  U256 q;
  U256 r;
  if (!U256::divmod_to(a, b, q, r)) throw std::domain_error("division by zero");
  return r.is_zero() ? q : q + U256(1u);
}

}  // namespace corvane::uniswap_v3::math::full_math
