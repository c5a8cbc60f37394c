// Protocol parser configurations: reading, the check, the embedded configurations, and the
// registration of a configured protocol with the metric names it then parses.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fields/protocol_config.h"

namespace corvane::fields {
namespace {

using ::testing::HasSubstr;

std::vector<std::string> symbols(const std::vector<ProtocolParserFieldConfig>& metrics) {
  std::vector<std::string> out;
  for (const auto& m : metrics) out.emplace_back(m.symbol.as_str());
  return out;
}

TEST(ProtocolParserConfig, Builtins) {
  const auto& uni = uniswap_v3_parser_config();
  EXPECT_EQ(uni.name(), "UniswapV3");
  EXPECT_FALSE(uni.singleton());
  ASSERT_EQ(uni.components().size(), 1U);
  EXPECT_EQ(symbols(uni.protocol_metrics()),
            (std::vector<std::string>{"dex_spot", "liquidity", "total_volume_numeraire", "total_volume",
                                      "total_holdings", "total_fees", "total_value_locked", "current_tick"}));
  EXPECT_EQ(uni.actor_metrics().size(), 14U);
  EXPECT_EQ(uni.actor_metrics()[2].symbol.as_str(), "token_amount");
  EXPECT_EQ(uni.actor_metrics()[2].parameters.size(), 2U);
  EXPECT_TRUE(uni.actor_metrics()[2].parameters[0].optional_name);
  EXPECT_FALSE(uni.actor_metrics()[2].parameters[1].optional_name);
  EXPECT_EQ(uni.actor_metrics()[13].parameters[0].type, ConfigFieldParameterType::String);
  EXPECT_EQ(uni.protocol_metrics()[2].doc, "Total volume of swaps in the pool in units of the user numéraire");

  const auto& compound = compound_v2_parser_config();
  EXPECT_EQ(compound.name(), "CompoundV2");
  ASSERT_TRUE(compound.singleton());
  EXPECT_EQ(compound.singleton()->as_str(), "compound_v2");
  EXPECT_EQ(compound.protocol_metrics().size(), 12U);
  EXPECT_EQ(compound.actor_metrics().size(), 12U);
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(compound.protocol_metrics()[i].parameters.size(), 1U);
    EXPECT_EQ(compound.actor_metrics()[i].parameters.size(), i < 4 ? 1U : 0U);
  }
}

TEST(ProtocolParserConfig, Reading) {
  struct Case {
    std::string title;
    bool json;
    std::string text;
    std::string error;  // empty: reads and checks
  };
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
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.title;
    } else {
      EXPECT_THAT(error, HasSubstr(c.error)) << c.title;
    }
  }
  // The check's message is the whole text of a JSON read: no position is added.
  auto dup = protocol_config_from_json(R"({"name":"X","actor_metrics":[{"symbol":"b"},{"symbol":"b"}]})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().to_string(), "Encounter metric symbol `b` multiple times, should be unique");
}

// A configuration text from outside that is not UTF-8, or that starts like UTF-16, is answered
// with a message; the text never reaches a stored form.
TEST(ProtocolParserConfig, YamlTextThatIsNotUtf8) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {std::string("\x22\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x22\x00\x7d\x5d", 18),
       "invalid utf-8 sequence of 1 bytes from index 2 at line 1 column 3"},
      {"name: X\nprotocol_metrics: [{symbol: \"a\xC3\"}]\n",
       "invalid utf-8 sequence of 1 bytes from index 38 at line 2 column 31"},
  };
  for (const auto& c : cases) {
    auto read = protocol_config_from_yaml(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().to_string(), c.error);
  }
}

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
  auto nulls = protocol_config_from_yaml("name: X\nsingleton: ~\nprotocol_metrics: [{symbol: a, doc: null}]");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->singleton);
  EXPECT_TRUE(nulls->actor_metrics.empty());
}

