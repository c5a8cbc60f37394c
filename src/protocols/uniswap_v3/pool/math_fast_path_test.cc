// The fast paths of the pool math against straightforward forms of the same computations on the
// general wide-integer operations: bit-identical results over tables of edge values and random
// values.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "protocols/uniswap_v3/math/full_math.h"
#include "protocols/uniswap_v3/math/sqrt_price_math.h"
#include "protocols/uniswap_v3/math/swap_math.h"
#include "protocols/uniswap_v3/pool/swap_loop.h"
#include "protocols/uniswap_v3/pool/tick_bitmap.h"
#include "protocols/uniswap_v3/math/tick_math.h"

namespace corvane::uniswap_v3 {
namespace {

U256 u256_hex(const char* hex) { return U256::from_hex_or_throw(hex); }

// The sqrt price of a tick by the published ladder on general 256-bit values: multiply by the
// constant of each set bit of |tick| and shift by 128, invert for a positive tick, round up to Q96.
U160 reference_sqrt_ratio_at_tick(TickIndex tick) {
  static const std::array<U256, 20> kLadder = {
      u256_hex("0xfffcb933bd6fad37aa2d162d1a594001"), u256_hex("0xfff97272373d413259a46990580e213a"),
      u256_hex("0xfff2e50f5f656932ef12357cf3c7fdcc"), u256_hex("0xffe5caca7e10e4e61c3624eaa0941cd0"),
      u256_hex("0xffcb9843d60f6159c9db58835c926644"), u256_hex("0xff973b41fa98c081472e6896dfb254c0"),
      u256_hex("0xff2ea16466c96a3843ec78b326b52861"), u256_hex("0xfe5dee046a99a2a811c461f1969c3053"),
      u256_hex("0xfcbe86c7900a88aedcffc83b479aa3a4"), u256_hex("0xf987a7253ac413176f2b074cf7815e54"),
      u256_hex("0xf3392b0822b70005940c7a398e4b70f3"), u256_hex("0xe7159475a2c29b7443b29c7fa6e889d9"),
      u256_hex("0xd097f3bdfd2022b8845ad8f792aa5825"), u256_hex("0xa9f746462d870fdf8a65dc1f90e061e5"),
      u256_hex("0x70d869a156d2a1b890bb3df62baf32f7"), u256_hex("0x31be135f97d08fd981231505542fcfa6"),
      u256_hex("0x9aa508b5b7a84e1c677de54f3e99bc9"),  u256_hex("0x5d6af8dedb81196699c329225ee604"),
      u256_hex("0x2216e584f5fa1ea926041bedfe98"),    u256_hex("0x48a170391f7dc42444e8fa2"),
  };
  const std::uint32_t abs_tick = static_cast<std::uint32_t>(tick < 0 ? -tick : tick);
  U256 ratio = Q128;
  for (unsigned k = 0; k < 20; ++k) {
    if ((abs_tick >> k) & 1) ratio = (full_mul(ratio, kLadder[k]) >> 128).resize<256>();
  }
  if (tick > 0) ratio = U256::max() / ratio;
  U256 sqrt = ratio >> 32;
  if (!(ratio % U256::pow2(32)).is_zero()) sqrt += U256(1u);
  return sqrt.resize<160>();
}

TEST(MathFastPath, SqrtRatioAtEveryTickMatchesTheGeneralForm) {
  for (TickIndex t = MIN_TICK; t <= MAX_TICK; ++t) {
    const auto got = math::tick_math::get_sqrt_ratio_at_tick(t);
    ASSERT_TRUE(got.has_value()) << t;
    const U160 want = reference_sqrt_ratio_at_tick(t);
    ASSERT_EQ(*got, want) << t;
    // Asked again (answered from the per-thread cache), and after a tick of the same cache slot.
    ASSERT_EQ(*math::tick_math::get_sqrt_ratio_at_tick(t), want) << t;
    if (t % 1000 == 0) {
      const TickIndex other = t > 0 ? t - 64 : t + 64;
      ASSERT_EQ(*math::tick_math::get_sqrt_ratio_at_tick(other), reference_sqrt_ratio_at_tick(other)) << other;
      ASSERT_EQ(*math::tick_math::get_sqrt_ratio_at_tick(t), want) << t;
    }
  }
  EXPECT_EQ(math::tick_math::get_sqrt_ratio_at_tick(MAX_TICK + 1).error().message(), "T");
}

// Edge values of each width and random values of random widths.
class Values {
 public:
  explicit Values(std::uint64_t seed) : rng_(seed) {}
  template <unsigned Bits>
  wide_int::UInt<Bits> next() {
    static const std::array<const char*, 7> kEdges = {
        "0x0", "0x1", "0x2", "0xffffffffffffffff", "0xffffffffffffffffffffffffffffffff",
        "0xffffffffffffffffffffffffffffffffffffffff",
        "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"};
    if (rng_() % 4 == 0) {
      // An edge value truncated to the width (the maximum of the width for the wider ones),
      // sometimes moved by one.
      auto v = U256::from_hex_or_throw(kEdges[rng_() % kEdges.size()]);
      if (v.bit_length() > Bits) v = U256::max() >> (256 - Bits);
      auto r = v.template resize<Bits>();
      const auto step = rng_() % 3;
      if (step == 1) r = r + wide_int::UInt<Bits>(1u);
      if (step == 2) r = r - wide_int::UInt<Bits>(1u);
      return r;
    }
    std::array<std::uint64_t, 4> l{};
    for (auto& x : l) x = rng_();
    const unsigned bits = 1 + static_cast<unsigned>(rng_() % Bits);
    return (U256::from_limb_array(l) >> (256 - bits)).template resize<Bits>();
  }
  std::uint64_t raw() { return rng_(); }

