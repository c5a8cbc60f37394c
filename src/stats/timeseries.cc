/*
 * Builds and checks time series of values at strictly increasing timestamps, derives return series
 * from price series, and resamples a series onto an evenly spaced grid by linear interpolation.
 * Each constructor goes through from_vecs, which checks the sampling is positive and then
 * check_parts, so a built series has equal lengths, strictly increasing timestamps and, when a
 * sampling is set, a step equal to it. push grows a series in place and checks only the step, so
 * returns_view and resample_timeseries re-run the integrity check before reading, and build their
 * results through the same constructors.
 */
#include "stats/timeseries.h"

#include <limits>
#include <stdexcept>

#include "stats/series_helpers.h"

namespace corvane::stats {

namespace {

// Only a present sampling is checked; a series without one passes.
tl::expected<void, SeriesError> check_sampling_positive(const std::optional<Duration>& sampling) {
  if (sampling && !is_positive(*sampling)) return tl::make_unexpected(series_error("Invalid negative sampling"));
  return {};
}

tl::expected<void, SeriesError> check_parts(std::span<const DateTime> timestamps, std::size_t values,
                                            const std::optional<Duration>& sampling) {
  if (values != timestamps.size()) {
    return tl::make_unexpected(series_error("Length integrity failed, values: " + std::to_string(values) +
                                            ", timestamps: " + std::to_string(timestamps.size())));
  }
  // Strict order: two equal timestamps fail as well.
  for (std::size_t i = 1; i < timestamps.size(); ++i) {
    if (!(timestamps[i - 1] < timestamps[i])) {
      return tl::make_unexpected(series_error("Timestamps should be in increasing order"));
    }
  }
  if (!sampling) return {};
  const std::optional<Duration> computed = timestamps_sampling(timestamps);
  // Zero or one point has no computed step and agrees with any sampling; with two or more, uneven
  // gaps (say 1 s then 2 s) give no step and fail against every sampling.
  const bool consistent = computed ? *computed == *sampling : timestamps.size() < 2;
  if (!consistent) {
    return tl::make_unexpected(series_error("Cheating sampling in timeseries; described as " +
                                            optional_duration_debug(sampling) + " but computed as " +
                                            optional_duration_debug(computed)));
  }
  return {};
}

// `d` times j, exactly; nothing when it leaves the range of a duration.
std::optional<Duration> multiply(const Duration& d, std::int64_t j) {
  // The product is formed in 128-bit nanoseconds so it can be compared with the 64-bit seconds
  // range before narrowing.
  const __int128 total = (static_cast<__int128>(d.seconds) * 1000000000 + d.nanos) * j;
  __int128 secs = total / 1000000000;
  __int128 nanos = total % 1000000000;
  // Division truncates toward zero, so a negative total leaves negative nanos; borrowing a second
  // brings them back to [0, 1e9). Example: -0.5 s x 3 = -1.5e9 ns gives -1 s and -5e8 ns, stored
  // as -2 s + 5e8 ns.
  if (nanos < 0) {
    nanos += 1000000000;
    secs -= 1;
  }
  if (secs > std::numeric_limits<std::int64_t>::max() || secs < std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  return Duration{static_cast<std::int64_t>(secs), static_cast<std::uint32_t>(nanos)};
}

__int128 total_nanos(const Duration& d) { return static_cast<__int128>(d.seconds) * 1000000000 + d.nanos; }

// v0 + (v1 - v0) * (a / b) with a and b the whole seconds from the lower point to g and to the
// upper point; exactly v1 at the upper point.
double interpolate_between(const SingleTimeseries::Point& lower, const SingleTimeseries::Point& upper,
                           const DateTime& g) {
  // The caller must pass g after the lower point and no later than the upper one; anything else
  // throws rather than extrapolating.
  if (!(lower.timestamp < g && g <= upper.timestamp)) {
    throw std::logic_error("assertion failed: lower_bound.0 < date && date <= upper_bound.0");
  }
  // Returned directly so the upper value is exact, not v0 + (v1 - v0) x 1 with its rounding.
  if (g == upper.timestamp) return upper.value;
  const auto a = static_cast<double>(g.since(lower.timestamp).whole_seconds());
  const auto b = static_cast<double>(upper.timestamp.since(lower.timestamp).whole_seconds());
  // Example: 10 at t, 20 at t + 4 s and g = t + 1 s give 10 + 10 x 0.25 = 12.5.
  return lower.value + (upper.value - lower.value) * (a / b);
}

}  // namespace

std::string optional_duration_debug(const std::optional<Duration>& d) {
  if (!d) return "None";
  return "Some(Duration { seconds: " + std::to_string(d->seconds) + ", nanos: " + std::to_string(d->nanos) + " })";
}

// The first gap is the candidate step; any later gap that differs, or fewer than two timestamps,
// gives nothing.
std::optional<Duration> timestamps_sampling(std::span<const DateTime> timestamps) {
  if (timestamps.size() < 2) return std::nullopt;
  const Duration first = timestamps[1].since(timestamps[0]);
  for (std::size_t i = 2; i < timestamps.size(); ++i) {
    if (timestamps[i].since(timestamps[i - 1]) != first) return std::nullopt;
  }
  return first;
}

SeriesResult<SingleTimeseries> SingleTimeseries::create(std::span<const DateTime> timestamps,
                                                        std::span<const double> values,
                                                        std::optional<Duration> sampling) {
  return from_vecs({timestamps.begin(), timestamps.end()}, {values.begin(), values.end()}, sampling);
}

SeriesResult<SingleTimeseries> SingleTimeseries::from_parts(std::span<const DateTime> timestamps,
                                                            std::vector<double> values,
                                                            std::optional<Duration> sampling) {
  // Only the timestamps are copied; the values vector is moved in.
  return from_vecs({timestamps.begin(), timestamps.end()}, std::move(values), sampling);
}

SeriesResult<SingleTimeseries> SingleTimeseries::from_vecs(std::vector<DateTime> timestamps,
                                                           std::vector<double> values,
                                                           std::optional<Duration> sampling) {
  // The sampling is checked before the parts, so a non-positive sampling is reported as such even
  // when the parts are malformed too.
  if (auto ok = check_sampling_positive(sampling); !ok) return tl::make_unexpected(ok.error());
  if (auto ok = check_parts(timestamps, values.size(), sampling); !ok) return tl::make_unexpected(ok.error());
  return SingleTimeseries(sampling, std::move(timestamps), std::move(values));
}

SeriesResult<SingleTimeseries> SingleTimeseries::with_capacity(std::optional<Duration> sampling,
                                                               std::size_t capacity) {
  if (auto ok = check_sampling_positive(sampling); !ok) return tl::make_unexpected(ok.error());
  // Reserving adds no elements, so the empty series agrees with any positive sampling.
  SingleTimeseries s(sampling, {}, {});
  s.timestamps_.reserve(capacity);
  s.values_.reserve(capacity);
  return s;
}

tl::expected<void, SeriesError> SingleTimeseries::check_integrity() const {
  return check_parts(timestamps_, values_.size(), sampling_);
}

void SingleTimeseries::push(DateTime timestamp, double value) {
  // With a sampling each point after the first must fall exactly on last + sampling, and an
  // overflowing sum fails too; without a sampling nothing is checked, not even order.
  if (sampling_ && !timestamps_.empty()) {
    const auto expected = timestamps_.back().checked_add(*sampling_);
    if (!expected || *expected != timestamp) {
      throw std::logic_error("pushed timestamp is not the last one plus the sampling");
    }
  }
  values_.push_back(value);
  timestamps_.push_back(timestamp);
}

std::vector<SingleTimeseries::Point> SingleTimeseries::iter() const {
  // Bounded by the shorter vector so a length mismatch never reads past either end.
  const std::size_t n = std::min(timestamps_.size(), values_.size());
  std::vector<Point> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(Point{timestamps_[i], values_[i]});
  return out;
}

SingleTimeseries::Windows SingleTimeseries::windows(std::size_t n) const {
  if (n == 0) throw std::invalid_argument("window size must be non-zero");
  const std::size_t len = std::min(timestamps_.size(), values_.size());
  // Example: five points and n = 2 give four windows; fewer points than n give none.
  return Windows(timestamps_, values_, n, len < n ? 0 : len - n + 1);
}

SeriesResult<SingleTimeseries> SingleTimeseries::returns_view() const {
  // Checked first because a series grown by push may hold unordered timestamps or, after a failed
  // push, unequal lengths.
  if (auto ok = check_integrity(); !ok) return tl::make_unexpected(ok.error());
  std::vector<double> returns;
  if (values_.size() > 1) returns.reserve(values_.size() - 1);
  // A zero previous value is not skipped: it yields an infinite or NaN return.
  for (std::size_t i = 1; i < values_.size(); ++i) returns.push_back(values_[i] / values_[i - 1] - 1.0);
  const std::size_t r = returns.size();
  // The last r timestamps: each return stands at the later timestamp of its pair.
  return from_parts(std::span<const DateTime>(timestamps_).last(r), std::move(returns), sampling_);
}

tl::expected<void, SeriesError> SeriesSourceOf::check_sampling(Duration sampling) const {
  // Fails for a series without sampling as well as for a different one.
  if (series_->sampling() && *series_->sampling() == sampling) return {};
  return tl::make_unexpected(series_error("Incompatible sampling"));
}

SeriesResult<SeriesRef> PriceSeries::returns_series() const {
  auto returns = series_->returns_view();
  if (!returns) return tl::make_unexpected(std::move(returns.error()));
  // The returns form a new series, so the reference owns it rather than pointing into this price
  // series.
  return SeriesRef::owned(std::move(*returns));
}

SeriesResult<SingleTimeseries> resample_timeseries(const SingleTimeseries& series, std::optional<Duration> sampling) {
  // Without a target sampling the points are copied and revalidated unchanged; an empty series
  // only has the new sampling checked.
  if (series.is_empty() || !sampling) return SingleTimeseries::create(series.timestamps(), series.values(), sampling);
  // A series without sampling takes pushed points in any order; the scan needs them ordered.
  if (auto ok = series.check_integrity(); !ok) return tl::make_unexpected(ok.error());
  if (!is_positive(*sampling)) return tl::make_unexpected(series_error("Invalid negative sampling"));
  const auto millis = whole_millis(*sampling, "Sampling");
  if (!millis) return tl::make_unexpected(millis.error());
  const std::int64_t s = *millis;
  // The whole-millisecond step is zero for any sampling under one millisecond, which would make
  // the grid count a division by zero.
  if (s == 0) return tl::make_unexpected(series_error("Sampling below one millisecond is not supported"));

  const auto ts = series.timestamps();
  const auto vs = series.values();
  const DateTime& first = ts.front();
  const DateTime& last = ts.back();
  const Duration span = last.since(first);
  // The grid size in whole milliseconds; a sampling with a sub-millisecond part could put the
  // last grid points after the last input point, so the grid also stops at the last point.
  // Both counts in 128 bits: the span of hand-built date-times may exceed 64-bit milliseconds.
  // Their minimum fits in 64 bits (the count by nanoseconds saturates) and is never negative.
  const __int128 by_millis = span.total_milliseconds() / s;
  // Example: a 10 s span with a 1.0004 s sampling gives 10000 / 1000 = 10 by milliseconds but 9 by
  // nanoseconds; k = 9 ends the grid at 9.0036 s, while 10 intervals would reach 10.004 s, past
  // the last input.
  const __int128 by_nanos =
      std::min<__int128>(total_nanos(span) / total_nanos(*sampling), std::numeric_limits<std::int64_t>::max());
  const auto k = static_cast<std::int64_t>(std::min(by_millis, by_nanos));
  if (k > kMaxResampleIntervals) {
    return tl::make_unexpected(series_error("Resampling grid of " + std::to_string(k) +
                                            " intervals exceeds the limit of " + std::to_string(kMaxResampleIntervals) +
                                            " intervals"));
  }

  std::vector<DateTime> grid;
  std::vector<double> values;
  // k + 1 points, since the grid holds both j = 0 and j = k.
  grid.reserve(static_cast<std::size_t>(k) + 1);
  values.reserve(static_cast<std::size_t>(k) + 1);
  // cur is the input point the scan last reached and prev the one before it; next is the index
  // after cur.
  SingleTimeseries::Point cur{ts[0], vs[0]};
  SingleTimeseries::Point prev = cur;
  std::size_t next = 1;
  for (std::int64_t j = 0; j <= k; ++j) {
    const auto offset = multiply(*sampling, j);
    // A grid offset outside the duration range and a time past the date-time range end in the same
    // error.
    const auto g = offset ? first.checked_add(*offset) : tl::make_unexpected(std::string());
    if (!g) return tl::make_unexpected(series_error("Resampling grid time beyond the date range"));
    double v = 0.0;
    // Covers j = 0, where g is the first timestamp, and any grid time that falls exactly on an
    // input point.
    if (*g == cur.timestamp) {
      v = cur.value;
    } else if (*g < cur.timestamp) {
      // cur became an upper bound for an earlier grid time, so prev lies before g and the same
      // segment serves again.
      v = interpolate_between(prev, cur, *g);
    } else {
      // The grid ends at the last input point, so such a point exists.
      while (next < ts.size() && ts[next] < *g) ++next;
      if (next >= ts.size()) throw std::logic_error("Should not be empty");
      const SingleTimeseries::Point upper{ts[next], vs[next]};
      v = interpolate_between(cur, upper, *g);
      // Moves the segment forward so the next grid times before upper take the branch above.
      prev = cur;
      cur = upper;
      ++next;
    }
    grid.push_back(*g);
    values.push_back(v);
  }
  // Each grid time is the first timestamp plus an exact multiple of the sampling, which is the
  // step from_vecs checks for.
  return SingleTimeseries::from_vecs(std::move(grid), std::move(values), sampling);
}

}  // namespace corvane::stats
