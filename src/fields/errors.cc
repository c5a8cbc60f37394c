/*
 * Gives the display and debug texts of the field errors: an unknown field, the five kinds of
 * parameter binding error, and ErrorReport chains. Display texts are the readable messages. Debug
 * texts name the alternative and quote strings with debug_quote while printing numbers bare.
 * ErrorReport::with_cause nests a report inside an outer message, and debug follows that chain.
 */
#include "fields/errors.h"

#include <fmt/format.h>

namespace corvane::fields {

using errors::debug_quote;

std::string UnknownField::display() const { return fmt::format("Unknown field {}", name); }

std::string UnknownField::debug() const { return fmt::format("UnknownField({})", debug_quote(name)); }

// The display texts shown to users; for example, a second positional argument nothing takes shows
// as "Unknown positional parameter 1: 2".
std::string ParameterError::display_of(const UnknownPositionalParameter& e) {
  return fmt::format("Unknown positional parameter {}: {}", e.position, e.value);
}
std::string ParameterError::display_of(const UnknownNamedParameter& e) {
  return fmt::format("Unknown named parameter {}: {}", e.name, e.value);
}
std::string ParameterError::display_of(const MissingNamedPosParameter& e) {
  return fmt::format("Missing named positional parameter {}({})", e.name, e.position);
}
std::string ParameterError::display_of(const MissingNamedParameter& e) {
  return fmt::format("Missing named parameter {}", e.name);
}
// Names the parameter, its named value, its positional value and the position: "Duplicate
// parameter a: 1 and 1 at position 0".
std::string ParameterError::display_of(const DuplicateParameter& e) {
  return fmt::format("Duplicate parameter {}: {} and {} at position {}", e.name, e.named_value, e.positional_value,
                     e.position);
}

// Debug forms put string fields through debug_quote and keep numeric positions bare.
std::string ParameterError::debug_of(const UnknownPositionalParameter& e) {
  return fmt::format("UnknownPositionalParameter({}, {})", e.position, debug_quote(e.value));
}
std::string ParameterError::debug_of(const UnknownNamedParameter& e) {
  return fmt::format("UnknownNamedParameter({}, {})", debug_quote(e.name), debug_quote(e.value));
}
std::string ParameterError::debug_of(const MissingNamedPosParameter& e) {
  return fmt::format("MissingNamedPosParameter({}, {})", debug_quote(e.name), e.position);
}
std::string ParameterError::debug_of(const MissingNamedParameter& e) {
  return fmt::format("MissingNamedParameter({})", debug_quote(e.name));
}
std::string ParameterError::debug_of(const DuplicateParameter& e) {
  return fmt::format("DuplicateParameter({}, {}, {}, {})", debug_quote(e.name), debug_quote(e.named_value),
                     debug_quote(e.positional_value), e.position);
}

// The cause is held through a shared pointer to a const report, so copies of the outer report
// share one unchanging cause.
ErrorReport ErrorReport::with_cause(std::string text, ErrorReport cause, std::source_location where) {
  ErrorReport outer(Message{std::move(text)}, where);
  outer.cause_ = std::make_shared<const ErrorReport>(std::move(cause));
  return outer;
}

// Recurses through the causes, so a two-level chain reads "A caused by B caused by C".
std::string ErrorReport::debug() const {
  std::string text = VariantError::debug();
  if (cause_) text = fmt::format("{} caused by {}", text, cause_->debug());
  return text;
}

}  // namespace corvane::fields
