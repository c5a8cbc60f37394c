/*
 * Implements the metric functions as private reducers, each registered in a constant table
 * together with its name, daily-resampling flag and pointwise flag. lookup_metric_function scans
 * that table and returns a pointer into it, and apply calls the stored function. The simple
 * reductions walk the values directly. The rolling statistics call the stats rolling routines with
 * a window spanning the whole series and keep the single output point.
 */
#include "micro_language/metric_functions.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "stats/basics.h"
#include "stats/rolling.h"

namespace corvane::micro_language {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The fold starts at NaN, so an empty series stays NaN. The tests show that nan_min skips NaN
// entries, so NaN remains only when no number is present.
Result<double> m_min(const stats::SingleTimeseries& s) {
  double r = kNaN;
  for (double v : s.values()) r = stats::nan_min(r, v);
  return r;
}
Result<double> m_max(const stats::SingleTimeseries& s) {
  double r = kNaN;
  for (double v : s.values()) r = stats::nan_max(r, v);
  return r;
}
// An empty series sums to 0 and any NaN makes the sum NaN, as the tests check.
Result<double> m_sum(const stats::SingleTimeseries& s) { return stats::sum(s.values()); }
Result<double> m_mean(const stats::SingleTimeseries& s) {
  // The empty check avoids 0 / 0.
  if (s.is_empty()) return kNaN;
  return stats::sum(s.values()) / static_cast<double>(s.len());
}
Result<double> m_ewma(const stats::SingleTimeseries&) {
  return tl::unexpected(Error(Error::Kind::NotImplemented, "function ewma not yet implemented"));
}
Result<double> m_return(const stats::SingleTimeseries& s) {
  // Fewer than two points give NaN. A first value of zero is not guarded, so the result is then an
  // infinity.
  if (s.len() < 2) return kNaN;
  const auto v = s.values();
  return (v.back() - v.front()) / v.front();
}
Result<double> m_last_value(const stats::SingleTimeseries& s) { return s.is_empty() ? kNaN : s.values().back(); }
Result<double> m_abs_return(const stats::SingleTimeseries& s) {
  if (s.len() < 2) return kNaN;
  const auto v = s.values();
  return std::fabs(v.back() - v.front());
}

// p × k as a duration, saturating far beyond any series length.
clock::Duration times(clock::Duration p, std::size_t k) {
  // The product is taken in 128-bit nanoseconds and clamped above at the int64 maximum in seconds.
  // For example, p = 86400 s and k = 2 give 172800 s and 0 ns.
  const __int128 total = (static_cast<__int128>(p.seconds) * 1'000'000'000 + p.nanos) * static_cast<__int128>(k);
  const __int128 limit = static_cast<__int128>(std::numeric_limits<std::int64_t>::max()) * 1'000'000'000;
  const __int128 t = total > limit ? limit : total;
  __int128 secs = t / 1'000'000'000;
  __int128 nanos = t % 1'000'000'000;
  // C++ division truncates toward zero, so a negative total leaves a negative remainder. Borrowing
  // one second moves nanos back into [0, 1e9).
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --secs;
  }
  return clock::Duration{static_cast<std::int64_t>(secs), static_cast<std::uint32_t>(nanos)};
}

enum class Rolling { Volatility, Sharpe, Calmar, MaxDrawdown, Sortino };

template <Rolling R>
Result<double> m_rolling(const stats::SingleTimeseries& s) {
  // Rolling statistics need a fixed sampling period. A series without one is rejected with an
  // error rather than NaN.
  if (!s.sampling()) return tl::unexpected(Error(Error::Kind::InconsistentSampling, "Inconsistent sampling"));
  const clock::Duration p = *s.sampling();
  const std::size_t n = s.len();
  // Outside MaxDrawdown the window is n - 1 periods, the span from the first timestamp to the
  // last: 3 daily points give 2 days. MaxDrawdown uses n periods. An empty series gets p or a zero
  // duration respectively.
  const clock::Duration window =
      R == Rolling::MaxDrawdown ? (n == 0 ? p : times(p, n)) : (n == 0 ? clock::Duration{} : times(p, n - 1));
  const stats::PriceSeries prices(s);
  stats::SeriesResult<stats::SingleTimeseries> out = [&] {
    switch (R) {
      case Rolling::Volatility: return stats::rolling_volatility(prices, p, window);
      case Rolling::Sharpe: return stats::rolling_sharpe_ratio(prices, p, window, 0.0);
      case Rolling::Calmar: return stats::rolling_calmar_ratio(prices, p, window, 0.0);
      case Rolling::MaxDrawdown: return stats::rolling_max_drawdown(prices, p, window);
      case Rolling::Sortino: return stats::rolling_sortino_ratio(prices, p, window, 0.0);
    }
    // Reached only for an enumerator outside the five listed cases.
    return stats::rolling_max_drawdown(prices, p, window);
  }();
  // The stats error message is kept and re-tagged as a Series error.
  if (!out) return tl::unexpected(Error(Error::Kind::Series, out.error().message));
  // A window covering the whole series should yield exactly one point. Any other count, such as
  // none when there are too few points, gives NaN.
  return out->len() == 1 ? out->values().front() : kNaN;
}

// Only the simple reductions are marked pointwise, and every rolling statistic and ewma is marked
// for daily resampling. Lookup returns the first entry whose name matches.
constexpr MetricFunction kMetricTable[] = {
    {"min", false, m_min, true},
    {"max", false, m_max, true},
    {"sum", false, m_sum, true},
    {"mean", false, m_mean, true},
    {"ewma", true, m_ewma, false},
    {"return", false, m_return, true},
    {"last_value", false, m_last_value, true},
    {"volatility", true, m_rolling<Rolling::Volatility>, false},
    {"abs_return", false, m_abs_return, true},
    {"sharpe_ratio", true, m_rolling<Rolling::Sharpe>, false},
    {"calmar_ratio", true, m_rolling<Rolling::Calmar>, false},
    {"max_drawdown", true, m_rolling<Rolling::MaxDrawdown>, false},
    {"sortino_ratio", true, m_rolling<Rolling::Sortino>, false},
};

}  // namespace

// The comparison is exact and case-sensitive. The returned pointer refers to the static table, so
// it stays valid for the whole run.
Result<const MetricFunction*> lookup_metric_function(std::string_view name) {
  for (const MetricFunction& f : kMetricTable) {
    if (f.name == name) return &f;
  }
  return tl::unexpected(
      Error(Error::Kind::UndefinedMetricFunction, fmt::format("Undefined metric function '{}'", name)));
}

// apply does no resampling of its own; it only forwards the series to the stored function.
Result<double> apply(const MetricFunction& f, const stats::SingleTimeseries& series) { return f.fn(series); }

}  // namespace corvane::micro_language
