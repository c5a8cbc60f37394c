/*
 * Tests that pin the results of mc_stats, quantiles::quantile, percentile_summary and
 * median_abs_deviation. Most use EXPECT_EQ on doubles, so they hold each result to its exact bits.
 * The inputs cover empty spans, single values, NaN and infinities, and constant data. The last
 * test checks the two-run median absolute deviation against sorting the deviations outright, on
 * reproducible pseudo-random data.
 */
#include "stats/mc_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "stats/distribution_summary.h"
#include "stats/test_support.h"

namespace corvane::stats::mc_stats {
namespace {

using testing::kInf;
using testing::kNaN;
using V = std::vector<double>;

TEST(McStats, TailProbabilities) {
  EXPECT_TRUE(std::isnan(prob_above(V{}, 0.0)));
  EXPECT_TRUE(std::isnan(prob_below(V{}, 0.0)));
  const V v = {1, 2, 3, kNaN};
  // 2 is neither strictly above nor strictly below 2, so each probability is 1 out of 4.
  EXPECT_EQ(prob_above(v, 2.0), 0.25);  // 2 counts in neither, NaN only in the divisor
  EXPECT_EQ(prob_below(v, 2.0), 0.25);
}

TEST(McStats, MomentMatch) {
  EXPECT_EQ(moment_match(V{5, 5, 5}, 1, 2), (V{1, 1, 1}));
  EXPECT_EQ(moment_match(V{5}, 1, 2), V{5});
  // Mean 2 and s = 1, so each value becomes its plain z-score.
  EXPECT_EQ(moment_match(V{1, 2, 3}, 0, 1), (V{-1, 0, 1}));
  EXPECT_EQ(moment_match(V{1, 2, 3}, 10, 2), (V{8, 10, 12}));
}

TEST(McStats, RunningMeanAndStandardError) {
  EXPECT_EQ(running_mean(V{1, 2, 3, 4}), (V{1, 1.5, 2, 2.5}));
  EXPECT_TRUE(running_mean(V{}).empty());
  EXPECT_TRUE(std::isnan(standard_error(V{1})));

  const V se = running_stderr(V{1, 2, 3});
  ASSERT_EQ(se.size(), 3U);
  EXPECT_TRUE(std::isnan(se[0]));
  // For {1, 2}, s = sqrt(0.5), and divided by sqrt(2) that is exactly 0.5. For {1, 2, 3}, s = 1,
  // and the result is 1 / sqrt(3).
  EXPECT_EQ(se[1], 0.5);
  EXPECT_EQ(se[2], 0.5773502691896258);
  EXPECT_TRUE(running_stderr(V{}).empty());

  // Every element is the standard error of its own prefix, bit for bit.
  V sample;
  for (int i = 0; i < 50; ++i) sample.push_back(std::sin(i * 1.3) * 10.0 + i * 0.01);
  const V all = running_stderr(sample);
  ASSERT_EQ(all.size(), sample.size());
  // k starts at 2 because element 0 is NaN, and EXPECT_EQ never finds NaN equal to NaN.
  for (std::size_t k = 2; k <= sample.size(); ++k) {
    EXPECT_EQ(all[k - 1], standard_error(std::span<const double>(sample).first(k))) << k;
  }

  const auto [lo, hi] = confidence_interval_95(V{1, 2, 3});
  // 2 ∓ 1.96 / sqrt(3), since the sample std of {1, 2, 3} is 1.
  EXPECT_EQ(lo, 0.8683934723883335);
  EXPECT_EQ(hi, 3.1316065276116665);
  const auto [nlo, nhi] = confidence_interval_95(V{1});
  EXPECT_TRUE(std::isnan(nlo) && std::isnan(nhi));
}

TEST(McStats, NormalQuantile) {
  struct Case {
    double p, expected;
  };
  const Case cases[] = {
      {0.5, 0.0},   {0.0, -kInf}, {-1.0, -kInf}, {1.0, kInf}, {2.0, kInf},
      {kNaN, kNaN}, {0.975, 1.9603949169253396},  // the approximation, not 1.95996...
      {0.3, -0.5240018703826799},
  };
  for (const auto& c : cases) EXPECT_SAME(c.expected, normal_quantile(c.p)) << c.p;
  EXPECT_EQ(normal_quantile(0.975), 1.9603949169253396);  // bit for bit: the evaluation order is fixed
}

TEST(McStats, CornishFisher) {
  // The 0.05 lower-tail quantile from the approximation, negated into a loss. With no skew and no
  // excess kurtosis the Cornish-Fisher step leaves it unchanged.
  EXPECT_EQ(cornish_fisher_var(0.95, 0, 1, 0, 0), 1.645211440143815);
  for (double z : {-2.5, -1.0, 0.0, 0.3, 1.7}) EXPECT_EQ(cornish_fisher_z(z, 0, 0), z);
  // The worked case: a ≈ 1.604167, b = -0.046875, c ≈ -0.005208.
  EXPECT_EQ(cornish_fisher_z(1.5, 0.5, 1.0), 1.5625);
  EXPECT_EQ(cornish_fisher_var(0.99, 0.01, 0.2, -0.3, 2.0), 0.5863278914727551);
}

TEST(McStats, AntitheticEstimator) {
  struct Case {
    V normal, antithetic, averages;
    double reduction;
  };
  const Case cases[] = {
      {{1, -1}, {-1, 1}, {0, 0}, 100.0},
      {{1, 2, 3}, {3, 6, 9}, {2, 4, 6}, 0.0},  // the averages vary more: never negative
      {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, 0.0},
      {{4}, {2}, {3}, 0.0},                    // one pair
      {{}, {1}, {}, 0.0},
      {{1, 1, 1}, {0, 2, 4}, {0.5, 1.5, 2.5}, 0.0},  // no normal variance
  };
  for (const auto& c : cases) {
    const auto [averages, reduction] = antithetic_estimator(c.normal, c.antithetic);
    EXPECT_EQ(averages, c.averages);
    EXPECT_EQ(reduction, c.reduction);
  }
}

TEST(McStats, EffectiveSampleSize) {
  EXPECT_EQ(effective_sample_size(V{1, 2, 3}), 3.0);
  EXPECT_EQ(effective_sample_size(V{2, 2, 2, 2, 2}), 5.0);
  // rho = -1 makes 1 + 2 rho = -1, so the floor 0.1 applies: 6 / 0.1 = 60, clamped to 2n = 12.
  EXPECT_EQ(effective_sample_size(V{1, -1, 1, -1, 1, -1}), 12.0);
  // v = 1.25 and rho = 1/3, so 4 / (5/3) = 2.4.
  EXPECT_EQ(effective_sample_size(V{1, 2, 3, 4}), 2.4);
  EXPECT_EQ(effective_sample_size(V{1, 2, kNaN, 4}), 8.0);  // NaN rho: denominator 0.1, clamped to 2n
}

TEST(McStats, ControlVariateAdjust) {
  const auto constant = control_variate_adjust(V{1, 2, 3, 4}, V{5, 5, 5, 5}, 5.0);
  EXPECT_EQ(constant, (ControlVariateResult{{1, 2, 3, 4}, 0.0, 0.0}));
  // The common length 2 is not above 2, so the whole three-element target comes back.
  const auto short_pair = control_variate_adjust(V{1, 2, 3}, V{5, 6}, 5.0);
  EXPECT_EQ(short_pair, (ControlVariateResult{{1, 2, 3}, 0.0, 0.0}));
  // The target is exactly twice the control, so beta = 2 and r² = 1. Each adjusted value is t -
  // 2(c - 2.5) = 5.
  const auto doubled = control_variate_adjust(V{2, 4, 8, 6}, V{1, 2, 4, 3}, 2.5);
  EXPECT_EQ(doubled.beta, 2.0);
  EXPECT_EQ(doubled.r_squared, 1.0);
  EXPECT_EQ(doubled.adjusted, (V{5, 5, 5, 5}));
  // With no spread in the target, r² stays 0. The covariance is 0, so beta = 0 and the values pass
  // through the regular path unchanged.
  const auto flat_target = control_variate_adjust(V{3, 3, 3}, V{1, 2, 3}, 2.0);
  EXPECT_EQ(flat_target, (ControlVariateResult{{3, 3, 3}, 0.0, 0.0}));
}

TEST(Quantiles, LinearInterpolation) {
  using quantiles::quantile;
  const V v = {1, 2, 3, 4};
  struct Case {
    double p, expected;
  };
  // On {1, 2, 3, 4}, p = 0.25 gives position 0.75, so 1 + 0.75 = 1.75; p = 0.5 gives position 1.5,
  // so 2.5.
  const Case cases[] = {{0.5, 2.5}, {1.5, kNaN}, {1.0, 4.0}, {0.0, 1.0}, {kNaN, kNaN}, {-0.1, kNaN}, {0.25, 1.75}};
  for (const auto& c : cases) EXPECT_SAME(c.expected, quantile(v, c.p)) << c.p;
  EXPECT_TRUE(std::isnan(quantile(V{}, 0.5)));
  EXPECT_EQ(quantile(V{7}, 0.3), 7.0);
}

TEST(DistributionSummary, PercentileSummary) {
  using distribution_summary::percentile_summary;
  // NaN and infinity are dropped, which leaves {1, 3}.
  const auto s = percentile_summary(V{1, kNaN, kInf, 3});
  EXPECT_EQ(s.count, 2U);
  EXPECT_EQ(s.min, 1.0);
  EXPECT_EQ(s.max, 3.0);
  EXPECT_EQ(s.p50, 2.0);
  EXPECT_EQ(s.mean, 2.0);
  EXPECT_EQ(s.std, 1.4142135623730951);
  // p25 = 1.5 and p75 = 2.5. The deviations from 2 are {1, 1}, so the MAD is 1.
  EXPECT_EQ(s.iqr, 1.0);
  EXPECT_EQ(s.mad, 1.0);
  EXPECT_TRUE(std::isnan(s.skewness));
  EXPECT_TRUE(std::isnan(s.kurtosis));
  EXPECT_EQ(s.cv, 0.7071067811865476);
  // Position 0.01 between 1 and 3 gives 1.02.
  EXPECT_EQ(s.p01, 1.02);
  EXPECT_EQ(s.p99, 2.9799999999999995);

  const auto empty = percentile_summary(V{});
  EXPECT_EQ(empty.count, 0U);
  for (double f : {empty.min, empty.p01, empty.p05, empty.p10, empty.p25, empty.p50, empty.p75, empty.p90, empty.p95,
                   empty.p99, empty.max, empty.mean, empty.std, empty.iqr, empty.mad, empty.skewness,
                   empty.kurtosis, empty.cv}) {
    EXPECT_TRUE(std::isnan(f));
  }
  EXPECT_EQ(percentile_summary(V{kNaN, -kInf}).count, 0U);
  EXPECT_TRUE(std::isnan(percentile_summary(V{kNaN, -kInf}).p50));

  const auto one = percentile_summary(V{kNaN, 5.0, kInf});
  EXPECT_EQ(one.count, 1U);
  for (double f : {one.min, one.p01, one.p05, one.p10, one.p25, one.p50, one.p75, one.p90, one.p95, one.p99, one.max,
                   one.mean}) {
    EXPECT_EQ(f, 5.0);
  }
  EXPECT_EQ(one.iqr, 0.0);
  EXPECT_EQ(one.mad, 0.0);
  // These keep their initial NaN, because the one-value branch never sets them.
  for (double f : {one.std, one.skewness, one.kurtosis, one.cv}) EXPECT_TRUE(std::isnan(f));

  const auto centred = percentile_summary(V{-1, 1});
  EXPECT_TRUE(std::isnan(centred.cv));  // |mean| not above 1e-15
}

// The median absolute deviation walks two runs instead of sorting the deviations: the same bits
// as sorting them, for centres inside, at and between the values.
TEST(DistributionSummary, MedianAbsoluteDeviationMatchesSortingTheDeviations) {
  // A 64-bit linear congruential step seeded at 17, so every run sees the same data.
  std::uint64_t state = 17;
  for (std::size_t n : {2U, 3U, 4U, 5U, 10U, 11U, 1000U, 1001U}) {
    V sorted;
    for (std::size_t i = 0; i < n; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      // Every third value is negated and every seventh is raised by 5. This mixes signs and
      // clusters before the sort.
      sorted.push_back(static_cast<double>(state >> 40) * 1e-3 * (i % 3 == 0 ? -1.0 : 1.0) + (i % 7 == 0 ? 5.0 : 0.0));
    }
    sorted.push_back(sorted.back());  // a repeat
    std::sort(sorted.begin(), sorted.end());
    // Centres at the middle element, at both ends, between values, and far below all of them.
    for (double center : {sorted[sorted.size() / 2], sorted.front(), sorted.back(), 0.123456789, -1e9}) {
      V deviations;
      for (double x : sorted) deviations.push_back(std::fabs(x - center));
      std::sort(deviations.begin(), deviations.end());
      // The deviations always number at least three (n ≥ 2 plus the repeat), so index i + 1 stays
      // in range.
      const double h = 0.5 * static_cast<double>(deviations.size() - 1);
      const auto i = static_cast<std::size_t>(std::floor(h));
      const double f = h - std::floor(h);
      const double expected = (1.0 - f) * deviations[i] + f * deviations[i + 1];
      EXPECT_EQ(distribution_summary::median_abs_deviation(sorted, center), expected) << n << " " << center;
    }
  }
}

}  // namespace
}  // namespace corvane::stats::mc_stats
