/*
 * Evaluates a checked condition tree against a read-only environment at one block. evaluate first
 * matches the sealed parameters to the condition's signature, then eval_condition walks
 * comparisons and logic and calls eval for each number. eval reads a field's latest value from the
 * previous block, the elapsed years for the global field, locals, scalar or user functions, or an
 * aggregation. An aggregation turns its window bounds into date-times through years_to_datetime,
 * slices the field's observations with window_timeseries and applies the metric function. User
 * function calls run with their own Locals map, and a per-thread call_depth counter caps how
 * deeply they nest.
 */
#include "micro_language/eval.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "micro_language/metric_functions.h"
#include "micro_language/scalar_functions.h"
#include "micro_language/window_series.h"
#include "stats/timeseries.h"

namespace corvane::micro_language {

namespace {

using decimal::Decimal;

// 365 days × 86,400 s × 1,000 ms. Every conversion between years and time here uses 365-day years,
// so 0.5 years is 15,768,000,000 ms.
constexpr double kMillisPerYear = 31'536'000'000.0;
// Deepest nesting of user function calls; past it, call_custom_function refuses with CallTooDeep.
constexpr int kMaxCallDepth = 64;
// Current nesting depth of user function calls on this thread. call_custom_function raises and
// lowers it, so threads evaluating at the same time do not count each other's calls.
thread_local int call_depth = 0;

// Wraps an environment's plain error text as an Environment-kind Error.
Error environment_error(std::string text) { return Error(Error::Kind::Environment, std::move(text)); }

// Converts a year offset from the simulation start into a date-time: years × kMillisPerYear,
// truncated toward zero to whole milliseconds and added to the start. NaN years give the start
// itself, and offsets beyond the date range fail with an Environment error.
Result<clock::DateTime> years_to_datetime(const EvaluationEnvironment& env, double years) {
  auto start_at = env.start_datetime();
  if (!start_at) return tl::unexpected(environment_error(start_at.error()));
  const clock::DateTime start = *start_at;
  if (std::isnan(years)) return start;
  // Truncation toward zero drops a fraction just short of a whole millisecond. For example, 3 days
  // minus 1 day, computed in years, gives 172,799,999 ms, not 172,800,000.
  const double ms = std::trunc(years * kMillisPerYear);
  // Beyond ±2^62 ms the bound is far outside the date range anyway; never cast out of range.
  constexpr double kLimit = 4.6e18;
  // The test is written as a negated range check so that ±infinity from an enormous year count
  // also fails instead of reaching the cast.
  if (!(ms > -kLimit && ms < kLimit)) {
    return tl::unexpected(Error(Error::Kind::Environment,
                                fmt::format("Window bound of {} years from the start is outside the date range", years)));
  }
  const auto millis = static_cast<std::int64_t>(ms);
  // Splits into whole seconds and a non-negative millisecond remainder, because the Duration's
  // sub-second part is unsigned. For example, -1,500 ms gives secs -1 and rem -500, which becomes
  // secs -2 and rem 500, that is -2 s + 0.5 s.
  std::int64_t secs = millis / 1000;
  std::int64_t rem = millis % 1000;
  if (rem < 0) {
    rem += 1000;
    --secs;
  }
  // rem × 1,000,000 turns the remainder into nanoseconds, which always stay below one second.
  auto at = start.checked_add(clock::Duration{secs, static_cast<std::uint32_t>(rem * 1'000'000)});
  // checked_add still fails when the sum leaves the DateTime range, even though ms passed the
  // coarse limit above.
  if (!at) {
    return tl::unexpected(Error(Error::Kind::Environment,
                                fmt::format("Window bound of {} years from the start is outside the date range", years)));
  }
  return *at;
}

// Length of a TimeSpan in 365-day years: days(7) and weeks(1) are both 7/365 ≈ 0.01918. An
// enumerator not listed falls through to 0.
double span_years(const TimeSpan& span) {
  const auto n = static_cast<double>(span.count);
  switch (span.unit) {
    case TimeUnit::Weeks: return n * 7.0 / 365.0;
    case TimeUnit::Days: return n / 365.0;
    case TimeUnit::Hours: return n / 365.0 / 24.0;
    case TimeUnit::Minutes: return n / 365.0 / 24.0 / 60.0;
  }
  return 0.0;
}

// Elapsed simulation time in fractional years, computed from its whole milliseconds. The clock's
// error text becomes an Environment error.
Result<double> elapsed_years_f64(const EvaluationEnvironment& env) {
  auto elapsed = env.elapsed();
  if (!elapsed) return tl::unexpected(environment_error(elapsed.error()));
  return static_cast<double>(elapsed->total_milliseconds()) / kMillisPerYear;
}

// Returns the value of a field's last observation, accepted only when it was recorded in the block
// before the current one; at block 0, block 0 itself is accepted. At block 5 the last entry must
// be from block 4, and an entry at block 5 or block 3 fails with MetricNotAvailable. A history
// that is missing or empty fails with MetricMissing.
Result<Number> latest_field_value(const fields::SimulationField& field, const Parameters& parameters,
                                  const EvaluationEnvironment& env) {
  const std::vector<Observation>* obs = env.observations(field);
  if (obs == nullptr || obs->empty()) {
    return tl::unexpected(Error(Error::Kind::MetricMissing, fmt::format("Metric name {} does not exist in simulation",
                                                                        format_field(parameters, field))));
  }
  const std::uint64_t block = env.current_block();
  const std::uint64_t expected = block == 0 ? 0 : block - 1;
  if (obs->back().block != expected) {
    return tl::unexpected(Error(Error::Kind::MetricNotAvailable,
                                fmt::format("No metric {} available in block {}, last available in block {}",
                                            format_field(parameters, field), expected, obs->back().block)));
  }
  return obs->back().value;
}

// Evaluates "function of target between begin and end". The target is either a field or a
// one-argument scalar function of a field; in the second case the function is passed as mapped to
// window_timeseries, which applies it to each point. Local names fail with LocalAggregation.
// Unlike latest_field_value, an empty history is accepted here.
Result<Number> aggregate(const Expression::Aggregation& agg, const Parameters& parameters,
                         const EvaluationEnvironment& env) {
  auto function = lookup_metric_function(agg.function);
  if (!function) return tl::unexpected(function.error());

  const ScalarFunction* mapped = nullptr;
  const IdentifierRef* ref = nullptr;
  if (const auto* id = std::get_if<TargetIdentifier>(&agg.target)) {
    ref = &id->identifier;
  } else {
    const auto& call = std::get<TargetCall1>(agg.target);
    auto g = lookup_scalar_function(call.function, 1);
    if (!g) return tl::unexpected(g.error());
    mapped = *g;
    ref = &call.identifier;
  }
  const auto* field = std::get_if<fields::SimulationField>(ref);
  if (field == nullptr) {
    return tl::unexpected(
        Error(Error::Kind::LocalAggregation, "Local identifier not supported; Vec is required for aggregation"));
  }

  const std::vector<Observation>* obs = env.observations(*field);
  if (obs == nullptr) {
    return tl::unexpected(Error(Error::Kind::MetricMissing, fmt::format("Metric name {} does not exist in simulation",
                                                                        format_field(parameters, *field))));
  }

  // Both bounds are resolved before any slicing. A begin later than end is not an error; it gives
  // an empty window.
  auto begin = time_argument_to_datetime(agg.window.begin, env);
  if (!begin) return tl::unexpected(begin.error());
  auto end = time_argument_to_datetime(agg.window.end, env);
  if (!end) return tl::unexpected(end.error());

  auto sliced = window_timeseries(*obs, **function, mapped, *begin, *end, env);
  if (!sliced) return tl::unexpected(sliced.error());
  auto value = apply(**function, *sliced);
  if (!value) return tl::unexpected(value.error());
  // apply yields a double, which is converted back to a Decimal.
  return Decimal::from_f64(*value);
}

// Arithmetic does not short-circuit. The right side is still evaluated, and can fail, when the
// left is NaN, so "1/0 + missing_field" reports MetricMissing. An error on the left is reported
// before the right is touched.
template <class Op>
Result<Number> binary(const Expression& l, const Expression& r, const Parameters& p, const EvaluationEnvironment& env,
                      Locals& locals, Op op) {
  auto a = eval(l, p, env, locals);
  if (!a) return a;
  auto b = eval(r, p, env, locals);
  if (!b) return b;
  // A NaN operand makes the result NaN without calling op.
  if (a->is_nan() || b->is_nan()) return Decimal::nan();
  return op(*a, *b);
}

// NaN on either side: only Ne holds.
template <class Cmp>
Result<bool> compare(const Expression& l, const Expression& r, const Parameters& p, const EvaluationEnvironment& env,
                     Locals& locals, bool on_nan, Cmp cmp) {
  auto a = eval(l, p, env, locals);
  if (!a) return tl::unexpected(a.error());
  auto b = eval(r, p, env, locals);
  if (!b) return tl::unexpected(b.error());
  // Both sides are evaluated before the NaN check, so an error on either side takes precedence
  // over the on_nan result.
  if (a->is_nan() || b->is_nan()) return on_nan;
  return cmp(*a, *b);
}

// A returned value, or none to carry on.
Result<std::optional<Number>> run_statements(const std::vector<Statement>& statements, const Parameters& parameters,
                                             const EvaluationEnvironment& env, Locals& locals) {
  // Statements run in order against the caller's locals. An if/else recurses with the same map, so
  // assignments made inside a branch stay visible after it. The first Return reached ends the
  // whole run, including any enclosing statements.
  for (const auto& s : statements) {
    if (const auto* a = std::get_if<Statement::Assign>(&s.node)) {
      auto v = eval(*a->value, parameters, env, locals);
      if (!v) return tl::unexpected(v.error());
      // Creates or overwrites the name, including a name bound as a parameter.
      locals[a->name] = *v;
    } else if (const auto* i = std::get_if<Statement::IfElse>(&s.node)) {
      auto c = eval_condition(*i->condition, parameters, env, locals);
      if (!c) return tl::unexpected(c.error());
      auto r = run_statements(*c ? i->then_statements : i->else_statements, parameters, env, locals);
      // An error or a Return from inside the branch stops the loop here; an empty optional falls
      // through to the next statement.
      if (!r || r->has_value()) return r;
    } else {
      // Any node that is neither Assign nor IfElse is taken as a Return.
      auto v = eval(*std::get<Statement::Return>(s.node).value, parameters, env, locals);
      if (!v) return tl::unexpected(v.error());
      return std::optional<Number>(*v);
    }
  }
  // Falling off the end gives an empty optional, which call_custom_function reports as NoReturn.
  return std::optional<Number>();
}

}  // namespace

// Elapsed years as a Decimal; 182.5 days gives 0.5.
Result<Number> elapsed_years(const EvaluationEnvironment& env) {
  auto years = elapsed_years_f64(env);
  if (!years) return tl::unexpected(years.error());
  return Decimal::from_f64(*years);
}

// "t" and last_update both read the clock's current date-time. t minus a span is recomputed in
// years as elapsed minus span and converted back, so it can land a millisecond before the exact
// instant. An exact time is its Decimal year count from the start, converted through a double.
Result<clock::DateTime> time_argument_to_datetime(const TimeArgument& argument, const EvaluationEnvironment& env) {
  if (std::holds_alternative<LastUpdate>(argument) || std::holds_alternative<CurrentTime>(argument)) {
    auto now = env.current_datetime();
    if (!now) return tl::unexpected(environment_error(now.error()));
    return *now;
  }
  if (const auto* delayed = std::get_if<DelayedCurrentTime>(&argument)) {
    auto years = elapsed_years_f64(env);
    if (!years) return tl::unexpected(years.error());
    return years_to_datetime(env, *years - span_years(delayed->span));
  }
  return years_to_datetime(env, std::get<ExactTime>(argument).years.to_f64());
}

Result<stats::SingleTimeseries> slice_timeseries(const stats::SingleTimeseries& series, clock::DateTime begin,
                                                 clock::DateTime end) {
  // A zero sampling is refused as well as a negative one.
  if (series.sampling() && *series.sampling() <= clock::Duration{}) {
    return tl::unexpected(Error(Error::Kind::InvalidSampling, "Invalid negative sampling"));
  }
  const auto stamps = series.timestamps();
  const auto values = series.values();
  // Timestamps and values are paired by index; extra entries in the longer sequence are dropped.
  const std::size_t n = std::min(stamps.size(), values.size());
  std::vector<clock::DateTime> ts;
  std::vector<double> vs;
  for (std::size_t i = 0; i < n; ++i) {
    // Both bounds are inclusive.
    if (begin <= stamps[i] && stamps[i] <= end) {
      ts.push_back(stamps[i]);
      vs.push_back(values[i]);
    }
  }
  auto sliced = stats::SingleTimeseries::from_vecs(std::move(ts), std::move(vs), series.sampling());
  if (!sliced) return tl::unexpected(series_error(sliced.error()));
  return std::move(*sliced);
}

// Dispatches on the expression node. Errors from any sub-expression are returned unchanged.
Result<Number> eval(const Expression& expression, const Parameters& parameters, const EvaluationEnvironment& env,
                    Locals& locals) {
  return std::visit(
      [&](const auto& x) -> Result<Number> {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Expression::Literal>) {
          return x.value;
        } else if constexpr (std::is_same_v<T, Expression::Identifier>) {
          if (const auto* field = std::get_if<fields::SimulationField>(&x.ref)) {
            // A global field reads as elapsed years rather than as an observed value.
            if (is_global_field(*field)) return elapsed_years(env);
            return latest_field_value(*field, parameters, env);
          }
          if (const auto* local = std::get_if<LocalName>(&x.ref)) {
            // Locals come only from custom-function parameters and assignments; a top-level
            // condition starts with an empty map.
            const auto it = locals.find(local->name);
            if (it == locals.end()) {
              return tl::unexpected(
                  Error(Error::Kind::UndefinedLocal, fmt::format("Undefined local variable '{}'", local->name)));
            }
            return it->second;
          }
          // The checker promotes every identifier before a condition exists.
          throw std::logic_error("unchecked identifier reached evaluation");
        } else if constexpr (std::is_same_v<T, Expression::Add>) {
          return binary(*x.left, *x.right, parameters, env, locals, [](const Number& a, const Number& b) { return a + b; });
        } else if constexpr (std::is_same_v<T, Expression::Sub>) {
          return binary(*x.left, *x.right, parameters, env, locals, [](const Number& a, const Number& b) { return a - b; });
        } else if constexpr (std::is_same_v<T, Expression::Mul>) {
          return binary(*x.left, *x.right, parameters, env, locals, [](const Number& a, const Number& b) { return a * b; });
        } else if constexpr (std::is_same_v<T, Expression::Div>) {
          return binary(*x.left, *x.right, parameters, env, locals, [](const Number& a, const Number& b) { return a / b; });
        } else if constexpr (std::is_same_v<T, Expression::Pow>) {
          return binary(*x.left, *x.right, parameters, env, locals, decimal_pow);
        } else if constexpr (std::is_same_v<T, Expression::Call>) {
          // All arguments are evaluated left to right before the lookup, so an argument's error
          // surfaces before an undefined-function error.
          std::vector<Number> args;
          args.reserve(x.arguments.size());
          for (const auto& a : x.arguments) {
            auto v = eval(a, parameters, env, locals);
            if (!v) return v;
            args.push_back(*v);
          }
          // Built-in scalar functions are tried first, by name and argument count, and only then
          // user functions. A user function with a built-in's name and arity is never reached.
          if (auto f = lookup_scalar_function(x.name, args.size())) return call_scalar_function(**f, args);
          if (const CustomFunction* f = lookup_custom_function(parameters.custom_functions, x.name, args.size())) {
            return call_custom_function(*f, args, parameters, env);
          }
          return tl::unexpected(Error(Error::Kind::UndefinedFunction,
                                      fmt::format("Undefined function {} (with {} arguments)", x.name, args.size())));
        } else {
          // The only remaining alternative is Aggregation.
          return aggregate(x, parameters, env);
        }
      },
      expression.node);
}

