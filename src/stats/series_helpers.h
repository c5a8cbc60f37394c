#pragma once

// Helpers shared by the component's time-series files.

#include <string>
#include <utility>

#include "stats/timeseries.h"

namespace corvane::stats {

inline SeriesError series_error(std::string message) { return SeriesError{std::move(message)}; }

// A duration longer than zero.
inline bool is_positive(const Duration& d) { return d.seconds > 0 || (d.seconds == 0 && d.nanos > 0); }

}  // namespace corvane::stats
