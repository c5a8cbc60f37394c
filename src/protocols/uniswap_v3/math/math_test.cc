#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_dec_float.hpp>
#include <boost/multiprecision/cpp_int.hpp>
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "protocols/uniswap_v3/math/bit_math.h"
#include "protocols/uniswap_v3/math/errors.h"
#include "protocols/uniswap_v3/math/full_math.h"
#include "protocols/uniswap_v3/math/liquidity_math.h"
#include "protocols/uniswap_v3/math/sqrt_price_math.h"
#include "protocols/uniswap_v3/math/swap_math.h"
#include "protocols/uniswap_v3/math/tick_math.h"

namespace corvane::uniswap_v3::math {
namespace {

using boost::multiprecision::cpp_int;

U256 u256(const char* dec) { return U256::from_dec_or_throw(dec); }
U160 u160(const char* dec) { return U160::from_dec_or_throw(dec); }
U128 u128(const char* dec) { return U128::from_dec_or_throw(dec); }

template <unsigned Bits>
cpp_int big(const wide_int::UInt<Bits>& v) {
  return cpp_int(v.to_string());
}

// --- errors ---

TEST(MathError, Messages) {
  struct Case {
    MathError error;
    const char* text;
  } cases[] = {
      {MathError::division_by_zero(), "division by zero"},
      {MathError::zero(), "zero"},
      {MathError::overflow(), "ovewrflow"},
      {MathError::custom("price > 0"), "failed condition: price > 0"},
      {MathError::custom(""), "failed condition: "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

// --- tick math ---

TEST(TickMath, SqrtRatioAtTickReferenceValues) {
  struct Case {
    TickIndex tick;
    const char* sqrt_price;
  };
  const Case cases[] = {
      {0, "79228162514264337593543950336"},
      {1, "79232123823359799118286999568"},
      {-1, "79224201403219477170569942574"},
      {60, "79466191966197645195421774833"},
      {-60, "78990846045029531151608375686"},
      {-887272, "4295128739"},
      {887272, "1461446703485210103287273052203988822378723970342"},
  };
  for (const auto& c : cases) {
    auto r = tick_math::get_sqrt_ratio_at_tick(c.tick);
    ASSERT_TRUE(r.has_value()) << c.tick;
    EXPECT_EQ(r->to_string(), c.sqrt_price) << c.tick;
  }
  EXPECT_EQ(*tick_math::get_sqrt_ratio_at_tick(MIN_TICK), MIN_SQRT_RATIO);
  EXPECT_EQ(*tick_math::get_sqrt_ratio_at_tick(MAX_TICK), MAX_SQRT_RATIO);
}

TEST(TickMath, TicksOutsideTheDomainAreRefused) {
  // 8388608 is 2^23: narrowed to 24 bits it would read as a valid tick; it must be refused.
  for (TickIndex t : {887273, -887273, 8388608, -8388609, 1 << 30}) {
    auto r = tick_math::get_sqrt_ratio_at_tick(t);
    ASSERT_FALSE(r.has_value()) << t;
    EXPECT_EQ(r.error().message(), "T");
  }
}

// A cache of the caller's answers as the thread's does: the reference values when they are
// computed (a miss) and when they are found (a hit), and the refusal of ticks out of range, the
// tick whose key is that of an empty entry (-2^31) included.
TEST(TickMath, SqrtRatioThroughACallersCache) {
  struct Case {
    TickIndex tick;
    const char* sqrt_price;  // nullptr: refused with "T"
  };
  const Case cases[] = {
      {0, "79228162514264337593543950336"},
      {-60, "78990846045029531151608375686"},
      {-887272, "4295128739"},
      {887272, "1461446703485210103287273052203988822378723970342"},
      {887273, nullptr},
      {-887273, nullptr},
      {std::numeric_limits<TickIndex>::min(), nullptr},
      {std::numeric_limits<TickIndex>::max(), nullptr},
  };
  tick_math::SqrtRatioCache cache{};
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : cases) {
      auto r = tick_math::get_sqrt_ratio_at_tick(c.tick, cache);
      if (c.sqrt_price == nullptr) {
        ASSERT_FALSE(r.has_value()) << c.tick << " pass " << pass;
        EXPECT_EQ(r.error().message(), "T");
      } else {
        ASSERT_TRUE(r.has_value()) << c.tick << " pass " << pass;
        EXPECT_EQ(r->to_string(), c.sqrt_price) << c.tick << " pass " << pass;
      }
    }
  }
}

TEST(TickMath, TickAtSqrtRatioReferenceValues) {
  struct Case {
    U160 price;
    TickIndex tick;
  };
  const Case cases[] = {
      {MIN_SQRT_RATIO, -887272},
      {MAX_SQRT_RATIO - U160(1u), 887271},
      {Q96.resize<160>(), 0},
      {*tick_math::get_sqrt_ratio_at_tick(100), 100},
      {*tick_math::get_sqrt_ratio_at_tick(100) - U160(1u), 99},
  };
  for (const auto& c : cases) {
    auto r = tick_math::get_tick_at_sqrt_ratio(c.price);
    ASSERT_TRUE(r.has_value()) << c.price.to_string();
    EXPECT_EQ(*r, c.tick) << c.price.to_string();
  }
  for (const U160& p : {u160("4295128738"), MAX_SQRT_RATIO, U160::max(), U160()}) {
    auto r = tick_math::get_tick_at_sqrt_ratio(p);
    ASSERT_FALSE(r.has_value()) << p.to_string();
    EXPECT_EQ(r.error().message(), "R");
  }
}

// For every tick t: tick_at(sqrt_at(t)) = t and tick_at(sqrt_at(t) - 1) = t - 1. Both ends are
// covered tick by tick, the middle by a dense stride.
TEST(TickMath, RoundTripOverTheTickRange) {
  auto check = [](TickIndex t) {
    const U160 p = *tick_math::get_sqrt_ratio_at_tick(t);
    ASSERT_EQ(*tick_math::get_tick_at_sqrt_ratio(p), t) << t;
    if (t > MIN_TICK) {
      ASSERT_EQ(*tick_math::get_tick_at_sqrt_ratio(p - U160(1u)), t - 1) << t;
    }
  };
  for (TickIndex t = MIN_TICK; t < MIN_TICK + 3000; ++t) check(t);
  for (TickIndex t = -3000; t <= 3000; ++t) check(t);
  for (TickIndex t = MAX_TICK - 3000; t < MAX_TICK; ++t) check(t);
  for (TickIndex t = MIN_TICK; t < MAX_TICK; t += 97) check(t);
  // MAX_TICK itself is outside the domain of the inverse; its predecessor price is not.
  EXPECT_EQ(*tick_math::get_tick_at_sqrt_ratio(MAX_SQRT_RATIO - U160(1u)), MAX_TICK - 1);
}

// sqrt(1.0001^t) * 2^96 computed with 200 digits of precision: the Q128 product chain keeps the
// result within a relative 1e-15 plus one unit (a wrong ladder constant is off by far more).
TEST(TickMath, SqrtRatioMatchesHighPrecisionValue) {
  using Float = boost::multiprecision::number<boost::multiprecision::cpp_dec_float<200>>;
  for (TickIndex t : {-887272, -500000, -123457, -1000, -7, 3, 999, 77777, 400000, 887272}) {
    const Float exact = boost::multiprecision::pow(Float("1.0001"), Float(t) / 2) * Float(cpp_int(1) << 96);
    const cpp_int got = big(*tick_math::get_sqrt_ratio_at_tick(t));
    const Float diff = abs(Float(got) - exact);
    EXPECT_LT(diff, exact * Float("1e-15") + 1) << t;
  }
}

// --- full math ---

TEST(FullMath, Errors) {
  EXPECT_EQ(full_math::mul_div(U256(5u), U256(7u), U256()).error().message(), "division by zero");
  EXPECT_EQ(full_math::mul_div_rounding_up(U256(5u), U256(7u), U256()).error().message(), "division by zero");
  // Quotient of exactly 2^256 for mul_div.
  EXPECT_EQ(full_math::mul_div(Q128, Q128, U256(1u)).error().message(), "ovewrflow");
  // a * b = (2^256 - 1) * d + 1 with d = 2^256 - 1: the floor fits, the rounding up does not.
  const U256 m = U256::max();
  EXPECT_EQ(*full_math::mul_div(m, m, m), m);
  // a * b = 535006138814359 * 432862656469423142931042426214547535783388063929571229938474969 and
  // d = 2, a classic check that rounding up past 2^256 - 1 reports overflow:
  const U256 a = u256("535006138814359");
  const U256 b = u256("432862656469423142931042426214547535783388063929571229938474969");
  EXPECT_EQ(full_math::mul_div_rounding_up(a, b, U256(2u)).error().message(), "ovewrflow");
  EXPECT_EQ(full_math::mul_div(a, b, U256(2u))->to_string(), U256::max().to_string());
}

TEST(FullMath, MatchesOracle) {
  std::mt19937_64 rng(7);
  auto rand_u256 = [&]() {
    std::array<std::uint64_t, 4> l{};
    const unsigned used = 1 + rng() % 4;
    for (unsigned i = 0; i < used; ++i) l[i] = rng();
    return U256::from_limb_array(l);
  };
  for (int i = 0; i < 20000; ++i) {
    const U256 a = rand_u256(), b = rand_u256(), d = rand_u256();
    if (d.is_zero()) continue;
    const cpp_int p = big(a) * big(b);
    const cpp_int floor = p / big(d);
    const cpp_int ceil = floor + (p % big(d) != 0 ? 1 : 0);
    const cpp_int limit = cpp_int(1) << 256;
    auto down = full_math::mul_div(a, b, d);
    auto up = full_math::mul_div_rounding_up(a, b, d);
    ASSERT_EQ(down.has_value(), floor < limit);
    ASSERT_EQ(up.has_value(), ceil < limit);
    if (down) {
      ASSERT_EQ(big(*down), floor);
    }
    if (up) {
      ASSERT_EQ(big(*up), ceil);
    }
    auto x128 = full_math::mul_div_x128(a, b);
    ASSERT_EQ(x128.has_value(), (p >> 128) < limit);
    if (x128) {
      ASSERT_EQ(big(*x128), p >> 128);
    }
    const cpp_int growth = (big(a) << 128) / big(d);
    auto by_x128 = full_math::div_x128(a, d);
    ASSERT_EQ(by_x128.has_value(), growth < limit);
    if (by_x128) {
      ASSERT_EQ(big(*by_x128), growth);
    }
  }
}

// a * c / d for one-limb c and d, both roundings, against the exact quotient: random values of
// random widths, and the edges (zero, the largest factor and the smallest divisor).
TEST(FullMath, MulDivByLimbMatchesOracle) {
  std::mt19937_64 rng(11);
  auto rand_limb = [&]() { return rng() >> (rng() % 64); };
  const cpp_int limit = cpp_int(1) << 256;
  auto check = [&](const U256& a, std::uint64_t c, std::uint64_t d) {
    const auto divisor = wide_int::detail::limb_divisor(d);
    const cpp_int p = big(a) * c;
    const cpp_int floor = p / d;
    const cpp_int ceil = floor + (p % d != 0 ? 1 : 0);
    for (bool up : {false, true}) {
      U256 q;
      const bool fits = full_math::mul_div_by_limb(a, c, divisor, up, q);
      const cpp_int want = up ? ceil : floor;
      ASSERT_EQ(fits, want < limit) << a.to_string() << " " << c << " " << d << " " << up;
      if (fits) {
        ASSERT_EQ(big(q), want) << a.to_string() << " " << c << " " << d << " " << up;
      }
    }
  };
  // Around 2^64 and 2^128 (the edge of the three-limb product), with the widest factor, the fee
  // arithmetic's own factors and divisors, and divisors of every normalisation shift's extremes.
  const U256 two_to_128 = U256(1u) << 128;
  for (const U256& a : {U256(~std::uint64_t{0}), U256(~std::uint64_t{0}) + U256(1u), two_to_128 - U256(1u), two_to_128,
                        two_to_128 + U256(1u)}) {
    for (const std::uint64_t c : {std::uint64_t{1}, std::uint64_t{3000}, std::uint64_t{997000}, ~std::uint64_t{0}}) {
      for (const std::uint64_t d : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{997000}, std::uint64_t{1000000},
                                    std::uint64_t{1} << 63, ~std::uint64_t{0}}) {
        check(a, c, d);
      }
    }
  }
  for (int i = 0; i < 40000; ++i) {
    std::array<std::uint64_t, 4> l{};
    const unsigned used = rng() % 5;
    for (unsigned k = 0; k < used; ++k) l[k] = rng() % 8 == 0 ? ~std::uint64_t{0} : rng();
    const U256 a = i < 4 ? (i % 2 == 0 ? U256() : U256::max()) : U256::from_limb_array(l);
    const std::uint64_t c = i % 4 == 1 ? ~std::uint64_t{0} : rand_limb();
    const std::uint64_t d = i % 4 == 3 ? 1 : std::max<std::uint64_t>(1, rand_limb());
    check(a, c, d);
  }
}

TEST(FullMath, DivX128) {
  struct Case {
    U256 a;
    U256 d;
    std::string expected;  // the quotient, or the error's message
  };
  const Case cases[] = {
      {U256(), U256(7u), "0"},
      {U256(3u), U256(), "division by zero"},
      {U256(3u), Q128, "3"},
      {U256(1u), U256(3u), "113427455640312821154458202477256070485"},  // floor(2^128 / 3)
      {U256::max(), Q128, U256::max().to_string()},                      // the largest quotient
      {U256::max() >> 128, U256(1u), (U256::max() - (Q128 - U256(1u))).to_string()},
      {Q128, U256(1u), "ovewrflow"},  // 2^256
  };
  for (const auto& c : cases) {
    auto got = full_math::div_x128(c.a, c.d);
    EXPECT_EQ(got ? got->to_string() : got.error().message(), c.expected) << c.a.to_string();
    auto general = full_math::mul_div(c.a, Q128, c.d);
    EXPECT_EQ(got.has_value(), general.has_value());
    if (got && general) {
      EXPECT_EQ(*got, *general);
    }
  }
}

// Fee growths over one-limb denominators (liquidities below 2^64) with amounts below 2^128, which
// take their own path: its edges (every normalisation shift's extremes, amounts around 2^64) and
// random values against the exact quotient.
TEST(FullMath, DivX128OneLimbDenominatorMatchesOracle) {
  std::mt19937_64 rng(17);
  auto check = [](const U256& a, std::uint64_t d) {
    const cpp_int want = (big(a) << 128) / cpp_int(d);
    const auto got = full_math::div_x128(a, U256(d));
    ASSERT_TRUE(got.has_value()) << a.to_string() << " " << d;
    ASSERT_EQ(big(*got), want) << a.to_string() << " " << d;
  };
  const U256 two_to_64 = U256(1u) << 64;
  const U256 two_to_128 = U256(1u) << 128;
  for (const U256& a : {U256(), U256(1u), two_to_64 - U256(1u), two_to_64, two_to_64 + U256(1u), two_to_128 - U256(1u)}) {
    for (const std::uint64_t d : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{44721359549995792},
                                  (std::uint64_t{1} << 63) - 1, std::uint64_t{1} << 63, ~std::uint64_t{0}}) {
      check(a, d);
    }
  }
  for (int i = 0; i < 20000; ++i) {
    const U256 a = U256::from_limb_array(std::array<std::uint64_t, 4>{rng(), i % 2 == 0 ? 0 : rng() >> (rng() % 64), 0, 0});
    const std::uint64_t d = std::max<std::uint64_t>(1, rng() >> (rng() % 64));
    check(a, d);
  }
}

// Fee growths: the two-limb denominators (liquidities of 2^64 and more) and amounts below 2^128
// take their own path; its edges and random values against the exact quotient.
TEST(FullMath, DivX128MatchesOracle) {
  std::mt19937_64 rng(5);
  auto check = [](const U256& a, const U256& d) {
    const cpp_int want = (big(a) << 128) / big(d);
    const auto got = full_math::div_x128(a, d);
    if (want >> 256 != 0) {
      ASSERT_FALSE(got.has_value()) << a.to_string() << " " << d.to_string();
    } else {
      ASSERT_TRUE(got.has_value()) << a.to_string() << " " << d.to_string();
      ASSERT_EQ(big(*got), want) << a.to_string() << " " << d.to_string();
    }
  };
  const U256 two_to_64 = U256(1u) << 64;
  const U256 two_to_128 = U256(1u) << 128;
  for (const U256& a : {U256(), U256(1u), two_to_64 - U256(1u), two_to_64, two_to_128 - U256(1u), two_to_128}) {
    for (const U256& d : {two_to_64 - U256(1u), two_to_64, two_to_64 + U256(1u), U256(1u) << 127,
                          two_to_128 - U256(1u), two_to_128}) {
      check(a, d);
    }
  }
  for (int i = 0; i < 20000; ++i) {
    const U256 a = U256::from_limb_array(std::array<std::uint64_t, 4>{rng(), rng() >> (rng() % 64), 0, 0}) >>
                   static_cast<unsigned>(rng() % 128);
    const U256 d = U256::from_limb_array(std::array<std::uint64_t, 4>{rng(), std::max<std::uint64_t>(1, rng() >> (rng() % 64)), 0, 0});
    check(a, d);
  }
}

TEST(FullMath, MulDivX128) {
  EXPECT_EQ(*full_math::mul_div_x128(Q128, u256("123456789")), u256("123456789"));
  EXPECT_EQ(*full_math::mul_div_x128(U256(3u), U256::pow2(127)), U256(1u));
  EXPECT_EQ(full_math::mul_div_x128(U256::max(), U256::max()).error().message(), "ovewrflow");
}

// --- sqrt price math ---

TEST(SqrtPriceMath, AmountDeltaReferenceValues) {
  const U160 p0 = Q96.resize<160>();
  const U160 p1 = u160("87150978765690771352898345369");  // sqrt(1.21) * 2^96
  const U128 l = u128("1000000000000000000");
  struct Case {
    bool token0;
    bool round_up;
    const char* amount;
  };
  const Case cases[] = {
      {true, true, "90909090909090910"},
      {true, false, "90909090909090909"},
      {false, true, "100000000000000000"},
      {false, false, "99999999999999999"},
  };
  for (const auto& c : cases) {
    for (bool swapped : {false, true}) {
      const U160& a = swapped ? p1 : p0;
      const U160& b = swapped ? p0 : p1;
      auto r = c.token0 ? sqrt_price_math::get_amount0_delta(a, b, l, c.round_up)
                        : sqrt_price_math::get_amount1_delta(a, b, l, c.round_up);
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->to_string(), c.amount) << c.token0 << c.round_up << swapped;
    }
  }
  EXPECT_EQ(sqrt_price_math::get_amount0_delta(U160(), p1, l, true).error().message(),
            "failed condition: sqrt_ratio_ax96 > U160::ZERO");
}

