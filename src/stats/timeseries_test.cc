/*
 * Exercises the time-series types through their public behaviour: the three constructors and
 * with_capacity share one validation order and message set, push, iter and windows read back what
 * was built, returns_view and the two source classes derive return series, and resample_timeseries
 * is checked for interpolation, its limits and its input checks. Failures are compared by message
 * text, since SeriesError carries no kind.
 */
#include "stats/timeseries.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats/test_support.h"

namespace corvane::stats {
namespace {

using testing::kNaN;
using testing::secs;
using V = std::vector<double>;

// Builds a date-time from whole seconds plus an optional nanosecond part, so most cases can be
// written as plain second counts.
DateTime at(std::int64_t seconds, std::uint32_t nanos = 0) { return DateTime{seconds, nanos}; }
std::vector<DateTime> times(std::initializer_list<std::int64_t> seconds) {
  std::vector<DateTime> out;
  for (auto s : seconds) out.push_back(at(s));
  return out;
}

// Collapses a result into one comparable string: "ok" on success, else the error message, so
// success and each failure are checked with a single EXPECT_EQ.
std::string failure(const SeriesResult<SingleTimeseries>& r) { return r ? std::string("ok") : r.error().message; }

TEST(SingleTimeseries, IntegrityMessages) {
  struct Case {
    std::vector<DateTime> timestamps;
    V values;
    std::optional<Duration> sampling;
    std::string expected;
  };
  const std::string cheating = "Cheating sampling in timeseries; described as ";
  // Each row is run through all three constructors, which must agree; the row with secs(-60) also
  // has mismatched lengths and still reports the sampling, because the sampling is checked before
  // the integrity.
  const Case cases[] = {
      {times({60, 0}), {1, 2, 3}, std::nullopt, "Length integrity failed, values: 3, timestamps: 2"},
      {times({0, 0}), {1, 2}, std::nullopt, "Timestamps should be in increasing order"},
      {times({0, 60, 30}), {1, 2, 3}, secs(60), "Timestamps should be in increasing order"},
      {times({0, 60, 120}), {1, 2, 3}, secs(30),
       cheating + "Some(Duration { seconds: 30, nanos: 0 }) but computed as Some(Duration { seconds: 60, nanos: 0 })"},
      {times({0, 60, 150}), {1, 2, 3}, secs(60),
       cheating + "Some(Duration { seconds: 60, nanos: 0 }) but computed as None"},
      {times({0, 60}), {1, 2}, secs(0), "Invalid negative sampling"},
      {times({0, 60}), {1}, secs(-60), "Invalid negative sampling"},  // checked before anything else
      {times({0, 60, 120}), {1, 2, 3}, secs(60), "ok"},
      {times({0, 60, 150}), {1, 2, 3}, std::nullopt, "ok"},
      {{}, {}, secs(5), "ok"},
      {times({7}), {1}, secs(1, 5), "ok"},
      {{at(0), at(0, 500000000), at(1)}, {1, 2, 3}, secs(0, 500000000), "ok"},
  };
  // The expected message is the trace label, so a failing row can be identified in the output.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(failure(SingleTimeseries::create(c.timestamps, c.values, c.sampling)), c.expected);
    EXPECT_EQ(failure(SingleTimeseries::from_parts(c.timestamps, c.values, c.sampling)), c.expected);
    EXPECT_EQ(failure(SingleTimeseries::from_vecs(c.timestamps, c.values, c.sampling)), c.expected);
  }
}

// A sampling of zero is refused like a negative one; no sampling, or the smallest positive one
// with zero capacity, is accepted.
TEST(SingleTimeseries, WithCapacityChecksTheSampling) {
  EXPECT_EQ(failure(SingleTimeseries::with_capacity(secs(0), 10)), "Invalid negative sampling");
  EXPECT_EQ(failure(SingleTimeseries::with_capacity(secs(-1, 999999999), 10)), "Invalid negative sampling");
  EXPECT_EQ(failure(SingleTimeseries::with_capacity(std::nullopt, 10)), "ok");
  EXPECT_EQ(failure(SingleTimeseries::with_capacity(secs(0, 1), 0)), "ok");
}

TEST(SingleTimeseries, PushIterAndWindows) {
  // With a sampling of 1 s each push must land exactly one second after the last, so timestamps 0
  // to 4 are accepted.
  auto s = SingleTimeseries::with_capacity(secs(1), 5);
  ASSERT_TRUE(s);
  for (int i = 0; i < 5; ++i) s->push(at(i), i * 10.0);
  // The last point is at 4 s, so a sampled push must be at 5 s; 7 s throws, and len stays 5.
  EXPECT_THROW(s->push(at(7), 1.0), std::logic_error);
  EXPECT_EQ(s->len(), 5U);
  EXPECT_TRUE(s->check_integrity());

  const auto points = s->iter();
  ASSERT_EQ(points.size(), 5U);
  EXPECT_EQ(points[3].timestamp, at(3));
  EXPECT_EQ(points[3].value, 30.0);

  // Five points give 5 - 3 + 1 = 3 windows of three, starting at 0, 1 and 2 s.
  const auto three = s->windows(3);
  ASSERT_EQ(three.size(), 3U);
  std::vector<std::int64_t> starts;
  for (const auto& w : three) {
    EXPECT_EQ(w.timestamps.size(), 3U);
    EXPECT_EQ(w.values.size(), 3U);
    starts.push_back(w.timestamps.front().unix_seconds);
  }
  EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 1, 2}));
  // The third window covers points 2 to 4, so its last value is 4 * 10 = 40.
  EXPECT_EQ(three[2].values[2], 40.0);
  EXPECT_TRUE(s->windows(6).empty());
  EXPECT_EQ(s->windows(5).size(), 1U);
  EXPECT_THROW((void)s->windows(0), std::invalid_argument);
}

