#pragma once

// Spot values at instants: the exchange-rate rows of a window split into their times and rates,
// brought into stable time order (only when they are not in order already), and sampled by binary
// search at every requested instant.

#include <cstdint>
#include <span>
#include <vector>

#include "records/datetime.h"

namespace corvane::market::queries {

using records::DateTime;

// Positions 0 to n-1 ordered by the time each names, ascending; equal times keep their order.
std::vector<std::uint64_t> argsort_by_time(std::span<const DateTime> times);
// The entries at the positions `order` holds, in its order.
std::vector<DateTime> gather_times(std::span<const std::uint64_t> order, std::span<const DateTime> times);
std::vector<double> gather_values(std::span<const std::uint64_t> order, std::span<const double> values);

// Brings both lists into ascending time order, each rate beside its time, rows of equal times in
// their delivered order. Lists already in order cost one comparison per row and are left as they
// are (false); true when they were reordered.
bool order_by_time(std::vector<DateTime>& times, std::vector<double>& values);

// For every instant, in the caller's order: the rate of the last row at or before it; the first
// row's rate when every row is later (a look-ahead kept on purpose: the earliest instant of a
// request usually precedes the first sample of its window); NaN when there are no rows. `times`
// must be in ascending order.
std::vector<double> sample_at(std::span<const DateTime> times, std::span<const double> values,
                              std::span<const DateTime> instants);

}  // namespace corvane::market::queries
