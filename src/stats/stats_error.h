#pragma once

#include <string>
#include <utility>

namespace corvane::stats {

// The error of the statistics library as its callers (the price processes and their calibration)
// see it: a closed set of kinds, each with its fixed text.
class StatsError {
 public:
  enum class Kind {
    Initialization,     // "InitializationError: {text}"
    Calibration,        // "CalibrationError: {text}"
    NotInitialized,     // "Not initialized"
    InvalidParameters,  // "Invalid parameters"
    Weighted,           // "WeightedError: {inner error}"
    WrongProcessType,   // "Wrong type requested for the process"
    Metrics,            // "MetricsError: {text}"
  };

  static StatsError initialization(std::string text) { return StatsError(Kind::Initialization, std::move(text)); }
  static StatsError calibration(std::string text) { return StatsError(Kind::Calibration, std::move(text)); }
  static StatsError not_initialized() { return StatsError(Kind::NotInitialized, {}); }
  static StatsError invalid_parameters() { return StatsError(Kind::InvalidParameters, {}); }
  // `inner` is the text of the error of the weighted choice.
  static StatsError weighted(std::string inner) { return StatsError(Kind::Weighted, std::move(inner)); }
  static StatsError wrong_process_type() { return StatsError(Kind::WrongProcessType, {}); }
  static StatsError metrics(std::string text) { return StatsError(Kind::Metrics, std::move(text)); }

  [[nodiscard]] Kind kind() const { return kind_; }
  // The text after the kind's prefix (empty for the kinds without one).
  [[nodiscard]] const std::string& text() const { return text_; }

  [[nodiscard]] std::string display() const {
    switch (kind_) {
      case Kind::Initialization: return "InitializationError: " + text_;
      case Kind::Calibration: return "CalibrationError: " + text_;
      case Kind::NotInitialized: return "Not initialized";
      case Kind::InvalidParameters: return "Invalid parameters";
      case Kind::Weighted: return "WeightedError: " + text_;
      case Kind::WrongProcessType: return "Wrong type requested for the process";
      case Kind::Metrics: return "MetricsError: " + text_;
    }
    return {};
  }
  // Same as display(); the name the price processes' callers use.
  [[nodiscard]] std::string to_string() const { return display(); }

  friend bool operator==(const StatsError&, const StatsError&) = default;

 private:
  StatsError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

}  // namespace corvane::stats