TEST(SingleTimeseries, ReturnsView) {
  const auto prices = SingleTimeseries::create(times({0, 60, 120}), V{100, 110, 99}, secs(60));
  ASSERT_TRUE(prices);
  const auto r = prices->returns_view();
  ASSERT_TRUE(r);
  // Returns are w / v - 1 in doubles: 110 / 100 - 1 and 99 / 110 - 1, which is why the expected
  // values carry rounding digits; they sit at the later timestamps 60 and 120.
  EXPECT_EQ(V(r->values().begin(), r->values().end()), (V{0.10000000000000009, -0.09999999999999998}));
  EXPECT_EQ(std::vector<DateTime>(r->timestamps().begin(), r->timestamps().end()), times({60, 120}));
  EXPECT_EQ(r->sampling(), secs(60));

  // A single price has no pair, so the return series is empty but keeps the sampling of 60 s.
  const auto one = SingleTimeseries::create(times({5}), V{100}, secs(60));
  ASSERT_TRUE(one);
  const auto none = one->returns_view();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->is_empty());
  EXPECT_EQ(none->sampling(), secs(60));

  // A zero price is not skipped.
  const auto zero = SingleTimeseries::create(times({0, 1, 2}), V{0, 1, 0}, std::nullopt);
  const auto zr = zero->returns_view();
  ASSERT_TRUE(zr);
  // Prices 0, 1, 0 give 1 / 0 - 1 = infinity and 0 / 1 - 1 = -1.
  EXPECT_EQ(zr->values()[0], testing::kInf);
  EXPECT_EQ(zr->values()[1], -1.0);

  // Points pushed out of order into a series without sampling fail the integrity check.
  auto unordered = SingleTimeseries::with_capacity(std::nullopt, 2);
  unordered->push(at(60), 1.0);
  unordered->push(at(0), 2.0);
  EXPECT_EQ(failure(unordered->returns_view()), "Timestamps should be in increasing order");
}

