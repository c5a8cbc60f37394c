/*
 * Shared helpers of field parsers: binding a field that declares no parameters, mapping a token
 * option's text to a whitelist position with a context report, and throwing the invariant error
 * for a foreign field object.
 */
#include "fields/field_parser.h"

#include <fmt/format.h>

namespace corvane::fields {

tl::expected<void, ErrorReport> bind_no_parameters(const ComposedIdentifier& identifier) {
  ParameterBinder binder(identifier.positional, identifier.named);
  // With nothing bound, any argument still left makes finish fail, and its ParameterError becomes
  // the report.
  if (auto rest = binder.finish(); !rest) return tl::unexpected(ErrorReport(std::move(rest.error())));
  return {};
}

tl::expected<WhitelistIndex, ErrorReport> token_option_index(const Whitelist& whitelist, std::string_view text) {
  auto index = whitelist.index_of(text);
  if (!index) {
    return tl::unexpected(
        ErrorReport::with_cause("Error in option token:", ErrorReport::message(index.error().display())));
  }
  return *index;
}

// Only the message goes into the exception; the field is not read.
void throw_parser_switched(std::string_view message, const DynField& /*field*/) {
  throw FieldInvariantError(std::string(message));
}

}  // namespace corvane::fields
