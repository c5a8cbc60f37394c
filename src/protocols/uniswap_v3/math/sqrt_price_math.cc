#include "protocols/uniswap_v3/math/sqrt_price_math.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "wide_int/limbs.h"

#include "protocols/uniswap_v3/math/full_math.h"

namespace corvane::uniswap_v3::math::sqrt_price_math {
namespace {

// The product of two little-endian limb arrays of NA and NB limbs (either may have leading zero
// limbs) into out[0 .. NA + NB); returns the number of significant limbs (0 for a zero product).
// The operand widths are fixed by the callers (liquidity, prices, amounts), so the rows are fully
// unrolled: a handful of independent multiplications without a branch, which costs less than
// skipping zero limbs.
template <std::size_t NA, std::size_t NB>
std::size_t mul_limbs(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* out) {
  wide_int::detail::mul_limbs(a, NA, b, NB, out);
  return wide_int::detail::significant_limbs(out, NA + NB);
}

// The high limb of (hi:lo) << s for 0 <= s < 64 (lo's bits shifted in; none for s = 0).
constexpr std::uint64_t shifted_high(std::uint64_t hi, std::uint64_t lo, int s) {
  return (hi << s) | ((lo >> 1) >> (63 - s));
}

// floor(n / d) for a quotient that fits one limb, with whether a remainder was left; false when
// the quotient may not fit (the caller divides in full). n has m significant limbs and d ND >= 2,
// m - ND <= 1. The quotient limb is estimated from the top two limbs of n over the top limb of d,
// both shifted so that the divisor's top bit is set: one hardware division whose estimate is never
// below the quotient and at most two above it, then confirmed on the exact remainder. A token
// amount between two nearby prices is such a quotient, and this costs a fraction of the long
// division with its reciprocal.
// The remainder's ND limbs go to `remainder` when it is not null.
// Inlined at each use: a call costs as much as a tenth of its work.
template <std::size_t ND>
[[gnu::always_inline]] inline bool one_limb_quotient(const std::uint64_t* n, std::size_t m, const std::uint64_t* d,
                                                     std::uint64_t& q, bool& remainder_nonzero,
                                                     std::uint64_t* remainder = nullptr) {
  using wide_int::detail::u128;
  const std::uint64_t top = m > ND ? n[ND] : 0;
  const int s = std::countl_zero(d[ND - 1]);
  const std::uint64_t d1 = shifted_high(d[ND - 1], d[ND - 2], s);
  // Bits of n shifted out above ND + 1 limbs, or a top limb at the divisor's: the quotient may
  // reach 2^64.
  if (((top >> 1) >> (63 - s)) != 0) return false;
  const std::uint64_t u2 = shifted_high(top, n[ND - 1], s);
  if (u2 >= d1) return false;
  std::uint64_t unused = 0;
  std::uint64_t candidate = wide_int::detail::div128by64(u2, shifted_high(n[ND - 1], n[ND - 2], s), d1, unused);
  // r = n - candidate * d over ND + 1 limbs (two's complement: a negative r has its top limb set).
  std::uint64_t r[ND + 1];
  std::uint64_t carry = 0;
  std::uint64_t borrow = 0;
  CORVANE_WIDE_INT_UNROLL
  for (std::size_t i = 0; i < ND; ++i) {
    const u128 p = static_cast<u128>(candidate) * d[i] + carry;
    carry = static_cast<std::uint64_t>(p >> 64);
    const u128 diff = static_cast<u128>(n[i]) - static_cast<std::uint64_t>(p) - borrow;
    r[i] = static_cast<std::uint64_t>(diff);
    borrow = static_cast<std::uint64_t>(diff >> 64) != 0 ? 1 : 0;
  }
  r[ND] = top - carry - borrow;
  while ((r[ND] >> 63) != 0) {  // the estimate was too large: add the divisor back
    --candidate;
    std::uint64_t c = 0;
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < ND; ++i) {
      const u128 t = static_cast<u128>(r[i]) + d[i] + c;
      r[i] = static_cast<std::uint64_t>(t);
      c = static_cast<std::uint64_t>(t >> 64);
    }
    r[ND] += c;
  }
  std::uint64_t any = 0;
  CORVANE_WIDE_INT_UNROLL
  for (std::size_t i = 0; i < ND; ++i) any |= r[i];
  if (remainder != nullptr) {
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < ND; ++i) remainder[i] = r[i];
  }
  q = candidate;
  remainder_nonzero = any != 0;
  return true;
}

