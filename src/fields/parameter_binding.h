#pragma once

// The one rule by which every field parser binds the parameters it declares to the positional
// arguments and named options of a field name.
//
// Parameter i owns position i. Declared parameters are bound in order with `take`; the parser
// converts each taken text before taking the next one, so an error of an earlier parameter hides
// the errors of later ones. `finish` then reports what is left over: the named option with the
// smallest key first, then the lowest positional argument that no parameter consumed.
//
//   ParameterBinder binder(positional, named);
//   auto pair = binder.take(0, "pair", Accepts::NameOrPosition, Required::Yes);
//   if (!pair) return fail(pair.error());
//   ... convert **pair ...
//   if (auto rest = binder.finish(); !rest) return fail(rest.error());

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "fields/errors.h"

namespace corvane::fields {

// A named option as the composed identifier holds it: key, value.
using NamedArgument = std::pair<std::string_view, std::string_view>;

enum class Accepts : bool { NameOnly = false, NameOrPosition = true };
enum class Required : bool { No = false, Yes = true };

class ParameterBinder {
 public:
  // `named` in the order written; a repeated key keeps its last value.
  ParameterBinder(std::span<const std::string_view> positional, std::span<const NamedArgument> named);

  // Binds the parameter `name` at `position`: the positional argument there (when the parameter
  // accepts one) or the named option of that name; both is DuplicateParameter, neither is
  // MissingNamedPosParameter for a required parameter and nothing for an optional one.
  tl::expected<std::optional<std::string_view>, ParameterError> take(std::size_t position, std::string_view name,
                                                                     Accepts accepts, Required required);

  // UnknownNamedParameter for the smallest left-over key, else UnknownPositionalParameter for
  // the lowest position that no parameter consumed.
  tl::expected<void, ParameterError> finish() const;

 private:
  struct Entry {
    std::string_view key;
    std::string_view value;
    bool taken = false;
  };
  std::span<const std::string_view> positional_;
  std::vector<Entry> named_;          // sorted by key, one entry per key
  std::vector<bool> consumed_;        // per positional argument
};

}  // namespace corvane::fields
