#include "micro_language/window_series.h"

#include <algorithm>
#include <span>
#include <utility>

namespace corvane::micro_language {

namespace {

constexpr std::int64_t kDaySeconds = 86'400;
constexpr __int128 kDayNanos = static_cast<__int128>(kDaySeconds) * 1'000'000'000;

__int128 total_nanos(clock::Duration d) { return static_cast<__int128>(d.seconds) * 1'000'000'000 + d.nanos; }

// Bisection over the date-times of a history's blocks. A probed block without a date-time (or a
// failing lookup) makes the search unknown: the caller then reads the whole history.
class HistoryIndex {
 public:
  HistoryIndex(const std::vector<Observation>& history, const EvaluationEnvironment& env)
      : history_(history), env_(env) {}

  [[nodiscard]] bool unknown() const { return unknown_; }
  [[nodiscard]] std::size_t size() const { return history_.size(); }

  clock::DateTime at(std::size_t i) {
    auto dt = env_.block_datetime(history_[i].block);
    if (!dt || !*dt) {
      unknown_ = true;
      return {};
    }
    return **dt;
  }

  // The first index whose date-time is not before t (is after t when `after`).
  std::size_t first_from(clock::DateTime t, bool after = false) {
    std::size_t lo = 0, hi = history_.size();
    while (lo < hi && !unknown_) {
      const std::size_t mid = lo + (hi - lo) / 2;
      const clock::DateTime m = at(mid);
      if (m < t || (after && m == t)) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

 private:
  const std::vector<Observation>& history_;
  const EvaluationEnvironment& env_;
  bool unknown_ = false;
};

// The first index from which the one-day grid anchored at the first observation is resampled,
// for a window beginning at `begin`, exactly as from the whole history.
//
// Resampling keeps a current observation: at grid point j it is the first observation at or
// after grid point j - 1. The value at j is that observation's when it lies on j; interpolated
// between it and the first observation at or after j when it lies before j; and when it lies
// after j (no observation for more than a day), interpolated between it and the observation that
// was current before it: the first one at or after the last grid point not after the
// observation just before it. None of these lies before the returned index.
std::optional<std::size_t> daily_first_needed(HistoryIndex& index, clock::DateTime anchor, clock::DateTime begin) {
  if (begin <= anchor) return 0;
  auto grid = [&](__int128 j) -> std::optional<clock::DateTime> {
    auto g = anchor.checked_add(clock::Duration{static_cast<std::int64_t>(j * kDaySeconds), 0});
    if (!g) return std::nullopt;
    return *g;
  };
  // The first grid point inside the window.
  const __int128 j0 = (total_nanos(begin.since(anchor)) + kDayNanos - 1) / kDayNanos;
  if (j0 <= 1) return 0;
  const auto before = grid(j0 - 1);
  const auto first_inside = grid(j0);
  if (!before || !first_inside) return std::nullopt;
  const std::size_t current = index.first_from(*before);
  if (index.unknown() || current == 0) return std::nullopt;
  if (current == index.size()) return current;
  if (index.at(current) <= *first_inside) return index.unknown() ? std::nullopt : std::optional(current);
  // A gap over the window's first grid point: back to where it began.
  const clock::DateTime gap_start = index.at(current - 1);
  if (index.unknown()) return std::nullopt;
  const auto gap_grid = grid(total_nanos(gap_start.since(anchor)) / kDayNanos);
  if (!gap_grid) return std::nullopt;
  const std::size_t from = index.first_from(*gap_grid);
  if (index.unknown()) return std::nullopt;
  return from;
}

}  // namespace

std::optional<std::vector<ObservationRange>> window_ranges(const std::vector<Observation>& history,
                                                          const MetricFunction& function, clock::DateTime begin,
                                                          clock::DateTime end, const EvaluationEnvironment& env) {
  HistoryIndex index(history, env);
  const std::size_t n = history.size();
  if (n == 0) return std::vector<ObservationRange>{};
  if (!function.daily_resampling) {
    if (!function.pointwise) return std::nullopt;
    const std::size_t first = index.first_from(begin);
    const std::size_t last = index.first_from(end, /*after=*/true);
    if (index.unknown()) return std::nullopt;
    return std::vector<ObservationRange>{{first, std::max(first, last)}};
  }
  const clock::DateTime anchor = index.at(0);
  if (index.unknown()) return std::nullopt;
  const auto first = daily_first_needed(index, anchor, begin);
  // Up to the first observation at or after the end: the last grid point inside the window is
  // interpolated towards it (and the grid reaches that far).
  const std::size_t last = std::min(n, index.first_from(end) + 1);
  if (!first || index.unknown()) return std::nullopt;
  if (*first <= 1) return std::vector<ObservationRange>{{0, last}};
  return std::vector<ObservationRange>{{0, 1}, {*first, std::max(*first, last)}};
}

Result<stats::SingleTimeseries> history_series(const std::vector<Observation>& history,
                                               const std::vector<ObservationRange>& ranges,
                                               const EvaluationEnvironment& env) {
  std::size_t count = 0;
  for (const auto& r : ranges) count += r.last - r.first;
  std::vector<clock::DateTime> stamps;
  std::vector<double> values;
  stamps.reserve(count);
  values.reserve(count);
  for (const auto& r : ranges) {
    for (std::size_t i = r.first; i < r.last; ++i) {
      auto at = env.block_datetime(history[i].block);
      if (!at) return tl::unexpected(Error(Error::Kind::Environment, at.error()));
      if (!*at) continue;
      stamps.push_back(**at);
      values.push_back(history[i].value.to_f64());
    }
  }
  auto series = stats::SingleTimeseries::from_vecs(std::move(stamps), std::move(values), std::nullopt);
  if (!series) return tl::unexpected(series_error(series.error()));
  return std::move(*series);
}

Result<stats::SingleTimeseries> window_timeseries(const std::vector<Observation>& history,
                                                  const MetricFunction& function, const ScalarFunction* mapped,
                                                  clock::DateTime begin, clock::DateTime end,
                                                  const EvaluationEnvironment& env) {
  const auto ranges = window_ranges(history, function, begin, end, env);
  auto series = history_series(history, ranges ? *ranges : std::vector<ObservationRange>{{0, history.size()}}, env);
  if (!series) return series;

  if (mapped != nullptr) {
    std::vector<double> values(series->values().begin(), series->values().end());
    for (double& v : values) {
      const Number in = decimal::Decimal::from_f64(v);
      v = call_scalar_function(*mapped, std::span<const Number>(&in, 1)).to_f64();
    }
    auto remapped = stats::SingleTimeseries::from_parts(series->timestamps(), std::move(values), series->sampling());
    if (!remapped) return tl::unexpected(series_error(remapped.error()));
    series = std::move(*remapped);
  }

  if (function.daily_resampling) {
    auto resampled = stats::resample_timeseries(*series, clock::Duration{kDaySeconds, 0});
    if (!resampled) return tl::unexpected(series_error(resampled.error()));
    series = std::move(*resampled);
  }
  return slice_timeseries(*series, begin, end);
}

Error series_error(const stats::SeriesError& e) { return Error(Error::Kind::Series, e.message); }

}  // namespace corvane::micro_language