// floor(n / d) for a quotient below 2^128 as its limbs q1:q0, with whether a remainder was left;
// n has m <= 7 significant limbs and d ND >= 2. Two one-limb quotients: the first of n without its
// low limb, the second of that remainder followed by the low limb. False when either may not fit
// one limb (the caller divides in full).
template <std::size_t ND>
bool two_limb_quotient(const std::uint64_t* n, std::size_t m, const std::uint64_t* d, std::uint64_t& q0,
                       std::uint64_t& q1, bool& remainder_nonzero) {
  std::uint64_t low[ND + 1];  // remainder * 2^64 + n[0]
  low[0] = m > 0 ? n[0] : 0;
  if (m <= ND) {
    q1 = 0;
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 1; i <= ND; ++i) low[i] = i < m ? n[i] : 0;
  } else {
    bool unused = false;
    if (m - 1 - ND > 1 || !one_limb_quotient<ND>(n + 1, m - 1, d, q1, unused, low + 1)) return false;
  }
  return one_limb_quotient<ND>(low, ND + 1, d, q0, remainder_nonzero);
}

// one_limb_quotient for the divisor's width nd (2 to 6 limbs), so that its limb loops unroll.
bool one_limb_quotient(const std::uint64_t* n, std::size_t m, const std::uint64_t* d, std::size_t nd, std::uint64_t& q,
                       bool& remainder_nonzero) {
  switch (nd) {
    case 2: return one_limb_quotient<2>(n, m, d, q, remainder_nonzero);
    case 3: return one_limb_quotient<3>(n, m, d, q, remainder_nonzero);
    case 4: return one_limb_quotient<4>(n, m, d, q, remainder_nonzero);
    case 5: return one_limb_quotient<5>(n, m, d, q, remainder_nonzero);
    case 6: return one_limb_quotient<6>(n, m, d, q, remainder_nonzero);
    default: return false;
  }
}

// floor (or ceil) of n (m significant limbs, m <= 7) by d (nd significant limbs, 1 <= nd <= 8); the
// callers guarantee a quotient below 2^256 - 1.
tl::expected<U256, MathError> divide_limbs_to_u256(const std::uint64_t* n, std::size_t m, const std::uint64_t* d,
                                                   std::size_t nd, bool round_up) {
  tl::expected<U256, MathError> out;
  U256& q = *out;
  if (m < nd) {
    q = U256(round_up && m != 0 ? 1u : 0u);
    return out;
  }
  if (nd >= 2 && m - nd <= 1) {
    std::uint64_t small = 0;
    bool remainder_nonzero = false;
    if (one_limb_quotient(n, m, d, nd, small, remainder_nonzero)) {
      q = U256(small);
      if (round_up && remainder_nonzero) ++q;
      return out;
    }
  }
  std::uint64_t quotient[8];
  bool remainder_nonzero;
  if (nd == 1) {
    remainder_nonzero = wide_int::detail::divmod_limbs_by_limb(n, m, d[0], quotient) != 0;
  } else {
    std::uint64_t r[8];
    wide_int::detail::divmod_limbs<8>(n, m, d, nd, quotient, r);
    std::uint64_t any = 0;
    for (std::size_t k = 0; k < nd; ++k) any |= r[k];
    remainder_nonzero = any != 0;
  }
  const std::size_t nq = m - nd + 1;
  using wide_int::detail::scalar_load;
  q = U256::from_limb_array(std::array<std::uint64_t, 4>{scalar_load(quotient[0]), nq > 1 ? scalar_load(quotient[1]) : 0,
                                                         nq > 2 ? scalar_load(quotient[2]) : 0,
                                                         nq > 3 ? scalar_load(quotient[3]) : 0});
  if (round_up && remainder_nonzero) ++q;
  return out;
}


// A result of the next-price functions as 160 bits. The swap step only asks for prices between
// the current and the target price, where this always fits; a direct call far outside that
// domain gets Overflow rather than a truncated price.
tl::expected<U160, MathError> to_u160(const U256& v) {
  auto r = v.try_resize<160>();
  if (!r) return tl::unexpected(MathError::overflow());
  return *r;
}