// And and Or short-circuit: "false AND missing_field > 0" is false without reading the field. An
// error on the left is returned as is, and the right side is not evaluated.
Result<bool> eval_condition(const ConditionNode& node, const Parameters& parameters, const EvaluationEnvironment& env,
                            Locals& locals) {
  return std::visit(
      [&](const auto& x) -> Result<bool> {
        using T = std::decay_t<decltype(x)>;
        const auto& p = parameters;
        if constexpr (std::is_same_v<T, ConditionNode::Eq>) {
          return compare(*x.left, *x.right, p, env, locals, false, [](auto& a, auto& b) { return a == b; });
        } else if constexpr (std::is_same_v<T, ConditionNode::Ne>) {
          return compare(*x.left, *x.right, p, env, locals, true, [](auto& a, auto& b) { return !(a == b); });
        } else if constexpr (std::is_same_v<T, ConditionNode::Lt>) {
          return compare(*x.left, *x.right, p, env, locals, false, [](auto& a, auto& b) { return a < b; });
        } else if constexpr (std::is_same_v<T, ConditionNode::Le>) {
          return compare(*x.left, *x.right, p, env, locals, false, [](auto& a, auto& b) { return a <= b; });
        } else if constexpr (std::is_same_v<T, ConditionNode::Gt>) {
          return compare(*x.left, *x.right, p, env, locals, false, [](auto& a, auto& b) { return a > b; });
        } else if constexpr (std::is_same_v<T, ConditionNode::Ge>) {
          return compare(*x.left, *x.right, p, env, locals, false, [](auto& a, auto& b) { return a >= b; });
        } else if constexpr (std::is_same_v<T, ConditionNode::And>) {
          auto l = eval_condition(*x.left, p, env, locals);
          if (!l || !*l) return l;
          return eval_condition(*x.right, p, env, locals);
        } else if constexpr (std::is_same_v<T, ConditionNode::Or>) {
          auto l = eval_condition(*x.left, p, env, locals);
          if (!l || *l) return l;
          return eval_condition(*x.right, p, env, locals);
        } else if constexpr (std::is_same_v<T, ConditionNode::Not>) {
          auto v = eval_condition(*x.operand, p, env, locals);
          if (!v) return v;
          return !*v;
        } else {
          // A boolean literal node.
          return x.value;
        }
      },
      node.node);
}

