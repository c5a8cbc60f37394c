/*
 * Turns user-level Uniswap V3 actions into the raw actions the pool executes, against the pool's
 * token decimals, tick spacing, current sqrt price and positions. into_raw dispatches on the
 * action's alternative. Ticks come from to_ticks, with prices going through price_to_tick. Token
 * amounts go through amount_to_u128 into base units. Mint and burn liquidity come from the
 * periphery-style formulas over the sorted sqrt ratios of the range. Burn and collect ratios read
 * the owner's position through a PositionSource, so the same code runs against a pool state or a
 * test double, and the first failing step's error ends the conversion.
 */
#include "protocols/uniswap_v3/actions/conversions.h"

#include <array>
#include <charconv>
#include <climits>
#include <cmath>

#include "protocols/uniswap_v3/math/full_math.h"
#include "protocols/uniswap_v3/math/liquidity_math.h"
#include "protocols/uniswap_v3/math/tick_math.h"
#include "protocols/uniswap_v3/pool/ticks.h"

namespace corvane::uniswap_v3::actions::convert {

namespace {

using decimal::Decimal;
using decimal::u128;

// Wraps a message into the error side of a Result, so the helpers can write return err("...").
tl::unexpected<GenericError> err(std::string message) { return tl::unexpected(GenericError(std::move(message))); }

// ln(1.0001), the logarithm of one tick's price step; a log price divided by it is a tick.
constexpr double kLn10001 = 9.999500033329732e-05;
// Shared by narrow_liquidity, so every mint or burn whose liquidity passes 128 bits reports the
// same text.
constexpr const char* kLiquidityTooWide = "Uint conversion error: the liquidity does not fit 128 bits";

// 10^n by repeated squaring, as the runtime's integer power of a float does it.
double powi(double base, int n) {
  // A negative exponent is computed as the reciprocal of the positive power, so 10^-12 is 1 /
  // 10^12.
  const bool reciprocal = n < 0;
  // |n| <= 255 here (difference of two 8-bit decimals): no overflow in the negation.
  unsigned b = static_cast<unsigned>(reciprocal ? -n : n);
  double r = 1.0;
  // Square and multiply: for n = 12 (binary 1100) base is squared between the bits and r picks up
  // base^4 and base^8.
  for (;;) {
    if (b & 1U) r *= base;
    b /= 2;
    if (b == 0) break;
    base *= base;
  }
  return reciprocal ? 1.0 / r : r;
}

// Casting a double outside the int32 range to int32 is undefined in C++, so NaN becomes 0 and
// larger magnitudes stick to the limits; an infinite log from a zero or infinite price thus ends
// at INT32_MIN or INT32_MAX before the clamp to the tick range.
std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// 10^n by n multiplications; share calls it with a decimal's scale, at most kMaxScale.
U256 pow10_u256(std::uint32_t n) {
  U256 r(1);
  for (std::uint32_t i = 0; i < n; ++i) r = r * U256(10);
  return r;
}

// floor(x * ratio) for a ratio clamped into [0, 1], computed exactly.
U128 share(const U128& x, const Decimal& ratio) {
  // A ratio at or below zero takes nothing, and one at or above one takes the whole amount, so
  // "-0.2" gives 0 and "1.7" gives x.
  if (ratio <= Decimal::from_u64(0)) return U128();
  if (ratio >= Decimal::from_u64(1)) return x;
  // Formed in 256 bits so the product of a 128-bit x and the mantissa cannot wrap. Example: x =
  // 1001 and ratio 0.333 (mantissa 333, scale 3) give 333333 / 1000 = 333, the division rounding
  // down.
  const U256 product = x.resize<256>() * U256(ratio.mantissa());
  // The quotient is below x because the ratio is below one, so the narrowing back to 128 bits
  // loses nothing.
  return (product / pow10_u256(ratio.scale())).resize<128>();
}

// Refuses, rather than cuts, a liquidity wider than the 128 bits the raw actions carry.
Result<U128> narrow_liquidity(const U256& l) {
  auto n = l.try_resize<128>();
  if (!n) return err(kLiquidityTooWide);
  return *n;
}

// The largest token amount a decimal can hold in base units: the side left open by a one-sided
// mint never limits the liquidity.
const U256 kUnlimitedAmount = U256::pow2(96) - U256(1);

// 10^k and the largest mantissa a decimal takes over 10^k (rounded down), for k up to the
// largest scale.
constexpr auto kPow10 = [] {
  // p[k] = 10^k for every k from 0 to kMaxScale, built at compile time.
  std::array<u128, Decimal::kMaxScale + 1> p{};
  p[0] = 1;
  for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 10;
  return p;
}();
constexpr auto kMantissaOverPow10 = [] {
  std::array<u128, Decimal::kMaxScale + 1> q{};
  // q[k] = floor(kMaxMantissa / 10^k); a mantissa m <= q[k] guarantees m * 10^k <= kMaxMantissa,
  // the test behind the single-multiply scale-up below.
  for (std::size_t k = 0; k < q.size(); ++k) q[k] = Decimal::kMaxMantissa / kPow10[k];
  return q;
}();

}  // namespace

// to_chars without a precision writes the shortest text that reads back to the same double, so
// -2000.5 prints as "-2000.5" and minus infinity as "-inf".
std::string negative_price_message(double price) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, price).ptr;
  return "Negative price: " + std::string(text, end);
}

