/*
 * Computes rolling risk and return statistics of a returns or price source, one value per window
 * of a fixed number of points. Each public function checks the source's integrity and sampling
 * (the annualised return skips this) and takes its working series. It then asks plan_windows to
 * turn the window duration into a point count n, or into an already finished result, and hands n
 * with a per-window lambda to collect. The Sharpe and Sortino ratios index the rolling annualised
 * return by window position. The Calmar ratio pairs the returns' windows with the price windows
 * ending at the same timestamps.
 */
#include "stats/rolling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "stats/basics.h"
#include "stats/series_helpers.h"

namespace corvane::stats {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The window length in points, and the finished result when there is no window to visit.
struct Plan {
  std::size_t n = 0;
  std::optional<SingleTimeseries> early;  // set exactly when n == 0
};

// Both durations are reduced to whole milliseconds before any arithmetic: a sampling of 60 s and a
// window of 300 s give 60000 and 300000, so n = 5. Errors come in this order: range of either
// duration, sub-millisecond sampling, indivisible window, then a non-positive sampling when the
// series is short.
SeriesResult<Plan> plan_windows(const SingleTimeseries& series, Duration sampling, Duration window) {
  const auto sampling_millis = whole_millis(sampling, "Sampling");
  if (!sampling_millis) return tl::make_unexpected(sampling_millis.error());
  const auto window_millis = whole_millis(window, "Window");
  if (!window_millis) return tl::make_unexpected(window_millis.error());
  const std::int64_t s = *sampling_millis;
  const std::int64_t w = *window_millis;
  // The window length divides by the sampling's whole milliseconds.
  if (s == 0) return tl::make_unexpected(series_error("Sampling below one millisecond is not supported"));
  const auto us = static_cast<std::uint64_t>(s);
  const auto uw = static_cast<std::uint64_t>(w);
  if (uw % us != 0) {
    return tl::make_unexpected(series_error("rolling window duration must be an exact number of sampling period"));
  }
  // h is the window length in points.
  const std::uint64_t h = uw / us;
  // A series with fewer points than one window has no window at all, so the result is an empty
  // series, which needs a positive sampling to be built. A zero window gives h = 0 and never takes
  // this branch.
  if (series.len() < h) {
    if (!is_positive(sampling)) return tl::make_unexpected(series_error("Invalid negative sampling"));
    auto empty = SingleTimeseries::with_capacity(sampling, 0);
    if (!empty) return tl::make_unexpected(std::move(empty.error()));
    return Plan{0, std::move(*empty)};
  }
  // Divisibility has already passed, so the window is shorter than one period only when it is
  // zero. Each input timestamp then gets NaN, keeping the input's length.
  if (uw < us) {
    const auto ts = series.timestamps();
    auto nan_series = SingleTimeseries::from_vecs({ts.begin(), ts.end()}, std::vector<double>(ts.size(), kNaN),
                                                  sampling);
    if (!nan_series) return tl::make_unexpected(std::move(nan_series.error()));
    return Plan{0, std::move(*nan_series)};
  }
  // Otherwise n = h is at least 1 and there is no early result.
  return Plan{static_cast<std::size_t>(h), std::nullopt};
}

// Y and W: whole seconds over the seconds of a year.
double years(const Duration& d) { return static_cast<double>(d.whole_seconds()) / SECONDS_PER_YEAR; }

// One value per window of n points of `working`, at the window's last timestamp. `value(i, w)`
// gets the window's index and its values. The result is validated against the sampling, so a
// source whose timestamps do not follow it gives the sampling error instead of a broken series.
template <class Value>
SeriesResult<SingleTimeseries> collect(const SingleTimeseries& working, std::size_t n, std::size_t max_windows,
                                       Duration sampling, Value value) {
  std::vector<DateTime> ts;
  std::vector<double> vs;
  const auto windows = working.windows(n);
  // max_windows caps the count so callers that index another per-window series by i stay inside
  // it; SIZE_MAX means no cap. Each point takes its window's last timestamp.
  const std::size_t count = std::min(windows.size(), max_windows);
  ts.reserve(count);
  vs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    ts.push_back(windows[i].timestamps.back());
    vs.push_back(value(i, windows[i].values));
  }
  return SingleTimeseries::from_vecs(std::move(ts), std::move(vs), sampling);
}

// The frame of the checked metrics: integrity, sampling, then the working series.
tl::expected<void, SeriesError> check_source(const SeriesSource& source, Duration sampling) {
  // Integrity is checked before sampling, so a source failing both reports the integrity error.
  if (auto ok = source.check_integrity(); !ok) return ok;
  return source.check_sampling(sampling);
}

}  // namespace

