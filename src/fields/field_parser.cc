#include "fields/field_parser.h"

#include <algorithm>

#include <fmt/format.h>

namespace corvane::fields {

std::string FieldName::text() const {
  std::string out;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i != 0) out += '.';
    out += components[i];
  }
  if (positional.empty() && named.empty()) return out;
  out += ":{";
  bool first = true;
  for (std::string_view value : positional) {
    if (!first) out += ", ";
    first = false;
    out += '"';
    out += value;
    out += '"';
  }
  std::vector<NamedArgument> sorted(named.begin(), named.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const NamedArgument& a, const NamedArgument& b) { return a.key < b.key; });
  for (const auto& option : sorted) {
    if (!first) out += ", ";
    first = false;
    out += option.key;
    out += "=\"";
    out += option.value;
    out += '"';
  }
  out += '}';
  return out;
}

tl::expected<void, ErrorReport> bind_no_parameters(const FieldName& identifier) {
  ParameterBinder binder(identifier.positional, identifier.named);
  if (auto rest = binder.finish(); !rest) return tl::unexpected(ErrorReport(std::move(rest.error())));
  return {};
}

void throw_parser_switched(std::string_view message, const DynField& /*field*/) {
  throw FieldInvariantError(std::string(message));
}

}  // namespace corvane::fields
