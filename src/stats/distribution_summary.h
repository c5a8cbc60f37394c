#pragma once

#include <cstdint>
#include <span>

namespace corvane::stats::distribution_summary {

// Summary of the finite values of a sample. The fields keep this order: the Python layer
// writes them as a dictionary in it.
struct PercentileSummary {
  std::uint64_t count = 0;  // number of finite values
  double min = 0.0;
  double p01 = 0.0;
  double p05 = 0.0;
  double p10 = 0.0;
  double p25 = 0.0;
  double p50 = 0.0;
  double p75 = 0.0;
  double p90 = 0.0;
  double p95 = 0.0;
  double p99 = 0.0;
  double max = 0.0;
  double mean = 0.0;
  double std = 0.0;
  double iqr = 0.0;
  double mad = 0.0;  // median absolute deviation from the median, not scaled
  double skewness = 0.0;
  double kurtosis = 0.0;  // excess
  double cv = 0.0;        // std / |mean|
};

// The median of |x - center| over an ascending sequence of at least two finite values, with the
// interpolation of the percentiles: the same value as sorting the deviations, in linear time.
double median_abs_deviation(std::span<const double> sorted, double center);

// NaN and infinities are dropped first. No finite value: count 0 and every float NaN. One:
// min to mean equal it, iqr and mad 0, the rest NaN.
PercentileSummary percentile_summary(std::span<const double> values);

}  // namespace corvane::stats::distribution_summary