TEST(SeriesSources, ViewsAndSamplingCheck) {
  const auto prices = SingleTimeseries::create(times({0, 60, 120}), V{100, 110, 99}, secs(60));
  const PriceSeries as_prices(*prices);
  // The returns of a price series are computed, so the result is owned and holds one fewer point
  // than the prices.
  auto returns = as_prices.returns_series();
  ASSERT_TRUE(returns);
  EXPECT_FALSE(returns->is_borrowed());
  EXPECT_EQ((*returns)->len(), 2U);
  auto values = as_prices.values_series();
  ASSERT_TRUE(values);
  // The values are borrowed, so they point at the very same series object.
  EXPECT_EQ(&**values, &*prices);
  EXPECT_EQ(&as_prices.as_returns_source(), static_cast<const ReturnsSource*>(&as_prices));

  const ReturnSeries as_returns(*prices);
  // A return series hands back its own series borrowed, again the same object.
  auto same = as_returns.returns_series();
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->is_borrowed());
  EXPECT_EQ(&**same, &*prices);

  EXPECT_TRUE(as_prices.check_sampling(secs(60)));
  EXPECT_EQ(as_prices.check_sampling(secs(30)).error().message, "Incompatible sampling");
  const auto unsampled = SingleTimeseries::create(times({0, 60}), V{1, 2}, std::nullopt);
  // A series without a sampling fails check_sampling for any requested sampling.
  EXPECT_EQ(PriceSeries(*unsampled).check_sampling(secs(60)).error().message, "Incompatible sampling");
  EXPECT_EQ(as_prices.len(), 3U);
  EXPECT_FALSE(as_prices.is_empty());
  EXPECT_EQ(as_prices.timestamps().size(), 3U);
}

struct ResampleCase {
  std::vector<DateTime> timestamps;
  V values;
  Duration sampling;
  std::vector<DateTime> grid;
  V expected;
};

TEST(Resample, LinearInterpolationOnTheGrid) {
  // At 3 s the grid lies between 0 and 4 s and gives 30; at 6 s, between 4 and 10 s, 40 + (10 -
  // 40) * 2 / 6 = 30; at 9 s, 40 - 30 * 5 / 6 = 15. The value 0 at 2.5 s matches the line between
  // the points at 0 and 3 s, both 0.
  const std::vector<ResampleCase> cases = {
      // Whole seconds of the offsets: 2, 5 and 7 of 10.
      {times({0, 10}), {0, 10}, secs(2, 500000000),
       {at(0), at(2, 500000000), at(5), at(7, 500000000), at(10)}, {0, 2, 5, 7, 10}},
      // The scan passes over the points at 1 s and 2 s and never uses them as bounds.
      {times({0, 1, 2, 3}), {0, 10, 20, 0}, secs(2, 500000000), {at(0), at(2, 500000000)}, {0, 0}},
      {times({0, 4, 10}), {0, 40, 10}, secs(3), times({0, 3, 6, 9}), {0, 30, 30, 15}},
      {times({0, 60, 120}), {1, 2, 3}, secs(60), times({0, 60, 120}), {1, 2, 3}},
      {times({100}), {4}, secs(60), times({100}), {4}},
  };
  for (const auto& c : cases) {
    // Inputs are built without a sampling so that only the resampling sets one on the result.
    const auto series = SingleTimeseries::create(c.timestamps, c.values, std::nullopt);
    ASSERT_TRUE(series);
    const auto r = resample_timeseries(*series, c.sampling);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(std::vector<DateTime>(r->timestamps().begin(), r->timestamps().end()), c.grid);
    EXPECT_EQ(V(r->values().begin(), r->values().end()), c.expected);
    EXPECT_EQ(r->sampling(), c.sampling);
  }
}

TEST(Resample, WithoutSamplingOrValues) {
  const auto series = SingleTimeseries::create(times({0, 60, 120}), V{1, 2, 3}, secs(60));
  // Without a sampling the result is a copy whose sampling is cleared, though the input was
  // sampled at 60 s.
  const auto same = resample_timeseries(*series, std::nullopt);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->sampling(), std::nullopt);
  EXPECT_EQ(V(same->values().begin(), same->values().end()), (V{1, 2, 3}));
  EXPECT_EQ(same->timestamps().size(), 3U);

  const auto empty = SingleTimeseries::create({}, V{}, std::nullopt);
  const auto e = resample_timeseries(*empty, secs(5));
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->is_empty());
  EXPECT_EQ(e->sampling(), secs(5));
  // An empty series skips the grid, yet its sampling is still validated.
  EXPECT_EQ(failure(resample_timeseries(*empty, secs(0))), "Invalid negative sampling");
}