// Token0 amounts between nearby prices (the one-limb quotients that are estimated and then
// checked exactly), both roundings, against the exact quotient; with exact divisions, quotients
// around 2^63 and 2^64 (the edge of the one-limb path) and the widest divisors among them.
TEST(SqrtPriceMath, Amount0BetweenNearbyPricesMatchesOracle) {
  std::mt19937_64 rng(23);
  auto check = [](const U160& a, const U160& b, const U128& l) {
    const cpp_int lo = big(a < b ? a : b), hi = big(a < b ? b : a);
    const cpp_int n = (big(l) << 96) * (hi - lo);
    const cpp_int d = lo * hi;
    const cpp_int down = n / d;
    const cpp_int up = down + (n % d != 0 ? 1 : 0);
    const auto got_down = sqrt_price_math::get_amount0_delta(a, b, l, false);
    const auto got_up = sqrt_price_math::get_amount0_delta(a, b, l, true);
    ASSERT_TRUE(got_down && got_up);
    ASSERT_EQ(big(*got_down), down) << a.to_string() << " " << b.to_string() << " " << l.to_string();
    ASSERT_EQ(big(*got_up), up) << a.to_string() << " " << b.to_string() << " " << l.to_string();
    // The token1 amount, made of the same product liquidity * (b - a).
    const cpp_int n1 = big(l) * (hi - lo);
    const cpp_int down1 = n1 >> 96;
    const cpp_int up1 = down1 + ((n1 & ((cpp_int(1) << 96) - 1)) != 0 ? 1 : 0);
    ASSERT_EQ(big(*sqrt_price_math::get_amount1_delta(a, b, l, false)), down1) << a.to_string() << " " << b.to_string();
    ASSERT_EQ(big(*sqrt_price_math::get_amount1_delta(a, b, l, true)), up1) << a.to_string() << " " << b.to_string();
  };
  const U160 q96 = Q96.resize<160>();
  check(q96, q96 << 1, U128(std::uint64_t{1} << 40));     // L / 2, exact
  check(q96, q96 << 1, U128((std::uint64_t{1} << 63) - 2)); // just below 2^62, exact
  check(q96, q96 << 1, U128(~std::uint64_t{0}));           // 2^63 - 1/2: rounded
  const U128 two_to_65 = U128(1u) << 65;
  check(q96, q96 << 1, two_to_65 - U128(2u));  // 2^64 - 1, exact: the largest one-limb quotient
  check(q96, q96 << 1, two_to_65 - U128(1u));  // 2^64 - 1/2: rounded up to 2^64
  check(q96, q96 << 1, two_to_65);             // 2^64: the long division
  check(q96, q96 << 1, two_to_65 + U128(1u));  // 2^64 + 1/2
  check(q96, q96 << 1, ~U128());               // 2^127 - 1/2: a two-limb quotient
  check(q96 << 1, q96, U128(3u));                          // 1.5: rounded
  check(U160(1u), U160(2u), U128(1u));                     // one-limb prices
  // Around 2^128, where the prices leave two limbs.
  const U160 two_to_128 = U160(1u) << 128;
  for (const U128& l : {U128(1u), U128(~std::uint64_t{0}), ~U128()}) {
    check(two_to_128 - U160(2u), two_to_128 - U160(1u), l);
    check(two_to_128 - U160(1u), two_to_128, l);
    check(two_to_128, two_to_128 + U160(1u), l);
    check(two_to_128 >> 1, two_to_128 + (two_to_128 >> 1), l);
  }
  for (int i = 0; i < 200000; ++i) {
    const TickIndex t = static_cast<TickIndex>(static_cast<std::int64_t>(rng() % 1774544) - 887272);
    const U160 a = *tick_math::get_sqrt_ratio_at_tick(t);
    const TickIndex near = std::min<TickIndex>(MAX_TICK, t + 1 + static_cast<TickIndex>(rng() % 100));
    U160 b = i % 3 == 0 ? *tick_math::get_sqrt_ratio_at_tick(near)
                        : a + U160(rng() >> (rng() % 64));
    if (b == a) b = a + U160(1u);
    const U128 l = U128::from_limb_array(std::array<std::uint64_t, 2>{rng(), rng() >> (rng() % 64)}) >>
                   static_cast<unsigned>(rng() % 128);
    check(a, b, l);
  }
}

