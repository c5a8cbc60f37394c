#include "decimal/series.h"

#include <stdexcept>

namespace corvane::decimal {

std::vector<std::pair<std::int64_t, double>> decimal_series_to_points(
    std::span<const std::pair<records::DateTime, Decimal>> series, std::size_t begin, std::size_t end) {
  if (begin > end || end > series.size()) throw std::out_of_range("decimal series range outside the series");
  std::vector<std::pair<std::int64_t, double>> points;
  points.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    // DateTime keeps floor seconds and non-negative nanoseconds: the seconds are the whole seconds.
    points.emplace_back(series[i].first.seconds, decimal_to_f64(series[i].second));
  }
  return points;
}

}  // namespace corvane::decimal