// ceil(numerator1 * price / denominator) as 160 bits: DivisionByZero for a zero denominator,
// Overflow for a result of 2^160 or more.
tl::expected<U160, MathError> ceil_product_quotient_to_u160(const std::uint64_t (&numerator1)[4], const U160& price,
                                                           const std::uint64_t (&denominator)[4]) {
  const std::size_t nd = wide_int::detail::significant_limbs(denominator, 4);
  if (nd == 0) return tl::unexpected(MathError::division_by_zero());
  std::uint64_t n[8];
  const std::size_t m = mul_limbs<4, 3>(numerator1, price.limbs().data(), n);
  if (m < nd) return U160(m != 0 ? 1u : 0u);
  std::uint64_t quotient[8];
  bool remainder_nonzero;
  if (nd == 1) {
    remainder_nonzero = wide_int::detail::divmod_limbs_by_limb(n, m, denominator[0], quotient) != 0;
  } else {
    std::uint64_t r[8];
    wide_int::detail::divmod_limbs<8>(n, m, denominator, nd, quotient, r);
    std::uint64_t any = 0;
    for (std::size_t k = 0; k < nd; ++k) any |= r[k];
    remainder_nonzero = any != 0;
  }
  const std::size_t nq = m - nd + 1;
  for (std::size_t k = 3; k < nq; ++k) {
    if (quotient[k] != 0) return tl::unexpected(MathError::overflow());
  }
  std::uint64_t q0 = quotient[0];
  std::uint64_t q1 = nq > 1 ? quotient[1] : 0;
  std::uint64_t q2 = nq > 2 ? quotient[2] : 0;
  if (remainder_nonzero && ++q0 == 0 && ++q1 == 0) ++q2;
  if ((q2 >> 32) != 0) return tl::unexpected(MathError::overflow());
  return U160::from_limb_array(std::array<std::uint64_t, 3>{q0, q1, q2});
}

}  // namespace

AmountDeltas::AmountDeltas(const U160& sqrt_ratio_ax96, const U160& sqrt_ratio_bx96, const U128& liquidity) {
  const bool swapped = sqrt_ratio_ax96 > sqrt_ratio_bx96;
  low_ = swapped ? &sqrt_ratio_bx96 : &sqrt_ratio_ax96;
  high_ = swapped ? &sqrt_ratio_ax96 : &sqrt_ratio_bx96;
  const auto& lo = low_->limbs();
  const auto& hi = high_->limbs();
  narrow_ = hi[2] == 0;
  if (narrow_) {
    const auto d = ((static_cast<wide_int::detail::u128>(hi[1]) << 64) | hi[0]) -
                   ((static_cast<wide_int::detail::u128>(lo[1]) << 64) | lo[0]);
    const std::uint64_t diff[2] = {static_cast<std::uint64_t>(d), static_cast<std::uint64_t>(d >> 64)};
    wide_int::detail::mul_limbs(liquidity.limbs().data(), 2, diff, 2, product_);
    product_[4] = 0;
  } else {
    mul_limbs<2, 3>(liquidity.limbs().data(), (*high_ - *low_).limbs().data(), product_);
  }
}

tl::expected<U256, MathError> AmountDeltas::amount0(bool round_up) const {
  if (low_->is_zero()) return tl::unexpected(MathError::custom("sqrt_ratio_ax96 > U160::ZERO"));
  // The published form is ((liquidity << 96) * (b - a) / b) / a, each division rounded the same
  // way. For positive integers nested floors (ceilings) equal one floor (ceiling) by the product
  // of the divisors, so this takes a single long division by a * b instead of two; the first
  // quotient is below liquidity << 96 (as b - a < b), so the published form never overflows and
  // neither does this one.
  std::uint64_t n[8] = {};
  std::uint64_t d[8];
  // n = (liquidity * (b - a)) << 96
  CORVANE_WIDE_INT_UNROLL
  for (std::size_t i = 0; i < 5; ++i) {
    const std::uint64_t t = wide_int::detail::scalar_load(product_[i]);
    n[i + 1] |= t << 32;
    n[i + 2] = t >> 32;
  }
  const std::size_t m = wide_int::detail::significant_limbs(n, 7);
  const std::size_t nd = narrow_ ? mul_limbs<2, 2>(low_->limbs().data(), high_->limbs().data(), d)
                                 : mul_limbs<3, 3>(low_->limbs().data(), high_->limbs().data(), d);
  return divide_limbs_to_u256(n, m, d, nd, round_up);
}