TEST(SqrtPriceMath, DeltasMatchOracleAndRoundByAtMostOne) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 5000; ++i) {
    const TickIndex ta = static_cast<TickIndex>(static_cast<std::int64_t>(rng() % 1774545) - 887272);
    const TickIndex tb = static_cast<TickIndex>(static_cast<std::int64_t>(rng() % 1774545) - 887272);
    const U160 a = *tick_math::get_sqrt_ratio_at_tick(ta);
    const U160 b = *tick_math::get_sqrt_ratio_at_tick(tb);
    const U128 l = U128::from_limb_array(std::array<std::uint64_t, 2>{rng(), rng() >> (rng() % 64)});
    const cpp_int lo = big(a < b ? a : b), hi = big(a < b ? b : a);
    const cpp_int n0 = (big(l) << 96) * (hi - lo);
    const cpp_int amount0_down = n0 / hi / lo;
    const cpp_int amount1_down = big(l) * (hi - lo) >> 96;
    const auto d0 = sqrt_price_math::get_amount0_delta(a, b, l, false);
    const auto u0 = sqrt_price_math::get_amount0_delta(a, b, l, true);
    const auto d1 = sqrt_price_math::get_amount1_delta(a, b, l, false);
    const auto u1 = sqrt_price_math::get_amount1_delta(a, b, l, true);
    ASSERT_EQ(big(*d0), amount0_down);
    ASSERT_EQ(big(*d1), amount1_down);
    ASSERT_LE(big(*u0) - big(*d0), 1);
    ASSERT_LE(big(*u1) - big(*d1), 1);
    // Signed forms: +L rounds up, -L is the negated amount rounded down.
    const I128 pos = I128::from_bits(l >> 1);
    EXPECT_EQ(*sqrt_price_math::get_amount0_delta_signed(a, b, pos),
              I256::from_bits(*sqrt_price_math::get_amount0_delta(a, b, pos.bits(), true)));
    EXPECT_EQ(*sqrt_price_math::get_amount1_delta_signed(a, b, -pos),
              -I256::from_bits(*sqrt_price_math::get_amount1_delta(a, b, pos.bits(), false)));
  }
}