// Registering the embedded pool configuration and resolving metric names through the registry.
TEST(MetricRegistry, ConfiguredProtocols) {
  ObservableRegistration registration;
  registration.common_tokens = {"WETH", "USDC"};
  ASSERT_TRUE(add_uniswap_v3_protocol(registration, "pool", "WETH", "USDC"));
  const std::vector<std::string> tokens = {"DAI", "USDC"};
  ASSERT_TRUE(add_compound_v2_protocol(registration, tokens));
  registration.agent_ids = {"alice"};
  ASSERT_EQ(registration.protocol_entries.size(), 2U);
  EXPECT_EQ(registration.protocol_entries[1].name, "compound_v2");

  RegistryInputs inputs;
  inputs.generators.push_back(std::move(registration));
  auto registry = SimulatorRegistry::build(std::move(inputs));
  ASSERT_TRUE(registry) << registry.error().display();

  struct Case {
    std::string text;
    std::string expected;  // canonical text, or the error text
  };
  const std::vector<Case> cases = {
      {"pool.dex_spot", "pool.dex_spot"},
      {"common.market_spot:{pair=\"WETH/USDC\"}", "common.market_spot:{pair=\"WETH/USDC\"}"},
      {"pool.total_fees", "pool.total_fees"},
      {"pool.total_fees:{USDC}", "pool.total_fees:{token=\"USDC\"}"},
      {"alice.pool.token_amount:{position=\"p1\", WETH}", "alice.pool.token_amount:{token=\"WETH\",position=\"p1\"}"},
      {"pool.foo", "Error parsing field: Invalid field foo"},
      {"pool.total_volume:{DAI}", "Error parsing field: Symbol DAI is not allowed here"},
      {"compound_v2.borrow_rate_apr:{DAI}", "compound_v2.borrow_rate_apr:{token=\"DAI\"}"},
      {"alice.compound_v2.total_debt", "alice.compound_v2.total_debt"},
      // Option texts are kept and written into stored forms: they must be UTF-8.
      {"alice.pool.token_amount:{position=\"p\xff\", WETH}",
       "Error parsing field: string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 1"},
      {"alice.pool.token_amount:{position=\"p\xE2\x82\", WETH}",
       "Error parsing field: string found to be invalid utf8: incomplete utf-8 byte sequence from index 1"},
      {"pool.total_fees:{\"\xC0\x80\"}",
       "Error parsing field: string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"alice.pool.token_amount:{position=\"\xE2\x82\xAC\", WETH}",
       "alice.pool.token_amount:{token=\"WETH\",position=\"\xE2\x82\xAC\"}"},
  };
  for (const auto& c : cases) {
    auto field = registry->parse_metric_name(c.text);
    EXPECT_EQ(field ? registry->field_name(*field) : field.error().display(), c.expected) << c.text;
  }
}

TEST(MetricRegistry, AddProtocolRules) {
  // A singleton names the entry whatever name the caller passes; twice is refused by the build.
  ObservableRegistration first;
  ObservableRegistration second;
  const std::vector<std::string> tokens = {"DAI"};
  ASSERT_TRUE(add_compound_v2_protocol(first, tokens));
  ASSERT_TRUE(add_protocol(second, compound_v2_parser_config(), "mine",
                           std::vector<records::Content>{records::Content(records::Content::Seq{})}));
  EXPECT_EQ(second.protocol_entries[0].name, "compound_v2");
  RegistryInputs inputs;
  inputs.generators.push_back(std::move(first));
  inputs.generators.push_back(std::move(second));
  auto built = SimulatorRegistry::build(std::move(inputs));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().display(), "Protocol already exists compound_v2");

  // A reserved name is accepted by the registration and refused by the build.
  ObservableRegistration reserved;
  ASSERT_TRUE(add_uniswap_v3_protocol(reserved, "all", "A", "B"));
  RegistryInputs reserved_inputs;
  reserved_inputs.generators.push_back(std::move(reserved));
  auto refused = SimulatorRegistry::build(std::move(reserved_inputs));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Cannot add all protocol with reserved word 'all'");

  // A component value that is not a token array leaves the registration unchanged.
  ObservableRegistration bad;
  auto failed = add_protocol(bad, uniswap_v3_parser_config(), "pool",
                             std::vector<records::Content>{records::Content(std::string("WETH"))});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "Expected Token array");
  EXPECT_THAT(failed.error().alternate(), HasSubstr("expected a sequence"));
  EXPECT_TRUE(bad.protocol_entries.empty());
  EXPECT_FALSE(add_uniswap_v3_protocol(bad, "pool", "A/B", "C"));
}

TEST(MetricRegistry, ParseThenPrintIsIdentity) {
  RegistryInputs inputs;
  inputs.common_tokens = {"A", "B"};
  auto registry = SimulatorRegistry::build(std::move(inputs));
  ASSERT_TRUE(registry);
  const std::string text = "common.market_spot:{pair=\"A/B\"}";
  auto field = registry->parse_metric_name(text);
  ASSERT_TRUE(field);
  EXPECT_EQ(registry->field_name(*field), text);
  auto syntax = registry->parse_metric_name("common..x");
  ASSERT_FALSE(syntax);
  EXPECT_THAT(syntax.error().display(), HasSubstr("Syntax Error: "));
}

}  // namespace
}  // namespace corvane::fields