U256 AmountDeltas::amount1(bool round_up) const {
  // liquidity * diff < 2^288, so its quotient by 2^96 always fits 256 bits: the division by Q96
  // is a shift of the exact product, rounded up when any of the dropped bits is set.
  // The product's limbs were stored one by one: read them one by one (see scalar_load).
  using wide_int::detail::scalar_load;
  const std::uint64_t p0 = scalar_load(product_[0]), p1 = scalar_load(product_[1]), p2 = scalar_load(product_[2]);
  const std::uint64_t p3 = scalar_load(product_[3]), p4 = scalar_load(product_[4]);
  U256 q = U256::from_limb_array(std::array<std::uint64_t, 4>{(p1 >> 32) | (p2 << 32), (p2 >> 32) | (p3 << 32),
                                                             (p3 >> 32) | (p4 << 32), p4 >> 32});
  if (round_up && (p0 != 0 || (p1 & 0xffffffffULL) != 0)) ++q;
  return q;
}

tl::expected<U256, MathError> get_amount0_delta(const U160& sqrt_ratio_ax96, const U160& sqrt_ratio_bx96,
                                                const U128& liquidity, bool round_up) {
  return AmountDeltas(sqrt_ratio_ax96, sqrt_ratio_bx96, liquidity).amount0(round_up);
}

tl::expected<U256, MathError> get_amount1_delta(const U160& sqrt_ratio_ax96, const U160& sqrt_ratio_bx96,
                                                const U128& liquidity, bool round_up) {
  tl::expected<U256, MathError> out;
  *out = AmountDeltas(sqrt_ratio_ax96, sqrt_ratio_bx96, liquidity).amount1(round_up);
  return out;
}

tl::expected<I256, GenericError> get_amount0_delta_signed(const U160& sqrt_ratio_ax96,
                                                          const U160& sqrt_ratio_bx96,
                                                          const I128& liquidity) {
  const bool negative = liquidity.is_negative();
  auto r = get_amount0_delta(sqrt_ratio_ax96, sqrt_ratio_bx96, liquidity.unsigned_abs(), !negative);
  if (!r) return tl::unexpected(GenericError(r.error()));
  const I256 v = I256::from_bits(*r);
  return negative ? -v : v;
}

tl::expected<I256, GenericError> get_amount1_delta_signed(const U160& sqrt_ratio_ax96,
                                                          const U160& sqrt_ratio_bx96,
                                                          const I128& liquidity) {
  const bool negative = liquidity.is_negative();
  auto r = get_amount1_delta(sqrt_ratio_ax96, sqrt_ratio_bx96, liquidity.unsigned_abs(), !negative);
  if (!r) return tl::unexpected(GenericError(r.error()));
  const I256 v = I256::from_bits(*r);
  return negative ? -v : v;
}