// The decimal is its mantissa over 10^scale; the mantissa becomes the base-unit result once the
// scale equals decimals.
Result<U128> amount_to_u128(const Decimal& amount, std::uint8_t decimals) {
  // NaN is refused before its mantissa is read.
  if (amount.is_nan()) return err("Invalid amount");
  u128 m = amount.mantissa();
  std::uint32_t scale = amount.scale();
  // A zero has no digits to shift, so only the scale moves, and only up to kMaxScale: "0" at 28
  // decimals succeeds and "0" at 30 fails the check below.
  if (m == 0) {
    scale = std::min<std::uint32_t>(decimals, Decimal::kMaxScale);
  } else {
    // Surplus fraction digits are dropped by truncating division: 1.2345678 (mantissa 12345678,
    // scale 7) at 6 decimals becomes 1234567.
    while (scale > decimals) {
      m /= 10;
      --scale;
    }
    // Scaled up by ten while the mantissa stays a decimal's: the steps up to the target scale all
    // fit exactly when the mantissa is at most the largest mantissa over that power of ten, which
    // takes one multiplication; else one step at a time.
    const std::uint32_t target = std::min<std::uint32_t>(decimals, Decimal::kMaxScale);
    // Example: 1.5 is mantissa 15 at scale 1. At 6 decimals target - scale is 5, and 15 <=
    // kMaxMantissa / 10^5, so one multiplication by 10^5 gives 1500000.
    if (scale < target && m <= kMantissaOverPow10[target - scale]) {
      m *= kPow10[target - scale];
      scale = target;
    }
    // Reached when the one-shot step would overflow: grows by ten until the next step passes
    // kMaxMantissa or the scale cap. Any scale it stops short at makes the check below fail.
    while (scale < decimals && scale < Decimal::kMaxScale && m * 10 <= Decimal::kMaxMantissa) {
      m *= 10;
      ++scale;
    }
  }
  // Checked before the sign: 10^11 at 18 decimals needs mantissa 10^29, above kMaxMantissa, and
  // fails here even if the amount were negative.
  if (scale != decimals) return err("Amount with decimal overflow");
  // The sign is tested after scaling, so -0.0000001 at 6 decimals, which truncates to 0, still
  // reports "Negative amount".
  if (amount.is_negative()) return err("Negative amount");
  return U128(m);
}

// The same base units widened to 256 bits for the liquidity formulas.
Result<U256> amount_to_u256(const Decimal& amount, std::uint8_t decimals) {
  auto v = amount_to_u128(amount, decimals);
  if (!v) return tl::unexpected(std::move(v.error()));
  return v->resize<256>();
}

