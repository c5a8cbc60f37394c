#include "stats/distribution_summary.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "stats/basics.h"
#include "stats/static_api.h"

namespace corvane::stats::distribution_summary {

double median_abs_deviation(std::span<const double> sorted, double center) {
  // |x - center| over an ascending sequence forms two ascending runs: the values below the
  // centre read backwards, and the values from it on (rounding keeps both monotonic). Walking
  // their merge up to the middle gives the elements the interpolation at 0.5 reads, as sorting
  // the deviations would, without storing or sorting them.
  const std::size_t m = sorted.size();
  const std::size_t split = static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), center) -
                                                     sorted.begin());
  const double h = 0.5 * static_cast<double>(m - 1);
  const double fl = std::floor(h);
  const auto i = static_cast<std::size_t>(fl);
  const double f = h - fl;
  std::size_t left = split;  // the next deviation on the left is at left - 1
  std::size_t right = split;
  double lower = 0.0;
  double upper = 0.0;
  for (std::size_t k = 0; k <= i + 1 && k < m; ++k) {
    const bool take_left =
        left > 0 && (right >= m || std::fabs(sorted[left - 1] - center) <= std::fabs(sorted[right] - center));
    const double next = take_left ? std::fabs(sorted[--left] - center) : std::fabs(sorted[right++] - center);
    if (k == i) lower = next;
    if (k == i + 1) upper = next;
  }
  return (1.0 - f) * lower + f * upper;
}

PercentileSummary percentile_summary(std::span<const double> values) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  PercentileSummary s{0, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN,
                      kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  std::vector<double> sorted;
  for (double v : values) {
    if (std::isfinite(v)) sorted.push_back(v);
  }
  total_order_sort(sorted);
  const std::size_t m = sorted.size();
  s.count = m;
  if (m == 0) return s;
  if (m == 1) {
    const double v = sorted[0];
    s.min = s.p01 = s.p05 = s.p10 = s.p25 = s.p50 = s.p75 = s.p90 = s.p95 = s.p99 = s.max = s.mean = v;
    s.iqr = 0.0;
    s.mad = 0.0;
    return s;
  }
  s.min = sorted.front();
  s.max = sorted.back();
  s.mean = mean(sorted);
  s.std = std::sqrt(sample_variance(sorted));
  // Moments over the sorted values: the same sums the slice statistics take, in sorted order.
  s.skewness = static_api::skewness(sorted);
  s.kurtosis = static_api::excess_kurtosis(sorted);
  s.p01 = interpolate_sorted(sorted, 0.01);
  s.p05 = interpolate_sorted(sorted, 0.05);
  s.p10 = interpolate_sorted(sorted, 0.10);
  s.p25 = interpolate_sorted(sorted, 0.25);
  s.p50 = interpolate_sorted(sorted, 0.50);
  s.p75 = interpolate_sorted(sorted, 0.75);
  s.p90 = interpolate_sorted(sorted, 0.90);
  s.p95 = interpolate_sorted(sorted, 0.95);
  s.p99 = interpolate_sorted(sorted, 0.99);
  s.iqr = s.p75 - s.p25;
  s.mad = median_abs_deviation(sorted, s.p50);
  s.cv = std::fabs(s.mean) > 1e-15 ? s.std / std::fabs(s.mean) : kNaN;
  return s;
}

}  // namespace corvane::stats::distribution_summary
