#include "stats/basics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::stats {

double sum(std::span<const double> values) {
  double s = 0.0;
  for (double v : values) s += v;
  return s;
}

double mean(std::span<const double> values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  return sum(values) / static_cast<double>(values.size());
}

double sample_variance(std::span<const double> values) {
  if (values.size() < 2) return std::numeric_limits<double>::quiet_NaN();
  const double m = mean(values);
  double s = 0.0;
  for (double v : values) {
    const double d = v - m;
    s += d * d;
  }
  return s / static_cast<double>(values.size() - 1);
}

void total_order_sort(std::span<double> values) {
  std::sort(values.begin(), values.end(), total_order_less);
}

std::vector<double> total_order_sorted(std::span<const double> values) {
  std::vector<double> copy(values.begin(), values.end());
  total_order_sort(copy);
  return copy;
}

std::uint64_t quantile_index(std::size_t n, double confidence) {
  const double x = static_cast<double>(n) * (1.0 - confidence);
  if (!(x > 0.0)) return 0;
  if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

double interpolate_sorted(std::span<const double> sorted, double q) {
  const double h = q * static_cast<double>(sorted.size() - 1);
  const double fl = std::floor(h);
  const auto i = static_cast<std::size_t>(fl);
  if (i + 1 >= sorted.size()) return sorted.back();
  const double f = h - fl;
  return (1.0 - f) * sorted[i] + f * sorted[i + 1];
}

}  // namespace corvane::stats
