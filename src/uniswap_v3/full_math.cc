/*
 * Computes a*b/d at full 512-bit precision for the pool math, rounded down or up, plus a 128-bit
 * shift and a rounding-up plain division. Both mul_div forms share one helper that returns the
 * floored quotient and whether anything was left over. The rounding-up form adds one only in that
 * case, and fails with overflow if the increment leaves 256 bits.
 */
#include "uniswap_v3/full_math.h"

#include <array>
#include <cstdint>

#include "wide_int/limbs.h"

namespace corvane::uniswap_v3::full_math {
namespace {

struct QuotientRemainder {
  U256 quotient;
  bool remainder_nonzero;
};

// The division of the 512-bit product: a 256-bit division when the product's upper half is zero,
// otherwise one long division of the eight-limb product by the (normalised) divisor. The upper
// half at or above the divisor means a quotient of 2^256 or more.
tl::expected<QuotientRemainder, MathError> divide_product(const U256& a, const U256& b,
                                                          const U256& d) {
  if (d.is_zero()) return tl::unexpected(MathError::division_by_zero());
  const U512 p = full_mul(a, b);
  const auto& pl = p.limbs();
  // When the upper four limbs are zero, the product fits 256 bits and a plain division is enough.
  // d was checked nonzero above, so the checked result is dereferenced directly.
  if ((pl[4] | pl[5] | pl[6] | pl[7]) == 0) {
    const auto qr = *U256::checked_divmod(p.resize<256>(), d);
    return QuotientRemainder{qr.first, !qr.second.is_zero()};
  }
  const U256 high = U256::from_limb_array(std::array<std::uint64_t, 4>{pl[4], pl[5], pl[6], pl[7]});
  // With p = high·2^256 + low, high ≥ d forces the quotient to at least 2^256. high < d keeps it
  // below that, so the long division below cannot overflow.
  if (high >= d) return tl::unexpected(MathError::overflow());
  const std::size_t m = wide_int::detail::significant_limbs(pl.data(), 8);
  const std::size_t n = wide_int::detail::significant_limbs(d.limbs().data(), 4);
  std::array<std::uint64_t, 8> q{};
  std::array<std::uint64_t, 4> r{};
  wide_int::detail::divmod_limbs<8>(pl.data(), m, d.limbs().data(), n, q.data(), r.data());
  return QuotientRemainder{U256::from_limb_array(q), (r[0] | r[1] | r[2] | r[3]) != 0};
}

}  // namespace

tl::expected<U256, MathError> mul_div(const U256& a, const U256& b, const U256& denominator) {
  return divide_product(a, b, denominator).map([](const QuotientRemainder& qr) { return qr.quotient; });
}

tl::expected<U256, MathError> mul_div_rounding_up(const U256& a, const U256& b,
                                                  const U256& denominator) {
  auto qr = divide_product(a, b, denominator);
  if (!qr) return tl::unexpected(qr.error());
  if (!qr->remainder_nonzero) return qr->quotient;
  auto up = U256::checked_add(qr->quotient, U256(1u));
  if (!up) return tl::unexpected(MathError::overflow());
  return *up;
}

tl::expected<U256, MathError> mul_div_x128(const U256& a, const U256& b) {
  const U512 p = full_mul(a, b);
  const U512 q = p >> 128;
  // The shift keeps all 384 upper bits of the product, so overflow is judged on the true bit
  // length of the result.
  if (q.bit_length() > 256) return tl::unexpected(MathError::overflow());
  return q.resize<256>();
}

U256 div_rounding_up(const U256& a, const U256& b) {
  const auto [q, r] = U256::divmod(a, b);
  return r.is_zero() ? q : q + U256(1u);
}

}  // namespace corvane::uniswap_v3::full_math
