#pragma once

// Builds parsed field names for tests without going through the text grammar.

#include <initializer_list>
#include <string_view>
#include <vector>

#include "fields/field_parser.h"

namespace corvane::fields::testing_names {

inline ComposedIdentifier name_of(std::vector<std::string_view> components, std::vector<std::string_view> positional = {},
                         std::vector<NamedArgument> named = {}) {
  return ComposedIdentifier{std::move(components), std::move(positional), std::move(named)};
}

}  // namespace corvane::fields::testing_names
