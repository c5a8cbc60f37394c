#pragma once

// Errors of the field parsers.
//
// A parser returns an ErrorReport: the error it met (an unknown field, a parameter binding
// error, or any other error carried by its text), where in our code it was made, and optionally
// the error that caused it. Its display text is its own text only; `alternate()` joins the whole
// chain with ": ", as ChainedError does, so a user who wants the cause of "Error in option
// token:" asks for the alternate form.
//
// A parser handed a field object that it did not produce, or a field whose whitelist index or
// protocol does not exist in the registry formatting it, has met a broken internal invariant:
// that is reported by throwing FieldInvariantError, never by writing text.

#include <cstddef>
#include <memory>
#include <source_location>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

#include "errors/chained_error.h"
#include "errors/variant_error.h"
#include "types/format.h"

namespace corvane::fields {

class FieldInvariantError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// "Unknown field {name}"
struct UnknownField {
  std::string name;

  std::string display() const;
  std::string debug() const;
  friend bool operator==(const UnknownField&, const UnknownField&) = default;
};

struct ParameterErrorAlternatives {
  struct UnknownPositionalParameter {
    std::size_t position;
    std::string value;
    friend bool operator==(const UnknownPositionalParameter&, const UnknownPositionalParameter&) = default;
  };
  struct UnknownNamedParameter {
    std::string name;
    std::string value;
    friend bool operator==(const UnknownNamedParameter&, const UnknownNamedParameter&) = default;
  };
  struct MissingNamedPosParameter {
    std::string name;
    std::size_t position;
    friend bool operator==(const MissingNamedPosParameter&, const MissingNamedPosParameter&) = default;
  };
  // A required option that can only be given by name is missing.
  struct MissingNamedParameter {
    std::string name;
    friend bool operator==(const MissingNamedParameter&, const MissingNamedParameter&) = default;
  };
  struct DuplicateParameter {
    std::string name;
    std::string named_value;
    std::string positional_value;
    std::size_t position;
    friend bool operator==(const DuplicateParameter&, const DuplicateParameter&) = default;
  };
  using Variant = std::variant<UnknownPositionalParameter, UnknownNamedParameter, MissingNamedPosParameter,
                               MissingNamedParameter, DuplicateParameter>;
};

// "Unknown positional parameter {position}: {value}", "Unknown named parameter {name}: {value}",
// "Missing named positional parameter {name}({position})", "Missing named parameter {name}",
// "Duplicate parameter {name}: {named} and {positional} at position {position}".
class ParameterError : public errors::VariantError<ParameterError, ParameterErrorAlternatives> {
 public:
  using VariantError::VariantError;

 private:
  friend VariantError;
  static std::string display_of(const UnknownPositionalParameter& e);
  static std::string display_of(const UnknownNamedParameter& e);
  static std::string display_of(const MissingNamedPosParameter& e);
  static std::string display_of(const MissingNamedParameter& e);
  static std::string display_of(const DuplicateParameter& e);
  static std::string debug_of(const UnknownPositionalParameter& e);
  static std::string debug_of(const UnknownNamedParameter& e);
  static std::string debug_of(const MissingNamedPosParameter& e);
  static std::string debug_of(const MissingNamedParameter& e);
  static std::string debug_of(const DuplicateParameter& e);
};

struct ErrorReportAlternatives {
  // Any other error, known by its text (a lookup error, a validation report, a context message).
  struct Message {
    std::string text;
    friend bool operator==(const Message&, const Message&) = default;
  };
  using Variant = std::variant<UnknownField, ParameterError, Message>;
};

class ErrorReport : public errors::VariantError<ErrorReport, ErrorReportAlternatives> {
 public:
  ErrorReport(UnknownField error, std::source_location where = std::source_location::current())
      : VariantError(std::move(error)), where_(where) {}
  ErrorReport(ParameterError error, std::source_location where = std::source_location::current())
      : VariantError(std::move(error)), where_(where) {}
  static ErrorReport message(std::string text, std::source_location where = std::source_location::current()) {
    return ErrorReport(Message{std::move(text)}, where);
  }
  // A report of `text` whose cause is `cause`.
  static ErrorReport with_cause(std::string text, ErrorReport cause,
                                std::source_location where = std::source_location::current());

  const ErrorReport* cause() const noexcept { return cause_.get(); }
  const std::source_location& location() const noexcept { return where_; }

  // The report's variant, then " caused by " and the cause's debug form.
  std::string debug() const;

 private:
  friend VariantError;
  ErrorReport(Message message, std::source_location where) : VariantError(std::move(message)), where_(where) {}

  static std::string display_of(const UnknownField& e) { return e.display(); }
  static std::string display_of(const ParameterError& e) { return e.display(); }
  static std::string display_of(const Message& e) { return e.text; }
  static std::string debug_of(const UnknownField& e) { return e.debug(); }
  static std::string debug_of(const ParameterError& e) { return "ParameterError(" + e.debug() + ")"; }
  static std::string debug_of(const Message& e) { return errors::debug_quote(e.text); }

  std::shared_ptr<const ErrorReport> cause_;
  std::source_location where_;
};

}  // namespace corvane::fields

template <>
struct fmt::formatter<corvane::fields::UnknownField> : corvane::types::DisplayDebugFormatter {};
template <>
struct fmt::formatter<corvane::fields::ParameterError> : corvane::types::DisplayDebugFormatter {};
template <>
struct fmt::formatter<corvane::fields::ErrorReport> : corvane::types::DisplayDebugFormatter {};
