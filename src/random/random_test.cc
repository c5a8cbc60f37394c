/*
 * Pins the random layer bit for bit: the PCG-64 stream and its seed expansion against outside
 * values, the ziggurat tables and normal draws, the normal process with antithetic variates, the
 * negative-parameter check, and the step formulas of the three price processes. Expected doubles
 * use exact equality wherever the test recomputes the same expression in the same order, so any
 * reordering of the process arithmetic shows up. Several tests reuse the first draws of seed 42,
 * so a change to seed expansion or to the ziggurat breaks them together.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "random/normal_process.h"
#include "random/pcg64.h"
#include "random/processes.h"
#include "random/ziggurat.h"

namespace corvane::random {
namespace {

// Builds a 128-bit value from two 64-bit halves, high half first, for writing expected states.
constexpr u128 make_u128(std::uint64_t hi, std::uint64_t lo) {
  return (static_cast<u128>(hi) << 64) | lo;
}

// Published check output of the 128-bit PCG stream with output XSL-RR:
// initstate 42, initseq 54 (the reference distribution's 64-bit demo), seeded
// the reference way: state 0, increment 2*54+1, one step, add 42, one step.
// numpy's PCG64 set to the same state and increment gives the same outputs.
TEST(Pcg64, PublishedOutputsForStream54Seed42) {
  const u128 inc = (static_cast<u128>(54) << 1) | 1U;
  u128 state = 0;
  state = state * Pcg64::kMultiplier + inc;
  state += 42;
  state = state * Pcg64::kMultiplier + inc;
  // The constructor keeps this state as given, so the first next_u64 advances it once more before
  // producing the first expected output.
  Pcg64 rng(state, inc);
  const std::vector<std::uint64_t> expected = {0x86b1da1d72062b68ULL, 0x1304aa46c9853d39ULL,
                                               0xa3670e9e0dd50358ULL, 0xf9090e529a7dae00ULL,
                                               0xc85b9fd837996f2cULL, 0x606121f8e3919196ULL};
  for (std::uint64_t e : expected) EXPECT_EQ(rng.next_u64(), e);
}

// Seed expansion: values from tests/oracles/random_reference.py, an
// independent implementation of the same expansion.
struct SeedCase {
  std::uint64_t seed;
  u128 state;
  u128 increment;
  std::uint64_t outputs[3];
};

TEST(Pcg64, SeedExpansion) {
  const SeedCase cases[] = {
      {0, make_u128(0x85ad5b8977eaa32bULL, 0x44921103aebf30c2ULL),
       make_u128(0xfe7d8ad772ea9bf2ULL, 0x67e71733e3a3d0d1ULL),
       {0x20ae25dad4e2bc53ULL, 0x58f938e12bbf69fbULL, 0xb5b235d60cf8e231ULL}},
      {42, make_u128(0x885a4fdb1d009febULL, 0xf6d2ce35380ef4f6ULL),
       make_u128(0xf220dfe4a16e448dULL, 0x54f7b41875c88c2bULL),
       {0x39fcb970a3001809ULL, 0x3d3618972c55d911ULL, 0xc2c5fa789a8b6a2dULL}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    Pcg64 rng = Pcg64::seed_from_u64(c.seed);
    EXPECT_TRUE(rng.state() == c.state);
    EXPECT_TRUE(rng.increment() == c.increment);
    // The outputs follow from the stored state, so they check the expansion and next_u64 together.
    for (std::uint64_t e : c.outputs) EXPECT_EQ(rng.next_u64(), e);
  }
}

TEST(Pcg64, IncrementIsOddEvenWhenTheExpandedWordIsEven) {
  // Seed 0 expands to an even low increment word; the stream must still be odd.
  EXPECT_EQ(static_cast<std::uint64_t>(Pcg64::seed_from_u64(0).increment()) & 1U, 1U);
  // An even increment of 8 given to the constructor comes back as 9: only the low bit is set.
  EXPECT_EQ(static_cast<std::uint64_t>(Pcg64(5, 8).increment()), 9U);
}

// Raw outputs and the state after them, from numpy's PCG64 bit generator given
// the same 128-bit state and increment (`bit_generator.state = {...}`, then
// `random_raw(5)`), taken once and written down.
TEST(Pcg64, RawOutputsMatchNumpyPcg64) {
  // state_after checks that five outputs advance the state by exactly five LCG steps; the
  // increment is checked as unchanged.
  struct Case {
    u128 state;
    u128 increment;
    std::uint64_t outputs[5];
    u128 state_after;
  };
  // The cases are a seeded state, the all-ones state with the smallest increment 1 (the first LCG
  // step wraps around at once), and a third state given directly.
  const Case cases[] = {
      {make_u128(0x85ad5b8977eaa32bULL, 0x44921103aebf30c2ULL), make_u128(0xfe7d8ad772ea9bf2ULL, 0x67e71733e3a3d0d1ULL),
       {0x20ae25dad4e2bc53ULL, 0x58f938e12bbf69fbULL, 0xb5b235d60cf8e231ULL, 0x09f71ee2b019a7daULL,
        0xdb337b32c88c1a5eULL},
       make_u128(0x37b0c719404d61a1ULL, 0x58d69e08c306bac7ULL)},
      {~u128{0}, 1,
       {0xca64c3001557cec1ULL, 0xbed0c3340fac2bb2ULL, 0xfdff22f1bb01e267ULL, 0x06e0ed987b423ce9ULL,
        0xe1f0064dd06ee512ULL},
       make_u128(0x3f274c2a76fc9ae0ULL, 0x3c01a41d0475ea18ULL)},
      {make_u128(0x0123456789abcdefULL, 0xfedcba9876543210ULL), make_u128(0xdeadbeef00000000ULL, 0x00000000cafebabfULL),
       {0xa5f11593ae99637bULL, 0x6900df8d1004aaa1ULL, 0x9b18bc9ee1694f23ULL, 0x3073cc3286a22650ULL,
        0x255b4a81d17422e1ULL},
       make_u128(0x5984f18a13a38d51ULL, 0xf9f0ac82abeadb83ULL)},
  };
  for (const auto& c : cases) {
    Pcg64 rng(c.state, c.increment);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(rng.next_u64(), c.outputs[i]) << i;
    EXPECT_TRUE(rng.state() == c.state_after);
    EXPECT_TRUE(rng.increment() == c.increment);
  }
}

// Checks fixed entries at both ends of the tables, that x[1] equals kZigguratR, and, across all
// 256 adjacent pairs from index 0 to 256, that x strictly decreases while f strictly increases.
TEST(Ziggurat, TableEndsAndFixedEntries) {
  EXPECT_EQ(kZigguratX[0], 3.91075795953709);
  EXPECT_EQ(kZigguratX[1], kZigguratR);
  EXPECT_EQ(kZigguratX[256], 0.0);
  EXPECT_EQ(kZigguratF[0], 0.000477467764586655);
  EXPECT_EQ(kZigguratF[3], 0.004037972593371872);
  EXPECT_EQ(kZigguratF[94], 0.2064054063986793);
  EXPECT_EQ(kZigguratF[256], 1.0);
  for (std::size_t i = 0; i < 256; ++i) {
    EXPECT_GT(kZigguratX[i], kZigguratX[i + 1]) << i;
    EXPECT_LT(kZigguratF[i], kZigguratF[i + 1]) << i;
  }
}

// Draws from tests/oracles/random_reference.py (independent implementation).
TEST(Ziggurat, FirstDrawsOfSeed42) {
  const double expected[] = {-1.6050252119745185, -1.3986566738719157, 1.1598966197292604,
                             0.038294444954214774, 1.941907513133655,  -0.33897796382328055,
                             -0.5391668380647656, 0.036364490613223215};
  Pcg64 rng = Pcg64::seed_from_u64(42);
  // Exact equality: each draw must match the reference to the last bit, not just within a
  // tolerance.
  for (double e : expected) EXPECT_EQ(standard_normal(rng), e);
}

// 200,000 draws pass 52 times through the tail and 2,925 times through the
// wedge test; the sum in draw order and the generator position afterwards
// pin every path bit for bit.
TEST(Ziggurat, LongRunMatchesReference) {
  Pcg64 rng = Pcg64::seed_from_u64(7);
  double sum = 0.0;
  double sum_sq = 0.0;
  for (int i = 0; i < 200000; ++i) {
    const double z = standard_normal(rng);
    sum += z;
    sum_sq += z * z;
  }
  // Summing in draw order fixes the floating-point result exactly; summing in another order would
  // change the last bits.
  EXPECT_EQ(sum, -111.5686021369385);
  // The next raw output shows how many words the 200,000 draws consumed, which depends on every
  // path a draw took.
  EXPECT_EQ(rng.next_u64(), 0x32c7689a597060c1ULL);
  // Only this check is loose: a mean square near 1 is a statistical sanity check of unit variance.
  EXPECT_NEAR(sum_sq / 200000.0, 1.0, 0.01);
}

TEST(NormalProcess, MeanStdAndAntithetic) {
  auto plain = NormalProcess::create(Pcg64::seed_from_u64(42), {2.0, 3.0}, false);
  auto anti = NormalProcess::create(Pcg64::seed_from_u64(42), {2.0, 3.0}, true);
  // Both processes start from the same seed, so they draw the same standard normals and differ
  // only in the sign of the scaled deviation.
  ASSERT_TRUE(plain && anti);
  // Every draw is mirrored around the mean, not every other one.
  for (double z : {-1.6050252119745185, -1.3986566738719157, 1.1598966197292604}) {
    EXPECT_EQ(plain->sample(), 2.0 + 3.0 * z);
    // For the first z, plain gives 2 + 3 * -1.605 ≈ -2.815 and anti gives ≈ 6.815.
    EXPECT_EQ(anti->sample(), 2.0 + -(3.0 * z));
  }
  // Infinite and NaN standard deviations are refused by create before any draw, so the generator
  // given here plays no part.
  EXPECT_FALSE(NormalProcess::create(Pcg64(1, 1), {0.0, std::numeric_limits<double>::infinity()}, false));
  EXPECT_FALSE(NormalProcess::create(Pcg64(1, 1), {0.0, std::nan("")}, false));
  NormalProcess standard = NormalProcess::standard(42);
  // standard(42) has mean 0 and std 1, so its first sample is the raw first ziggurat draw of seed
  // 42.
  EXPECT_EQ(standard.sample(), -1.6050252119745185);
}

// Dereferences without checking, so it is only for texts known to parse.
TokenSymbolPair pair(const char* text) { return *TokenSymbolPair::from_str(text); }

TEST(ProcessParams, NegativeValuesAreRefused) {
  const double nan = std::nan("");
  struct Case {
    double s0, mean, vol;
    bool ok;
  } cases[] = {
      {1.0, 0.05, 0.2, true}, {1.0, -0.0, 0.2, true},  {nan, nan, nan, true}, {0.0, 0.0, 0.0, true},
      {-1.0, 0.0, 0.0, false}, {1.0, -1e-300, 0.0, false}, {1.0, 0.0, -0.1, false},
  };
  // Even the tiny -1e-300 is refused, and a negative value in any of the three fields gives the
  // same error text.
  for (const auto& c : cases) {
    auto r = GBMProcessConfigCalibrated::create(pair("ETH/USDC"), c.s0, c.mean, c.vol);
    EXPECT_EQ(r.has_value(), c.ok) << c.s0 << " " << c.mean << " " << c.vol;
    if (!r) {
      EXPECT_EQ(r.error().to_string(), "InitializationError: negative values");
    }
  }
}

constexpr std::int64_t kOrigin = 1438269973;  // 2015-07-30T15:26:13Z

TEST(Processes, GbmWithoutVolatilityGrowsByItsDrift) {
  auto cfg = GBMProcessConfigCalibrated::create(pair("ETH/USDC"), 100.0, 0.05, 0.0);
  // The process starts at step 9 of a 12-second grid and steps to step 10, so dt is 12 / 3.1536e7
  // years.
  GBMProcess p = GBMProcess::with_seed(1, *cfg, kOrigin + 9 * 12);
  p.step(kOrigin + 10 * 12, 0.7);
  // With vol 0 the noise term and the -vol²/2 correction vanish, leaving exp(0.05 * dt) * 100; the
  // draw 0.7 has no effect.
  EXPECT_EQ(p.config.s0, std::exp(0.05 * 12 / 3.1536e7) * 100.0);
  // The ratio is about 1 + 0.05 * 12 / 3.1536e7 = 1 + 1.9026e-8.
  EXPECT_DOUBLE_EQ(p.config.s0 / 100.0, 1.0000000190258753);
  EXPECT_EQ(p.current_timestamp, kOrigin + 120);
}

TEST(Processes, StepFormulas) {
  // One hour in years, about 1.1416e-4.
  const double dt = 3600.0 / 3.1536e7;
  auto gbm_cfg = GBMProcessConfigCalibrated::create(pair("A/B"), 10.0, 0.1, 0.5);
  GBMProcess gbm{Pcg64(1, 1), *gbm_cfg, 0};
  gbm.step(3600, 0.25);
  // The expected value repeats the production expression term for term, so exact equality catches
  // any reassociation.
  EXPECT_EQ(gbm.config.s0, std::exp(0.25 * (std::sqrt(dt) * 0.5) + ((0.5 * 0.5) * (-0.5) + 0.1) * dt) * 10.0);

  auto ou_cfg = OUProcessConfig::create(pair("A/B"), 10.0, 2.0, 0.5);
  OUProcess ou{*ou_cfg, 0};
  ou.step(3600, -1.5);
  // Reverting from 10 toward 2 with speed 2: drift dt * (2 - 10) * 2 ≈ -1.83e-3 and noise -1.5 *
  // sqrt(dt) * 0.5 ≈ -8.01e-3, giving about 9.990.
  EXPECT_EQ(ou.config.s0, (-1.5 * (std::sqrt(dt) * 0.5) + dt * ((2.0 - 10.0) * 2.0)) + 10.0);

  auto wgn_cfg = WGNProcessConfigCalibrated::create(pair("A/B"), 10.0, 2.0, 0.5);
  WGNProcess wgn{Pcg64(1, 1), *wgn_cfg, 0};
  wgn.step(3600, -1.5);
  // White noise ignores s0 and elapsed time: (1 - 1.5 * 0.5) * 2 = 0.5.
  EXPECT_EQ(wgn.config.s0, (-1.5 * 0.5 + 1.0) * 2.0);
}

TEST(Processes, NoTimePassedKeepsGbmAndOu) {
  auto gbm_cfg = GBMProcessConfigCalibrated::create(pair("A/B"), 10.0, 0.1, 0.5);
  SpotProcess gbm = GBMProcess{Pcg64(1, 1), *gbm_cfg, 500};
  // Equal timestamps give dt = 0, so both the drift and the draw of 2.0 drop out and the value
  // stays 10.
  step(gbm, 500, 2.0);
  EXPECT_EQ(current_value(gbm), 10.0);
  auto ou_cfg = OUProcessConfig::create(pair("A/B"), 10.0, 0.1, 0.5);
  SpotProcess ou = OUProcess{*ou_cfg, 500};
  step(ou, 500, 2.0);
  EXPECT_EQ(current_value(ou), 10.0);
}

TEST(Processes, BackwardStepCountsAsNoTime) {
  auto cfg = GBMProcessConfigCalibrated::create(pair("A/B"), 10.0, 0.1, 0.5);
  GBMProcess gbm{Pcg64(1, 1), *cfg, 1000};
  // Stepping from 1000 back to 400 keeps the price but still moves the timestamp back to 400.
  gbm.step(400, 1.0);
  EXPECT_EQ(gbm.config.s0, 10.0);
  EXPECT_EQ(gbm.current_timestamp, 400);
  // The widest span overflows int64 subtraction, so the expected value is the floating-point
  // difference divided by the year length.
  EXPECT_EQ(year_fraction(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()),
            (static_cast<double>(std::numeric_limits<std::int64_t>::max()) -
             static_cast<double>(std::numeric_limits<std::int64_t>::min())) / 3.1536e7);
}

TEST(Processes, WhiteNoiseWithoutVolatilityIsItsLevel) {
  auto cfg = WGNProcessConfigCalibrated::create(pair("A/B"), 123.0, 7.0, 0.0);
  WGNProcess wgn = WGNProcess::with_seed(3, *cfg, 0);
  for (double n : {0.3, -2.0, 5.0}) {
    // With vol 0 each step sets the value to the level 7 whatever the draw, and the starting 123
    // is overwritten at the first step; the repeated timestamp 12 makes no difference.
    wgn.step(12, n);
    EXPECT_EQ(wgn.config.s0, 7.0);
  }
}

}  // namespace
}  // namespace corvane::random
