// Protocol parser configurations: reading, the check, and the catalogues protocols register.
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fields/metric_catalogues.h"
#include "fields/protocol_config.h"

namespace corvane::fields {
namespace {

using ::testing::HasSubstr;

// Registration and lookup are by name in one shared catalogue store. The first expectation needs
// the name TestCatalogue to be unregistered when the test starts.
TEST(MetricCatalogues, RegisteredByName) {
  EXPECT_EQ(metric_catalogue("TestCatalogue"), nullptr);
  // Registration hands back a reference to the stored catalogue, so the later lookup has to yield
  // that same address rather than a copy.
  const auto& first = register_metric_catalogue("name: TestCatalogue\nprotocol_metrics: [{symbol: a}]", "broken");
  EXPECT_EQ(metric_catalogue("TestCatalogue"), &first);
  // A second registration under the same name keeps the first.
  const auto& again = register_metric_catalogue("name: TestCatalogue\nprotocol_metrics: [{symbol: b}]", "broken");
  EXPECT_EQ(&again, &first);
  // The stored catalogue still carries the first text's symbol `a`, not `b`: the later text does
  // not replace or merge into what is stored.
  EXPECT_EQ(first.protocol_metrics()[0].symbol.as_str(), "a");
  // A catalogue is part of the build: one that does not read or check is a broken build.
  EXPECT_THROW((void)register_metric_catalogue("protocol_metrics: []", "Failed to parse x"), std::logic_error);
  // This text reads, but the check fails on the repeated actor symbol; that failure is thrown the
  // same way as a reading failure.
  EXPECT_THROW((void)register_metric_catalogue("name: T\nactor_metrics: [{symbol: a}, {symbol: a}]", "Failed"),
               std::logic_error);
}

// Each case is read as YAML or JSON. The YAML result is passed through check() here, while a JSON
// read already reports check failures itself, as the final assertion shows. Either way one message
// is compared.
TEST(ProtocolParserConfig, Reading) {
  struct Case {
    std::string title;
    bool json;
    std::string text;
    std::string error;  // empty: reads and checks
  };
  // Rules these cases show: symbols are unique within each list but may repeat across the two
  // lists, and the protocol list is checked first. Unknown keys are skipped, but a repeated known
  // key is refused. Array forms must have exactly as many elements as the struct has fields.
  // Variant names are case-sensitive.
  const std::vector<Case> cases = {
      {"only name", false, "name: X", ""},
      {"empty document", false, "", "missing field `name`"},
      {"no name", true, R"({"components":[]})", "missing field `name`"},
      {"duplicate symbol", false,
       "name: X\nprotocol_metrics:\n  - symbol: liquidity\n  - symbol: liquidity\n",
       "Encounter metric symbol `liquidity` multiple times, should be unique"},
      {"duplicate symbol, JSON", true, R"({"name":"X","protocol_metrics":[{"symbol":"liquidity"},{"symbol":"liquidity"}]})",
       "Encounter metric symbol `liquidity` multiple times, should be unique"},
      {"same symbol in both lists", false, "name: X\nprotocol_metrics: [{symbol: a}]\nactor_metrics: [{symbol: a}]", ""},
      {"protocol list reported first", false,
       "name: X\nprotocol_metrics: [{symbol: p}, {symbol: p}]\nactor_metrics: [{symbol: a}, {symbol: a}]",
       "Encounter metric symbol `p` multiple times, should be unique"},
      {"repeated key, YAML", false, "name: X\nname: Y\n", "duplicate field `name`"},
      {"repeated key, JSON", true, R"({"name":"X","name":"Y"})", "duplicate field `name`"},
      {"repeated nested key", false, "name: X\nactor_metrics: [{symbol: a, symbol: b}]", "duplicate field `symbol`"},
      {"unknown keys skipped", false, "version: 3\nname: X\nprotocol_metrics: [{symbol: a, unit: usd}]", ""},
      {"unknown keys skipped, JSON", true, R"({"version":3,"name":"X","protocol_metrics":[{"symbol":"a","x":[1]}]})", ""},
      {"empty array", true, "[]", "invalid length 0, expected struct ProtocolParserConfigUnchecked with 5 elements"},
      {"short metric array", true, R"(["X",null,[],[["n","d"]]])",
       "invalid length 2, expected struct ProtocolParserFieldConfig with 4 elements"},
      {"short parameter array", true, R"(["X",null,[],[[null,null,"s",[["token"]]]]])",
       "invalid length 1, expected struct ProtocolParserFieldParameterConfig with 3 elements"},
      {"array forms", true, R"(["X",null,["Whitelist<Token>"],[[null,null,"s",[["token","Token",true]]]]])", ""},
      {"symbol pattern", false, "name: X\nprotocol_metrics: [{symbol: 1abc}]", "does not match pattern"},
      {"symbol with dash", true, R"({"name":"X","actor_metrics":[{"symbol":"a-b"}]})", "does not match pattern"},
      {"type case", false, "name: X\nprotocol_metrics: [{symbol: a, parameters: [{name: t, type: option<Token>}]}]",
       "unknown variant `option<Token>`, expected one of `Token`, `Option<Token>`, `TokenPair`, `Option<TokenPair>`, "
       "`Identifier`, `Option<Identifier>`, `IdentifierOrAddress`, `Option<IdentifierOrAddress>`, `Address`, "
       "`Option<Address>`, `String`, `Option<String>`"},
      {"component name", true, R"({"name":"X","components":["Whitelist<token>"]})",
       "unknown variant `Whitelist<token>`, expected `Whitelist<Token>`"},
      {"type by number", true, R"({"name":"X","protocol_metrics":[{"symbol":"a","parameters":[{"name":"t","type":5}]}]})",
       "invalid type: integer `5`, expected enum ConfigFieldParameterType"},
      {"component object form", true, R"({"name":"X","components":[{"Whitelist<Token>":null}]})", ""},
      {"wrong record kind", true, R"("X")", "invalid type: string \"X\", expected struct ProtocolParserConfigUnchecked"},
      {"trailing text", true, R"({"name":"X"} x)", "trailing characters"},
  };
  for (const auto& c : cases) {
    std::string error;
    if (c.json) {
      // No check() call on this path: protocol_config_from_json's own error covers check failures.
      auto read = protocol_config_from_json(c.text);
      if (!read) error = read.error().to_string();
    } else {
      auto read = protocol_config_from_yaml(c.text);
      if (!read) {
        error = read.error().to_string();
      } else if (auto checked = std::move(*read).check(); !checked) {
        error = checked.error().display();
      }
    }
    // An empty expected error demands full success. Otherwise only a substring must match, so
    // messages may carry added position text.
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.title;
    } else {
      EXPECT_THAT(error, HasSubstr(c.error)) << c.title;
    }
  }
  // The check's message is the whole text of a JSON read: no position is added.
  auto dup = protocol_config_from_json(R"({"name":"X","actor_metrics":[{"symbol":"b"},{"symbol":"b"}]})");
  // ASSERT stops the test here, so error() is never read from a successful result.
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().to_string(), "Encounter metric symbol `b` multiple times, should be unique");
}

