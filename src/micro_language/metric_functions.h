#pragma once

// The metric functions an aggregation names: each reduces the window's series of a field to one
// float. Functions with the daily-resampling flag get a series resampled to one day first.

#include <string_view>

#include "micro_language/error.h"
#include "stats/timeseries.h"

namespace corvane::micro_language {

struct MetricFunction {
  std::string_view name;
  bool daily_resampling;
  Result<double> (*fn)(const stats::SingleTimeseries& series);
  // The function reads only the points inside the window, whatever lies outside: the evaluator
  // may then cut the field's history to the window before building the series.
  bool pointwise;
};

// "Undefined metric function '{name}'" when the name is not in the table.
Result<const MetricFunction*> lookup_metric_function(std::string_view name);
Result<double> apply(const MetricFunction& f, const stats::SingleTimeseries& series);

}  // namespace corvane::micro_language
