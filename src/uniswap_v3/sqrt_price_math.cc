#include "uniswap_v3/sqrt_price_math.h"

#include <utility>

#include "uniswap_v3/full_math.h"

namespace corvane::uniswap_v3::sqrt_price_math {
namespace {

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
  U160 a = sqrt_ratio_ax96;
  U160 b = sqrt_ratio_bx96;
  if (a > b) std::swap(a, b);
  const U256 numerator1 = liquidity.resize<256>() << 96;
  const U256 numerator2 = (b - a).resize<256>();
  if (a.is_zero()) return tl::unexpected(MathError::custom("sqrt_ratio_ax96 > U160::ZERO"));
  const U256 a256 = a.resize<256>();
  const U256 b256 = b.resize<256>();
  if (round_up) {
    auto x = full_math::mul_div_rounding_up(numerator1, numerator2, b256);
    if (!x) return x;
    return full_math::div_rounding_up(*x, a256);
  }
  auto x = full_math::mul_div(numerator1, numerator2, b256);
  if (!x) return x;
  return *x / a256;
}

tl::expected<U256, MathError> get_amount1_delta(const U160& sqrt_ratio_ax96, const U160& sqrt_ratio_bx96,
                                                const U128& liquidity, bool round_up) {
  const U160 diff = sqrt_ratio_ax96 > sqrt_ratio_bx96 ? sqrt_ratio_ax96 - sqrt_ratio_bx96
                                                       : sqrt_ratio_bx96 - sqrt_ratio_ax96;
  // liquidity * diff < 2^288, so its quotient by 2^96 always fits 256 bits: the division by Q96
  // is a shift of the exact 512-bit product, rounded up when any of the dropped bits is set.
  const U512 product = full_mul(liquidity.resize<256>(), diff.resize<256>());
  U256 q = (product >> 96).resize<256>();
  if (round_up && !(product.resize<96>().is_zero())) q += U256(1u);
  return q;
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
