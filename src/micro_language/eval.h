#pragma once

// Evaluation of a checked condition at one block: numbers, time windows, aggregations of a
// field's history. Reads the environment, never changes it, keeps nothing between calls.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "clock/date_time.h"
#include "fields/simulation_field.h"
#include "micro_language/check.h"
#include "micro_language/error.h"
#include "micro_language/tree.h"
#include "stats/timeseries.h"

namespace corvane::micro_language {

struct Observation {
  std::uint64_t block = 0;
  Number value;
};

// What the caller lends for one evaluation: the clock of the block being decided and the metric
// history observed so far.
class EvaluationEnvironment {
 public:
  virtual ~EvaluationEnvironment() = default;
  // The clock's block.
  [[nodiscard]] virtual std::uint64_t current_block() const = 0;
  // The clock's elapsed simulation time, or the clock's error text.
  [[nodiscard]] virtual tl::expected<clock::Duration, std::string> elapsed() const = 0;
  // The date-time of the clock's block, or the clock's error text.
  [[nodiscard]] virtual tl::expected<clock::DateTime, std::string> current_datetime() const = 0;
  // The start date-time of the simulation time, or the clock's error text.
  [[nodiscard]] virtual tl::expected<clock::DateTime, std::string> start_datetime() const = 0;
  // The date-time of a block: none for a block without one, or the lookup's error text.
  [[nodiscard]] virtual tl::expected<std::optional<clock::DateTime>, std::string> block_datetime(
      std::uint64_t block) const = 0;
  // The observations of a field in the order they were recorded (blocks ascending); null when
  // the field was never observed.
  [[nodiscard]] virtual const std::vector<Observation>* observations(const fields::SimulationField& field) const = 0;
};

using Locals = std::unordered_map<std::string, Number>;

// The condition at the environment's block; fails first when the condition was checked against
// other parameters.
Result<bool> evaluate(const Condition& condition, const SealedParameters& sealed, const EvaluationEnvironment& env);

Result<bool> eval_condition(const ConditionNode& node, const Parameters& parameters, const EvaluationEnvironment& env,
                            Locals& locals);
Result<Number> eval(const Expression& expression, const Parameters& parameters, const EvaluationEnvironment& env,
                    Locals& locals);
Result<Number> call_custom_function(const CustomFunction& function, std::span<const Number> args,
                                    const Parameters& parameters, const EvaluationEnvironment& env);

// A window bound: the clock's date-time for "t" and "last_update", otherwise start plus a number
// of years (365-day years, truncated to whole milliseconds; NaN years add nothing). A bound
// outside the years 0 to 9999 is an error.
Result<clock::DateTime> time_argument_to_datetime(const TimeArgument& argument, const EvaluationEnvironment& env);

// The elapsed time in years: whole elapsed milliseconds / 31,536,000,000.
Result<Number> elapsed_years(const EvaluationEnvironment& env);

// The points with begin <= t <= end, same sampling. "Invalid negative sampling" for a sampling
// that is present and not positive.
Result<stats::SingleTimeseries> slice_timeseries(const stats::SingleTimeseries& series, clock::DateTime begin,
                                                 clock::DateTime end);

}  // namespace corvane::micro_language