SeriesResult<std::pair<SingleTimeseries, std::size_t>> rolling_window_size(const SingleTimeseries& series,
                                                                           Duration sampling, Duration window) {
  auto plan = plan_windows(series, sampling, window);
  if (!plan) return tl::make_unexpected(std::move(plan.error()));
  // Both early cases return n = 0 with the finished series, so callers must test n before sliding
  // any window.
  if (plan->n == 0) return std::pair{std::move(*plan->early), std::size_t{0}};
  // One slot per window: 6 points with n = 5 give 6 - 5 + 1 = 2.
  auto prepared = SingleTimeseries::with_capacity(sampling, series.len() - plan->n + 1);
  if (!prepared) return tl::make_unexpected(std::move(prepared.error()));
  return std::pair{std::move(*prepared), plan->n};
}

SeriesResult<SingleTimeseries> rolling_volatility(const ReturnsSource& source, Duration sampling, Duration window) {
  if (auto ok = check_source(source, sampling); !ok) return tl::make_unexpected(ok.error());
  auto working = source.returns_series();
  if (!working) return tl::make_unexpected(std::move(working.error()));
  auto plan = plan_windows(**working, sampling, window);
  if (!plan) return tl::make_unexpected(std::move(plan.error()));
  if (plan->n == 0) return std::move(*plan->early);
  // Dividing by sqrt(Y) multiplies by the square root of periods per year: daily sampling scales
  // the deviation by sqrt(365).
  const double sqrt_y = std::sqrt(years(sampling));
  const std::size_t n = plan->n;
  return collect(**working, n, SIZE_MAX, sampling, [&](std::size_t, std::span<const double> r) {
    // A one-point window has no sample deviation, so it is NaN without calling sample_std.
    return n == 1 ? kNaN : sample_std(r) / sqrt_y;
  });
}

SeriesResult<SingleTimeseries> rolling_annualized_return(const ReturnsSource& source, Duration sampling,
                                                         Duration window) {
  // Unlike the other metrics, this one checks neither integrity nor sampling first. A mismatch
  // surfaces only when collect validates the result.
  auto working = source.returns_series();
  if (!working) return tl::make_unexpected(std::move(working.error()));
  auto plan = plan_windows(**working, sampling, window);
  if (!plan) return tl::make_unexpected(std::move(plan.error()));
  if (plan->n == 0) return std::move(*plan->early);
  // 1 / W is the number of windows per year: a two-day window gives 182.5, and the window's growth
  // is raised to that power.
  const double inv_w = 1.0 / years(window);
  return collect(**working, plan->n, SIZE_MAX, sampling, [&](std::size_t, std::span<const double> r) {
    double g = 1.0;
    // Compound growth over the window: returns 0.01 and -0.02 give 1.01 * 0.98 = 0.9898.
    for (double x : r) g *= 1.0 + x;
    return std::pow(g, inv_w) - 1.0;
  });
}

SeriesResult<SingleTimeseries> rolling_sharpe_ratio(const ReturnsSource& source, Duration sampling, Duration window,
                                                    double rfr) {
  if (auto ok = check_source(source, sampling); !ok) return tl::make_unexpected(ok.error());
  auto working = source.returns_series();
  if (!working) return tl::make_unexpected(std::move(working.error()));
  auto plan = plan_windows(**working, sampling, window);
  if (!plan) return tl::make_unexpected(std::move(plan.error()));
  if (plan->n == 0) return std::move(*plan->early);
  // The annualised series is built from the same source, sampling and window, so its position i is
  // the same window as i here. Its length is passed as the cap on the windows visited.
  auto annual = rolling_annualized_return(source, sampling, window);
  if (!annual) return annual;
  const auto a = annual->values();
  const double sqrt_y = std::sqrt(years(sampling));
  const std::size_t n = plan->n;
  return collect(**working, n, a.size(), sampling, [&](std::size_t i, std::span<const double> r) {
    // Numerator and denominator are both annualised: the yearly excess return over the yearly
    // volatility.
    return n == 1 ? kNaN : (a[i] - rfr) / (sample_std(r) / sqrt_y);
  });
}

