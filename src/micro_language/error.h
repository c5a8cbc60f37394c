#pragma once

// The error of the metric expression language: a closed set of kinds, each with its message text
// (built where the error arises), optionally the text of a cause. A parse error also carries its
// position and expected set.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace corvane::micro_language {

// Where a text stops matching the grammar and what was expected there.
struct ParseErrorDetails {
  std::uint64_t offset = 0;  // byte offset
  std::uint64_t line = 1;
  std::uint64_t column = 1;  // counted in code points
  std::vector<std::string> expected;  // sorted by byte order, each once

  // "error at {line}:{column}: expected {set}"
  [[nodiscard]] std::string display() const;
  friend bool operator==(const ParseErrorDetails&, const ParseErrorDetails&) = default;
};

class Error {
 public:
  enum class Kind {
    Parse,                    // "error at L:C: expected ..."
    IntegerConversion,        // "while parsing integer number '{digits}'"
    FloatConversion,          // "while parsing float number '{text}'"
    NestingTooDeep,           // "condition nested deeper than {n} levels"
    UnresolvedField,          // "{error} in '{text}' starting at position {position}"
    UndefinedFunction,        // "Undefined function {name} (with {n} arguments)"
    LocalAggregation,         // "Local identifier not supported; Vec is required for aggregation"
    UndefinedMetricFunction,  // "Undefined metric function '{name}'"
    UndefinedScalarFunction,  // "Undefined scalar function '{name}' (with {n} arguments)"
    InvalidSignature,         // "Invalid parameter signature; parameters could be corrupted"
    UndefinedLocal,           // "Undefined local variable '{name}'"
    ParameterCount,           // "Invalid number of parameter for `{name}`; found {n}, expected {m}"
    NoReturn,                 // "No return on path"
    CallTooDeep,              // "User function calls nested deeper than {n} levels"
    MetricMissing,            // "Metric name {field} does not exist in simulation"
    MetricNotAvailable,       // "No metric {field} available in block {b}, last available in block {last}"
    InvalidSampling,          // "Invalid negative sampling"
    Series,                   // a time-series failure, with its own text
    NotImplemented,           // "function ewma not yet implemented"
    InconsistentSampling,     // "Inconsistent sampling"
    Environment,              // a failure of the environment (block date-time lookup), with its text
  };

  Error(Kind kind, std::string message, std::optional<std::string> cause = std::nullopt)
      : kind_(kind), message_(std::move(message)), cause_(std::move(cause)) {}
  static Error parse(ParseErrorDetails details) {
    Error e(Kind::Parse, details.display());
    e.details_ = std::move(details);
    return e;
  }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const std::string& message() const { return message_; }
  [[nodiscard]] const std::string& display() const { return message_; }
  [[nodiscard]] const std::optional<std::string>& cause() const { return cause_; }
  [[nodiscard]] const std::optional<ParseErrorDetails>& details() const { return details_; }
  // "parse error" for a parse error, otherwise the message.
  [[nodiscard]] std::string description() const { return kind_ == Kind::Parse ? "parse error" : message_; }

 private:
  Kind kind_;
  std::string message_;
  std::optional<std::string> cause_;
  std::optional<ParseErrorDetails> details_;
};

template <class T>
using Result = tl::expected<T, Error>;

}  // namespace corvane::micro_language
