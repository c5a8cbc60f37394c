/*
 * Checks the wide integer types against Boost's cpp_int as an exact oracle: each result is
 * converted back to a cpp_int and compared with the exact value reduced to the width by mod_width
 * (unsigned) or signed_width (two's complement). Gen supplies random operands biased toward carry
 * and division edge patterns, seeded from the width so each width's sequence repeats from run to
 * run. Hand-built cases then target the rare branches of the long division, the text forms, width
 * changes and signed edge values, and the limb helpers in detail are tested directly. The
 * static_asserts at the end make the build fail if the arithmetic stops working in constant
 * expressions.
 */
#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "wide_int/wide_int.h"

namespace corvane::wide_int {
namespace {

using boost::multiprecision::cpp_int;

// Boost's arbitrary-precision integer is the oracle: every operation is computed exactly there and
// reduced to the width by hand.
// The value of n little-endian limbs.
cpp_int limbs_to_big(const std::uint64_t* limbs, std::size_t n) {
  cpp_int r = 0;
  // Walks from the most significant limb down, shifting the running value up one limb each step;
  // limbs {5, 7} with n = 2 give 7 * 2^64 + 5.
  for (std::size_t i = n; i-- > 0;) r = (r << 64) | cpp_int(limbs[i]);
  return r;
}
template <unsigned Bits>
cpp_int to_big(const UInt<Bits>& v) {
  cpp_int r = 0;
  // The same walk through limb(i); normalize keeps the bits above the width clear, so the result
  // is already below 2^Bits.
  for (std::size_t i = UInt<Bits>::kLimbs; i-- > 0;) r = (r << 64) | cpp_int(v.limb(i));
  return r;
}
template <unsigned Bits>
cpp_int to_big(const Int<Bits>& v) {
  cpp_int r = to_big(v.bits());
  // Two's complement reading: with the sign bit set, the value is the unsigned pattern minus
  // 2^Bits; for Bits = 24 the pattern 0xffffff gives 16777215 - 16777216 = -1.
  if (v.is_negative()) r -= cpp_int(1) << Bits;
  return r;
}
template <unsigned Bits>
cpp_int mod_width(const cpp_int& v) {
  const cpp_int m = cpp_int(1) << Bits;
  // cpp_int's % keeps the sign of the dividend, so a negative input such as ba - bb needs m added
  // back; for Bits = 24, -1 becomes 16777215.
  cpp_int r = v % m;
  if (r < 0) r += m;
  return r;
}
template <unsigned Bits>
cpp_int signed_width(const cpp_int& v) {
  cpp_int r = mod_width<Bits>(v);
  // Residues at or above 2^(Bits-1) form the negative half; for Bits = 24, 8388608 maps to
  // -8388608, the same wrap that EdgeValues expects from wrap_signed.
  if (r >= (cpp_int(1) << (Bits - 1))) r -= cpp_int(1) << Bits;
  return r;
}

// Random values with a bias toward the patterns that break carries and divisions: zero limbs,
// all-ones limbs, tiny values and values just below a power of two.
class Gen {
 public:
  explicit Gen(std::uint64_t seed) : rng_(seed) {}
  template <unsigned Bits>
  UInt<Bits> uint() {
    std::array<std::uint64_t, UInt<Bits>::kLimbs> l{};
    // Shapes 0 to 2 replace the value below and shapes 3 to 7 keep the raw limbs, so five draws in
    // eight are plain random-limb values.
    const unsigned shape = rng_() % 8;
    for (auto& x : l) {
      const unsigned k = rng_() % 6;
      // Each limb is drawn on its own: one in six is zero, one in six is all ones, one in six is
      // below 16, and half are fully random.
      x = k == 0 ? 0 : k == 1 ? ~std::uint64_t{0} : k == 2 ? rng_() % 16 : rng_();
    }
    // from_limbs masks the top limb, so for widths such as 24 or 160 the raw limbs are cut down to
    // the width here.
    UInt<Bits> v = UInt<Bits>::from_limbs(l);
    // A right shift by a count below Bits gives values of any length, including very short ones.
    if (shape == 0) v = v >> static_cast<unsigned>(rng_() % Bits);
    if (shape == 1) v = UInt<Bits>(rng_() % 1000);
    // pow2(k) minus 0, 1 or 2 gives exact powers of two and values just below them; k = 0 minus 2
    // wraps to 2^Bits - 1.
    if (shape == 2) v = UInt<Bits>::pow2(static_cast<unsigned>(rng_() % Bits)) - UInt<Bits>(rng_() % 3);
    return v;
  }

