#pragma once

// Helpers shared by the component's time-series files.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "stats/timeseries.h"

namespace corvane::stats {

inline SeriesError series_error(std::string message) { return SeriesError{std::move(message)}; }

// The whole milliseconds of a duration, checked: a count beyond 64 bits is an error naming the
// argument ("Sampling", "Window") instead of a wrapped count that would pass the later checks.
inline SeriesResult<std::int64_t> whole_millis(const Duration& d, std::string_view what) {
  if (const auto ms = d.whole_milliseconds()) return *ms;
  return tl::make_unexpected(
      series_error(std::string(what) + " duration beyond the representable range of 64-bit milliseconds"));
}

// A duration longer than zero.
inline bool is_positive(const Duration& d) { return d.seconds > 0 || (d.seconds == 0 && d.nanos > 0); }

}  // namespace corvane::stats