// The price after token0 is added, where the price and the amount are below 2^128 (two one-limb
// quotient steps), against the exact ceil(numerator1 * price / (numerator1 + amount * price)):
// the edges of both widths, liquidities of zero (a one-limb denominator) to the largest, and
// random values around them.
TEST(SqrtPriceMath, NextPriceFromToken0AddedMatchesOracle) {
  std::mt19937_64 rng(31);
  auto check = [](const U160& price, const U128& l, const U256& amount) {
    const cpp_int n1 = big(l) << 96;
    const cpp_int product = big(amount) * big(price);
    const auto got = sqrt_price_math::get_next_sqrt_price_from_amount0_rounding_up(price, l, amount, true);
    if (amount.is_zero() || product >> 256 != 0 || (n1 + product) >> 256 != 0 || n1 + product == 0) {
      return;  // the zero amount and the published form's other branches have their own tests
    }
    const cpp_int want = (n1 * big(price) + n1 + product - 1) / (n1 + product);
    ASSERT_TRUE(got.has_value()) << price.to_string() << " " << l.to_string() << " " << amount.to_string();
    ASSERT_EQ(big(*got), want) << price.to_string() << " " << l.to_string() << " " << amount.to_string();
  };
  const U160 p128 = U160(1u) << 128;
  const U256 a128 = U256(1u) << 128;
  const U160 prices[] = {U160(1u), Q96.resize<160>(), p128 - U160(1u), p128, p128 + U160(1u)};
  const U128 liquidities[] = {U128(), U128(1u), U128(~std::uint64_t{0}), ~U128()};
  const U256 amounts[] = {U256(1u), U256(~std::uint64_t{0}), a128 - U256(1u), a128, a128 + U256(1u)};
  for (const U160& price : prices) {
    for (const U128& l : liquidities) {
      for (const U256& amount : amounts) check(price, l, amount);
    }
  }
  for (int i = 0; i < 100000; ++i) {
    const U160 price = U160::from_limb_array(std::array<std::uint64_t, 3>{rng(), rng() >> (rng() % 64), 0}) >>
                       static_cast<unsigned>(rng() % 128);
    const U128 l = U128::from_limb_array(std::array<std::uint64_t, 2>{rng(), rng()}) >> static_cast<unsigned>(rng() % 128);
    const U256 amount = U256::from_limb_array(std::array<std::uint64_t, 4>{rng(), rng(), 0, 0}) >>
                        static_cast<unsigned>(rng() % 128);
    check(price.is_zero() ? U160(1u) : price, l, amount);
  }
}