 private:
  std::mt19937_64 rng_;
};

// The published token0 delta: two divisions, each rounded the same way.
tl::expected<U256, math::MathError> reference_amount0_delta(U160 a, U160 b, const U128& liquidity, bool round_up) {
  if (a > b) std::swap(a, b);
  if (a.is_zero()) return tl::unexpected(math::MathError::custom("sqrt_ratio_ax96 > U160::ZERO"));
  const U256 numerator1 = liquidity.resize<256>() << 96;
  const U256 numerator2 = (b - a).resize<256>();
  if (round_up) {
    auto x = math::full_math::mul_div_rounding_up(numerator1, numerator2, b.resize<256>());
    if (!x) return x;
    return math::full_math::div_rounding_up(*x, a.resize<256>());
  }
  auto x = math::full_math::mul_div(numerator1, numerator2, b.resize<256>());
  if (!x) return x;
  return *x / a.resize<256>();
}

tl::expected<U256, math::MathError> reference_amount1_delta(const U160& a, const U160& b, const U128& liquidity,
                                                      bool round_up) {
  const U160 diff = a > b ? a - b : b - a;
  const U512 product = full_mul(liquidity.resize<256>(), diff.resize<256>());
  U256 q = (product >> 96).resize<256>();
  if (round_up && !(product.resize<96>().is_zero())) q += U256(1u);
  return q;
}

TEST(MathFastPath, AmountDeltasMatchThePublishedForm) {
  Values values(2024);
  for (int i = 0; i < 200000; ++i) {
    const U160 a = values.next<160>();
    const U160 b = values.next<160>();
    const U128 l = values.next<128>();
    for (bool up : {false, true}) {
      const auto got0 = math::sqrt_price_math::get_amount0_delta(a, b, l, up);
      const auto want0 = reference_amount0_delta(a, b, l, up);
      ASSERT_EQ(got0.has_value(), want0.has_value()) << a.to_string() << " " << b.to_string() << " " << l.to_string();
      if (got0) {
        ASSERT_EQ(*got0, *want0) << a.to_string() << " " << b.to_string() << " " << l.to_string() << " " << up;
      } else {
        ASSERT_EQ(got0.error(), want0.error());
      }
      ASSERT_EQ(*math::sqrt_price_math::get_amount1_delta(a, b, l, up), *reference_amount1_delta(a, b, l, up));
    }
  }
}

// The tick of a price by the published fixed-point logarithm, which the floating-point estimate
// must agree with wherever it answers.
TEST(MathFastPath, TickAtSqrtRatioMatchesTheFixedPointLogarithm) {
  auto check = [](const U160& p) {
    const auto fast = math::tick_math::get_tick_at_sqrt_ratio(p);
    const auto exact = math::tick_math::get_tick_at_sqrt_ratio_exact(p);
    ASSERT_EQ(fast.has_value(), exact.has_value()) << p.to_string();
    if (fast) {
      ASSERT_EQ(*fast, *exact) << p.to_string();
    } else {
      ASSERT_EQ(fast.error(), exact.error()) << p.to_string();
    }
  };
  // Both sides of every tick boundary, and the middle of every tick.
  for (TickIndex t = MIN_TICK; t <= MAX_TICK; ++t) {
    const U160 s = *math::tick_math::get_sqrt_ratio_at_tick(t);
    check(s);
    check(s - U160(1u));
    check(s + U160(1u));
    if (t < MAX_TICK) check(s + ((*math::tick_math::get_sqrt_ratio_at_tick(t + 1) - s) >> 1));
  }
  // Outside the domain, and random prices of every width.
  for (const U160& p : {U160(), U160(1u), MIN_SQRT_RATIO - U160(1u), MAX_SQRT_RATIO, U160::max()}) check(p);
  Values values(99);
  for (int i = 0; i < 200000; ++i) check(values.next<160>());
}

// The published swap step on the public price functions, every amount computed.
tl::expected<math::swap_math::SwapStep, GenericError> reference_swap_step(const U160& current, const U160& target,
                                                                    const U128& liquidity, const I256& remaining,
                                                                    std::uint32_t fee_pips) {
  namespace spm = math::sqrt_price_math;
  using R = tl::expected<math::swap_math::SwapStep, GenericError>;
  if (fee_pips > FEE_DENOMINATOR) return tl::unexpected(GenericError(math::MathError::custom("fee_pips <= 1000000")));
  const bool zero_for_one = current >= target;
  const bool exact_in = !remaining.is_negative();
  const U256 fee = U256(fee_pips);
  const U256 fee_complement = U256(FEE_DENOMINATOR - fee_pips);
  const U256 remaining_abs = remaining.unsigned_abs();
  U256 amount_in;
  U256 amount_out;
  U160 next;
#define TRY(var, expr)                                          \
  {                                                             \
    auto r = (expr);                                            \
    if (!r) return R(tl::unexpected(GenericError(r.error())));  \
    var = *r;                                                   \
  }
  if (exact_in) {
    U256 less_fee;
    TRY(less_fee, math::full_math::mul_div(remaining_abs, fee_complement, U256(FEE_DENOMINATOR)));
    if (!(less_fee < remaining_abs || (fee_pips == 0 && less_fee == remaining_abs))) throw std::logic_error("assert");
    TRY(amount_in, zero_for_one ? spm::get_amount0_delta(target, current, liquidity, true)
                                : spm::get_amount1_delta(current, target, liquidity, true));
    if (less_fee >= amount_in) {
      next = target;
    } else {
      TRY(next, spm::get_next_sqrt_price_from_input(current, liquidity, less_fee, zero_for_one));
    }
  } else {
    TRY(amount_out, zero_for_one ? spm::get_amount1_delta(target, current, liquidity, false)
                                 : spm::get_amount0_delta(current, target, liquidity, false));
    if (remaining_abs >= amount_out) {
      next = target;
    } else {
      TRY(next, spm::get_next_sqrt_price_from_output(current, liquidity, remaining_abs, zero_for_one));
    }
  }
  const bool max = next == target;
  if (zero_for_one) {
    if (!(max && exact_in)) TRY(amount_in, spm::get_amount0_delta(next, current, liquidity, true));
    if (!(max && !exact_in)) TRY(amount_out, spm::get_amount1_delta(next, current, liquidity, false));
  } else {
    if (!(max && exact_in)) TRY(amount_in, spm::get_amount1_delta(current, next, liquidity, true));
    if (!(max && !exact_in)) TRY(amount_out, spm::get_amount0_delta(current, next, liquidity, false));
  }
  if (!exact_in && amount_out > remaining_abs) amount_out = remaining_abs;
  U256 fee_amount;
  if (exact_in && next != target) {
    fee_amount = remaining_abs - amount_in;
  } else {
    TRY(fee_amount, math::full_math::mul_div_rounding_up(amount_in, fee, fee_complement));
  }
#undef TRY
  return math::swap_math::SwapStep{next, amount_in, amount_out, fee_amount};
}

TEST(MathFastPath, SwapStepMatchesThePublishedStep) {
  Values values(77);
  const std::array<std::uint32_t, 8> fees = {0, 1, 100, 500, 3000, 10000, 999999, 1000000};
  auto outcome = [](auto&& f) -> std::string {
    try {
      auto r = f();
      if (!r) return "error " + r.error().message();
      return r->sqrt_ratio_next_x96.to_string() + " " + r->amount_in.to_string() + " " + r->amount_out.to_string() +
             " " + r->fee_amount.to_string();
    } catch (const std::logic_error&) {
      return "assertion";
    }
  };
  auto price = [&]() -> U160 {
    switch (values.raw() % 4) {
      case 0: return values.next<160>();
      case 1: {
        const auto t = static_cast<TickIndex>(static_cast<std::int64_t>(values.raw() % 1774545) - 887272);
        return *math::tick_math::get_sqrt_ratio_at_tick(t) + U160(values.raw() % 3);
      }
      default: {
        // Near a common price, with prices a few ticks apart.
        const auto t = static_cast<TickIndex>(-200000 + static_cast<std::int64_t>(values.raw() % 2000));
        return *math::tick_math::get_sqrt_ratio_at_tick(t) + (values.next<160>() >> 90);
      }
    }
  };
  // Steps whose next price rounds onto an adjacent target although the amount is far from the
  // delta to it: the published step keeps the delta to the target.
  struct Case {
    U160 current;
    U160 target;
    U128 liquidity;
    I256 remaining;
  };
  const U160 p = U160(std::uint64_t{1} << 32);
  const Case cases[] = {
      {p, p + U160(1u), U128(1u), I256(-(std::int64_t{1} << 31))},
      {p + U160(1u), p, U128(1u), I256(std::int64_t{1} << 31)},
      {p, p + U160(1u), U128(3u), I256(-1)},
      {p + U160(1u), p, U128(3u), I256(1)},
  };
  for (const auto& c : cases) {
    for (std::uint32_t fee : fees) {
      ASSERT_EQ(outcome([&] { return math::swap_math::compute_swap_step(c.current, c.target, c.liquidity, c.remaining, fee); }),
                outcome([&] { return reference_swap_step(c.current, c.target, c.liquidity, c.remaining, fee); }))
          << c.remaining.to_string() << " " << fee;
    }
  }
  for (int i = 0; i < 300000; ++i) {
    const U160 current = price();
    const U160 target = values.raw() % 8 == 0 ? current : price();
    U128 liquidity = values.next<128>();
    if (values.raw() % 2 == 0) liquidity = U128(values.raw() >> (values.raw() % 64));
    I256 remaining = I256::from_bits(values.next<256>() >> static_cast<unsigned>(values.raw() % 256));
    if (values.raw() % 2 == 0) remaining = -remaining;
    const std::uint32_t fee = fees[values.raw() % fees.size()];
    const std::string got =
        outcome([&] { return math::swap_math::compute_swap_step(current, target, liquidity, remaining, fee); });
    const std::string want = outcome([&] { return reference_swap_step(current, target, liquidity, remaining, fee); });
    ASSERT_EQ(got, want) << current.to_string() << " " << target.to_string() << " " << liquidity.to_string() << " "
                         << remaining.to_string() << " " << fee;
  }
}

// The published next price after a token0 amount, on general 256-bit values.
tl::expected<U160, math::MathError> reference_next_price_from_amount0(const U160& sqrt_px96, const U128& liquidity,
                                                               const U256& amount, bool add) {
  auto to_u160 = [](const tl::expected<U256, math::MathError>& v) -> tl::expected<U160, math::MathError> {
    if (!v) return tl::unexpected(v.error());
    auto r = v->try_resize<160>();
    if (!r) return tl::unexpected(math::MathError::overflow());
    return *r;
  };
  if (amount.is_zero()) return sqrt_px96;
  const U256 numerator1 = liquidity.resize<256>() << 96;
  const U256 price = sqrt_px96.resize<256>();
  const auto [product, wrapped] = U256::overflowing_mul(amount, price);
  if (add) {
    if (!wrapped) {
      const auto [denominator, denominator_wrapped] = U256::overflowing_add(numerator1, product);
      if (!denominator_wrapped) return to_u160(math::full_math::mul_div_rounding_up(numerator1, price, denominator));
    }
    auto sum = U256::checked_add(numerator1 / price, amount);
    if (!sum) return tl::unexpected(math::MathError::overflow());
    if (sum->is_zero()) return tl::unexpected(math::MathError::division_by_zero());
    return to_u160(math::full_math::div_rounding_up(numerator1, *sum));
  }
  if (wrapped || !(numerator1 > product)) {
    return tl::unexpected(math::MathError::custom("product / amount == sqrt_px96 && numerator1 > product"));
  }
  return to_u160(math::full_math::mul_div_rounding_up(numerator1, price, numerator1 - product));
}

// Both succeed with equal values, or both fail with equal errors.
template <class T, class E>
::testing::AssertionResult same_result(const tl::expected<T, E>& got, const tl::expected<T, E>& want) {
  if (got.has_value() != want.has_value()) return ::testing::AssertionFailure() << "one of the two failed";
  if (got ? *got == *want : got.error() == want.error()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << (got ? "values differ" : "errors differ");
}

TEST(MathFastPath, NextPriceFromToken0MatchesThePublishedForm) {
  Values values(4242);
  for (int i = 0; i < 300000; ++i) {
    const U160 price = values.next<160>();
    const U128 liquidity = values.next<128>();
    const U256 amount = values.next<256>();
    for (bool add : {false, true}) {
      const auto got = math::sqrt_price_math::get_next_sqrt_price_from_amount0_rounding_up(price, liquidity, amount, add);
      const auto want = reference_next_price_from_amount0(price, liquidity, amount, add);
      ASSERT_TRUE(same_result(got, want))
          << price.to_string() << " " << liquidity.to_string() << " " << amount.to_string() << " " << add;
    }
  }
}

// The next initialized tick by a walk over the bits of the word, one compressed tick at a time.
tick_bitmap::NextTick reference_next_tick(const TickBitmap& bitmap, TickIndex tick, TickIndex spacing, bool lte) {
  std::int64_t compressed = tick / spacing;
  if (tick < 0 && tick % spacing != 0) --compressed;
  auto is_set = [&](std::int64_t c) {
    auto it = bitmap.find(static_cast<std::int16_t>(c >> 8));
    return it != bitmap.end() && it->second.bit(static_cast<unsigned>(c & 255));
  };
  if (lte) {
    const std::int64_t first = compressed - (compressed & 255);
    for (std::int64_t c = compressed; c >= first; --c) {
      if (is_set(c)) return {static_cast<TickIndex>(c * spacing), true};
    }
    return {static_cast<TickIndex>(first * spacing), false};
  }
  const std::int64_t start = compressed + 1;
  const std::int64_t last = start - (start & 255) + 255;
  for (std::int64_t c = start; c <= last; ++c) {
    if (is_set(c)) return {static_cast<TickIndex>(c * spacing), true};
  }
  return {static_cast<TickIndex>(last * spacing), false};
}

TEST(MathFastPath, NextInitializedTickMatchesABitWalk) {
  std::mt19937_64 rng(5);
  for (TickIndex spacing : {1, 10, 60, 200}) {
    for (int round = 0; round < 20; ++round) {
      // Sparse and dense bitmaps over a few words around zero and near the ends of the range.
      TickBitmap bitmap;
      const int count = static_cast<int>(rng() % 200);
      const TickIndex max_compressed = MAX_TICK / spacing;
      for (int i = 0; i < count; ++i) {
        std::int64_t c = static_cast<std::int64_t>(rng() % 2048) - 1024;
        if (rng() % 4 == 0) c = (rng() % 2 == 0 ? max_compressed : -max_compressed) - static_cast<std::int64_t>(rng() % 600) * (c < 0 ? -1 : 1);
        if (c > max_compressed) c = max_compressed;
        if (c < -max_compressed) c = -max_compressed;
        auto& word = bitmap[static_cast<std::int16_t>(c >> 8)];
        word.set_bit(static_cast<unsigned>(c & 255), true);
      }
      // The cursor a swap searches through keeps its last word: it is asked the same searches, in
      // runs within one word and jumps between words, absent ones included.
      tick_bitmap::WordCursor cursor(bitmap);
      for (int i = 0; i < 2000; ++i) {
        TickIndex tick = static_cast<TickIndex>(static_cast<std::int64_t>(rng() % 2048 * spacing) - 1024 * spacing +
                                                static_cast<std::int64_t>(rng() % spacing));
        if (rng() % 4 == 0) tick = static_cast<TickIndex>(static_cast<std::int64_t>(rng() % 1774545) - 887272);
        for (bool lte : {false, true}) {
          const auto want = reference_next_tick(bitmap, tick, spacing, lte);
          const auto got = tick_bitmap::next_initialized_tick_within_one_word(bitmap, tick, spacing, lte);
          ASSERT_TRUE(got.has_value()) << tick;
          ASSERT_EQ(*got, want) << tick << " " << spacing << " " << lte;
          for (TickIndex again : {tick, static_cast<TickIndex>(tick + (lte ? -1 : 1))}) {
            if (again < MIN_TICK || again > MAX_TICK) continue;
            const auto by_cursor = cursor.next(again, spacing, lte);
            ASSERT_TRUE(by_cursor.has_value()) << again;
            ASSERT_EQ(*by_cursor, reference_next_tick(bitmap, again, spacing, lte)) << again << " " << spacing;
          }
        }
      }
    }
  }
}

// Ticks without any initialized one: every search finds an uninitialized bound a few hundred ticks
// away, so each swap below is one step that stops short of it.
struct NoInitializedTicks {
  tl::expected<tick_bitmap::NextTick, GenericError> next(TickIndex tick, bool lte) {
    return tick_bitmap::NextTick{std::clamp(lte ? tick - 300 : tick + 300, MIN_TICK, MAX_TICK), false};
  }
  tl::expected<void, GenericError> on_step(const U256&, const U128&) { return {}; }
  tl::expected<I128, GenericError> cross(TickIndex) { return I128(); }
  void seen(const SwapStop&) {}
};

// The running tick after a step that stops short (found by the bracketing prices of the running
// tick and of the tick next to it in the swap's direction, else by the general search) is the
// general search's tick of the new price: from prices on, just beside and between tick prices,
// around zero and near both ends of the range, with inputs that stay in the tick, reach the next
// one or go further, both ways.
TEST(MathFastPath, TickAfterAStepMatchesTheSearchOfItsPrice) {
  const U128 liquidity = U128::from_dec_or_throw("44721359549995792");
  const double l = 44721359549995792.0;
  int moved_one = 0;
  for (TickIndex base : {-200313, -1, 0, 1, 5000, MIN_TICK + 1, MIN_TICK + 3, MAX_TICK - 4, MAX_TICK - 2}) {
    const U160 at = *math::tick_math::get_sqrt_ratio_at_tick(base);
    const U160 next = *math::tick_math::get_sqrt_ratio_at_tick(base + 1);
    const U160 one(std::uint64_t{1});
    for (const U160& start : {at, at + one, next - one, at + ((next - at) >> 1)}) {
      const TickIndex start_tick = *math::tick_math::get_tick_at_sqrt_ratio(start);
      for (bool zero_for_one : {true, false}) {
        // Inputs from far below a tick's width to a few widths: the price moves by about
        // amount / (liquidity * price) (token0) or amount / liquidity (token1) in Q96 terms.
        for (int shift = -24; shift <= 4; ++shift) {
          const double width = std::stod((next - at).to_string());
          const double price = std::stod(start.to_string());
          const double estimate = zero_for_one ? l * width * 0x1p96 / (price * price) : l * width * 0x1p-96;
          char text[64];
          std::snprintf(text, sizeof text, "%.0f", std::ldexp(estimate, shift));
          const U256 amount = U256::from_dec_or_throw(text);
          if (amount.is_zero()) continue;
          const U160 limit = zero_for_one ? MIN_SQRT_RATIO + U160(std::uint64_t{1}) : MAX_SQRT_RATIO - U160(std::uint64_t{1});
          NoInitializedTicks ticks;
          const auto end = run_swap_loop(SwapStart{start, start_tick, liquidity},
                                         SwapInput{zero_for_one, I256::from_bits(amount), limit, 3000}, ticks);
          if (!end) continue;  // a price leaving the range: no tick to compare
          if (end->sqrt_price_x96 == start) continue;
          const auto searched = math::tick_math::get_tick_at_sqrt_ratio(end->sqrt_price_x96);
          ASSERT_TRUE(searched.has_value());
          ASSERT_EQ(end->tick, *searched) << base << " " << start.to_string() << " " << zero_for_one << " " << shift;
          if (end->tick == start_tick + (zero_for_one ? -1 : 1)) ++moved_one;
        }
      }
    }
  }
  // The neighbouring tick was reached, so its proof ran.
  EXPECT_GT(moved_one, 10);
}

// The published next price after a token1 amount, on general 256-bit values.
tl::expected<U160, math::MathError> reference_next_price_from_amount1(const U160& sqrt_px96, const U128& liquidity,
                                                               const U256& amount, bool add) {
  const U256 l = liquidity.resize<256>();
  if (add) {
    if (l.is_zero()) return tl::unexpected(math::MathError::division_by_zero());
    U256 quotient;
    if (amount.bit_length() <= 160) {
      quotient = (amount << 96) / l;
    } else {
      auto q = math::full_math::mul_div(amount, Q96, l);
      if (!q) return tl::unexpected(q.error());
      quotient = *q;
    }
    auto sum = U256::checked_add(sqrt_px96.resize<256>(), quotient);
    if (!sum) return tl::unexpected(math::MathError::overflow());
    auto r = sum->try_resize<160>();
    if (!r) return tl::unexpected(math::MathError::overflow());
    return *r;
  }
  auto quotient = math::full_math::mul_div_rounding_up(amount, Q96, l);
  if (!quotient) return tl::unexpected(quotient.error());
  const U256 price = sqrt_px96.resize<256>();
  if (!(price > *quotient)) return tl::unexpected(math::MathError::custom("sqrt_px96 > quotient"));
  return (price - *quotient).resize<160>();
}

TEST(MathFastPath, NextPriceFromToken1MatchesThePublishedForm) {
  Values values(31337);
  for (int i = 0; i < 300000; ++i) {
    const U160 price = values.next<160>();
    const U128 liquidity = values.next<128>();
    const U256 amount = values.raw() % 2 == 0 ? values.next<256>() : values.next<256>() >> 100;
    for (bool add : {false, true}) {
      const auto got = math::sqrt_price_math::get_next_sqrt_price_from_amount1_rounding_down(price, liquidity, amount, add);
      const auto want = reference_next_price_from_amount1(price, liquidity, amount, add);
      ASSERT_TRUE(same_result(got, want))
          << price.to_string() << " " << liquidity.to_string() << " " << amount.to_string() << " " << add;
    }
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3