 private:
  std::mt19937_64 rng_;
};

template <unsigned Bits>
void check_unsigned_against_oracle(int rounds) {
  // The seed depends only on the width, so a failing round can be reproduced.
  Gen gen(Bits * 7919);
  for (int i = 0; i < rounds; ++i) {
    const auto a = gen.uint<Bits>();
    const auto b = gen.uint<Bits>();
    const cpp_int ba = to_big(a);
    const cpp_int bb = to_big(b);
    // Compared with cpp_int's decimal string, which exercises the 10^19 chunking in to_string.
    ASSERT_EQ(a.to_string(), ba.str());
    ASSERT_EQ(to_big(a + b), mod_width<Bits>(ba + bb));
    ASSERT_EQ(to_big(a - b), mod_width<Bits>(ba - bb));
    ASSERT_EQ(to_big(a * b), mod_width<Bits>(ba * bb));
    {
      // The in-place forms, also on the value itself.
      UInt<Bits> sum = a, diff = a, from = b, twice = a, zero = a;
      sum += b;
      diff -= b;
      // from holds b, so subtract_from(a) yields a - b and is checked against the same value as
      // diff.
      from.subtract_from(a);
      // The operand is the object itself, the aliasing case that operator+= handles limb by limb.
      twice += twice;
      zero -= zero;
      ASSERT_EQ(to_big(sum), mod_width<Bits>(ba + bb));
      ASSERT_EQ(to_big(diff), mod_width<Bits>(ba - bb));
      ASSERT_EQ(to_big(from), mod_width<Bits>(ba - bb));
      ASSERT_EQ(to_big(twice), mod_width<Bits>(2 * ba));
      ASSERT_TRUE(zero.is_zero());
    }
    // Addition overflows exactly when the sum reaches 2^Bits, subtraction when it borrows (ba <
    // bb), and multiplication when the product reaches 2^Bits.
    ASSERT_EQ(UInt<Bits>::overflowing_add(a, b).second, ba + bb >= (cpp_int(1) << Bits));
    ASSERT_EQ(UInt<Bits>::overflowing_sub(a, b).second, ba < bb);
    ASSERT_EQ(UInt<Bits>::overflowing_mul(a, b).second, ba * bb >= (cpp_int(1) << Bits));
    // The exact product with no reduction; widths 24 and 160 reach it through the whole-limb path
    // of widening_mul.
    ASSERT_EQ(to_big(UInt<Bits>::widening_mul(a, b)), ba * bb);
    ASSERT_EQ(a < b, ba < bb);
    ASSERT_EQ(a == b, ba == bb);
    // divmod throws on a zero divisor, so zero divisors are skipped here.
    if (!b.is_zero()) {
      const auto [q, r] = UInt<Bits>::divmod(a, b);
      ASSERT_EQ(to_big(q), ba / bb) << ba << " / " << bb;
      ASSERT_EQ(to_big(r), ba % bb) << ba << " % " << bb;
    }
    // k can reach Bits + 7, so shifts at and past the width, which must give zero, are covered.
    const unsigned k = static_cast<unsigned>(b.low_u64() % (Bits + 8));
    ASSERT_EQ(to_big(a << k), mod_width<Bits>(ba << k));
    ASSERT_EQ(to_big(a >> k), ba >> k);
    // Boost's msb is the zero-based index of the top set bit, so bit_length is one more, and zero
    // for zero.
    ASSERT_EQ(a.bit_length(), ba == 0 ? 0u : static_cast<unsigned>(msb(ba)) + 1);
    ASSERT_EQ(UInt<Bits>::from_dec(a.to_string()), a);
    ASSERT_EQ(UInt<Bits>::from_hex(a.to_hex()), a);
  }
}

TEST(UInt, MatchesOracleAcrossWidths) {
  // 24 and 160 are not whole limbs, so they exercise normalize and the resized widening product.
  check_unsigned_against_oracle<24>(2000);
  check_unsigned_against_oracle<128>(5000);
  check_unsigned_against_oracle<160>(5000);
  check_unsigned_against_oracle<256>(20000);
  check_unsigned_against_oracle<512>(5000);
}

// The divisor is narrower than the dividend, which is the mixed-width form of divmod_to; a zero
// divisor must give none rather than throw.
TEST(UInt, WideByNarrowDivisionMatchesOracle) {
  Gen gen(42);
  for (int i = 0; i < 20000; ++i) {
    const U512 a = gen.uint<512>();
    const U256 b = gen.uint<256>();
    if (b.is_zero()) {
      EXPECT_FALSE(U512::checked_divmod(a, b).has_value());
      continue;
    }
    const auto qr = U512::checked_divmod(a, b);
    ASSERT_TRUE(qr.has_value());
    ASSERT_EQ(to_big(qr->first), to_big(a) / to_big(b));
    ASSERT_EQ(to_big(qr->second), to_big(a) % to_big(b));
  }
}

// Cases where Knuth's quotient estimate is off and the add-back branch runs.
TEST(UInt, DivisionAddBackCases) {
  struct Case {
    const char* a;
    const char* b;
  };
  const Case cases[] = {
      {"0x7fffffffffffffff800000000000000000000000000000000000000000000000",
       "0x800000000000000000000000000000000000000000000001"},
      {"0x8000000000000000000000000000000000000000000000000000000000000000",
       "0x80000000000000000000000000000000ffffffffffffffff"},
      {"0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "0xffffffffffffffff0000000000000001"},
      {"0x1000000000000000000000000000000000000000000000000", "0xfffffffffffffffffffffffffffffffe"},
  };
  for (const auto& c : cases) {
    const U256 a = *U256::from_hex(c.a);
    const U256 b = *U256::from_hex(c.b);
    // Every divisor here is non-zero, so the throwing divmod is used directly.
    const auto [q, r] = U256::divmod(a, b);
    EXPECT_EQ(to_big(q), to_big(a) / to_big(b)) << c.a;
    EXPECT_EQ(to_big(r), to_big(a) % to_big(b)) << c.a;
  }
}

// Quotients built to hit the rare branches of the long division: quotient limbs of 2^64 - 1 and
// 2^64 - 2 (where the top of the running remainder equals the divisor's top) and remainders just
// below the divisor. a = v * q + r is formed exactly, so the expected answer is known.
TEST(UInt, DivisionWithExtremeQuotientLimbs) {
  Gen gen(99);
  std::mt19937_64 rng(5);
  // Quotient limbs are drawn from these: all ones, all ones minus one, zero, one, and the top bit
  // alone.
  const std::uint64_t kLimbs[] = {~std::uint64_t{0}, ~std::uint64_t{0} - 1, 0, 1, std::uint64_t{1} << 63};
  for (int i = 0; i < 20000; ++i) {
    const U256 v = gen.uint<256>();
    if (v.is_zero()) continue;
    std::array<std::uint64_t, 4> ql{};
    for (auto& l : ql) l = kLimbs[rng() % 5];
    const U256 q = U256::from_limbs(ql);
    U256 r = gen.uint<256>();
    // With r below v, a = v * q + r has exactly q as quotient and r as remainder.
    r = r % v;
    // One time in three the remainder is v - 1, the largest allowed.
    if (rng() % 3 == 0) r = v - U256(1u);
    // v * q is at most (2^256 - 1)^2 = 2^512 - 2^257 + 1, and adding r < 2^256 still fits in 512
    // bits, so a never wraps.
    const U512 a = U256::widening_mul(v, q) + r.resize<512>();
    const auto qr = U512::checked_divmod(a, v);
    ASSERT_TRUE(qr.has_value());
    // The quotient is compared at 512 bits; the remainder has the divisor's type, U256.
    ASSERT_EQ(qr->first, q.resize<512>()) << to_big(v) << " " << to_big(q);
    ASSERT_EQ(qr->second, r);
  }
}

TEST(UInt, TextForms) {
  EXPECT_EQ(U256().to_string(), "0");
  EXPECT_EQ(U256().to_hex(), "0x0");
  // 2^256 - 1.
  EXPECT_EQ(U256::max().to_string(),
            "115792089237316195423570985008687907853269984665640564039457584007913129639935");
  EXPECT_EQ(U160::max().to_hex(), "0xffffffffffffffffffffffffffffffffffffffff");
  // The first pass divides 10^19 by 10^19, giving quotient 1 and remainder 0; since more limbs
  // remain, it writes 19 zeros, and the next pass writes the leading "1".
  EXPECT_EQ(U128(10'000'000'000'000'000'000ULL).to_string(), "10000000000000000000");
  EXPECT_FALSE(U256::from_dec("").has_value());
  EXPECT_FALSE(U256::from_dec("12a").has_value());
  // One past the U160 maximum, rejected by the checked multiply and add in from_dec; the next line
  // shows 2^160 - 1 still parses.
  EXPECT_FALSE(U160::from_dec("1461501637330902918203684832716283019655932542976").has_value());  // 2^160
  EXPECT_TRUE(U160::from_dec("1461501637330902918203684832716283019655932542975").has_value());
  // A 1 followed by 40 f digits is 161 bits: after 39 f digits the bit length is 157, and 157 + 4
  // > 160 rejects the last digit.
  EXPECT_FALSE(U160::from_hex("0x1ffffffffffffffffffffffffffffffffffffffff").has_value());
  EXPECT_EQ(U256::from_hex("0XFF"), U256(255u));
}

TEST(UInt, WidthChanges) {
  // resize<160> drops bit 200 and leaves 5, while try_resize refuses because the bit length of 201
  // exceeds 160.
  const U256 big = U256::pow2(200) + U256(5u);
  EXPECT_EQ(big.resize<160>(), U160(5u));
  EXPECT_FALSE(big.try_resize<160>().has_value());
  EXPECT_EQ(U160::max().resize<256>(), U256::pow2(160) - U256(1u));
  // The maximum plus one wraps to zero.
  EXPECT_EQ((U160::max() + U160(1u)), U160());
  EXPECT_EQ(U256::pow2(255).trailing_zeros(), 255u);
  EXPECT_EQ(U256().trailing_zeros(), 256u);
  EXPECT_EQ(U256::pow2(255).leading_zeros(), 0u);
}

template <unsigned Bits>
void check_signed_against_oracle(int rounds) {
  Gen gen(Bits * 104729);
  for (int i = 0; i < rounds; ++i) {
    // Built from raw bit patterns, so patterns with the top bit set give the negative values.
    const auto a = Int<Bits>::from_bits(gen.uint<Bits>());
    const auto b = Int<Bits>::from_bits(gen.uint<Bits>());
    const cpp_int ba = to_big(a);
    const cpp_int bb = to_big(b);
    // The representable signed range, used by the overflow flags below.
    const cpp_int lo = -(cpp_int(1) << (Bits - 1));
    const cpp_int hi = (cpp_int(1) << (Bits - 1)) - 1;
    ASSERT_EQ(a.to_string(), ba.str());
    ASSERT_EQ(to_big(a + b), signed_width<Bits>(ba + bb));
    {
      Int<Bits> sum = a, diff = a;
      sum += b;
      diff -= b;
      ASSERT_EQ(to_big(sum), signed_width<Bits>(ba + bb));
      ASSERT_EQ(to_big(diff), signed_width<Bits>(ba - bb));
    }
    ASSERT_EQ(to_big(a - b), signed_width<Bits>(ba - bb));
    ASSERT_EQ(to_big(a * b), signed_width<Bits>(ba * bb));
    ASSERT_EQ(to_big(-a), signed_width<Bits>(-ba));
    ASSERT_EQ(Int<Bits>::overflowing_add(a, b).second, ba + bb < lo || ba + bb > hi);
    ASSERT_EQ(Int<Bits>::overflowing_sub(a, b).second, ba - bb < lo || ba - bb > hi);
    ASSERT_EQ(Int<Bits>::overflowing_mul(a, b).second, ba * bb < lo || ba * bb > hi);
    ASSERT_EQ(a < b, ba < bb);
    if (!b.is_zero()) {
      const auto qr = Int<Bits>::checked_divmod(a, b);
      // Boost's signed division truncates toward zero like ours.
      ASSERT_EQ(to_big(qr->first), signed_width<Bits>(ba / bb));
      ASSERT_EQ(to_big(qr->second), ba % bb);
    }
    // k can reach Bits + 3, so shifts past the width are included.
    const unsigned k = static_cast<unsigned>(b.bits().low_u64() % (Bits + 4));
    // For ba = -5 and k = 1: (5 - 1) >> 1 = 2, and -2 - 1 = -3, which is floor(-2.5).
    const cpp_int shifted = ba >= 0 ? cpp_int(ba >> k) : cpp_int(-((-ba - 1) >> k) - 1);  // floor by 2^k
    ASSERT_EQ(to_big(a >> k), shifted);
    ASSERT_EQ(Int<Bits>::from_dec(a.to_string()), a);
    // When min is drawn, its magnitude 2^(Bits-1) lies one past the signed maximum.
    ASSERT_EQ(to_big(a.unsigned_abs()), abs(ba));
  }
}

TEST(Int, MatchesOracleAcrossWidths) {
  // 24 and 56 are not whole limbs, so the masking of the top limb is exercised for signed values
  // too.
  check_signed_against_oracle<24>(3000);
  check_signed_against_oracle<56>(3000);
  check_signed_against_oracle<128>(5000);
  check_signed_against_oracle<256>(10000);
}

TEST(Int, EdgeValues) {
  EXPECT_EQ(I24::max().to_string(), "8388607");
  EXPECT_EQ(I24::min().to_string(), "-8388608");
  // Negating min wraps back to min, and overflowing_neg reports that wrap.
  EXPECT_EQ(-I256::min(), I256::min());
  EXPECT_TRUE(I256::overflowing_neg(I256::min()).second);
  // min / -1 wraps to min and leaves remainder zero.
  EXPECT_EQ(I24::min() / I24(-1), I24::min());
  EXPECT_EQ(I24::min() % I24(-1), I24(0));
  // The remainder takes the sign of the dividend, as truncating division implies.
  EXPECT_EQ(I24(-7) % I24(10), I24(-7));
  // Arithmetic shift: the sign bits fill in from the top, so -1 stays -1.
  EXPECT_EQ(I24(-1) >> 8, I24(-1));
  EXPECT_EQ(I128(-5).resize<256>(), I256(-5));
  EXPECT_EQ(I256(-5).resize<128>(), I128(-5));
  EXPECT_FALSE((I256(1) << 200).try_resize<128>().has_value());
  EXPECT_EQ(I256(-3).try_to_unsigned<256>(), std::nullopt);
  EXPECT_EQ(I256::try_from_unsigned(U256::pow2(255)), std::nullopt);
  EXPECT_EQ(I256::try_from_unsigned(U256::pow2(254)), I256(1) << 254);
  EXPECT_FALSE(I24::from_dec("8388608").has_value());
  EXPECT_EQ(I24::from_dec("-8388608"), I24::min());
  // 2^23 wraps to -2^23 at 24 bits.
  EXPECT_EQ(wrap_signed<24>(8388608), -8388608);
  // -(2^55) - 1 wraps to 2^55 - 1 at 56 bits.
  EXPECT_EQ(wrap_signed<56>(-(std::int64_t{1} << 55) - 1), (std::int64_t{1} << 55) - 1);
  EXPECT_TRUE(fits_signed<24>(-8388608));
  EXPECT_FALSE(fits_signed<24>(8388608));
}

// The reciprocal of a normalised limb, floor((2^128 - 1) / d) - 2^64, by the hardware division at
// run time and by the table method in constant expressions; both against 128-bit division.
TEST(Limbs, ReciprocalOfANormalisedLimb) {
  using detail::u128;
  auto expected = [](std::uint64_t d) {
    // ~u128{0} is 2^128 - 1, so this is the stated formula done by 128-bit division.
    return static_cast<std::uint64_t>(~u128{0} / d - (u128{1} << 64));
  };
  std::mt19937_64 rng(3);
  std::vector<std::uint64_t> divisors = {std::uint64_t{1} << 63, (std::uint64_t{1} << 63) + 1, ~std::uint64_t{0},
                                         ~std::uint64_t{0} - 1, 0xfffcb933bd6fad37ULL};
  // Setting the top bit makes every random divisor normalised, as the reciprocal requires.
  for (int i = 0; i < 100000; ++i) divisors.push_back(rng() | (std::uint64_t{1} << 63));
  for (std::uint64_t d : divisors) ASSERT_EQ(detail::reciprocal_2by1(d), expected(d)) << d;
  // floor((2^128 - 1) / 2^63) = 2^65 - 1, and minus 2^64 this leaves 2^64 - 1.
  static_assert(detail::reciprocal_2by1(std::uint64_t{1} << 63) == ~std::uint64_t{0});
  // (2^128 - 1) / (2^64 - 1) = 2^64 + 1, so the reciprocal is 1.
  static_assert(detail::reciprocal_2by1(~std::uint64_t{0}) == 1);
  static_assert(detail::reciprocal_2by1(0xfffcb933bd6fad37ULL) == 0x346d6ff11672bULL);
}

TEST(Limbs, SchoolbookProductMatchesOracle) {
  // Every width pair up to 4 x 4 limbs, with random limbs and the all-ones extremes (the carries).
  std::mt19937_64 rng(5);
  for (int round = 0; round < 200; ++round) {
    for (std::size_t na = 1; na <= 4; ++na) {
      for (std::size_t nb = 1; nb <= 4; ++nb) {
        std::uint64_t a[4];
        std::uint64_t b[4];
        for (std::size_t i = 0; i < 4; ++i) {
          // Round zero uses all-ones limbs, which produce the largest carries.
          a[i] = round == 0 ? ~std::uint64_t{0} : rng();
          b[i] = round == 0 ? ~std::uint64_t{0} : rng();
        }
        std::uint64_t out[8];
        std::fill(std::begin(out), std::end(out), 0xdeadbeefULL);  // every limb of the product is written
        detail::mul_limbs(a, na, b, nb, out);
        // Only na + nb limbs are compared, the full size of the product.
        ASSERT_EQ(limbs_to_big(out, na + nb), limbs_to_big(a, na) * limbs_to_big(b, nb)) << na << " x " << nb << " round " << round;
      }
    }
  }
}

// Division by one limb and by two limbs through the per-thread cached reciprocals: divisors cycle
// through more values than the caches hold (hits, misses and replaced entries alike), each quotient
// and remainder against the oracle.
TEST(Limbs, CachedReciprocalDivisionsMatchOracle) {
  std::mt19937_64 rng(11);
  std::vector<std::uint64_t> one_limb = {1, 3, 1000000, 997000, 999000, std::uint64_t{1} << 63, ~std::uint64_t{0}};
  // Right shifts by random counts give one-limb divisors of every size, not only normalised ones.
  for (int i = 0; i < 5; ++i) one_limb.push_back(rng() >> (rng() % 64));
  std::vector<std::array<std::uint64_t, 2>> two_limb = {{0, 1}, {~std::uint64_t{0}, ~std::uint64_t{0}},
                                                        {12345, std::uint64_t{1} << 32}};
  // The | 1 keeps the high limb non-zero, so each divisor really has two limbs.
  for (int i = 0; i < 5; ++i) two_limb.push_back({rng(), (rng() >> (rng() % 64)) | 1});
  for (int round = 0; round < 3000; ++round) {
    std::uint64_t u[6];
    for (auto& x : u) x = rng() % 4 == 0 ? ~std::uint64_t{0} : rng();
    // The dividend has 2 to 6 limbs.
    const std::size_t m = 2 + rng() % 5;
    const std::uint64_t d = one_limb[rng() % one_limb.size()];
    std::uint64_t q[6];
    const std::uint64_t r = detail::divmod_limbs_by_limb(u, m, d, q);
    ASSERT_EQ(limbs_to_big(q, m), limbs_to_big(u, m) / d) << round;
    ASSERT_EQ(cpp_int(r), limbs_to_big(u, m) % d) << round;
    const auto& v = two_limb[rng() % two_limb.size()];
    std::uint64_t q2[6] = {};
    std::uint64_t r2[2];
    detail::divmod_limbs<8>(u, m, v.data(), 2, q2, r2);
    // The dividend is below 2^(64m) and the divisor is at least 2^64, so the quotient fits in m -
    // 1 limbs.
    ASSERT_EQ(limbs_to_big(q2, m - 1), limbs_to_big(u, m) / limbs_to_big(v.data(), 2)) << round;
    ASSERT_EQ(limbs_to_big(r2, 2), limbs_to_big(u, m) % limbs_to_big(v.data(), 2)) << round;
  }
  // Constant evaluation takes the plain divisions (no per-thread state there).
  static_assert([] {
    // The dividend is 7 * 2^64 + 5, in little-endian limb order.
    const std::uint64_t u[2] = {5, 7};
    std::uint64_t q[2] = {};
    const std::uint64_t r = detail::divmod_limbs_by_limb(u, 2, 1000000, q);
    const detail::u128 n = (detail::u128{7} << 64) | 5;
    return q[0] == static_cast<std::uint64_t>(n / 1000000) && q[1] == 0 && r == n % 1000000;
  }());
}

// The arithmetic is usable in constant expressions (constants of the pool math are built so).
static_assert(U256::from_dec_or_throw("79228162514264337593543950336") == U256::pow2(96));
// Quotient times divisor plus remainder must give back the dividend, all evaluated at compile
// time.
static_assert((U256::pow2(200) / U256(3u)) * U256(3u) + U256::pow2(200) % U256(3u) == U256::pow2(200));
// The arithmetic right shift works at compile time: -8 >> 1 is -4.
static_assert((I256(-8) >> 1) == I256(-4));

}  // namespace
}  // namespace corvane::wide_int
