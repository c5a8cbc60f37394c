/*
 * Builds the errors for field references in an expression that cannot be resolved.
 * resolve_reference first parses the reference text into a composed identifier and then asks the
 * registry for the field. A failure at either step is wrapped with the reference text and its byte
 * position, as InvalidIdentifier or BadIdentifier.
 */
#include "fields/contextual_error.h"

#include <fmt/format.h>

namespace corvane::fields {

// The reference "p.x" at byte 12 gives the context "'p.x' starting at position 12".
ContextualFieldParseError ContextualFieldParseError::make(std::string_view reference, std::size_t position,
                                                          FieldParseError error) {
  return ContextualFieldParseError{fmt::format("'{}' starting at position {}", reference, position), std::move(error)};
}

// The inner error comes first and the context is appended after "in".
std::string ContextualFieldParseError::display() const { return fmt::format("{} in {}", error.display(), context); }

std::string ContextualFieldParseError::debug() const {
  return fmt::format("ContextualFieldParseError {{ context: {}, error: {} }}", errors::debug_quote(context),
                     error.debug());
}

// The position is only used in error messages. A parse failure becomes InvalidIdentifier and a
// registry refusal becomes BadIdentifier, and the registry is never asked when parsing fails.
tl::expected<SimulationField, ContextualFieldParseError> resolve_reference(const SimulatorRegistry& registry,
                                                                           std::string_view reference,
                                                                           std::size_t position) {
  auto name = ComposedIdentifier::parse(reference);
  if (!name) {
    return tl::unexpected(ContextualFieldParseError::make(
        reference, position, FieldParseError(FieldParseError::InvalidIdentifier{std::move(name.error())})));
  }
  auto field = registry.resolve_field(*name);
  if (!field) {
    return tl::unexpected(ContextualFieldParseError::make(
        reference, position, FieldParseError(FieldParseError::BadIdentifier{std::move(field.error())})));
  }
  return std::move(*field);
}

}  // namespace corvane::fields