TEST(SqrtPriceMath, NextPriceFunctions) {
  const U160 p = Q96.resize<160>();
  const U128 l = u128("1000000000000000000");
  // An amount of zero leaves the price unchanged, in every direction.
  for (bool add : {false, true}) {
    EXPECT_EQ(*sqrt_price_math::get_next_sqrt_price_from_amount0_rounding_up(p, l, U256(), add), p);
    EXPECT_EQ(*sqrt_price_math::get_next_sqrt_price_from_amount1_rounding_down(p, l, U256(), add), p);
  }
  // 0.1 token of each side into 1 unit of liquidity at price 1.
  EXPECT_EQ(sqrt_price_math::get_next_sqrt_price_from_input(p, l, u256("100000000000000000"), false)->to_string(),
            "87150978765690771352898345369");
  EXPECT_EQ(sqrt_price_math::get_next_sqrt_price_from_input(p, l, u256("100000000000000000"), true)->to_string(),
            "72025602285694852357767227579");
  EXPECT_EQ(sqrt_price_math::get_next_sqrt_price_from_output(p, l, u256("100000000000000000"), true)->to_string(),
            "71305346262837903834189555302");
  EXPECT_EQ(sqrt_price_math::get_next_sqrt_price_from_output(p, l, u256("100000000000000000"), false)->to_string(),
            "88031291682515930659493278152");
  struct ErrorCase {
    tl::expected<U160, MathError> result;
    const char* message;
  };
  const ErrorCase errors[] = {
      {sqrt_price_math::get_next_sqrt_price_from_input(U160(), l, U256(1u), true),
       "failed condition: sqrt_px96 > Uint::ZERO"},
      {sqrt_price_math::get_next_sqrt_price_from_input(p, U128(), U256(1u), true),
       "failed condition: liquidity > Uint::ZERO"},
      // Removing more token1 than the pool holds.
      {sqrt_price_math::get_next_sqrt_price_from_output(p, U128(1u), U256::pow2(100), true),
       "failed condition: sqrt_px96 > quotient"},
      // ... and where the rounded-up quotient itself passes 256 bits.
      {sqrt_price_math::get_next_sqrt_price_from_output(p, U128(1u), U256::pow2(200), true), "ovewrflow"},
      // Adding the largest amount of token0: the fallback sum passes 2^256.
      {sqrt_price_math::get_next_sqrt_price_from_input(p, U128(1u), U256::max(), true), "ovewrflow"},
      // Removing all of the token0 the pool holds.
      {sqrt_price_math::get_next_sqrt_price_from_output(p, U128(1u), U256::pow2(100), false),
       "failed condition: product / amount == sqrt_px96 && numerator1 > product"},
      // Adding token1 beyond 160 bits of price.
      {sqrt_price_math::get_next_sqrt_price_from_input(p, U128(1u), U256::pow2(200), false), "ovewrflow"},
      {sqrt_price_math::get_next_sqrt_price_from_amount1_rounding_down(p, U128(), U256(1u), true),
       "division by zero"},
  };
  for (const auto& e : errors) {
    ASSERT_FALSE(e.result.has_value()) << e.message;
    EXPECT_EQ(e.result.error().message(), e.message);
  }
  // A large token0 input that wraps the product takes the fallback division, rounded up.
  EXPECT_EQ(*sqrt_price_math::get_next_sqrt_price_from_input(p, U128(1u), U256::pow2(180), true), U160(1u));
}