// Decimals 18 and 6 give units of 10^12, so a liquidity amount of 2.5 becomes 2500000000000.
Result<U128> liquidity_amount_to_u128(const Decimal& amount, std::uint8_t d0, std::uint8_t d1) {
  const unsigned sum = unsigned{d0} + unsigned{d1};
  // An odd sum, such as 18 + 7 = 25, has no whole-number half.
  if (sum % 2 != 0) return err("not implemented: Odd decimals is not supported yet");
  return amount_to_u128(amount, static_cast<std::uint8_t>(sum / 2));
}

Result<TickIndex> price_to_tick(std::uint8_t d0, std::uint8_t d1, std::int32_t tick_spacing, double price) {
  // The spacing is checked first, so a spacing of 0 is refused even for a valid price, and the
  // division at the end never divides by zero.
  if (auto ok = math::validate_tick_spacing(tick_spacing); !ok) return tl::unexpected(ok.error());
  if (std::isnan(price)) return err("Invalid price");
  // The logarithm of a negative price is NaN, which would saturate onto tick 0: a price on the
  // other side of zero would silently become the price 1 (in base units).
  if (price < 0.0) return err(negative_price_message(price));
  // 10^(d0 - d1) turns a whole-token price into a base-unit price: d0 = 18 and d1 = 6 give 10^12,
  // so a price of 2000 becomes 2e-9.
  const double scale = powi(10.0, int{d0} - int{d1});
  // Example: price 0.5 at equal decimals gives ln 0.5 / ln 1.0001 ≈ -6931.8, floored to -6932. A
  // price of 0, or -0.0, which passes the sign test, logs to minus infinity and saturates to
  // INT32_MIN.
  std::int32_t t = saturate_i32(std::floor(std::log(price / scale) / kLn10001));
  t = std::clamp(t, MIN_TICK, MAX_TICK);
  // Integer division truncates toward zero, so a negative tick moves up: -6932 at spacing 60 gives
  // -115 * 60 = -6900, and MIN_TICK -887272 gives -887220, which stays inside the range.
  return t / tick_spacing * tick_spacing;
}

Result<std::pair<TickIndex, TickIndex>> to_ticks(const PyUniswapV3Ticks& ticks, std::uint8_t d0, std::uint8_t d1,
                                       std::int32_t tick_spacing) {
  if (const auto* t = std::get_if<PyUniswapV3Ticks::Tick>(&ticks.value)) {
    // Ticks are carried unchanged; one outside the pool's range is refused when the action runs.
    return std::pair<TickIndex, TickIndex>{t->tick.tick_lower.value, t->tick.tick_upper.value};
  }
  // Otherwise the variant holds two prices, converted one at a time. The lower price's error is
  // reported first, and the pair keeps its order even when the lower price maps above the upper.
  const auto& p = std::get<PyUniswapV3Ticks::Price>(ticks.value);
  auto lower = price_to_tick(d0, d1, tick_spacing, p.price_lower.value.to_f64());
  if (!lower) return tl::unexpected(std::move(lower.error()));
  auto upper = price_to_tick(d0, d1, tick_spacing, p.price_upper.value.to_f64());
  if (!upper) return tl::unexpected(std::move(upper.error()));
  return std::pair<TickIndex, TickIndex>{*lower, *upper};
}

Result<std::optional<U160>> to_sqrt_price_limit_x96(const PyUniswapV3SwapLimit& limit, std::int32_t tick_spacing,
                                                    std::uint8_t d0, std::uint8_t d1) {
  // A price limit is snapped to a tick, so it is rounded to the spacing, and becomes the exact
  // sqrt price at that tick. A sqrt limit passes through as given, and any other alternative means
  // no limit.
  if (const auto* p = std::get_if<PyUniswapV3SwapLimit::PriceLimit>(&limit.value)) {
    auto tick = price_to_tick(d0, d1, tick_spacing, p->price_limit.value.to_f64());
    if (!tick) return tl::unexpected(std::move(tick.error()));
    auto sqrt = math::tick_math::get_sqrt_ratio_at_tick(*tick);
    if (!sqrt) return tl::unexpected(std::move(sqrt.error()));
    return std::optional<U160>(*sqrt);
  }
  if (const auto* s = std::get_if<PyUniswapV3SwapLimit::SqrtPriceLimitX96>(&limit.value))
    return std::optional<U160>(s->sqrt_price_limit_x96.value);
  return std::optional<U160>();
}

