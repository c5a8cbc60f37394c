/*
 * Exercises the rolling metrics on small evenly spaced price series built by regular, checking
 * window lengths, timestamps and values. The edge cases covered are windows that do not divide the
 * sampling, samplings that disagree with the series, series shorter than the window, one-period
 * and zero-duration windows, and sub-millisecond and negative samplings. Values are compared
 * position by position through EXPECT_SAME, timestamps as whole seconds.
 */
#include "stats/rolling.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats/test_support.h"

namespace corvane::stats {
namespace {

using testing::kInf;
using testing::kNaN;
using testing::secs;
using V = std::vector<double>;

// One day in seconds: with SECONDS_PER_YEAR, a daily sampling makes Y = 1/365.
constexpr std::int64_t kDay = 86400;

// Values at 0, step, 2 step, ... with the sampling `step` seconds.
SingleTimeseries regular(const V& values, std::int64_t step) {
  std::vector<DateTime> ts;
  // Point i sits at i * step seconds with no sub-second part, so the series is sampled exactly by
  // step.
  for (std::size_t i = 0; i < values.size(); ++i) ts.push_back(DateTime{static_cast<std::int64_t>(i) * step, 0});
  auto s = SingleTimeseries::create(ts, values, secs(step));
  // A fixture the series refuses throws, failing the test at once instead of testing an error
  // result.
  if (!s) throw std::runtime_error(s.error().message);
  return *s;
}

V values_of(const SingleTimeseries& s) { return {s.values().begin(), s.values().end()}; }
std::vector<std::int64_t> seconds_of(const SingleTimeseries& s) {
  std::vector<std::int64_t> out;
  for (const auto& t : s.timestamps()) out.push_back(t.unix_seconds);
  return out;
}
void expect_values(const V& expected, const SingleTimeseries& actual) {
  const V got = values_of(actual);
  ASSERT_EQ(got.size(), expected.size());
  // Lengths must match first; the ASSERT stops before indexing past the shorter vector.
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_SAME(expected[i], got[i]) << "at " << i;
}

TEST(RollingWindowSize, WindowLengthAndPreparedSeries) {
  const auto prices = regular(V{1, 2, 3, 4, 5, 6}, 60);
  // 300 s over 60 s gives n = 5 and room for 6 - 5 + 1 = 2 windows, still empty.
  const auto five = rolling_window_size(prices, secs(60), secs(300));
  ASSERT_TRUE(five);
  EXPECT_EQ(five->second, 5U);
  EXPECT_TRUE(five->first.is_empty());
  EXPECT_EQ(five->first.sampling(), secs(60));

  // Seven points are needed and six exist: no window, n = 0.
  const auto seven = rolling_window_size(prices, secs(60), secs(420));
  ASSERT_TRUE(seven);
  EXPECT_EQ(seven->second, 0U);
  EXPECT_TRUE(seven->first.is_empty());

  // A zero window keeps all six timestamps, each with NaN.
  const auto zero = rolling_window_size(prices, secs(60), secs(0));
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->second, 0U);
  EXPECT_EQ(seconds_of(zero->first), (std::vector<std::int64_t>{0, 60, 120, 180, 240, 300}));
  for (double v : zero->first.values()) EXPECT_TRUE(std::isnan(v));

  // 90000 ms is not a multiple of 60000 ms.
  EXPECT_EQ(rolling_window_size(prices, secs(60), secs(90)).error().message,
            "rolling window duration must be an exact number of sampling period");
}

TEST(Rolling, WindowMustBeAWholeNumberOfPeriods) {
  const auto prices = regular(V{1, 2, 3, 4}, 60);
  const PriceSeries source(prices);
  const std::string expected = "rolling window duration must be an exact number of sampling period";
  EXPECT_EQ(rolling_volatility(source, secs(60), secs(90)).error().message, expected);
  EXPECT_EQ(rolling_max_drawdown(source, secs(60), secs(90)).error().message, expected);
  EXPECT_EQ(rolling_calmar_ratio(source, secs(60), secs(90), 0.0).error().message, expected);
}

TEST(Rolling, SamplingMustMatchTheSeries) {
  const auto prices = regular(V{1, 2, 3, 4}, 60);
  const PriceSeries source(prices);
  // The points are 60 s apart, so a sampling of 120 s fails each checked metric. The annualised
  // return is left out because it does not check.
  EXPECT_EQ(rolling_volatility(source, secs(120), secs(240)).error().message, "Incompatible sampling");
  EXPECT_EQ(rolling_sharpe_ratio(source, secs(120), secs(240), 0).error().message, "Incompatible sampling");
  EXPECT_EQ(rolling_sortino_ratio(source, secs(120), secs(240), 0).error().message, "Incompatible sampling");
  EXPECT_EQ(rolling_max_drawdown(source, secs(120), secs(240)).error().message, "Incompatible sampling");
  EXPECT_EQ(rolling_calmar_ratio(source, secs(120), secs(240), 0).error().message, "Incompatible sampling");
  // A series with no sampling fails the same check.
  const auto unsampled = SingleTimeseries::create(prices.timestamps(), prices.values(), std::nullopt);
  EXPECT_EQ(rolling_volatility(PriceSeries(*unsampled), secs(60), secs(120)).error().message,
            "Incompatible sampling");
}

TEST(Rolling, SeriesShorterThanTheWindow) {
  const auto prices = regular(V{100, 101, 102, 103, 104, 105}, 60);  // 5 returns
  const PriceSeries source(prices);
  // A 300 s window on 60 s gives n = 5: the five returns form one window, ending at the last
  // return at 300 s.
  const auto one = rolling_volatility(source, secs(60), secs(300));
  ASSERT_TRUE(one);
  EXPECT_EQ(seconds_of(*one), std::vector<std::int64_t>{300});
  // Six points are needed against five returns: an empty series that keeps the sampling.
  const auto none = rolling_volatility(source, secs(60), secs(360));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->is_empty());
  EXPECT_EQ(none->sampling(), secs(60));
}