// A configuration text from outside that is not UTF-8, or that starts like UTF-16, is answered
// with a message; the text never reaches a stored form.
TEST(ProtocolParserConfig, YamlTextThatIsNotUtf8) {
  // Each expected message gives the byte index, line and column of the first invalid byte. The
  // failure comes back as an error value, not a throw.
  struct Case {
    std::string text;
    const char* error;
  };
  // In the second case the lone byte sits at index 38: the 8 bytes of "name: X\n", then 30 bytes
  // before it on line two, which is column 31 counting from one.
  const Case cases[] = {
      {std::string("\x22\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x22\x00\x7d\x5d", 18),
       "invalid utf-8 sequence of 1 bytes from index 2 at line 1 column 3"},
      {"name: X\nprotocol_metrics: [{symbol: \"a\xC3\"}]\n",
       "invalid utf-8 sequence of 1 bytes from index 38 at line 2 column 31"},
  };
  for (const auto& c : cases) {
    auto read = protocol_config_from_yaml(c.text);
    // ASSERT, because the next line reads error(), which is only valid on failure.
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().to_string(), c.error);
  }
}

// The singleton text, mixed case included, is read as an address. The object form
// {"Option<Token>": null} is read as OptionalToken. An absent optional_name and an absent metric
// name both stay empty.
TEST(ProtocolParserConfig, Defaults) {
  auto read = protocol_config_from_json(
      R"({"name":"X","singleton":"0x00000000000000000000000000000000000000aB",
          "protocol_metrics":[{"symbol":"s","parameters":[{"type":{"Option<Token>":null},"name":"token"}]}]})");
  ASSERT_TRUE(read) << read.error().to_string();
  ASSERT_TRUE(read->singleton());
  EXPECT_TRUE(read->singleton()->is_address());
  const auto& parameter = read->protocol_metrics()[0].parameters[0];
  EXPECT_EQ(parameter.type, ConfigFieldParameterType::OptionalToken);
  EXPECT_FALSE(parameter.optional_name);
  EXPECT_FALSE(read->protocol_metrics()[0].name);
  // In YAML both `~` and `null` count as absent, and an omitted actor_metrics becomes an empty
  // list.
  auto nulls = protocol_config_from_yaml("name: X\nsingleton: ~\nprotocol_metrics: [{symbol: a, doc: null}]");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->singleton);
  EXPECT_TRUE(nulls->actor_metrics.empty());
}

// common_tokens seeds the whitelist of `common`, which is what lets the pair "A/B" parse. Printing
// must give back the exact input text.
TEST(MetricRegistry, ParseThenPrintIsIdentity) {
  RegistryInputs inputs;
  inputs.common_tokens = {"A", "B"};
  auto registry = SimulatorRegistry::build(std::move(inputs));
  ASSERT_TRUE(registry);
  const std::string text = "common.market_spot:{pair=\"A/B\"}";
  auto field = registry->parse_metric_name(text);
  ASSERT_TRUE(field);
  EXPECT_EQ(registry->field_name(*field), text);
  // The empty component between the two dots is refused by the grammar, before the registry sees
  // the name; the grammar's message is kept as is.
  auto syntax = registry->parse_metric_name("common..x");
  ASSERT_FALSE(syntax);
  EXPECT_THAT(syntax.error().display(), HasSubstr("Syntax Error: "));
}

}  // namespace
}  // namespace corvane::fields