// --- swap step ---

TEST(SwapMath, ReferenceStep) {
  const U160 current = Q96.resize<160>();
  const U160 target = u160("79623317895830914510639640423");  // sqrt(1.01) * 2^96
  const U128 l = u128("2000000000000000000");
  auto step = swap_math::compute_swap_step(current, target, l, I256::from_dec_or_throw("1000000000000000000"), 600);
  ASSERT_TRUE(step.has_value());
  EXPECT_EQ(step->sqrt_ratio_next_x96, target);
  EXPECT_EQ(step->amount_in.to_string(), "9975124224178055");
  EXPECT_EQ(step->amount_out.to_string(), "9925619580021728");
  EXPECT_EQ(step->fee_amount.to_string(), "5988667735148");
  // Target reached with an exact input: fee = ceil(amount_in * fee / (1e6 - fee)).
  EXPECT_EQ(big(step->fee_amount), (big(step->amount_in) * 600 + 999399) / 999400);
}

TEST(SwapMath, StepCases) {
  const U160 p = Q96.resize<160>();
  const U160 up = u160("79623317895830914510639640423");
  const U160 down = u160("78834968213693974763009544974");  // sqrt(1 / 1.01) * 2^96
  const U128 l = u128("2000000000000000000");
  struct Case {
    const char* name;
    U160 target;
    const char* remaining;
    std::uint32_t fee;
  };
  const Case cases[] = {
      {"exact in, stops short, one for zero", up, "1000", 3000},
      {"exact in, stops short, zero for one", down, "123456789", 500},
      {"exact out, capped, one for zero", up, "-1000000000000000000", 600},
      {"exact out, stops short, zero for one", down, "-100000", 10000},
      {"exact in, fee zero", down, "500000000000000000", 0},
      {"exact in, whole fee", up, "5000", 1000000},
  };
  for (const auto& c : cases) {
    const I256 remaining = I256::from_dec_or_throw(c.remaining);
    auto step = swap_math::compute_swap_step(p, c.target, l, remaining, c.fee);
    ASSERT_TRUE(step.has_value()) << c.name;
    if (!remaining.is_negative()) {
      const U256 spent = step->amount_in + step->fee_amount;
      EXPECT_LE(spent, remaining.bits()) << c.name;
      if (step->sqrt_ratio_next_x96 != c.target) {
        EXPECT_EQ(spent, remaining.bits()) << c.name;
      }
    } else {
      EXPECT_LE(step->amount_out, remaining.unsigned_abs()) << c.name;
    }
  }
}

