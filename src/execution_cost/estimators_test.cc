/*
 * Checks the estimators' values against hand-computed sums and checks whether each call advanced a
 * freshly seeded generator. The naive helper fixes the weights, so each case only varies sigma,
 * spread, noise and impact. Noise is made NaN wherever an exact value is expected, so those calls
 * make no draw.
 */
#include "execution_cost/estimators.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace corvane::execution_cost {
namespace {

const Measurement kNoSize{Measurement::Tag::AppliesWithoutSize, 0.0, 0};
const Measurement kSized{Measurement::Tag::AppliesWithSize, 1000.0, 1};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fixed weights: sigma_weight 0.1, spread_factor 0.5 and a floor of 0.0001.
NaiveSlippageEstimator naive(double sigma, Spread spread, double noise) {
  NaiveSlippageEstimator e;
  e.spread = spread;
  e.volatility = sigma;
  e.sigma_weight = 0.1;
  e.spread_factor = 0.5;
  e.min_deviation = 0.0001;
  e.noise_sigma = noise;
  return e;
}

TEST(NaiveSlippage, PublishedCases) {
  struct Case {
    double sigma;
    Spread spread;
    double expected;
  };
  // 0.02 × 0.1 + 0.00025 × 0.5 = 0.002125. With sigma 0 only the spread term is left, 0.000125,
  // which is above the floor. Without a spread the total of 0 is raised to the floor, 0.0001.
  const Case cases[] = {
      {0.02, default_spread(), 0.002125},
      {0.0, default_spread(), 0.000125},
      {0.0, NoSpread{}, 0.0001},
  };
  for (const auto& c : cases) {
    auto rng = random::Pcg64::seed_from_u64(7);
    const auto before = rng;
    const auto e = naive(c.sigma, c.spread, 0.0);
    EXPECT_DOUBLE_EQ(e.estimate(kNoSize, rng), c.expected);
    // A noise sigma of 0 is finite: the draw is made and the generator advances.
    EXPECT_NE(rng, before);
  }
}

TEST(NaiveSlippage, NonFiniteNoiseMakesNoDraw) {
  for (double noise : {kNaN, std::numeric_limits<double>::infinity()}) {
    auto rng = random::Pcg64::seed_from_u64(7);
    const auto before = rng;
    // The sized request changes nothing because the default impact is NoImpact.
    EXPECT_DOUBLE_EQ(naive(0.02, default_spread(), noise).estimate(kSized, rng), 0.002125);
    EXPECT_EQ(rng, before);
  }
}

TEST(NaiveSlippage, VolumeImpacts) {
  struct Case {
    VolumeImpact impact;
    double expected_impact;
  };
  // Each expected value is computed with the formula the estimator uses, on a size of 1000. An ADV
  // of 0 is not usable, so its impact is 0.
  const Case cases[] = {
      {LinearImpact{0.5, 10000.0}, (1000.0 / 10000.0) * 0.5},
      {SquareRootImpact{2.0, 10000.0}, std::sqrt(1000.0 / 10000.0) * (2.0 * 0.02)},
      {PowerLawImpact{3.0, 0.6, 10000.0}, std::pow(1000.0 / 10000.0, 0.6) * 3.0},
      {LinearImpact{0.5, 0.0}, 0.0},
      {NoImpact{}, 0.0},
  };
  for (const auto& c : cases) {
    auto e = naive(0.02, NoSpread{}, kNaN);
    e.volume_impact = c.impact;
    auto rng = random::Pcg64::seed_from_u64(1);
    // NoSpread and NaN noise leave only the sigma term, 0.002, plus the impact.
    EXPECT_DOUBLE_EQ(e.estimate(kSized, rng), (0.02 * 0.1) + c.expected_impact);
  }
  // A NaN volume makes the total NaN, which the floor replaces by the minimum deviation.
  auto e = naive(0.02, NoSpread{}, kNaN);
  e.volume_impact = LinearImpact{0.5, kNaN};
  auto rng = random::Pcg64::seed_from_u64(1);
  EXPECT_DOUBLE_EQ(e.estimate(kSized, rng), 0.0001);
}

TEST(NaiveSlippage, SameSeedSameNoise) {
  const auto e = naive(0.02, default_spread(), 0.01);
  auto a = random::Pcg64::seed_from_u64(42);
  auto b = random::Pcg64::seed_from_u64(42);
  for (int i = 0; i < 100; ++i) {
    // Two generators seeded alike must give identical noisy results, and the clamp keeps each of
    // them non-negative.
    const double x = e.estimate(kNoSize, a);
    EXPECT_EQ(x, e.estimate(kNoSize, b));
    EXPECT_GE(x, 0.0);
  }
}

TEST(AlmgrenChris, Cases) {
  AlmgrenChrisEstimator e;
  e.volatility = 0.02;
  e.eta = 0.5;
  e.adv_usd = 1e6;
  e.noise_sigma = kNaN;
  auto rng = random::Pcg64::seed_from_u64(3);
  const auto before = rng;
  // The default spread alone gives 0.00025 when the request has no size.
  EXPECT_DOUBLE_EQ(e.estimate(kNoSize, rng), 5.0 / 20000.0);
  EXPECT_DOUBLE_EQ(e.estimate(kSized, rng), (0.02 * 0.5) * std::sqrt(1000.0 / 1e6) + 5.0 / 20000.0);
  EXPECT_EQ(rng, before);
  e.adv_usd = kNaN;
  // A NaN ADV yields 0, not the spread.
  EXPECT_EQ(e.estimate(kSized, rng), 0.0);  // NaN impact clamps to 0
  e.spread = ProportionalSpread{3.0};
  e.adv_usd = 1e6;
  // A proportional spread of 3 gives 3 × 0.02 / 2 = 0.03.
  EXPECT_DOUBLE_EQ(e.estimate(kNoSize, rng), (3.0 * 0.02) * 0.5);
}

TEST(ConstantDeviation, AbsoluteValueWithoutDraw) {
  ConstantDeviationEstimator e;
  e.deviation = -0.03;
  auto rng = random::Pcg64::seed_from_u64(3);
  const auto before = rng;
  // A negative deviation is returned as its absolute value.
  EXPECT_EQ(e.estimate(kNoSize, rng), 0.03);
  EXPECT_EQ(rng, before);
}

}  // namespace
}  // namespace corvane::execution_cost
