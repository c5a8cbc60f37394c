#include "stats/calibration.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "stats/test_support.h"

namespace corvane::stats::calibration {
namespace {

using testing::kInf;
using testing::kNaN;
using V = std::vector<double>;

TEST(Calibration, LogReturnsSkipPairsWithoutTwoPositivePrices) {
  EXPECT_EQ(log_returns(V{100, 0, 50, 100}), V{0.6931471805599453});
  EXPECT_EQ(log_returns(V{100, kNaN, 50, -1, 2}), V{});
  EXPECT_TRUE(log_returns(V{100}).empty());
}

TEST(Calibration, JarqueBera) {
  struct Case {
    std::uint64_t n;
    double s, k, expected;
  };
  const Case cases[] = {{60, 1, 2, 20.0}, {0, 3, -4, 0.0}, {12345, 0, 0, 0.0}, {0, kNaN, 0, kNaN}};
  for (const auto& c : cases) EXPECT_SAME(c.expected, jarque_bera(c.n, c.s, c.k));
}

V waves(int n) {
  V r;
  for (int i = 0; i < n; ++i) r.push_back(std::sin(i * 0.7) * 0.01);
  return r;
}

// Expected values from an independent rescaled-range implementation in plain Python.
TEST(Calibration, HurstExponent) {
  EXPECT_EQ(hurst_exponent(waves(19)), 0.5);
  EXPECT_EQ(hurst_exponent(waves(20)), 0.5);  // only the size 10 is below 20
  EXPECT_EQ(hurst_exponent(V(200, 0.25)), 0.5);  // no chunk with a positive variance
  EXPECT_SAME(0.17430122323521968, hurst_exponent(waves(21)));  // sizes 10 and 20
  V r100;
  for (int i = 0; i < 100; ++i) r100.push_back(std::sin(i * 0.7) * 0.01 + (i % 7) * 0.001);
  EXPECT_SAME(0.08865389703959575, hurst_exponent(r100));
}

V scaled(V v, double factor) {
  for (double& x : v) x *= factor;
  return v;
}

// R / S does not depend on the series' scale; a constant series, whose chunk means round, and
// the log returns of a steady price path, which differ only by rounding, have no variation.
TEST(Calibration, HurstExponentAtEveryScale) {
  for (double c : {0.01, 1.0, 0.1, 1.0 / 3.0, 1e-300, 1e300, -2e-310, 0.0}) {
    EXPECT_EQ(hurst_exponent(V(50, c)), 0.5) << c;
  }
  for (double growth : {1.01, 0.99, 1.0001, 1.000001}) {
    V prices;
    for (int i = 0; i < 200; ++i) prices.push_back(100.0 * std::pow(growth, i));
    EXPECT_EQ(hurst_exponent(log_returns(prices)), 0.5) << growth;
  }
  // Expected values from the same independent implementation as above, at the unscaled series:
  // a power of two scales every value exactly; subnormal values keep fewer digits.
  for (double factor : {std::ldexp(1.0, 990), std::ldexp(1.0, -1000), -1.0}) {
    EXPECT_SAME(0.17430122323521968, hurst_exponent(scaled(waves(21), factor))) << factor;
  }
  EXPECT_NEAR(0.17430122323521968, hurst_exponent(scaled(waves(21), 1e-310)), 1e-9);
  // A spread of a ten-thousandth of the values is a variation like any other.
  V small;
  for (int i = 0; i < 21; ++i) small.push_back(1.0 + std::sin(i * 0.7) * 1e-4);
  EXPECT_NEAR(0.17430122323521968, hurst_exponent(small), 1e-9);
}

TEST(Calibration, CalibrateGbmOfNoPrices) {
  const CalibrationParams c = calibrate_gbm(V{}, 100);
  EXPECT_EQ(c.num_observations, 0U);
  for (double f : {c.drift_per_obs, c.volatility_per_obs, c.skewness, c.kurtosis, c.volatility_annual,
                   c.drift_annual, c.jarque_bera}) {
    EXPECT_TRUE(std::isnan(f));
  }
  EXPECT_FALSE(c.is_normal);
  EXPECT_EQ(c.hurst_exponent, 0.5);
  for (double f : {c.first_price, c.last_price, c.historical_return_pct, c.historical_max_dd_pct, c.historical_sharpe}) {
    EXPECT_EQ(f, 0.0);
  }
  EXPECT_EQ(c.annualization_factor, 26280.0);
}

TEST(Calibration, CalibrateGbmOfTwoPrices) {
  const CalibrationParams c = calibrate_gbm(V{100, 110}, 100);
  EXPECT_EQ(c.num_observations, 1U);
  EXPECT_EQ(c.drift_per_obs, 0.09531017980432493);
  EXPECT_TRUE(std::isnan(c.volatility_per_obs));
  EXPECT_EQ(c.historical_return_pct, 10.000000000000009);
  EXPECT_EQ(c.historical_sharpe, 0.0);
  EXPECT_EQ(c.first_price, 100.0);
  EXPECT_EQ(c.last_price, 110.0);
}

TEST(Calibration, CalibrateGbmOfAShortSeries) {
  const CalibrationParams c = calibrate_gbm(V{100, 110, 99, 120, 90}, 100);
  EXPECT_EQ(c.num_observations, 4U);
  EXPECT_SAME(-0.026340128914456536, c.drift_per_obs);
  EXPECT_SAME(0.21383605788860086, c.volatility_per_obs);
  EXPECT_SAME(34.66519279752671, c.volatility_annual);
  EXPECT_SAME(-91.38079202706899, c.drift_annual);
  EXPECT_SAME(-0.4145850174511509, c.skewness);
  EXPECT_SAME(-2.003879128763927, c.kurtosis);
  EXPECT_SAME(0.7838424182459265, c.jarque_bera);
  EXPECT_TRUE(c.is_normal);
  EXPECT_EQ(c.hurst_exponent, 0.5);
  EXPECT_SAME(-9.999999999999998, c.historical_return_pct);
  EXPECT_EQ(c.historical_max_dd_pct, 25.0);
  EXPECT_SAME(-7.457167680775732, c.historical_sharpe);
  EXPECT_EQ(c.annualization_factor, 26280.0);
}

TEST(Calibration, ZeroIntervalGivesAnInfiniteFactor) {
  const CalibrationParams c = calibrate_gbm(V{1, 2, 3}, 0);
  EXPECT_EQ(c.annualization_factor, kInf);
}

}  // namespace
}  // namespace corvane::stats::calibration
