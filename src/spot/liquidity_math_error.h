#pragma once

#include <string>
#include <string_view>

namespace corvane::spot {

// Failure of the 256-bit multiply-then-divide of the liquidity computations.
// A plain value: the kind and, for `FailedCondition`, a text fixed in the
// program at the place that raises it.
class LiquidityMathError {
 public:
  enum class Kind { DivisionByZero, Zero, Overflow, FailedCondition };

  static constexpr LiquidityMathError division_by_zero() { return LiquidityMathError(Kind::DivisionByZero, {}); }
  static constexpr LiquidityMathError zero() { return LiquidityMathError(Kind::Zero, {}); }
  static constexpr LiquidityMathError overflow() { return LiquidityMathError(Kind::Overflow, {}); }
  // `condition` must outlive the error: a literal at the raising site.
  static constexpr LiquidityMathError failed_condition(std::string_view condition) {
    return LiquidityMathError(Kind::FailedCondition, condition);
  }

  [[nodiscard]] constexpr Kind kind() const { return kind_; }
  [[nodiscard]] std::string display() const {
    switch (kind_) {
      case Kind::DivisionByZero: return "division by zero";
      case Kind::Zero: return "zero";
      case Kind::Overflow: return "ovewrflow";
      case Kind::FailedCondition: return "failed condition: " + std::string(condition_);
    }
    return {};
  }

  friend constexpr bool operator==(const LiquidityMathError&, const LiquidityMathError&) = default;

 private:
  constexpr LiquidityMathError(Kind k, std::string_view c) : kind_(k), condition_(c) {}
  Kind kind_;
  std::string_view condition_;
};

}  // namespace corvane::spot