TEST(SwapMath, ZeroLiquidityMovesStraightToTarget) {
  const U160 p = Q96.resize<160>();
  const U160 target = *tick_math::get_sqrt_ratio_at_tick(-600);
  auto step = swap_math::compute_swap_step(p, target, U128(), I256(1000), 3000);
  ASSERT_TRUE(step.has_value());
  EXPECT_EQ(*step, (swap_math::SwapStep{target, U256(), U256(), U256()}));
}

TEST(SwapMath, Errors) {
  const U160 p = Q96.resize<160>();
  auto over = swap_math::compute_swap_step(p, p, U128(1u), I256(1), 1000001);
  EXPECT_EQ(over.error().message(), "failed condition: fee_pips <= 1000000");
  // Exact output toward a zero price: token0 delta with a zero lower price.
  auto zero = swap_math::compute_swap_step(p, U160(), U128(1u), I256(-1), 3000);
  EXPECT_EQ(zero.error().message(), "failed condition: sqrt_ratio_ax96 > U160::ZERO");
}

// --- bit math, liquidity ---

TEST(BitMath, HighestAndLowestBit) {
  EXPECT_EQ(bit_math::most_significant_bit(U256()).error().message(), "zero");
  for (unsigned i = 0; i < 256; ++i) {
    const U256 x = U256::pow2(i);
    EXPECT_EQ(*bit_math::most_significant_bit(x), i);
    EXPECT_EQ(bit_math::least_significant_bit(x), i);
    EXPECT_EQ(*bit_math::most_significant_bit(x | U256(1u)), i);
    EXPECT_EQ(bit_math::least_significant_bit(U256::max() << i), i);
  }
}