SeriesResult<SingleTimeseries> rolling_sortino_ratio(const ReturnsSource& source, Duration sampling,
                                                     Duration window, double threshold) {
  if (auto ok = check_source(source, sampling); !ok) return tl::make_unexpected(ok.error());
  auto working = source.returns_series();
  if (!working) return tl::make_unexpected(std::move(working.error()));
  auto plan = plan_windows(**working, sampling, window);
  if (!plan) return tl::make_unexpected(std::move(plan.error()));
  if (plan->n == 0) return std::move(*plan->early);
  // The working series already holds returns: it is its own return series.
  auto annual = rolling_annualized_return(ReturnSeries(**working), sampling, window);
  if (!annual) return annual;
  const auto a = annual->values();
  const double y = years(sampling);
  const double sqrt_y = std::sqrt(y);
  // The threshold is read as yearly. tp = threshold * Y is its per-period share, compared with
  // each return, while the numerator subtracts the yearly threshold from the yearly return.
  const double tp = threshold * y;
  return collect(**working, plan->n, a.size(), sampling, [&](std::size_t i, std::span<const double> r) {
    double s = 0.0;
    for (double x : r) {
      const double d = negative_part(x - tp);
      s += d * d;
    }
    // The downside deviation divides by the window's length, not length minus one, then is
    // annualised like the volatility.
    const double dd = std::sqrt(s / static_cast<double>(r.size())) / sqrt_y;
    return dd < 1e-12 ? 0.0 : (a[i] - threshold) / dd;
  });
}

SeriesResult<SingleTimeseries> rolling_max_drawdown(const ValuesSource& source, Duration sampling, Duration window) {
  if (auto ok = check_source(source, sampling); !ok) return tl::make_unexpected(ok.error());
  auto working = source.values_series();
  if (!working) return tl::make_unexpected(std::move(working.error()));
  auto plan = plan_windows(**working, sampling, window);
  if (!plan) return tl::make_unexpected(std::move(plan.error()));
  if (plan->n == 0) return std::move(*plan->early);
  return collect(**working, plan->n, SIZE_MAX, sampling, [&](std::size_t, std::span<const double> v) {
    // A one-point window cannot fall below its own peak.
    if (v.size() == 1) return 0.0;
    double peak = v[0];
    double lowest = 0.0;
    for (std::size_t k = 1; k < v.size(); ++k) {
      peak = nan_max(peak, v[k]);
      // Each point's fall from the running peak so far, as a fraction: prices 100, 120, 90 give
      // (90 - 120) / 120 = -0.25. The first fall, at k = 1, seeds lowest in place of its initial
      // 0.
      const double d = (v[k] - peak) / peak;
      lowest = k == 1 ? d : nan_min(lowest, d);
    }
    return lowest;
  });
}

SeriesResult<SingleTimeseries> rolling_calmar_ratio(const CalmarSource& source, Duration sampling, Duration window,
                                                    double rfr) {
  if (auto ok = check_source(source, sampling); !ok) return tl::make_unexpected(ok.error());
  // The annualised return and the drawdown are computed before the plan, so their errors come
  // first. The annualised return reads the returns series and the drawdown reads the price series.
  auto annual = rolling_annualized_return(source.as_returns_source(), sampling, window);
  if (!annual) return annual;
  auto returns = source.returns_series();
  if (!returns) return tl::make_unexpected(std::move(returns.error()));
  auto drawdown = rolling_max_drawdown(source.as_values_source(), sampling, window);
  if (!drawdown) return drawdown;
  auto plan = plan_windows(**returns, sampling, window);
  if (!plan) return tl::make_unexpected(std::move(plan.error()));
  if (plan->n == 0) return std::move(*plan->early);
  const auto a = annual->values();
  const auto m = drawdown->values();
  // The returns have one point fewer than the prices, hence one window fewer.
  if (a.size() + 1 != m.size()) throw std::logic_error("assertion failed: len(A) + 1 == len(M)");
  // Timestamps come from the annual series, whose windows end at the same instants as drawdown
  // windows 1 onward.
  const auto at = annual->timestamps();
  std::vector<DateTime> ts(at.begin(), at.end());
  std::vector<double> vs;
  // m[i + 1] is the price window ending where returns window i ends. With prices on days 0 to 3
  // and a three-day window, the returns give one window ending on day 3, and the prices give two,
  // ending on days 2 and 3.
  vs.reserve(a.size());
  // The drawdown's sign is flipped, not subtracted from zero: no drawdown divides by -0.
  for (std::size_t i = 0; i < a.size(); ++i) vs.push_back((a[i] - rfr) / (-m[i + 1]));
  // The pairs are validated against the sampling as in collect.
  return SingleTimeseries::from_vecs(std::move(ts), std::move(vs), sampling);
}

}  // namespace corvane::stats