tl::expected<U160, MathError> get_next_sqrt_price_from_amount0_rounding_up(const U160& sqrt_px96,
                                                                          const U128& liquidity,
                                                                          const U256& amount, bool add) {
  if (amount.is_zero()) return sqrt_px96;
  // The published form: with numerator1 = liquidity << 96 and product = amount * price (when it
  // does not wrap 256 bits), the price is ceil(numerator1 * price / (numerator1 +- product)).
  // Worked here on limb arrays: numerator1 * price has at most 384 bits and the quotient is
  // checked against 160 bits directly, which is where every overflow of the published form ends
  // (a quotient past 256 bits, its rounding, or its conversion to 160 bits).
  const auto& l = liquidity.limbs();
  const std::uint64_t numerator1[4] = {0, l[0] << 32, (l[0] >> 32) | (l[1] << 32), l[1] >> 32};
  const auto& pl = sqrt_px96.limbs();
  const auto& al = amount.limbs();
  if (add && pl[2] == 0 && (al[2] | al[3]) == 0) {
    // A price and an amount below 2^128 (a swap within a range of any pool, in practice): both
    // products from two-limb operands (numerator1's low limb is zero), and the quotient, at most
    // the price, from two one-limb steps; its ceiling is then at most the price too.
    std::uint64_t product[4];
    wide_int::detail::mul_limbs(al.data(), 2, pl.data(), 2, product);
    std::uint64_t denominator[4];
    std::uint64_t carry = 0;
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < 4; ++i) {
      const wide_int::detail::u128 t = static_cast<wide_int::detail::u128>(numerator1[i]) + product[i] + carry;
      denominator[i] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
    if (carry == 0) {
      std::uint64_t n[6];
      n[0] = 0;
      wide_int::detail::mul_limbs(numerator1 + 1, 3, pl.data(), 2, n + 1);
      const std::size_t m = wide_int::detail::significant_limbs(n, 6);
      // At least two limbs for any liquidity (numerator1 >= 2^96); a zero one goes the general way.
      const std::size_t nd = wide_int::detail::significant_limbs(denominator, 4);
      std::uint64_t q0 = 0;
      std::uint64_t q1 = 0;
      bool remainder_nonzero = false;
      const bool done = nd == 2   ? two_limb_quotient<2>(n, m, denominator, q0, q1, remainder_nonzero)
                        : nd == 3 ? two_limb_quotient<3>(n, m, denominator, q0, q1, remainder_nonzero)
                        : nd == 4 ? two_limb_quotient<4>(n, m, denominator, q0, q1, remainder_nonzero)
                                  : false;
      if (done) {
        if (remainder_nonzero && ++q0 == 0) ++q1;
        // Made in the returned value (a price assembled aside would be copied in with wide reads of
        // the limbs just stored: a store-forwarding stall).
        return tl::expected<U160, MathError>(tl::in_place, (static_cast<wide_int::detail::u128>(q1) << 64) | q0);
      }
    }
  }
  std::uint64_t product[8];
  const std::size_t np = mul_limbs<4, 3>(amount.limbs().data(), sqrt_px96.limbs().data(), product);
  const bool wrapped = np > 4;
  for (std::size_t i = np; i < 4; ++i) product[i] = 0;
  std::uint64_t denominator[4];
  if (add) {
    if (!wrapped) {
      std::uint64_t carry = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        const wide_int::detail::u128 t = static_cast<wide_int::detail::u128>(numerator1[i]) + product[i] + carry;
        denominator[i] = static_cast<std::uint64_t>(t);
        carry = static_cast<std::uint64_t>(t >> 64);
      }
      if (carry == 0) return ceil_product_quotient_to_u160(numerator1, sqrt_px96, denominator);
    }
    const U256 n1 = liquidity.resize<256>() << 96;
    const U256 price = sqrt_px96.resize<256>();
    auto sum = U256::checked_add(n1 / price, amount);
    if (!sum) return tl::unexpected(MathError::overflow());
    if (sum->is_zero()) return tl::unexpected(MathError::division_by_zero());
    return to_u160(full_math::div_rounding_up(n1, *sum));
  }
  // numerator1 > product, and their difference.
  bool greater = false;
  if (!wrapped) {
    for (std::size_t k = 4; k-- > 0;) {
      if (numerator1[k] != product[k]) {
        greater = numerator1[k] > product[k];
        break;
      }
    }
  }
  if (!greater) {
    return tl::unexpected(MathError::custom("product / amount == sqrt_px96 && numerator1 > product"));
  }
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const wide_int::detail::u128 t = static_cast<wide_int::detail::u128>(numerator1[i]) - product[i] - borrow;
    denominator[i] = static_cast<std::uint64_t>(t);
    borrow = static_cast<std::uint64_t>(t >> 64) != 0 ? 1 : 0;
  }
  return ceil_product_quotient_to_u160(numerator1, sqrt_px96, denominator);
}