TEST(LiquidityMath, AddDelta) {
  EXPECT_EQ(*liquidity_add_delta(U128(5u), I128(-5)), U128());
  EXPECT_EQ(*liquidity_add_delta(U128(5u), I128(7)), U128(12u));
  EXPECT_EQ(to_string(liquidity_add_delta(U128(5u), I128(-6)).error()), "LiquidityUnderflow");
  EXPECT_EQ(to_string(liquidity_add_delta(U128::max(), I128(1)).error()), "LiquidityOverflow");
  EXPECT_EQ(*liquidity_add_delta(U128::max(), I128::min()), U128::max() >> 1);
  // In place: the error leaves the liquidity as it was.
  U128 x = U128::pow2(127);
  EXPECT_FALSE(liquidity_apply_delta(x, I128::min()).has_value());
  EXPECT_EQ(x, U128());
  EXPECT_EQ(liquidity_apply_delta(x, I128(-1)), LiquidityError::LiquidityUnderflow);
  EXPECT_EQ(x, U128());
  x = U128::max() - U128(2u);
  EXPECT_EQ(liquidity_apply_delta(x, I128(3)), LiquidityError::LiquidityOverflow);
  EXPECT_EQ(x, U128::max() - U128(2u));
  EXPECT_FALSE(liquidity_apply_delta(x, I128(2)).has_value());
  EXPECT_EQ(x, U128::max());
}

TEST(LiquidityMath, MaxLiquidityPerTick) {
  struct Case {
    TickIndex spacing;
    const char* cap;
  };
  const Case cases[] = {
      {1, "191757530477355301479181766273477"},
      {10, "1917569901783203986719870431555990"},
      {60, "11505743598341114571880798222544994"},
      {200, "38350317471085141830651933667504588"},
  };
  for (const auto& c : cases) EXPECT_EQ(tick_spacing_to_max_liquidity_per_tick(c.spacing)->to_string(), c.cap);
  EXPECT_EQ(*tick_spacing_to_max_liquidity_per_tick(60), U128::max() / U128(2u * 14787u + 1u));
  for (TickIndex bad : {0, -60, 8388608}) {
    EXPECT_EQ(tick_spacing_to_max_liquidity_per_tick(bad).error().message(),
              "tick spacing must be between 1 and 8388607");
  }
}

// The step fee of a common tier, prepared when compiled, is the one computed at run time: every
// tier, its neighbours and the ends of the range.
TEST(StepFees, PreparedTiersAreTheComputedOnes) {
  for (std::uint32_t pips : {0u, 1u, 99u, 100u, 101u, 500u, 3000u, 3001u, 10000u, 999999u, 1000000u}) {
    volatile std::uint32_t runtime_pips = pips;  // computed at run time below
    const std::uint32_t p = runtime_pips;
    const swap_math::StepFee fee = swap_math::StepFee::make(pips);
    const auto divisor = [](std::uint64_t d) {
      volatile std::uint64_t v = d;
      return wide_int::detail::limb_divisor(v);
    };
    EXPECT_EQ(fee.pips, p);
    const wide_int::detail::LimbDivisor by_denominator = divisor(1000000);
    EXPECT_EQ(fee.by_denominator.d, by_denominator.d);
    EXPECT_EQ(fee.by_denominator.inv, by_denominator.inv);
    EXPECT_EQ(fee.by_denominator.shift, by_denominator.shift);
    if (p < 1000000) {
      const wide_int::detail::LimbDivisor by_complement = divisor(1000000 - p);
      EXPECT_EQ(fee.complement, 1000000 - p);
      EXPECT_EQ(fee.by_complement.d, by_complement.d) << p;
      EXPECT_EQ(fee.by_complement.inv, by_complement.inv) << p;
      EXPECT_EQ(fee.by_complement.shift, by_complement.shift) << p;
    } else {
      EXPECT_EQ(fee.complement, 0u);
    }
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3::math
