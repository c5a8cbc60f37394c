#pragma once

// Error values of the pool model. MathError is the closed error set of the fixed-point math;
// GenericError is what the pool's operations return: a fixed message text (the short codes of the
// pool such as "T", "LO", "OLD") or the text of a wrapped lower-layer error.

#include <cstdint>
#include <string>
#include <utility>

namespace corvane::uniswap_v3::math {

class MathError {
 public:
  enum class Kind : std::uint8_t { DivisionByZero, Zero, Overflow, Custom };

  static constexpr MathError division_by_zero() { return MathError(Kind::DivisionByZero, nullptr); }
  static constexpr MathError zero() { return MathError(Kind::Zero, nullptr); }
  static constexpr MathError overflow() { return MathError(Kind::Overflow, nullptr); }
  // `condition` names the failed condition; it must be a static text.
  static constexpr MathError custom(const char* condition) { return MathError(Kind::Custom, condition); }

  constexpr Kind kind() const { return kind_; }
  constexpr const char* condition() const { return condition_ != nullptr ? condition_ : ""; }

  std::string message() const {
    switch (kind_) {
      case Kind::DivisionByZero: return "division by zero";
      case Kind::Zero: return "zero";
      case Kind::Overflow: return "ovewrflow";
      case Kind::Custom: return std::string("failed condition: ") + condition();
    }
    return {};
  }

  friend bool operator==(const MathError& a, const MathError& b) {
    return a.kind_ == b.kind_ && std::string(a.condition()) == b.condition();
  }

 private:
  constexpr MathError(Kind kind, const char* condition) : kind_(kind), condition_(condition) {}
  Kind kind_;
  const char* condition_;
};

// The error value of the pool and its operations. Failed transactions are common in a simulation,
// so this stays a plain message: the pool's own texts are short enough to live in the string's
// inline buffer.
class GenericError {
 public:
  explicit GenericError(std::string message) : message_(std::move(message)) {}
  explicit GenericError(const MathError& e) : message_(e.message()) {}

  // The same error over the text of the lower-layer error that caused it.
  GenericError with_cause(std::string cause) && {
    cause_ = std::move(cause);
    return std::move(*this);
  }

  const std::string& message() const { return message_; }
  // The cause's text, empty when there is none.
  const std::string& cause() const { return cause_; }
  friend bool operator==(const GenericError&, const GenericError&) = default;

 private:
  std::string message_;
  std::string cause_;
};

}  // namespace corvane::uniswap_v3::math