Result<RawSwap> swap_into_raw(const PyUniswapV3Action::Swap& s, std::uint8_t d0, std::uint8_t d1,
                              std::int32_t tick_spacing) {
  auto amount = to_amount_specified(s.amount, d0, d1);
  if (!amount) return tl::unexpected(std::move(amount.error()));
  auto limit = to_sqrt_price_limit_x96(s.limit, tick_spacing, d0, d1);
  if (!limit) return tl::unexpected(std::move(limit.error()));
  std::optional<SimUint160Config> raw_limit;
  // Only a present limit is wrapped into the raw config form; an absent one stays empty.
  if (*limit) raw_limit = SimUint160Config{**limit};
  return RawSwap{s.from, zero_for_one(s.amount), {*amount}, raw_limit};
}

Result<I256> to_amount_specified(const PyUniswapV3SwapAmount& amount, std::uint8_t d0, std::uint8_t d1) {
  using S = PyUniswapV3SwapAmount;
  // Each alternative is scaled by the decimals of the token it names.
  Result<U128> v = std::visit(
      [&](const auto& a) -> Result<U128> {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, S::Amount0In>) return amount_to_u128(a.amount0_in.value, d0);
        else if constexpr (std::is_same_v<A, S::Amount1In>) return amount_to_u128(a.amount1_in.value, d1);
        else if constexpr (std::is_same_v<A, S::Amount0Out>) return amount_to_u128(a.amount0_out.value, d0);
        else return amount_to_u128(a.amount1_out.value, d1);
      },
      amount.value);
  if (!v) return tl::unexpected(std::move(v.error()));
  // The magnitude is at most kMaxMantissa, so as a signed 256-bit value it is positive and its
  // negation cannot overflow.
  const I256 magnitude = I256::from_bits(v->resize<256>());
  const bool exact_output = std::holds_alternative<S::Amount0Out>(amount.value) ||
                            std::holds_alternative<S::Amount1Out>(amount.value);
  // Exact input is positive and exact output negative: amount1_out 100 at 6 decimals becomes
  // -100000000.
  return exact_output ? -magnitude : magnitude;
}

bool zero_for_one(const PyUniswapV3SwapAmount& amount) {
  // True when token0 moves into the pool, either paid in or spent for a token1 output.
  return std::holds_alternative<PyUniswapV3SwapAmount::Amount0In>(amount.value) ||
         std::holds_alternative<PyUniswapV3SwapAmount::Amount1Out>(amount.value);
}

// L = amount * (a * b / Q96) / (b - a). With a = 2^96 and b = 2^97, a * b / Q96 = 2^97, so 1000 of
// token0 gives 1000 * 2^97 / 2^96 = 2000. mul_div keeps the full product, so only a result past
// 256 bits fails.
Result<U256> liquidity_for_amount0(const U256& a, const U256& b, const U256& amount) {
  if (a == b) return U256();
  auto intermediate = math::full_math::mul_div(a, b, Q96);
  if (!intermediate) return err("Overflow in liquidity_for_amount0: " + intermediate.error().message());
  auto l = math::full_math::mul_div(amount, *intermediate, b - a);
  if (!l) return err(l.error().message());
  return *l;
}

