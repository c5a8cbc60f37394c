// Parameter types and values, and the configurable field parser.
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fields/config_field.h"
#include "fields/global_field.h"
#include "fields/test_names.h"
#include "fields/fields_test_support.h"

namespace corvane::fields {
namespace {

using testing_names::name_of;
using T = ConfigFieldParameterType;

using testing::list;

using testing::id;

// Table of parse_value cases: each row gives type, text and whitelist, and expects either the
// value's debug text or the error's display text.
TEST(ParameterTypes, ParseValue) {
  // Whitelists differ in which symbols are listed, so USDC is position 1 in the first and rejected
  // by the second.
  const Whitelist weth_usdc = list({"WETH", "USDC"});
  const Whitelist weth = list({"WETH"});
  struct Case {
    std::string title;
    T type;
    std::optional<std::string_view> text;
    const Whitelist* whitelist;
    std::string expected;  // debug text of the value, or the error text
    bool ok;
  };
  // A 0x-prefixed 40-hex-digit text, accepted both as Address and as IdentifierOrAddress.
  const std::string addr = "0x" + std::string(40, 'a');
  const std::vector<Case> cases = {
      {"token without whitelist", T::Token, "USDC", nullptr, "Token(TokenSymbol(SharedStr(\"USDC\")))", true},
      {"token with whitelist", T::Token, "USDC", &weth_usdc, "TokenId(WhitelistIndex(1, TokenSymbol))", true},
      {"token not listed", T::Token, "USDC", &weth, "Symbol USDC is not allowed here", false},
      {"optional token absent", T::OptionalToken, std::nullopt, &weth, "None", true},
      {"pair with whitelist", T::TokenPair, "USDC/WETH", &weth_usdc,
       "TokenIdPair(TokenIdPair { base: WhitelistIndex(1, TokenSymbol), quote: WhitelistIndex(0, TokenSymbol) })", true},
      {"pair names the base first", T::TokenPair, "DAI/MKR", &weth_usdc, "Symbol DAI is not allowed here", false},
      {"pair without slash", T::OptionalTokenPair, "WETH", &weth_usdc, "WETH is not a valid token pair", false},
      {"string may be empty", T::String, "", nullptr, "String(SharedStr(\"\"))", true},
      {"identifier or address", T::IdentifierOrAddress, addr, nullptr,
       "IdentifierOrAddress(Address(EthAddress(SharedStr(\"" + addr + "\"))))", true},
      {"address", T::OptionalAddress, addr, nullptr, "Address(EthAddress(SharedStr(\"" + addr + "\")))", true},
      {"Token required", T::Token, std::nullopt, nullptr,
       "Required configuration value not provided for Token: expected TokenSymbol type, got None", false},
      {"TokenPair required", T::TokenPair, std::nullopt, nullptr,
       "Required configuration value not provided for TokenPair: expected TokenSymbolPair type, got None", false},
      {"Identifier required", T::Identifier, std::nullopt, nullptr,
       "Required configuration value not provided for Identifier: expected Identifier type, got None", false},
      {"IdentifierOrAddress required", T::IdentifierOrAddress, std::nullopt, nullptr,
       "Required configuration value not provided for IdentifierOrAddress: expected IdentifierOrAddr type, got None",
       false},
      {"Address required", T::Address, std::nullopt, nullptr,
       "Required configuration value not provided for Address: expected EthAddress type, got None", false},
      {"String required", T::String, std::nullopt, nullptr,
       "Required configuration value not provided for String: expected ArcStr type, got None", false},
  };
  // The success flag is asserted first, so a mismatch stops the row before comparing texts of the
  // wrong kind.
  for (const auto& c : cases) {
    auto value = parse_value(c.type, c.text, c.whitelist);
    ASSERT_EQ(value.has_value(), c.ok) << c.title;
    EXPECT_EQ(value ? parameter_value_debug(*value) : value.error().display(), c.expected) << c.title;
  }
  // Identifiers keep their own reading error.
  auto bad = parse_value(T::Identifier, "1abc", nullptr);
  ASSERT_FALSE(bad);
  // The identifier's own parse error passes through unchanged as text.
  EXPECT_EQ(bad.error().display(), types::Identifier::make("1abc").error().display());
}

// Builds one declared option; `positional` lets it also be given at its own index.
ConfigFieldParserOption option(T type, std::string_view name, bool positional) {
  return ConfigFieldParserOption{type, id(name), positional};
}

// Fields of a pool-like protocol with the whitelist [WETH, USDC].
ConfigFieldParser pool_parser() {
  // dex_spot takes no options. f has a positional required a and a named-only optional b. fees has
  // its positional token at index 1, so position 0 never belongs to it.
  std::vector<ConfigFieldDeclaration> fields = {
      {id("dex_spot"), {}},
      {id("f"), {option(T::String, "a", true), option(T::OptionalString, "b", false)}},
      {id("token_amount"), {option(T::Token, "token", true), option(T::OptionalString, "position", false)}},
      {id("fees"), {option(T::OptionalString, "position", false), option(T::OptionalToken, "token", true)}},
      {id("spot"), {option(T::TokenPair, "pair", true)}},
  };
  // A whitelist as first component, so tokens parse to positions WETH=0 and USDC=1 and are written
  // back as symbols.
  return ConfigFieldParser({ConfigFieldComponent(list({"WETH", "USDC"}))}, std::move(fields));
}

TEST(ConfigFieldParser, ParsesAndWrites) {
  const auto parser = pool_parser();
  struct Case {
    std::string title;
    ComposedIdentifier identifier;
    std::string expected;  // field text, or the error text
    bool ok;
  };
  // Each row names a field by its identifier (its last component is the symbol) and expects either
  // the written text or the error text. Named and positional forms of the same argument must write
  // identically.
  const std::vector<Case> cases = {
      {"no parameters", name_of({"p", "dex_spot"}), "dex_spot", true},
      {"unknown symbol", name_of({"p", "foo"}), "Invalid field foo", false},
      {"both, named", name_of({"p", "f"}, {}, {{"b", "2"}, {"a", "1"}}), "f:{a=\"1\",b=\"2\"}", true},
      {"both, positional first", name_of({"p", "f"}, {"1"}, {{"b", "2"}}), "f:{a=\"1\",b=\"2\"}", true},
      {"optional left out", name_of({"p", "f"}, {"1"}), "f:{a=\"1\"}", true},
      {"required missing", name_of({"p", "f"}, {}, {{"b", "2"}}), "Missing named positional parameter a(0)", false},
      {"duplicate", name_of({"p", "f"}, {"1"}, {{"a", "1"}}), "Duplicate parameter a: 1 and 1 at position 0", false},
      {"non-positional never takes a position", name_of({"p", "f"}, {"1", "2"}),
       "Unknown positional parameter 1: 2", false},
      {"left-over option", name_of({"p", "f"}, {"1"}, {{"z", "9"}, {"y", "8"}}), "Unknown named parameter y: 8", false},
      {"token with whitelist spelling", name_of({"p", "token_amount"}, {"USDC"}), "token_amount:{token=\"USDC\"}", true},
      {"token outside whitelist", name_of({"p", "token_amount"}, {"DAI"}), "Symbol DAI is not allowed here", false},
      {"position is named only", name_of({"p", "token_amount"}, {"WETH"}, {{"position", "x"}}),
       "token_amount:{token=\"WETH\",position=\"x\"}", true},
      {"positional option at its own index", name_of({"p", "fees"}, {"p0", "WETH"}),
       "Unknown positional parameter 0: p0", false},
      {"positional option by name", name_of({"p", "fees"}, {}, {{"token", "USDC"}}), "fees:{token=\"USDC\"}", true},
      {"all optional absent", name_of({"p", "fees"}), "fees", true},
      {"pair", name_of({"p", "spot"}, {"USDC/WETH"}), "spot:{pair=\"USDC/WETH\"}", true},
  };
  // The symbol passed is the identifier's last component, matching how declarations are looked up.
  for (const auto& c : cases) {
    auto field = parser.parse_field(c.identifier.components.back(), c.identifier);
    ASSERT_EQ(field.has_value(), c.ok) << c.title << ": " << (field ? "" : field.error().display());
    // On success the field is written back, checking that parsing and writing agree.
    EXPECT_EQ(field ? parser.field_text(*field) : field.error().display(), c.expected) << c.title;
  }
}

// Equality and hashing look only at the declaration index and values, so named and positional
// spellings of the same arguments give equal fields.
TEST(ConfigFieldParser, FieldsCompareByIndexAndValues) {
  const auto parser = pool_parser();
  const auto parse = [&](ComposedIdentifier identifier) {
    return *parser.parse_field(identifier.components.back(), identifier);
  };
  const DynField named = parse(name_of({"p", "f"}, {}, {{"a", "1"}, {"b", "2"}}));
  const DynField positional = parse(name_of({"p", "f"}, {"1"}, {{"b", "2"}}));
  // Leaving b out stores None for it, which makes this field differ from the other two.
  const DynField other = parse(name_of({"p", "f"}, {"1"}));
  EXPECT_EQ(named, positional);
  EXPECT_EQ(named.hash(), positional.hash());
  EXPECT_FALSE(named == other);
  // Index 1 because f is the second declaration of pool_parser.
  EXPECT_EQ(named.get().debug(),
            "ConfigField { index: 1, options: [String(SharedStr(\"1\")), String(SharedStr(\"2\"))] }");
}

// Writing a field that is not a ConfigField, or whose index lies outside the parser's
// declarations, throws a FieldInvariantError instead of producing text.
TEST(ConfigFieldParser, ForeignFieldIsAnInvariantViolation) {
  const auto parser = pool_parser();
  try {
    parser.field_text(DynField::make<GlobalField>(GlobalField::Kind::CurrentTime));
    FAIL() << "a foreign field was written";
  } catch (const FieldInvariantError& e) {
    EXPECT_STREQ(e.what(), "Parser swapped during runtime: expected ConfigField");
  }
  // A field of a parser with more declarations.
  EXPECT_THROW(ConfigFieldParser().field_text(DynField::make<ConfigField>(0, std::vector<ConfigFieldParameterValue>{})),
               FieldInvariantError);
}

}  // namespace
}  // namespace corvane::fields
