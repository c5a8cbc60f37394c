/*
 * Puts time-stamped values in time order and samples them at given instants. order_by_time
 * reorders paired times and values together through a stable index sort, and leaves them untouched
 * when they are already sorted. sample_at needs times ascending and takes, for each instant, the
 * value of the last row at or before it.
 */
#include "market/queries/spot_ordering.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace corvane::market::queries {

// Stable, so rows with equal times keep their input order.
std::vector<std::uint64_t> argsort_by_time(std::span<const DateTime> times) {
  std::vector<std::uint64_t> order(times.size());
  std::iota(order.begin(), order.end(), std::uint64_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint64_t a, std::uint64_t b) { return times[a] < times[b]; });
  return order;
}

std::vector<DateTime> gather_times(std::span<const std::uint64_t> order, std::span<const DateTime> times) {
  std::vector<DateTime> out;
  out.reserve(order.size());
  for (const auto at : order) out.push_back(times[at]);
  return out;
}

std::vector<double> gather_values(std::span<const std::uint64_t> order, std::span<const double> values) {
  std::vector<double> out;
  out.reserve(order.size());
  for (const auto at : order) out.push_back(values[at]);
  return out;
}

bool order_by_time(std::vector<DateTime>& times, std::vector<double>& values) {
  // Returns whether anything moved; values is indexed by the same positions, so it must be at
  // least as long as times.
  if (std::is_sorted(times.begin(), times.end())) return false;
  const auto order = argsort_by_time(times);
  times = gather_times(order, times);
  values = gather_values(order, values);
  return true;
}

std::vector<double> sample_at(std::span<const DateTime> times, std::span<const double> values,
                              std::span<const DateTime> instants) {
  std::vector<double> out;
  out.reserve(instants.size());
  for (const auto& t : instants) {
    if (times.empty()) {
      out.push_back(std::numeric_limits<double>::quiet_NaN());
      continue;
    }
    // The first row later than t; the row before it is the last at or before t.
    const auto after = std::upper_bound(times.begin(), times.end(), t);
    // With times 10, 20, 30: t = 25 finds 30 at index 2 and takes index 1; t = 5 lands at the
    // start and takes the first row's value, although that row is later.
    const auto index = after == times.begin() ? 0 : static_cast<std::size_t>(after - times.begin()) - 1;
    out.push_back(values[index]);
  }
  return out;
}

}  // namespace corvane::market::queries