// L = amount * Q96 / (b - a): over 2^96..2^97 an amount of 2^96 gives 2^96. The largest U256
// amount over a one-unit gap fails with the prefixed message.
Result<U256> liquidity_for_amount1(const U256& a, const U256& b, const U256& amount) {
  if (a == b) return U256();
  auto l = math::full_math::mul_div(amount, Q96, b - a);
  if (!l) return err("Overflow in liquidity_for_amount1: " + l.error().message());
  return *l;
}

// amount0 = (L << 96) * (b - a) / b / a, each division rounding down: L = 2000 over 2^96..2^97
// gives 2000 * 2^95 / 2^96 = 1000. A zero a returns 0 instead of dividing by zero.
Result<U256> amount0_for_liquidity(const U256& a, const U256& b, const U256& liquidity) {
  if (a == b || a.is_zero()) return U256();
  auto v = math::full_math::mul_div(liquidity << 96, b - a, b);
  if (!v) return err(v.error().message());
  return *v / a;
}

Result<U256> amount1_for_liquidity(const U256& a, const U256& b, const U256& liquidity) {
  // amount1 = L * (b - a) / Q96; equal bounds give 0 through b - a, with no special case.
  auto v = math::full_math::mul_div(liquidity, b - a, Q96);
  if (!v) return err(v.error().message());
  return *v;
}

// Ordering by sqrt price lets a range arrive upside down; a tick outside the range returns the
// tick math's error, which the tests see as "T".
Result<std::pair<U160, U160>> sorted_sqrt_ratios(TickIndex t1, TickIndex t2) {
  auto s1 = math::tick_math::get_sqrt_ratio_at_tick(t1);
  if (!s1) return tl::unexpected(std::move(s1.error()));
  auto s2 = math::tick_math::get_sqrt_ratio_at_tick(t2);
  if (!s2) return tl::unexpected(std::move(s2.error()));
  if (*s2 < *s1) return std::pair<U160, U160>{*s2, *s1};
  return std::pair<U160, U160>{*s1, *s2};
}

namespace {

// Liquidity for both amounts at price p over [a, b], as the periphery library computes it.
Result<U256> liquidity_for_amounts(const U256& p, const U256& a, const U256& b, const U256& amount0,
                                   const U256& amount1) {
  // With the price at or below the range, token0 alone backs the position.
  if (p <= a) return liquidity_for_amount0(a, b, amount0);
  // Inside the range both tokens count, and the scarcer one sets the liquidity through the min.
  if (p < b) {
    auto l0 = liquidity_for_amount0(p, b, amount0);
    if (!l0) return l0;
    auto l1 = liquidity_for_amount1(a, p, amount1);
    if (!l1) return l1;
    return std::min(*l0, *l1);
  }
  // At or above the range, token1 alone counts.
  return liquidity_for_amount1(a, b, amount1);
}

}  // namespace

