#include "stats/distribution_summary.h"

#include <cmath>
#include <limits>
#include <vector>

#include "stats/basics.h"
#include "stats/static_api.h"

namespace corvane::stats::distribution_summary {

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
  // The deviations overwrite the sorted values: nothing reads those any more.
  for (double& x : sorted) x = std::fabs(x - s.p50);
  total_order_sort(sorted);
  s.mad = interpolate_sorted(sorted, 0.5);
  s.cv = std::fabs(s.mean) > 1e-15 ? s.std / std::fabs(s.mean) : kNaN;
  return s;
}

}  // namespace corvane::stats::distribution_summary