// A sampling below one millisecond would make the grid size a division by zero.
TEST(Resample, RefusesASamplingBelowOneMillisecond) {
  const auto series = SingleTimeseries::create(times({0, 1}), V{0, 1}, std::nullopt);
  // 999999 ns is one nanosecond short of a millisecond.
  EXPECT_EQ(failure(resample_timeseries(*series, secs(0, 999999))),
            "Sampling below one millisecond is not supported");
  EXPECT_EQ(failure(resample_timeseries(*series, secs(-1))), "Invalid negative sampling");
}

// The grid's size is checked before anything is allocated: 31 years at one millisecond.
TEST(Resample, RefusesAGridBeyondItsLimit) {
  const auto series = SingleTimeseries::create(times({0, 1000000000}), V{0, 1}, std::nullopt);
  // 1,000,000,000 s at 1 ms is 10^12 intervals; the limit 178956969 is 2^32 / 24 - 1, below the
  // 32-bit bound.
  EXPECT_EQ(failure(resample_timeseries(*series, secs(0, 1000000))),
            "Resampling grid of 1000000000000 intervals exceeds the limit of 178956969 intervals");
  // Beyond the 32-bit grid index as well, at a sampling of whole milliseconds.
  EXPECT_EQ(failure(resample_timeseries(*series, secs(0, 400000000))),
            "Resampling grid of 2500000000 intervals exceeds the limit of 178956969 intervals");
  // 178956970 s at 1 s is exactly one interval over the limit.
  const auto one_over = SingleTimeseries::create(times({0, 178956970}), V{0, 1}, std::nullopt);
  EXPECT_EQ(failure(resample_timeseries(*one_over, secs(1))),
            "Resampling grid of 178956970 intervals exceeds the limit of 178956969 intervals");
}

// A sampling with a sub-millisecond part: whole milliseconds alone would put the last grid point
// (3.0015 s) after the last input point (3 s); the grid ends at the last input point instead.
TEST(Resample, GridEndsAtTheLastPoint) {
  const auto series = SingleTimeseries::create(times({0, 3}), V{0, 30}, std::nullopt);
  // At 1.0005 s the grid is 0, 1.0005 and 2.001 s, interpolated at whole seconds 1 and 2, giving
  // 10 and 20; the next step, 3.0015 s, lies past 3 s.
  const auto r = resample_timeseries(*series, secs(1, 500000));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(std::vector<DateTime>(r->timestamps().begin(), r->timestamps().end()),
            (std::vector<DateTime>{at(0), at(1, 500000), at(2, 1000000)}));
  EXPECT_EQ(V(r->values().begin(), r->values().end()), (V{0, 10, 20}));
}

// Timestamps made by hand beyond the date range: a grid time past it is an error, not a fault.
TEST(Resample, GridTimeBeyondTheDateRange) {
  // create accepts these timestamps, so the date range is only reached when the grid is computed.
  const std::vector<DateTime> ts = {at(DateTime::kMaxUnixSeconds - 10), at(DateTime::kMaxUnixSeconds + 200)};
  const auto series = SingleTimeseries::create(ts, V{0, 1}, std::nullopt);
  ASSERT_TRUE(series);
  EXPECT_EQ(failure(resample_timeseries(*series, secs(60))), "Resampling grid time beyond the date range");
}

// Points pushed out of order into a series without sampling: resampling reports the order
// instead of interpolating between bounds that are not ordered.
TEST(Resample, ChecksTheOrderOfItsInput) {
  // Pushes without a sampling are unchecked, so the order error can only come from
  // resample_timeseries itself.
  auto series = SingleTimeseries::with_capacity(std::nullopt, 3);
  series->push(at(0), 0.0);
  series->push(at(100), 10.0);
  series->push(at(50), 5.0);
  EXPECT_EQ(failure(resample_timeseries(*series, secs(10))), "Timestamps should be in increasing order");
}

}  // namespace
}  // namespace corvane::stats