Result<U128> mint_liquidity(const PyUniswapV3MintAmount& amount, std::uint8_t d0, std::uint8_t d1,
                            std::pair<TickIndex, TickIndex> ticks, const U160& sqrt_price_x96) {
  using M = PyUniswapV3MintAmount;
  // A plain amount already is a liquidity and is only scaled.
  if (const auto* a = std::get_if<M::Amount>(&amount.value)) return liquidity_amount_to_u128(a->amount.value, d0, d1);

  auto sorted = sorted_sqrt_ratios(ticks.first, ticks.second);
  if (!sorted) return tl::unexpected(std::move(sorted.error()));
  const U256 a = sorted->first.resize<256>();
  const U256 b = sorted->second.resize<256>();
  const U256 p = sqrt_price_x96.resize<256>();

  // One amount given: the liquidity that amount buys. A range that holds none of the given token
  // at the current price (wholly below it for token0, wholly above it for token1) gets no
  // liquidity: the open side must not decide it, or any amount would mint a boundless position.
  if (const auto* a0 = std::get_if<M::Amount0>(&amount.value)) {
    auto x = amount_to_u256(a0->amount0.value, d0);
    if (!x) return tl::unexpected(std::move(x.error()));
    // At or above the upper bound the range holds only token1, so a token0 amount mints nothing.
    if (p >= b) return U128();
    // kUnlimitedAmount on the token1 side puts the min inside the range on the token0 side; below
    // the range liquidity_for_amounts does not read it.
    auto l = liquidity_for_amounts(p, a, b, *x, kUnlimitedAmount);
    if (!l) return tl::unexpected(std::move(l.error()));
    return narrow_liquidity(*l);
  }
  if (const auto* a1 = std::get_if<M::Amount1>(&amount.value)) {
    auto x = amount_to_u256(a1->amount1.value, d1);
    if (!x) return tl::unexpected(std::move(x.error()));
    // The mirror case: at or below the lower bound the range holds only token0.
    if (p <= a) return U128();
    auto l = liquidity_for_amounts(p, a, b, kUnlimitedAmount, *x);
    if (!l) return tl::unexpected(std::move(l.error()));
    return narrow_liquidity(*l);
  }

  const auto& d = std::get<M::AmountDesired>(amount.value);
  auto x0 = amount_to_u256(d.amount0_desired.value, d0);
  if (!x0) return tl::unexpected(std::move(x0.error()));
  auto x1 = amount_to_u256(d.amount1_desired.value, d1);
  if (!x1) return tl::unexpected(std::move(x1.error()));
  auto m0 = amount_to_u256(d.amount0_min.value, d0);
  if (!m0) return tl::unexpected(std::move(m0.error()));
  auto m1 = amount_to_u256(d.amount1_min.value, d1);
  if (!m1) return tl::unexpected(std::move(m1.error()));
  auto l = liquidity_for_amounts(p, a, b, *x0, *x1);
  if (!l) return tl::unexpected(std::move(l.error()));
  // Zero liquidity skips the minimum check, since nothing is minted either way.
  if (l->is_zero()) return U128();
  auto narrow = narrow_liquidity(*l);
  if (!narrow) return narrow;
  if (m0->is_zero() && m1->is_zero()) return narrow;
  // Both needs start at zero, so a token the range does not hold at this price fails any non-zero
  // minimum on that side.
  U256 need0;
  U256 need1;
  // The token amounts the computed liquidity takes at the current price, by the same three cases
  // as liquidity_for_amounts. In the tests, 0 decimals, price 1, range ±60, desired 1 and 1 with
  // min0 2 cannot reach 2 and mint zero liquidity.
  if (p <= a) {
    auto v = amount0_for_liquidity(a, b, *l);
    if (!v) return tl::unexpected(std::move(v.error()));
    need0 = *v;
  } else if (p < b) {
    auto v0 = amount0_for_liquidity(p, b, *l);
    if (!v0) return tl::unexpected(std::move(v0.error()));
    auto v1 = amount1_for_liquidity(a, p, *l);
    if (!v1) return tl::unexpected(std::move(v1.error()));
    need0 = *v0;
    need1 = *v1;
  } else {
    auto v = amount1_for_liquidity(a, b, *l);
    if (!v) return tl::unexpected(std::move(v.error()));
    need1 = *v;
  }
  // Falling short of the minimums is no error: the mint is of zero liquidity.
  if (need0 >= *m0 && need1 >= *m1) return narrow;
  return U128();
}

