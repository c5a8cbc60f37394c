#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "clock/clock_error.h"
#include "errors/variant_error.h"
#include "spot/validation_error.h"

namespace corvane::spot {

struct SpotErrorAlternatives {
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
};

// The errors that the spot oracle and its sources return. The kinds and their
// texts are those of the engine error variants `Spot`, `Generic` and the
// clock's variants, into which the engine maps them one to one. An error may
// sit on top of the error that caused it; `alternate()` then joins every message
// from this error down to its first cause with ": ".
class SpotError : public errors::VariantError<SpotError, SpotErrorAlternatives> {
 public:
  using VariantError::VariantError;
  static SpotError generic(std::string text) { return Generic{std::move(text)}; }
  static SpotError async(std::string text) { return Async{std::move(text)}; }
  static SpotError kestrix(std::string text) { return Kestrix{std::move(text)}; }
  static SpotError unvalidated_field(types::ValidationReport report) { return UnvalidatedField{std::move(report)}; }

  // This error on top of `cause`.
  SpotError caused_by(SpotError cause) && {
    cause_ = std::make_shared<const SpotError>(std::move(cause));
    return std::move(*this);
  }

  [[nodiscard]] const ValidationError* validation() const { return get_if<ValidationError>(); }
  [[nodiscard]] const SpotError* cause() const { return cause_.get(); }

 private:
  friend VariantError;
  static std::string display_of(const ValidationError& v) { return "Spot error: " + v.display(); }
  static std::string display_of(const Generic& g) { return "Generic error: " + g.text; }
  static std::string display_of(const Async& a) { return "Async: " + a.text; }
  static std::string display_of(const Kestrix& k) { return "Kestrix error: " + k.text; }
  static std::string display_of(const UnvalidatedField& u) { return "Unvalidated field in report: " + u.report.debug(); }
  static std::string display_of(const clock::ClockError& c) { return c.display(); }

  std::shared_ptr<const SpotError> cause_;
};

}  // namespace corvane::spot
