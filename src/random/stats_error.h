#pragma once

// The part of the statistics library's error that the price processes report.
// Kept here until the statistics component exists; the texts are that error's.

#include <string>
#include <utility>

namespace corvane::random {

class StatsError {
 public:
  enum class Kind { Initialization, InvalidParameters };

  static StatsError initialization(std::string message) {
    return StatsError(Kind::Initialization, std::move(message));
  }
  static StatsError invalid_parameters() { return StatsError(Kind::InvalidParameters, {}); }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] std::string to_string() const {
    switch (kind_) {
      case Kind::Initialization: return "InitializationError: " + message_;
      case Kind::InvalidParameters: return "Invalid parameters";
    }
    return {};
  }

  friend bool operator==(const StatsError&, const StatsError&) = default;

 private:
  StatsError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

}  // namespace corvane::random
