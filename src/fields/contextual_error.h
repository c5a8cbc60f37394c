#pragma once

// The error of a field reference in a metric expression that cannot be resolved: what went wrong
// (the name does not parse, or the registry refuses it) and where the reference stands.
// Displayed "{error} in '{reference}' starting at {position}".

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "composed_identifier/composed_identifier.h"
#include "fields/registry.h"
#include "types/format.h"

namespace corvane::fields {

struct FieldParseErrorAlternatives {
  // The reference text is no composed identifier: the grammar's error.
  struct InvalidIdentifier {
    composed_identifier::ComposedIdentifierError error;
  };
  // The registry could not resolve the parsed name.
  struct BadIdentifier {
    RegistryParseError error;
  };
  using Variant = std::variant<InvalidIdentifier, BadIdentifier>;
};

// Displayed as the payload's text; debug InvalidIdentifier(...) / BadIdentifier(...).
class FieldParseError : public errors::VariantError<FieldParseError, FieldParseErrorAlternatives> {
 public:
  using VariantError::VariantError;

 private:
  friend VariantError;
  static std::string display_of(const InvalidIdentifier& e) { return e.error.display(); }
  static std::string display_of(const BadIdentifier& e) { return e.error.display(); }
  static std::string debug_of(const InvalidIdentifier& e) { return "InvalidIdentifier(" + e.error.debug() + ")"; }
  static std::string debug_of(const BadIdentifier& e) { return "BadIdentifier(" + e.error.debug() + ")"; }
};

struct ContextualFieldParseError {
  std::string context;  // "'{reference}' starting at position {position}"
  FieldParseError error;

  // The error of the reference `reference` found at byte `position` of an expression.
  static ContextualFieldParseError make(std::string_view reference, std::size_t position, FieldParseError error);

  std::string display() const;  // "{error} in {context}"
  std::string debug() const;    // ContextualFieldParseError { context: "...", error: ... }
};

// Parses the field reference `reference` (its text form, options included), found at byte
// `position` of an expression, and resolves it against the registry.
tl::expected<SimulationField, ContextualFieldParseError> resolve_reference(const SimulatorRegistry& registry,
                                                                           std::string_view reference,
                                                                           std::size_t position);

}  // namespace corvane::fields

template <>
struct fmt::formatter<corvane::fields::FieldParseError> : corvane::types::DisplayDebugFormatter {};
template <>
struct fmt::formatter<corvane::fields::ContextualFieldParseError> : corvane::types::DisplayDebugFormatter {};
