#pragma once

// Composed identifiers: the dotted names of metrics, fields and aggregation targets, such as
// pool.fee_growth:{token=USDC}. Components are identifiers, addresses ("0x" and 40 hex digits) or,
// in patterns, "*"; options follow in braces, positional ("USDC", 5) or named (token=USDC).
//
// The grammar is a parsing expression grammar (ordered choice, greedy repeats), parsed by hand with
// a furthest-failure recorder: a failed parse reports the furthest position at which anything was
// expected, and every name expected exactly there ("expected one of ...").
//
// A parsed ComposedIdentifier borrows the text it was parsed from (every field is a view into it)
// and must not outlive it; a parse allocates only the three lists.

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "errors/variant_error.h"
#include "types/format.h"

namespace corvane::composed_identifier {

struct ComposedIdentifierErrorAlternatives {
  struct Syntax {
    std::size_t line;    // 1-based
    std::size_t column;  // 1-based, in characters
    std::size_t offset;  // bytes
    std::vector<std::string_view> expected;  // distinct names, sorted by bytes (static texts)
    friend bool operator==(const Syntax&, const Syntax&) = default;
  };
  struct Parse {
    std::string message;
    friend bool operator==(const Parse&, const Parse&) = default;
  };
  using Variant = std::variant<Syntax, Parse>;
};

// "Syntax Error: error at {line}:{column}: expected {expected}" / "Parse Error: {message}"
class ComposedIdentifierError
    : public errors::VariantError<ComposedIdentifierError, ComposedIdentifierErrorAlternatives> {
 public:
  using VariantError::VariantError;

  const Syntax* syntax() const noexcept { return get_if<Syntax>(); }
  const Parse* parse() const noexcept { return get_if<Parse>(); }

 private:
  friend VariantError;
  static std::string display_of(const Syntax& s);
  static std::string display_of(const Parse& p) { return "Parse Error: " + p.message; }
  static std::string debug_of(const Syntax& s);
  static std::string debug_of(const Parse& p);
};

struct ComposedIdentifier {
  std::vector<std::string_view> components;
  std::vector<std::string_view> positional;
  std::vector<std::pair<std::string_view, std::string_view>> named;

  // The whole text must be a composed identifier (no "*" components).
  static tl::expected<ComposedIdentifier, ComposedIdentifierError> parse(std::string_view text);
  // The whole text must be a composed identifier whose components may be "*".
  static tl::expected<ComposedIdentifier, ComposedIdentifierError> parse_with_star(std::string_view text);
  // "source -> target", both composed identifiers with star.
  static tl::expected<std::pair<ComposedIdentifier, ComposedIdentifier>, ComposedIdentifierError> parse_mapping(
      std::string_view text);

  // The result borrows the text: parsing a temporary string would leave it dangling.
  template <class S>
    requires std::same_as<S, std::string>
  static void parse(S&&) = delete;
  template <class S>
    requires std::same_as<S, std::string>
  static void parse_with_star(S&&) = delete;
  template <class S>
    requires std::same_as<S, std::string>
  static void parse_mapping(S&&) = delete;

  // Components joined by "."; then, when there are options, ":{", the positional values quoted, the
  // named options sorted by key (stable) as key="value", all separated by ", ", and "}".
  std::string to_text() const;
  std::string display() const { return to_text(); }
  std::string debug() const;

  friend bool operator==(const ComposedIdentifier&, const ComposedIdentifier&) = default;
};

}  // namespace corvane::composed_identifier

template <>
struct fmt::formatter<corvane::composed_identifier::ComposedIdentifier> : corvane::types::DisplayDebugFormatter {};
template <>
struct fmt::formatter<corvane::composed_identifier::ComposedIdentifierError>
    : corvane::types::DisplayDebugFormatter {};