// Binds the arguments by position to the parameter names in a fresh Locals map. The body therefore
// sees none of the caller's locals and leaves none behind. If a parameter name repeats, the later
// argument wins.
Result<Number> call_custom_function(const CustomFunction& function, std::span<const Number> args,
                                    const Parameters& parameters, const EvaluationEnvironment& env) {
  if (args.size() != function.args.size()) {
    return tl::unexpected(Error(Error::Kind::ParameterCount,
                                fmt::format("Invalid number of parameter for `{}`; found {}, expected {}", function.name,
                                            args.size(), function.args.size())));
  }
  // A user function that calls itself without end would exhaust the stack.
  if (call_depth >= kMaxCallDepth) {
    // Depth counts from 0, so calls at depths 0 through 63 run and the 65th nested call is
    // refused.
    return tl::unexpected(Error(Error::Kind::CallTooDeep,
                                fmt::format("User function calls nested deeper than {} levels", kMaxCallDepth)));
  }
  // The counter is raised only after both checks pass. Leave's destructor lowers it on every
  // return path, including errors from the body.
  ++call_depth;
  struct Leave {
    ~Leave() { --call_depth; }
  } leave;
  Locals locals;
  for (std::size_t i = 0; i < args.size(); ++i) locals[function.args[i]] = args[i];
  auto r = run_statements(function.statements, parameters, env, locals);
  if (!r) return tl::unexpected(r.error());
  // The body finished without reaching a Return.
  if (!r->has_value()) return tl::unexpected(Error(Error::Kind::NoReturn, "No return on path"));
  return **r;
}

// The signature check runs before anything is evaluated; the tree then runs with an empty Locals
// map.
Result<bool> evaluate(const Condition& condition, const SealedParameters& sealed, const EvaluationEnvironment& env) {
  auto parameters = check_signature(sealed, condition.parameter_signature);
  if (!parameters) return tl::unexpected(parameters.error());
  Locals locals;
  return eval_condition(condition.tree, **parameters, env, locals);
}

}  // namespace corvane::micro_language