Result<U128> burn_liquidity(const PyUniswapV3BurnAmount& amount, std::uint8_t d0, std::uint8_t d1,
                            const PositionSource& positions, const types::AddressBytes& owner,
                            std::pair<TickIndex, TickIndex> ticks, const U160& sqrt_price_x96) {
  using B = PyUniswapV3BurnAmount;
  // A plain amount is a liquidity in the same units as the mint's.
  if (const auto* a = std::get_if<B::Amount>(&amount.value)) return liquidity_amount_to_u128(a->amount.value, d0, d1);
  if (const auto* r = std::get_if<B::AmountRatio>(&amount.value)) {
    // The lookup uses the ticks as given, so reversed ticks or a missing position give a share of
    // zero. NaN is refused only after the lookup.
    const auto position = positions.find(owner, ticks.first, ticks.second);
    if (r->amount_ratio.value.is_nan()) return err("Invalid amount ratio");
    return share(position ? position->liquidity : U128(), r->amount_ratio.value);
  }
  auto sorted = sorted_sqrt_ratios(ticks.first, ticks.second);
  if (!sorted) return tl::unexpected(std::move(sorted.error()));
  const U256 a = sorted->first.resize<256>();
  const U256 b = sorted->second.resize<256>();
  const U256 p = sqrt_price_x96.resize<256>();
  // Stays zero when the price lies where the range holds none of the named token, such as token0
  // with the price at or above the upper bound.
  Result<U256> l = U256();
  if (const auto* a0 = std::get_if<B::Amount0>(&amount.value)) {
    auto x = amount_to_u256(a0->amount0.value, d0);
    if (!x) return tl::unexpected(std::move(x.error()));
    // Below the range token0 spans the whole range; inside it, only the part from the price up to
    // the upper bound.
    if (p <= a) l = liquidity_for_amount0(a, b, *x);
    else if (p < b) l = liquidity_for_amount0(p, b, *x);
  } else {
    auto x = amount_to_u256(std::get<B::Amount1>(amount.value).amount1.value, d1);
    if (!x) return tl::unexpected(std::move(x.error()));
    // Above the range token1 spans the whole range; inside it, only the part from the lower bound
    // up to the price.
    if (p >= b) l = liquidity_for_amount1(a, b, *x);
    else if (p > a) l = liquidity_for_amount1(a, p, *x);
  }
  if (!l) return tl::unexpected(std::move(l.error()));
  // In the tests, 10^28 base units of token1 over the one-tick range at -887272 exceeds 128 bits
  // and is refused here.
  return narrow_liquidity(*l);
}

Result<std::pair<U128, U128>> collect_amounts(const PyUniswapV3CollectAmount& amount, std::uint8_t d0, std::uint8_t d1,
                                              const PositionSource& positions, const types::AddressBytes& owner,
                                              std::pair<TickIndex, TickIndex> ticks) {
  if (const auto* n = std::get_if<PyUniswapV3CollectAmount::Normal>(&amount.value)) {
    // Explicit amounts, each in the decimals of its own token.
    auto a0 = amount_to_u128(n->amount0.value, d0);
    if (!a0) return tl::unexpected(std::move(a0.error()));
    auto a1 = amount_to_u128(n->amount1.value, d1);
    if (!a1) return tl::unexpected(std::move(a1.error()));
    return std::pair<U128, U128>{*a0, *a1};
  }
  const auto& r = std::get<PyUniswapV3CollectAmount::Ratio>(amount.value);
  // A ratio is a share of what the position owes; a missing position owes nothing, so any ratio
  // gives 0. Example: owed1 = 7 at ratio 0.5 gives 3.
  const auto position = positions.find(owner, ticks.first, ticks.second);
  const U128 owed0 = position ? position->tokens_owed0 : U128();
  const U128 owed1 = position ? position->tokens_owed1 : U128();
  if (r.amount_ratio_0.value.is_nan()) return err("Invalid amount_ratio");
  const U128 a0 = share(owed0, r.amount_ratio_0.value);
  if (r.amount_ratio_1.value.is_nan()) return err("Invalid amount_ratio");
  return std::pair<U128, U128>{a0, share(owed1, r.amount_ratio_1.value)};
}