TEST(Rolling, WindowOfOnePeriod) {
  // Returns are 0, 0.01 and -2/101; a one-day window is one point, so n = 1 for the returns and
  // for the four prices.
  const auto prices = regular(V{100, 100, 101, 99}, kDay);
  const PriceSeries source(prices);
  const auto day = secs(kDay);
  expect_values({kNaN, kNaN, kNaN}, *rolling_volatility(source, day, day));
  expect_values({kNaN, kNaN, kNaN}, *rolling_sharpe_ratio(source, day, day, 0.0));
  // Each one-price window has drawdown 0. In the Calmar ratio below, the returns 0, positive and
  // negative are then divided by -0, giving NaN, -inf and +inf.
  expect_values({0, 0, 0, 0}, *rolling_max_drawdown(source, day, day));
  // (1 + r)^(1 / W) - 1 with 1 / W = 365.
  expect_values({0.0, 36.78343433288728, -0.9993246255957712}, *rolling_annualized_return(source, day, day));
  // No drawdown in a one-point window: the excess return over -0.
  expect_values({kNaN, -kInf, kInf}, *rolling_calmar_ratio(source, day, day, 0.0));
}

TEST(Rolling, WindowOfZeroDuration) {
  const auto prices = regular(V{100, 101, 102}, 60);
  const PriceSeries source(prices);
  // A zero window over the two returns of three prices gives NaN at each return timestamp, with n
  // = 0 and nothing slid.
  const auto vol = rolling_volatility(source, secs(60), secs(0));
  ASSERT_TRUE(vol);
  EXPECT_EQ(seconds_of(*vol), (std::vector<std::int64_t>{60, 120}));  // the returns' timestamps
  expect_values({kNaN, kNaN}, *vol);
  // The drawdown works on the prices themselves, so it keeps all three timestamps.
  const auto dd = rolling_max_drawdown(source, secs(60), secs(0));
  EXPECT_EQ(seconds_of(*dd), (std::vector<std::int64_t>{0, 60, 120}));
  expect_values({kNaN, kNaN, kNaN}, *dd);
}

TEST(Rolling, MaxDrawdownPerWindow) {
  const auto prices = regular(V{100, 120, 90, 110}, 60);
  // A 240 s window is n = 4: one window over all prices, ending at 180 s, where the fall from 120
  // to 90 gives -0.25.
  const auto all = rolling_max_drawdown(PriceSeries(prices), secs(60), secs(240));
  ASSERT_TRUE(all);
  EXPECT_EQ(seconds_of(*all), std::vector<std::int64_t>{180});
  expect_values({-0.25}, *all);
  // With n = 2, the pairs (100, 120), (120, 90) and (90, 110) give 0, -0.25 and 0.
  const auto pairs = rolling_max_drawdown(PriceSeries(prices), secs(60), secs(120));
  expect_values({0.0, -0.25, 0.0}, *pairs);
  const auto rising = regular(V{1, 2, 2, 3}, 60);
  // Prices that never fall below their running peak give 0.
  expect_values({0.0}, *rolling_max_drawdown(PriceSeries(rising), secs(60), secs(240)));
}

