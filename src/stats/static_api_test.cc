/*
 * Checks the statistics functions against hand-worked values on three small fixed series, then on
 * degenerate input, drawdown shapes, simple returns and the quantile risk measures. Most checks
 * are tables: each Case pairs a label with a closure and an expected value, and a loop compares
 * them through EXPECT_SAME, so NaN matches NaN and results may differ by a few ulps. The
 * value-at-risk tests also fix how the quantile index comes from the confidence and where signed
 * zeros, infinities and NaN fall in the sort.
 */
#include "stats/static_api.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats/basics.h"
#include "stats/test_support.h"

namespace corvane::stats::static_api {
namespace {

using testing::kInf;
using testing::kNaN;
using V = std::vector<double>;

// Sortino with rfr 0: the losses -0.01 and -0.02 give squares 0.0001 + 0.0004, so the downside
// deviation is sqrt(0.0005 / 5) = 0.01 and the ratio 0.006 / 0.01 = 0.6.
const V kReturns = {0.02, -0.01, 0.03, -0.02, 0.01};
// The benchmark is positive at indices 0, 2 and 3, where the returns average 0.01 against 0.04 /
// 3, so the upside capture is 0.75.
const V kBenchmark = {0.01, -0.02, 0.02, 0.01, -0.01};
// Running peaks 100, 110, 110, 120, 120 give falls 0, 0, 10%, 0, 25%: max and last drawdown 0.25,
// ulcer index sqrt(725 / 5), recovery (0.9 - 1) / 0.25 = -0.4.
const V kPrices = {100.0, 110.0, 99.0, 120.0, 90.0};

// One table row: a label for SCOPED_TRACE, a closure calling the function under test, and its
// expected result.
struct Case {
  std::string name;
  std::function<double()> call;
  double expected;
};

// Expected values worked out by hand or with a few lines of plain Python that follow each formula.
TEST(StaticApi, ValuesOfOrdinarySeries) {
  // The calmar row divides the annualised return by 0.02, the largest fall of the equity curve of
  // kReturns (1.040094 to 1.01929212), so 7.34186... / 0.02 = 367.09.
  const std::vector<Case> cases = {
      {"mean", [] { return mean(kReturns); }, 0.006},
      {"std_dev bessel", [] { return std_dev(kReturns, true); }, 0.020736441353327723},
      {"std_dev population", [] { return std_dev(kReturns, false); }, 0.01854723699099141},
      {"sharpe", [] { return sharpe_ratio(kReturns, 0.001); }, 0.24112141108520604},
      {"sortino", [] { return sortino_ratio(kReturns, 0.0); }, 0.6},
      {"omega", [] { return omega_ratio(kReturns, 0.0); }, 2.0000000000000004},
      {"profit factor", [] { return profit_factor(kReturns); }, 2.0000000000000004},
      {"win rate", [] { return win_rate(kReturns); }, 0.6},
      {"annualized return", [] { return annualized_return(kReturns, 365.0); }, 7.341861200917917},
      {"calmar", [] { return calmar_ratio(kReturns, 365.0); }, 367.0930600458947},
      {"beta", [] { return beta(kReturns, kBenchmark); }, 0.5925925925925927},
      {"treynor", [] { return treynor_ratio(kReturns, kBenchmark, 0.0); }, 0.010124999999999999},
      {"tracking error", [] { return tracking_error(kReturns, kBenchmark); }, 0.019493588689617928},
      {"information ratio", [] { return information_ratio(kReturns, kBenchmark); }, 0.20519567041703082},
      {"excess return", [] { return excess_return(kReturns, kBenchmark); }, 0.004},
      {"upside capture", [] { return upside_capture(kReturns, kBenchmark); }, 0.75},
      {"downside capture", [] { return downside_capture(V{-0.02, 0.01}, V{-0.01, -0.03}); }, 0.25},
      {"skewness", [] { return skewness(kReturns); }, -0.2355139364088061},
      {"excess kurtosis", [] { return excess_kurtosis(kReturns); }, -1.9632233639805303},
      {"ulcer", [] { return ulcer_index(kPrices); }, 12.041594578792296},
      {"pain", [] { return pain_ratio(kPrices, 0.0); }, -0.0786415528917992},
      {"max drawdown", [] { return max_drawdown(kPrices); }, 0.25},
      {"last drawdown", [] { return last_drawdown(kPrices); }, 0.25},
      {"recovery", [] { return recovery_factor(kPrices); }, -0.3999999999999999},
      {"recovery of a rise after a fall", [] { return recovery_factor(V{100, 50, 150}); }, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_SAME(c.expected, c.call());
  }
}

TEST(StaticApi, DegenerateInput) {
  const V empty;
  const V rising = {0.01, 0.0, 0.02};
  // In the unequal-lengths correlation the covariance uses the three common pairs (1) but the
  // second variance uses all four values (7205 / 3), so the result is 1 / sqrt(2401.67), about
  // 0.0204, not 1.
  const std::vector<Case> cases = {
      {"win_rate empty", [&] { return win_rate(empty); }, 0.0},
      {"mean empty", [&] { return mean(empty); }, kNaN},
      {"annualized empty", [&] { return annualized_return(empty, 365.0); }, kNaN},
      {"calmar empty", [&] { return calmar_ratio(empty, 365.0); }, kNaN},
      {"max_drawdown empty", [&] { return max_drawdown(empty); }, 0.0},
      {"last_drawdown empty", [&] { return last_drawdown(empty); }, 0.0},
      {"ulcer empty", [&] { return ulcer_index(empty); }, 0.0},
      {"value_at_risk empty", [&] { return value_at_risk(empty, 0.95); }, kNaN},
      {"cvar empty", [&] { return cvar(empty, 0.95); }, kNaN},
      {"omega empty", [&] { return omega_ratio(empty, 0.0); }, 0.0},
      {"profit factor empty", [&] { return profit_factor(empty); }, 0.0},
      {"sortino empty", [&] { return sortino_ratio(empty, 0.0); }, kNaN},
      {"excess return empty benchmark", [&] { return excess_return(V{1.0}, empty); }, kNaN},
      {"sharpe of a constant", [] { return sharpe_ratio(V{0.01, 0.01, 0.01}, 0.0); }, kNaN},
      {"sharpe of one", [] { return sharpe_ratio(V{0.01}, 0.0); }, kNaN},
      {"sortino without losses", [&] { return sortino_ratio(rising, 0.0); }, kNaN},
      {"omega without losses", [&] { return omega_ratio(rising, 0.0); }, 0.0},
      {"profit factor without losses", [&] { return profit_factor(rising); }, 0.0},
      {"calmar without drawdown", [&] { return calmar_ratio(rising, 365.0); }, kNaN},
      {"std_dev one without bessel", [] { return std_dev(V{3.5}, false); }, 0.0},
      {"std_dev one with bessel", [] { return std_dev(V{3.5}, true); }, kNaN},
      {"std_dev empty", [&] { return std_dev(empty, false); }, kNaN},
      {"skewness of two", [] { return skewness(V{1, 2}); }, kNaN},
      {"skewness of a constant", [] { return skewness(V{2, 2, 2}); }, kNaN},
      {"kurtosis of three", [] { return excess_kurtosis(V{1, 2, 3}); }, kNaN},
      {"correlation unequal lengths", [] { return correlation(V{1, 2, 3}, V{1, 2, 3, 100}); }, 0.020405330568607726},
      {"correlation equal", [] { return correlation(V{1, 2, 3}, V{2, 4, 6}); }, 1.0},
      {"correlation of a constant", [] { return correlation(V{1, 1, 1}, V{1, 2, 3}); }, kNaN},
      {"beta of a one-value benchmark", [] { return beta(V{1, 2}, V{1}); }, kNaN},
      {"treynor of a one-value benchmark", [] { return treynor_ratio(V{1, 2}, V{1}, 0.0); }, kNaN},
      {"treynor with beta 0", [] { return treynor_ratio(V{1, 1, 1}, V{1, 2, 3}, 0.0); }, 0.0},
      {"tracking error of one pair", [] { return tracking_error(V{1, 2}, V{1}); }, kNaN},
      {"information ratio without tracking error", [] { return information_ratio(V{1, 2}, V{0, 1}); }, kNaN},
      {"capture without a period", [] { return upside_capture(V{1, 2}, V{-1, 0}); }, 0.0},
      {"recovery of rising prices", [] { return recovery_factor(V{1, 2, 3}); }, 0.0},
      {"recovery of one price", [] { return recovery_factor(V{1}); }, 0.0},
      {"pain of one price", [] { return pain_ratio(V{1}, 0.0); }, 0.0},
      {"pain of rising prices", [] { return pain_ratio(V{1, 2}, 0.0); }, 0.0},
      {"last drawdown of NaN only", [] { return last_drawdown(V{kNaN, kNaN}); }, 0.0},
      {"win rate counts NaN in the divisor", [] { return win_rate(V{1, kNaN}); }, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_SAME(c.expected, c.call());
  }
  // std_and_variance needs two values for both parts, while std_dev without the Bessel flag gives
  // 0 for one value.
  const auto [s, v] = std_and_variance(V{3.5});
  EXPECT_TRUE(std::isnan(s));
  EXPECT_TRUE(std::isnan(v));
}

TEST(StaticApi, Drawdowns) {
  struct DrawdownCase {
    V prices;
    double max, last;
  };
  // A NaN price leaves the peak of 100 in place, so the later 50 still counts as a fall of 0.5.
  const DrawdownCase cases[] = {
      {{100, 50, 100, 25}, 0.75, 0.75},
      {{100, 50, 100}, 0.5, 0.0},
      {{100, kNaN, 50}, 0.5, 0.5},
  };
  for (const auto& c : cases) {
    EXPECT_SAME(c.max, max_drawdown(c.prices));
    EXPECT_SAME(c.last, last_drawdown(c.prices));
  }
  // Falls of 0 and 50 per cent give sqrt((0 + 2500) / 2), about 35.36.
  EXPECT_EQ(ulcer_index(V{100, 50}), 35.35533905932738);
}

TEST(StaticApi, SimpleReturns) {
  // The pair that starts at a zero price is dropped instead of giving an infinite return, so only
  // (2 - 1) / 1 remains; -0.0 is dropped the same way.
  EXPECT_EQ(simple_returns(V{0, 1, 2}), V{1.0});
  EXPECT_EQ(simple_returns(V{-0.0, 1, 2}), V{1.0});
  EXPECT_TRUE(simple_returns(V{1}).empty());
  // A NaN first price is kept: its pair yields NaN and holds its slot.
  const V with_nan = simple_returns(V{kNaN, 1, 2});
  ASSERT_EQ(with_nan.size(), 2U);
  EXPECT_TRUE(std::isnan(with_nan[0]));
  EXPECT_EQ(with_nan[1], 1.0);
  EXPECT_EQ(simple_returns(V{100, 110, 99}), (V{0.1, -0.1}));
}

// The 100 returns -0.50, -0.49, ..., 0.49 in a shuffled order.
V hundred_returns() {
  V r;
  // 37 and 100 share no factor, so i * 37 % 100 hits every residue once and each value from -0.50
  // to 0.49 appears exactly once.
  for (int i = 0; i < 100; ++i) r.push_back(static_cast<double>(i * 37 % 100 - 50) / 100.0);
  return r;
}

TEST(StaticApi, ValueAtRiskReadsTheQuantileIndex) {
  const V r = hundred_returns();
  const V before = r;
  // 100 * (1 - 0.95) is slightly above 5: the sixth smallest.
  EXPECT_EQ(value_at_risk(r, 0.95), 0.45);
  // Confidence 1.5 gives a negative position, clamped to index 0 (-0.50); confidence 0 gives 100,
  // capped at 99 (0.49); NaN also lands on index 0. The CVaR below averages the five smallest,
  // -0.50 to -0.46.
  EXPECT_EQ(value_at_risk(r, 1.5), 0.5);
  EXPECT_EQ(value_at_risk(r, 0.0), -0.49);
  EXPECT_EQ(value_at_risk(r, kNaN), 0.5);
  EXPECT_EQ(cvar(r, 0.95), 0.48);
  EXPECT_EQ(r, before);  // the caller's data is left unsorted
}

TEST(StaticApi, CvarAveragesAtLeastOneReturn) {
  const V r = {0.3, -0.2, 0.1, 0.05, -0.07, 0.0, 0.2, 0.04, -0.01, 0.02};
  // Sorted, the smallest value is -0.2; floor(10 x 0.05...) = 0 and confidence 2.0 both give k =
  // 0, raised to 1, so only -0.2 is averaged. At c = 0 all ten are averaged: their sum is 0.43.
  EXPECT_EQ(cvar(r, 0.95), 0.2);
  EXPECT_EQ(cvar(r, 2.0), 0.2);
  // c = 0 takes all ten.
  EXPECT_EQ(cvar(r, 0.0), -0.043000000000000003);
}

TEST(StaticApi, SortsInTheTotalOrder) {
  const V r = {kNaN, 1.0, kInf, 0.0, -0.0, -kInf};
  // Ascending: -inf, -0, +0, 1, +inf, NaN. The confidence that reads index k of six:
  const auto at = [](int k) { return 1.0 - (k + 0.5) / 6.0; };
  EXPECT_TRUE(std::isnan(value_at_risk(r, at(5))));
  EXPECT_EQ(value_at_risk(r, at(4)), -kInf);
  EXPECT_EQ(value_at_risk(r, at(3)), -1.0);
  // value_at_risk negates the entry, so +0 at index 2 comes back as -0 and -0 at index 1 as +0.
  const double at_plus_zero = value_at_risk(r, at(2));
  EXPECT_EQ(at_plus_zero, 0.0);
  EXPECT_TRUE(std::signbit(at_plus_zero));
  const double at_minus_zero = value_at_risk(r, at(1));
  EXPECT_EQ(at_minus_zero, 0.0);
  EXPECT_FALSE(std::signbit(at_minus_zero));
  EXPECT_EQ(value_at_risk(r, at(0)), kInf);
  EXPECT_EQ(cvar(r, at(2)), kInf);  // -(-inf + -0) / 2

  // The total order puts a NaN with the sign bit before -inf, a NaN without it after +inf, and -0
  // before +0.
  V sorted = total_order_sorted(V{kNaN, -kNaN, 1.0, 0.0, -0.0, kInf, -kInf, -1.0});
  ASSERT_EQ(sorted.size(), 8U);
  EXPECT_TRUE(std::isnan(sorted[0]) && std::signbit(sorted[0]));
  EXPECT_EQ(sorted[1], -kInf);
  EXPECT_EQ(sorted[2], -1.0);
  EXPECT_TRUE(sorted[3] == 0.0 && std::signbit(sorted[3]));
  EXPECT_TRUE(sorted[4] == 0.0 && !std::signbit(sorted[4]));
  EXPECT_EQ(sorted[5], 1.0);
  EXPECT_EQ(sorted[6], kInf);
  EXPECT_TRUE(std::isnan(sorted[7]) && !std::signbit(sorted[7]));
}

TEST(StaticApi, QuantileIndexSaturates) {
  struct IndexCase {
    std::size_t n;
    double c;
    std::uint64_t k;
  };
  const IndexCase cases[] = {
      {100, 0.95, 5}, {10, 0.95, 0}, {100, 1.5, 0}, {100, 0.0, 100},
      {100, kNaN, 0}, {100, -1e300, UINT64_MAX}, {4, 0.75, 1},
  };
  // The index saturates instead of wrapping: NaN and negative products (c = 1.5) give 0, 1e302 for
  // c = -1e300 gives UINT64_MAX, and {4, 0.75} gives floor(4 x 0.25) = 1.
  for (const auto& c : cases) EXPECT_EQ(quantile_index(c.n, c.c), c.k) << c.n << " " << c.c;
}

}  // namespace
}  // namespace corvane::stats::static_api
