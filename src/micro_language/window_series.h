#pragma once

// The series an aggregation reduces: built from the part of a field's history that its window
// needs, found by bisection over the recorded order, so that an evaluation costs the window and
// not the whole history.

#include <cstddef>
#include <optional>
#include <vector>

#include "clock/date_time.h"
#include "micro_language/error.h"
#include "micro_language/eval.h"
#include "micro_language/metric_functions.h"
#include "micro_language/scalar_functions.h"
#include "stats/timeseries.h"

namespace corvane::micro_language {

// Observations [first, last) of a history.
struct ObservationRange {
  std::size_t first = 0;
  std::size_t last = 0;
  friend bool operator==(const ObservationRange&, const ObservationRange&) = default;
};

// The ranges of `history` (in order, disjoint) from which the window [begin, end] of `function`
// is computed exactly as from the whole history; none when the whole history must be read (a
// probed block without a date-time, or its lookup failing). The recorded order is taken as
// date-time order, as the clock's blocks are.
//
// A pointwise function needs the observations inside the window. A daily statistic needs more:
// the one-day grid starts at the first observation, and the value at a grid point is
// interpolated from the first observations at or after it and at or after the grid point before
// (across a gap of more than a day, from the one that was current where the gap began). So it
// reads the first observation, then everything from the earliest of those for the window's first
// grid point up to the first observation at or after the window's end.
std::optional<std::vector<ObservationRange>> window_ranges(const std::vector<Observation>& history,
                                                          const MetricFunction& function, clock::DateTime begin,
                                                          clock::DateTime end, const EvaluationEnvironment& env);

// The series of the observations in `ranges`, blocks without a date-time left out; NaN values
// stay NaN.
Result<stats::SingleTimeseries> history_series(const std::vector<Observation>& history,
                                               const std::vector<ObservationRange>& ranges,
                                               const EvaluationEnvironment& env);

// The window's series that `function` is applied to: the needed part of the history, every value
// mapped through `mapped` (when not null), resampled to one day for a daily statistic, sliced to
// [begin, end].
Result<stats::SingleTimeseries> window_timeseries(const std::vector<Observation>& history,
                                                  const MetricFunction& function, const ScalarFunction* mapped,
                                                  clock::DateTime begin, clock::DateTime end,
                                                  const EvaluationEnvironment& env);

// A failure of the statistics layer as a language error (kind Series, the same message).
Error series_error(const stats::SeriesError& e);

}  // namespace corvane::micro_language