Result<RawUniswapV3Action> into_raw(const PyUniswapV3Action& action, const PoolFigures& pool,
                                    const PositionSource& positions, const types::AddressBytes& sender) {
  const std::uint8_t d0 = pool.token0_decimals;
  const std::uint8_t d1 = pool.token1_decimals;
  // Chosen once and used only by the burn and collect shares; mint and swap keep their own from.
  const types::AddressBytes& owner = action.from() ? action.from()->value : sender;
  // Wraps the resolved tick pair into the form the raw mint, burn and collect carry.
  auto prefix = [](std::pair<TickIndex, TickIndex> t) { return PrefixTick{{t.first}, {t.second}}; };
  // Holds references to the caller's figures, positions, owner and lambda, which outlive the
  // single visit below.
  struct Visitor {
    const PoolFigures& pool;
    const PositionSource& positions;
    const types::AddressBytes& owner;
    std::uint8_t d0;
    std::uint8_t d1;
    decltype(prefix)& to_prefix;

    Result<RawUniswapV3Action> operator()(const PyUniswapV3Action::Mint& m) const {
      // Mint ticks and liquidity are both taken against the pool's current sqrt price; the
      // token_id is carried unchanged.
      auto ticks = to_ticks(m.tick, d0, d1, pool.tick_spacing);
      if (!ticks) return tl::unexpected(std::move(ticks.error()));
      auto liquidity = mint_liquidity(m.amount, d0, d1, *ticks, pool.sqrt_price_x96);
      if (!liquidity) return tl::unexpected(std::move(liquidity.error()));
      return RawUniswapV3Action(RawMint{m.from, to_prefix(*ticks), {*liquidity}, m.token_id});
    }
    Result<RawUniswapV3Action> operator()(const PyUniswapV3Action::Burn& b) const {
      auto ticks = to_ticks(b.tick, d0, d1, pool.tick_spacing);
      if (!ticks) return tl::unexpected(std::move(ticks.error()));
      auto liquidity = burn_liquidity(b.amount, d0, d1, positions, owner, *ticks, pool.sqrt_price_x96);
      if (!liquidity) return tl::unexpected(std::move(liquidity.error()));
      return RawUniswapV3Action(RawBurn{b.from, to_prefix(*ticks), {*liquidity}});
    }
    Result<RawUniswapV3Action> operator()(const PyUniswapV3Action::Swap& s) const {
      // A swap needs neither ticks nor positions, only decimals and spacing for its amount and
      // limit.
      auto swap = swap_into_raw(s, d0, d1, pool.tick_spacing);
      if (!swap) return tl::unexpected(std::move(swap.error()));
      return RawUniswapV3Action(std::move(*swap));
    }
    Result<RawUniswapV3Action> operator()(const PyUniswapV3Action::Collect& c) const {
      auto ticks = to_ticks(c.tick, d0, d1, pool.tick_spacing);
      if (!ticks) return tl::unexpected(std::move(ticks.error()));
      auto amounts = collect_amounts(c.amount, d0, d1, positions, owner, *ticks);
      if (!amounts) return tl::unexpected(std::move(amounts.error()));
      return RawUniswapV3Action(
          RawCollect{c.from, to_prefix(*ticks), AmountRequested{{amounts->first}, {amounts->second}}});
    }
  };
  // std::visit calls the overload matching the action's alternative.
  return std::visit(Visitor{pool, positions, owner, d0, d1, prefix}, action.value);
}

std::optional<PositionAmounts> StatePositions::find(const types::AddressBytes& owner, TickIndex lower,
                                                    TickIndex upper) const {
  // Looks the position up by owner and by the exact tick pair, then copies out the three amounts
  // the shares use.
  const Position* p = positions::get(positions_, owner, TickRange{lower, upper});
  if (p == nullptr) return std::nullopt;
  return PositionAmounts{p->liquidity, p->tokens_owed.first, p->tokens_owed.second};
}

Result<RawUniswapV3Action> into_raw(const PyUniswapV3Action& action, std::uint8_t token0_decimals,
                                    std::uint8_t token1_decimals, TickIndex tick_spacing, const UniswapV3State& state,
                                    const types::AddressBytes& sender) {
  // The figures take the sqrt price from the state's slot0; StatePositions refers to
  // state.positions, which lives through the call.
  return into_raw(action, PoolFigures{token0_decimals, token1_decimals, tick_spacing, state.slot0.sqrt_price_x96},
                  StatePositions(state.positions), sender);
}

}  // namespace corvane::uniswap_v3::actions::convert
