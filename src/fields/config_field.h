#pragma once

// The configurable field parser: the parser of a protocol that declares its metrics in a
// protocol parser configuration (a Python protocol, or the embedded pool configurations). It
// accepts exactly the declared symbols, binds their declared parameters, converts each text to a
// typed value and produces ConfigField objects {index of the declaration, one value per
// parameter}. One protocol gets two of them: one over its protocol metrics, one over its actor
// metrics.
//
// Parameter types come in twelve kinds, each required kind followed by its optional form:
//   Token, Option<Token>, TokenPair, Option<TokenPair>, Identifier, Option<Identifier>,
//   IdentifierOrAddress, Option<IdentifierOrAddress>, Address, Option<Address>, String, Option<String>
// With a whitelist (the parser's first component) tokens are kept as whitelist positions.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "fields/errors.h"
#include "fields/field.h"
#include "fields/field_parser.h"
#include "fields/parameter_binding.h"
#include "fields/whitelist.h"
#include "types/eth_address.h"
#include "types/identifier.h"
#include "types/shared_str.h"
#include "types/token_symbol.h"

namespace corvane::fields {

// Even numbers are the required kinds, odd numbers their optional forms.
enum class ConfigFieldParameterType : std::uint8_t {
  Token = 0,
  OptionalToken = 1,
  TokenPair = 2,
  OptionalTokenPair = 3,
  Identifier = 4,
  OptionalIdentifier = 5,
  IdentifierOrAddress = 6,
  OptionalIdentifierOrAddress = 7,
  Address = 8,
  OptionalAddress = 9,
  String = 10,
  OptionalString = 11,
};

// "Token", "Option<Token>", ... "Option<String>".
std::string_view parameter_type_name(ConfigFieldParameterType type) noexcept;
constexpr bool is_required(ConfigFieldParameterType type) noexcept {
  return (static_cast<std::uint8_t>(type) & 1U) == 0;
}

// The value of one option of a parsed configurable field, alternatives in this order:
// Token, TokenId, TokenPair, TokenIdPair, Identifier, IdentifierOrAddress, Address, String, None.
using ConfigFieldParameterValue =
    std::variant<types::TokenSymbol, WhitelistIndex, types::TokenSymbolPair, TokenIdPair, types::Identifier,
                 types::IdentifierOrAddr, types::EthAddress, types::SharedStr, std::monostate>;

std::string parameter_value_debug(const ConfigFieldParameterValue& value);

// The definition of one option of one configurable field.
struct ConfigFieldParserOption {
  ConfigFieldParameterType type = ConfigFieldParameterType::Token;
  types::Identifier name;
  bool positional = false;  // may also be given by position (its index among the field's options)

  std::string debug() const;
  friend bool operator==(const ConfigFieldParserOption&, const ConfigFieldParserOption&) = default;
};

// A component of a configurable parser; the only kind is the token whitelist (TokenWhitelist).
using ConfigFieldComponent = std::variant<Whitelist>;

// A field that a configurable parser accepts: its symbol and its options in parameter order.
using ConfigFieldDeclaration = std::pair<types::Identifier, std::vector<ConfigFieldParserOption>>;

// Converts one argument text (none when the option was not given) into a value of `type`; tokens
// become whitelist positions when there is a whitelist. A required kind without text fails with
// "Required configuration value not provided for {kind}: expected {type} type, got None".
tl::expected<ConfigFieldParameterValue, ErrorReport> parse_value(ConfigFieldParameterType type,
                                                                 std::optional<std::string_view> text,
                                                                 const Whitelist* whitelist);

// Binds the options of one field in order through `binder` (option i owns position i when it is
// positional) and converts each taken text; the first failure ends the resolution. The caller
// reports the left-overs with `binder.finish()`.
tl::expected<std::vector<ConfigFieldParameterValue>, ErrorReport> resolve_options(
    std::span<const ConfigFieldParserOption> options, ParameterBinder& binder, const Whitelist* whitelist);

class ConfigField final : public FieldBase<ConfigField> {
 public:
  ConfigField(std::uint64_t index, std::vector<ConfigFieldParameterValue> options)
      : index_(index), options_(std::move(options)) {}

  std::uint64_t index() const noexcept { return index_; }
  const std::vector<ConfigFieldParameterValue>& options() const noexcept { return options_; }

  std::string debug() const override;  // ConfigField { index: 0, options: [...] }
  std::string_view type_tag() const override { return "ConfigField"; }
  void hash_words(FieldHasher& hasher) const;

  friend bool operator==(const ConfigField& a, const ConfigField& b) {
    return a.index_ == b.index_ && a.options_ == b.options_;
  }

 private:
  std::uint64_t index_;
  std::vector<ConfigFieldParameterValue> options_;
};

class ConfigFieldParser final : public FieldParser {
 public:
  ConfigFieldParser() = default;
  ConfigFieldParser(std::vector<ConfigFieldComponent> components, std::vector<ConfigFieldDeclaration> fields)
      : components_(std::move(components)), fields_(std::move(fields)) {}

  const std::vector<ConfigFieldComponent>& components() const noexcept { return components_; }
  const std::vector<ConfigFieldDeclaration>& fields() const noexcept { return fields_; }
  // The first component's whitelist; null without components.
  const Whitelist* whitelist() const noexcept;

  std::unique_ptr<FieldParser> clone() const override { return std::make_unique<ConfigFieldParser>(*this); }
  std::string debug() const override;  // ConfigFieldParser { components: [...], fields: [...] }
  // "Invalid field {name}" for an undeclared symbol; parameter and conversion errors otherwise.
  tl::expected<DynField, ErrorReport> parse_field(std::string_view name, const ComposedIdentifier& identifier) const override;
  // The symbol, then the present values in declaration order as `name="text"` joined by a bare
  // comma inside ":{...}".
  void write_field(std::string& out, const DynField& field) const override;
  std::string_view type_tag() const override { return "ConfigFieldParser"; }

  friend bool operator==(const ConfigFieldParser& a, const ConfigFieldParser& b) {
    return a.components_ == b.components_ && a.fields_ == b.fields_;
  }

 private:
  std::vector<ConfigFieldComponent> components_;
  std::vector<ConfigFieldDeclaration> fields_;
};

}  // namespace corvane::fields
