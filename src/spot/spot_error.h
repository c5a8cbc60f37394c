#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "clock/clock_error.h"
#include "spot/validation_error.h"

namespace corvane::spot {

// The errors that the spot oracle and its sources return. The kinds and their
// texts are those of the engine error variants `Spot`, `Generic` and the
// clock's variants, into which the engine maps them one to one. An error may
// sit on top of the error that caused it.
class SpotError {
 public:
  struct Generic {
    std::string text;
  };
  // The failures of a historical source's background loads and pool resolution, which the
  // engine reports under its variants `Async`, `Kestrix` and `UnvalidatedField`.
  struct Async {
    std::string text;
  };
  struct Kestrix {
    std::string text;
  };
  struct UnvalidatedField {
    types::ValidationReport report;
  };
  using Variant = std::variant<ValidationError, Generic, clock::ClockError, Async, Kestrix, UnvalidatedField>;

  SpotError(ValidationError e) : value_(std::move(e)) {}     // NOLINT(implicit)
  SpotError(clock::ClockError e) : value_(std::move(e)) {}   // NOLINT(implicit)
  static SpotError generic(std::string text) { return SpotError(Variant(Generic{std::move(text)})); }
  static SpotError async(std::string text) { return SpotError(Variant(Async{std::move(text)})); }
  static SpotError kestrix(std::string text) { return SpotError(Variant(Kestrix{std::move(text)})); }
  static SpotError unvalidated_field(types::ValidationReport report) {
    return SpotError(Variant(UnvalidatedField{std::move(report)}));
  }

  // This error on top of `cause`.
  SpotError caused_by(SpotError cause) && {
    cause_ = std::make_shared<const SpotError>(std::move(cause));
    return std::move(*this);
  }

  [[nodiscard]] const Variant& variant() const { return value_; }
  [[nodiscard]] const ValidationError* validation() const { return std::get_if<ValidationError>(&value_); }
  [[nodiscard]] const SpotError* cause() const { return cause_.get(); }

  // "Spot error: {validation}", "Generic error: {text}", "Async: {text}", "Kestrix error: {text}",
  // "Unvalidated field in report: {report:?}" or the clock error's text.
  [[nodiscard]] std::string display() const {
    if (const auto* v = std::get_if<ValidationError>(&value_)) return "Spot error: " + v->display();
    if (const auto* g = std::get_if<Generic>(&value_)) return "Generic error: " + g->text;
    if (const auto* a = std::get_if<Async>(&value_)) return "Async: " + a->text;
    if (const auto* k = std::get_if<Kestrix>(&value_)) return "Kestrix error: " + k->text;
    if (const auto* u = std::get_if<UnvalidatedField>(&value_)) return "Unvalidated field in report: " + u->report.debug();
    return std::get<clock::ClockError>(value_).display();
  }
  // Every message from this error down to its first cause, joined by ": ".
  [[nodiscard]] std::string alternate() const {
    std::string out = display();
    for (const SpotError* c = cause_.get(); c; c = c->cause_.get()) out += ": " + c->display();
    return out;
  }

 private:
  explicit SpotError(Variant v) : value_(std::move(v)) {}
  Variant value_;
  std::shared_ptr<const SpotError> cause_;
};

}  // namespace corvane::spot
