#include "fields/field_parser.h"

#include <fmt/format.h>

namespace corvane::fields {

tl::expected<void, ErrorReport> bind_no_parameters(const ComposedIdentifier& identifier) {
  ParameterBinder binder(identifier.positional, identifier.named);
  if (auto rest = binder.finish(); !rest) return tl::unexpected(ErrorReport(std::move(rest.error())));
  return {};
}

void throw_parser_switched(std::string_view message, const DynField& /*field*/) {
  throw FieldInvariantError(std::string(message));
}

}  // namespace corvane::fields
