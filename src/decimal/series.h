// Custom price paths are kept as (date-time, decimal) points and sampled as
// (Unix seconds, float) points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "decimal/decimal.h"
#include "records/datetime.h"

namespace corvane::decimal {

// One point per index of [begin, end): whole seconds since 1970-01-01T00:00:00Z
// (the fraction of a second dropped) and the decimal as a float. Throws
// std::out_of_range when the range does not lie within the series (a caller bug).
std::vector<std::pair<std::int64_t, double>> decimal_series_to_points(
    std::span<const std::pair<records::DateTime, Decimal>> series, std::size_t begin, std::size_t end);

}  // namespace corvane::decimal