// Expected values from a few lines of plain Python that follow each formula.
TEST(Rolling, DailyRatios) {
  const auto prices = regular(V{100, 101, 99, 102}, kDay);
  // Three daily returns and a three-day window make a single window.
  const auto vol = rolling_volatility(PriceSeries(prices), secs(kDay), secs(3 * kDay));
  ASSERT_TRUE(vol);
  // The window's standard deviation times sqrt(365).
  ASSERT_EQ(vol->len(), 1U);
  EXPECT_NEAR(vol->values()[0], 0.48148595450084414, 1e-15);

  const auto five = regular(V{100, 101, 99, 102, 100}, kDay);
  const PriceSeries source(five);
  // Five prices give four returns; two-day windows end on days 2, 3 and 4.
  const auto sharpe = rolling_sharpe_ratio(source, secs(kDay), secs(2 * kDay), 0.02);
  ASSERT_TRUE(sharpe);
  EXPECT_EQ(seconds_of(*sharpe), (std::vector<std::int64_t>{2 * kDay, 3 * kDay, 4 * kDay}));
  expect_values({-2.1367388200403834, 7.413154496896181, 7.7715536885627685}, *sharpe);
  // The 0.05 threshold is yearly, so each return is compared with 0.05 / 365.
  const auto sortino = rolling_sortino_ratio(source, secs(kDay), secs(2 * kDay), 0.05);
  ASSERT_TRUE(sortino);
  expect_values({-3.3050733916320953, 18.517282944108384, 19.53242159687687}, *sortino);
  const auto annual = rolling_annualized_return(source, secs(kDay), secs(2 * kDay));
  expect_values({-0.8402565667944653, 5.037826528125304, 5.260038237148158}, *annual);
}

TEST(Rolling, CalmarOfOneWindow) {
  // n + 1 prices and a window of n periods: one point, at the last timestamp.
  const auto prices = regular(V{100, 120, 90, 110}, kDay);
  // Four prices, three returns and a three-day window: one returns window and two price windows,
  // paired at day 3.
  const auto calmar = rolling_calmar_ratio(PriceSeries(prices), secs(kDay), secs(3 * kDay), 0.01);
  ASSERT_TRUE(calmar);
  EXPECT_EQ(seconds_of(*calmar), std::vector<std::int64_t>{3 * kDay});
  expect_values({434676.3208436542}, *calmar);
  const auto rising = regular(V{100, 110, 120}, kDay);
  // Prices 100, 110, 120 never fall, so the drawdown is 0, and the positive excess return divided
  // by -0 gives -inf.
  expect_values({-kInf}, *rolling_calmar_ratio(PriceSeries(rising), secs(kDay), secs(2 * kDay), 0.0));
}

// The window length divides by the sampling's whole milliseconds: below one millisecond it is
// refused instead of dividing by zero.
TEST(Rolling, RefusesASamplingBelowOneMillisecond) {
  std::vector<DateTime> ts = {DateTime{0, 0}, DateTime{0, 500000}, DateTime{0, 1000000}};
  // The sampling secs(0, 500000) has zero whole milliseconds, so plan_windows refuses it before
  // dividing.
  const auto prices = SingleTimeseries::create(ts, V{1, 2, 3}, secs(0, 500000));
  ASSERT_TRUE(prices);
  const PriceSeries source(*prices);
  const std::string expected = "Sampling below one millisecond is not supported";
  EXPECT_EQ(rolling_volatility(source, secs(0, 500000), secs(0, 1000000)).error().message, expected);
  EXPECT_EQ(rolling_annualized_return(source, secs(0, 500000), secs(0, 1000000)).error().message, expected);
  EXPECT_EQ(rolling_max_drawdown(source, secs(0, 500000), secs(0, 1000000)).error().message, expected);
  // rolling_window_size reaches the same check with a zero sampling.
  EXPECT_EQ(rolling_window_size(*prices, secs(0), secs(60)).error().message, expected);
}

// The annualised return skips the sampling check: windows of a series sampled otherwise give the
// sampling error instead of a result whose timestamps contradict its sampling.
TEST(Rolling, AnnualizedReturnOfASeriesSampledOtherwise) {
  const auto prices = regular(V{100, 101, 102, 103, 104}, 60);
  // Sampling 120 s against points 60 s apart: with no sampling check, the error comes from
  // validating the result's timestamps.
  const auto r = rolling_annualized_return(PriceSeries(prices), secs(120), secs(240));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Cheating sampling in timeseries; described as Some(Duration { seconds: 120, nanos: 0 }) but computed as "
            "Some(Duration { seconds: 60, nanos: 0 })");
}

TEST(Rolling, AnnualizedReturnWithANegativeSampling) {
  // Empty series, with a negative sampling and a window of equal length. They divide to n = 1, the
  // series is shorter than one window, and the negative sampling is reported.
  const auto empty = SingleTimeseries::create({}, V{}, std::nullopt);
  const ReturnSeries source(*empty);
  EXPECT_EQ(rolling_annualized_return(source, secs(-60), secs(-60)).error().message, "Invalid negative sampling");
}

}  // namespace
}  // namespace corvane::stats