tl::expected<U160, MathError> get_next_sqrt_price_from_amount1_rounding_down(const U160& sqrt_px96,
                                                                            const U128& liquidity,
                                                                            const U256& amount, bool add) {
  // The published form divides amount << 96 (or amount * Q96 through mul_div when the shift would
  // leave 256 bits) by the liquidity, rounded down to add and up to remove. Here the quotient of
  // the exact 352-bit amount * 2^96 is taken on limb arrays and kept whole, so that each error of
  // the published form falls out of its value: a zero liquidity divides by zero; adding, any sum
  // of 2^160 or more overflows (the quotient past 256 bits, the 256-bit sum, or the narrowing);
  // removing, a quotient past 256 bits overflows before the price is compared with it.
  const std::size_t nl = wide_int::detail::significant_limbs(liquidity.limbs().data(), 2);
  if (nl == 0) return tl::unexpected(MathError::division_by_zero());
  const auto& a = amount.limbs();
  // n = amount << 96 (six limbs)
  std::uint64_t n[6] = {0, a[0] << 32, (a[0] >> 32) | (a[1] << 32), (a[1] >> 32) | (a[2] << 32),
                        (a[2] >> 32) | (a[3] << 32), a[3] >> 32};
  const std::size_t m = wide_int::detail::significant_limbs(n, 6);
  std::uint64_t q[8] = {};
  bool remainder_nonzero = false;
  if (m >= nl) {
    if (nl == 1) {
      remainder_nonzero = wide_int::detail::divmod_limbs_by_limb(n, m, liquidity.limbs()[0], q) != 0;
    } else {
      std::uint64_t r[2];
      wide_int::detail::divmod_limbs<8>(n, m, liquidity.limbs().data(), 2, q, r);
      remainder_nonzero = (r[0] | r[1]) != 0;
    }
  } else {
    remainder_nonzero = m != 0;
  }
  const auto& p = sqrt_px96.limbs();
  if (add) {
    // price + floor(n / liquidity) below 2^160
    if ((q[3] | q[4] | q[5]) != 0) return tl::unexpected(MathError::overflow());
    std::uint64_t sum[3];
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const wide_int::detail::u128 t = static_cast<wide_int::detail::u128>(p[i]) + q[i] + carry;
      sum[i] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
    if (carry != 0 || (sum[2] >> 32) != 0) return tl::unexpected(MathError::overflow());
    return U160::from_limb_array(std::array<std::uint64_t, 3>{sum[0], sum[1], sum[2]});
  }
  // ceil(n / liquidity), below 2^256, then below the price.
  if ((q[4] | q[5]) != 0) return tl::unexpected(MathError::overflow());
  if (remainder_nonzero) {
    std::size_t k = 0;
    while (k < 4 && ++q[k] == 0) ++k;
    if (k == 4) return tl::unexpected(MathError::overflow());
  }
  const bool below_price = q[3] == 0 && (q[2] < p[2] || (q[2] == p[2] && (q[1] < p[1] || (q[1] == p[1] && q[0] < p[0]))));
  if (!below_price) return tl::unexpected(MathError::custom("sqrt_px96 > quotient"));
  std::uint64_t diff[3];
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const wide_int::detail::u128 t = static_cast<wide_int::detail::u128>(p[i]) - q[i] - borrow;
    diff[i] = static_cast<std::uint64_t>(t);
    borrow = static_cast<std::uint64_t>(t >> 64) != 0 ? 1 : 0;
  }
  return U160::from_limb_array(std::array<std::uint64_t, 3>{diff[0], diff[1], diff[2]});
}

tl::expected<U160, MathError> get_next_sqrt_price_from_input(const U160& sqrt_px96, const U128& liquidity,
                                                            const U256& amount_in, bool zero_for_one) {
  if (sqrt_px96.is_zero()) return tl::unexpected(MathError::custom("sqrt_px96 > Uint::ZERO"));
  if (liquidity.is_zero()) return tl::unexpected(MathError::custom("liquidity > Uint::ZERO"));
  return zero_for_one ? get_next_sqrt_price_from_amount0_rounding_up(sqrt_px96, liquidity, amount_in, true)
                      : get_next_sqrt_price_from_amount1_rounding_down(sqrt_px96, liquidity, amount_in, true);
}

tl::expected<U160, MathError> get_next_sqrt_price_from_output(const U160& sqrt_px96, const U128& liquidity,
                                                             const U256& amount_out, bool zero_for_one) {
  if (sqrt_px96.is_zero()) return tl::unexpected(MathError::custom("sqrt_px96 > Uint::ZERO"));
  if (liquidity.is_zero()) return tl::unexpected(MathError::custom("liquidity > Uint::ZERO"));
  return zero_for_one ? get_next_sqrt_price_from_amount1_rounding_down(sqrt_px96, liquidity, amount_out, false)
                      : get_next_sqrt_price_from_amount0_rounding_up(sqrt_px96, liquidity, amount_out, false);
}

}  // namespace corvane::uniswap_v3::math::sqrt_price_math
