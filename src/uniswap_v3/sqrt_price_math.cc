#include "uniswap_v3/sqrt_price_math.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "wide_int/limbs.h"

#include "uniswap_v3/full_math.h"

namespace corvane::uniswap_v3::sqrt_price_math {
namespace {

// The product of two little-endian limb arrays (na and nb limbs, either may have leading zero
// limbs) into out, which receives the product's significant limbs (at most na + nb); returns
// their count (0 for a zero product).
std::size_t mul_limbs(const std::uint64_t* a, std::size_t na, const std::uint64_t* b, std::size_t nb,
                      std::uint64_t* out) {
  na = wide_int::detail::significant_limbs(a, na);
  nb = wide_int::detail::significant_limbs(b, nb);
  if (na == 0 || nb == 0) return 0;
  for (std::size_t j = 0; j < nb; ++j) out[j] = 0;
  for (std::size_t i = 0; i < na; ++i) {
    std::uint64_t carry = 0;
    const std::uint64_t ai = a[i];
    for (std::size_t j = 0; j < nb; ++j) {
      const wide_int::detail::u128 t = static_cast<wide_int::detail::u128>(ai) * b[j] + out[i + j] + carry;
      out[i + j] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
    out[i + nb] = carry;
  }
  return wide_int::detail::significant_limbs(out, na + nb);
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
  q = U256::from_limb_array(std::array<std::uint64_t, 4>{quotient[0], nq > 1 ? quotient[1] : 0,
                                                         nq > 2 ? quotient[2] : 0, nq > 3 ? quotient[3] : 0});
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

}  // namespace

tl::expected<U256, MathError> get_amount0_delta(const U160& sqrt_ratio_ax96, const U160& sqrt_ratio_bx96,
                                                const U128& liquidity, bool round_up) {
  const bool swapped = sqrt_ratio_ax96 > sqrt_ratio_bx96;
  const U160& a = swapped ? sqrt_ratio_bx96 : sqrt_ratio_ax96;
  const U160& b = swapped ? sqrt_ratio_ax96 : sqrt_ratio_bx96;
  if (a.is_zero()) return tl::unexpected(MathError::custom("sqrt_ratio_ax96 > U160::ZERO"));
  // The published form is ((liquidity << 96) * (b - a) / b) / a, each division rounded the same
  // way. For positive integers nested floors (ceilings) equal one floor (ceiling) by the product
  // of the divisors, so this takes a single long division by a * b instead of two; the first
  // quotient is below liquidity << 96 (as b - a < b), so the published form never overflows and
  // neither does this one.
  std::uint64_t tmp[8];
  std::uint64_t n[8] = {};
  std::uint64_t d[8];
  const std::size_t nn = mul_limbs(liquidity.limbs().data(), 2, (b - a).limbs().data(), 3, tmp);
  std::size_t m = 0;
  if (nn != 0) {
    // n = (liquidity * (b - a)) << 96
    for (std::size_t i = 0; i < nn; ++i) {
      n[i + 1] |= tmp[i] << 32;
      n[i + 2] = tmp[i] >> 32;
    }
    m = wide_int::detail::significant_limbs(n, nn + 2);
  }
  const std::size_t nd = mul_limbs(a.limbs().data(), 3, b.limbs().data(), 3, d);
  return divide_limbs_to_u256(n, m, d, nd, round_up);
}

tl::expected<U256, MathError> get_amount1_delta(const U160& sqrt_ratio_ax96, const U160& sqrt_ratio_bx96,
                                                const U128& liquidity, bool round_up) {
  const U160 diff = sqrt_ratio_ax96 > sqrt_ratio_bx96 ? sqrt_ratio_ax96 - sqrt_ratio_bx96
                                                       : sqrt_ratio_bx96 - sqrt_ratio_ax96;
  // liquidity * diff < 2^288, so its quotient by 2^96 always fits 256 bits: the division by Q96
  // is a shift of the exact product, rounded up when any of the dropped bits is set.
  std::uint64_t p[8] = {};
  mul_limbs(liquidity.limbs().data(), 2, diff.limbs().data(), 3, p);
  tl::expected<U256, MathError> out;
  U256& q = *out;
  q = U256::from_limb_array(std::array<std::uint64_t, 4>{(p[1] >> 32) | (p[2] << 32), (p[2] >> 32) | (p[3] << 32),
                                                         (p[3] >> 32) | (p[4] << 32), p[4] >> 32});
  if (round_up && (p[0] != 0 || (p[1] & 0xffffffffULL) != 0)) ++q;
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
  const U256 numerator1 = liquidity.resize<256>() << 96;
  const U256 price = sqrt_px96.resize<256>();
  // "product / amount == price" of the published check is exactly "the product did not wrap".
  const auto [product, wrapped] = U256::overflowing_mul(amount, price);
  if (add) {
    if (!wrapped) {
      const auto [denominator, denominator_wrapped] = U256::overflowing_add(numerator1, product);
      if (!denominator_wrapped) {
        auto r = full_math::mul_div_rounding_up(numerator1, price, denominator);
        if (!r) return tl::unexpected(r.error());
        return to_u160(*r);
      }
    }
    auto sum = U256::checked_add(numerator1 / price, amount);
    if (!sum) return tl::unexpected(MathError::overflow());
    if (sum->is_zero()) return tl::unexpected(MathError::division_by_zero());
    return to_u160(full_math::div_rounding_up(numerator1, *sum));
  }
  if (wrapped || !(numerator1 > product)) {
    return tl::unexpected(MathError::custom("product / amount == sqrt_px96 && numerator1 > product"));
  }
  auto r = full_math::mul_div_rounding_up(numerator1, price, numerator1 - product);
  if (!r) return tl::unexpected(r.error());
  return to_u160(*r);
}

tl::expected<U160, MathError> get_next_sqrt_price_from_amount1_rounding_down(const U160& sqrt_px96,
                                                                            const U128& liquidity,
                                                                            const U256& amount, bool add) {
  const U256 l = liquidity.resize<256>();
  if (add) {
    if (l.is_zero()) return tl::unexpected(MathError::division_by_zero());
    U256 quotient;
    if (amount.bit_length() <= 160) {
      quotient = (amount << 96) / l;
    } else {
      auto q = full_math::mul_div(amount, Q96, l);
      if (!q) return tl::unexpected(q.error());
      quotient = *q;
    }
    auto sum = U256::checked_add(sqrt_px96.resize<256>(), quotient);
    if (!sum) return tl::unexpected(MathError::overflow());
    return to_u160(*sum);
  }
  auto quotient = full_math::mul_div_rounding_up(amount, Q96, l);
  if (!quotient) return tl::unexpected(quotient.error());
  const U256 price = sqrt_px96.resize<256>();
  if (!(price > *quotient)) return tl::unexpected(MathError::custom("sqrt_px96 > quotient"));
  return (price - *quotient).resize<160>();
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

}  // namespace corvane::uniswap_v3::sqrt_price_math
