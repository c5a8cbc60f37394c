/*
 * Tests the aggregation declarations against a small registry built in this file: the stored forms
 * of AggregationOp in each record format, which field texts parse and the exact message of each
 * refusal, how a wildcard field expands over the registry's actors, how output mappings parse, and
 * the token list a spot oracle builder yields. Each test builds its own registry through
 * registry_with, so no state is shared between tests.
 */
#include "engine/aggregation.h"

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"
#include "engine/observable.h"
#include "engine/registry_inputs.h"
#include "fields/protocol_config.h"
#include "protocols/uniswap_v3/metrics/catalogue.h"
#include "records/content_reader.h"
#include "records/json.h"
#include "records/msgpack.h"
#include "records/yaml.h"

namespace corvane::engine {
namespace {

using namespace testing;

// Builds a registry with the common tokens USDC and WETH, one pool protocol named "pool", and one
// generator holding the given actor ids. The checks use EXPECT because gtest's ASSERT can only be
// used in functions that return void.
fields::SimulatorRegistry registry_with(std::vector<std::string> actors) {
  fields::RegistryInputs in;
  in.common_tokens = {"USDC", "WETH"};
  fields::ObservableRegistration pool;
  EXPECT_TRUE(uniswap_v3::metrics::add_pool_protocol(pool, "pool", "USDC", "WETH"));
  in.protocols.emplace_back("pool", std::move(pool));
  fields::ObservableRegistration agents;
  // These ids are the actors that expand() iterates over. An empty list gives a registry with no
  // actors.
  agents.agent_ids = std::move(actors);
  in.generators.push_back(std::move(agents));
  auto built = fields::SimulatorRegistry::build(std::move(in));
  EXPECT_TRUE(built) << built.error().alternate();
  return std::move(*built);
}

// Both writers store Sum by its name, msgpack included. The table below then checks each accepted
// reading and the exact text of each refusal.
TEST(AggregationOp, StoredFormsOfSum) {
  EXPECT_EQ(records::to_json(AggregationOp::Sum), "\"Sum\"");
  EXPECT_EQ(records::to_msgpack(AggregationOp::Sum), (std::vector<std::uint8_t>{0xa3, 'S', 'u', 'm'}));

  enum class Format { Json, Yaml, Msgpack, Content };
  struct Case {
    Format format;
    std::string text;
    std::string error;  // empty: reads as Sum
  };
  // A Content case first reads its text as JSON into a generic Content value and then reads the
  // enum from that, so it expects the same refusals as JSON. Only the msgpack cases accept a
  // position: 0 reads as Sum, and 1 is out of range for a one-value enum.
  const std::vector<Case> cases = {
      {Format::Json, R"("Sum")", ""},
      {Format::Json, R"({"Sum":null})", ""},
      {Format::Json, R"("sum")", "unknown variant `sum`, expected `Sum`"},
      {Format::Json, R"({"Sum":1})", "invalid type: integer `1`, expected unit variant"},
      {Format::Json, "0", "invalid type: integer `0`, expected enum AggregationOp"},
      {Format::Yaml, "Sum", ""},
      {Format::Yaml, "{Sum: null}", ""},
      {Format::Yaml, "SUM", "unknown variant `SUM`, expected `Sum`"},
      {Format::Msgpack, std::string("\xa3Sum", 4), ""},
      {Format::Msgpack, std::string("\x81\xa3Sum\xc0", 6), ""},
      {Format::Msgpack, std::string("\x00", 1), ""},  // its position
      {Format::Msgpack, std::string("\x01", 1), "invalid value: integer `1`, expected variant index 0 <= i < 1"},
      {Format::Content, R"("Sum")", ""},
      {Format::Content, R"({"Sum":null})", ""},
      {Format::Content, R"("sum")", "unknown variant `sum`, expected `Sum`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Every case is read as JSON first, and that result is overwritten for the other formats. A
    // Json case keeps this reading; the result of a failed JSON read of a Yaml or msgpack text is
    // discarded.
    records::Result<AggregationOp> read = records::from_json<AggregationOp>(c.text);
    if (c.format == Format::Yaml) read = records::from_yaml<AggregationOp>(c.text);
    if (c.format == Format::Msgpack) read = records::from_msgpack<AggregationOp>(c.text);
    if (c.format == Format::Content) {
      auto content = records::from_json<records::Content>(c.text);
      ASSERT_TRUE(content);
      read = records::from_content<AggregationOp>(*content);
    }
    // An empty error string means the case must read as Sum. Otherwise the outermost message must
    // equal the given text exactly.
    if (c.error.empty()) {
      ASSERT_TRUE(read) << read.error().to_string();
      EXPECT_EQ(*read, AggregationOp::Sum);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message(), c.error);
    }
  }
}

// With too many or too few parts, the text fails the shape check. In "*.pool" the star is taken as
// the protocol and fails the lookup. An empty part, as in "a..b", is refused with a differently
// worded message: the text is quoted and a comma replaces the colon.
TEST(AggregationField, ParsesAndRefuses) {
  const auto registry = registry_with({"a", "b", "c"});
  struct Case {
    std::string_view text;
    std::optional<bool> actor;  // none: failure
    std::string_view message;   // display of the error (outermost message)
  };
  const Case cases[] = {
      {"pool.liquidity", false, ""},
      {"*.pool.liquidity", true, ""},
      {"*.all.total_fees", true, ""},
      {"a.b.c", std::nullopt,
       "a.b.c is not a valid aggregation field: should be (*.)?<protocol>.<metric>(:{<options>})?"},
      {"pool", std::nullopt,
       "pool is not a valid aggregation field: should be (*.)?<protocol>.<metric>(:{<options>})?"},
      {"*.pool", std::nullopt, "Unknown protocol *"},
      {"nope.liquidity", std::nullopt, "Unknown protocol nope"},
      {"a..b", std::nullopt,
       "\"a..b\" is not a valid aggregation field, should be (*.)?<protocol>.<metric>(:{<options>})?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = AggregationField::parse(c.text, registry);
    if (c.actor) {
      ASSERT_TRUE(parsed) << parsed.error().alternate();
      EXPECT_EQ(parsed->actor, *c.actor);
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().message(), c.message);
    }
  }
}

// Three actors give three fields, in the order registry.actors() yields them, each named
// "<actor>.pool.liquidity".
TEST(AggregationField, WildcardExpandsOverActorsInSetOrder) {
  const auto registry = registry_with({"a", "b", "c"});
  auto field = AggregationField::parse("*.pool.liquidity", registry);
  ASSERT_TRUE(field);
  auto expanded = field->expand(registry);
  ASSERT_EQ(expanded.size(), 3U);
  std::vector<std::string> actors;
  for (const auto& name : registry.actors()) actors.emplace_back(name.as_str());
  for (std::size_t i = 0; i < expanded.size(); ++i) {
    ASSERT_NE(expanded[i].actor(), nullptr);
    EXPECT_EQ(expanded[i].actor()->as_str(), actors[i]);
    EXPECT_EQ(registry.field_name(expanded[i]), actors[i] + ".pool.liquidity");
  }
  auto plain = AggregationField::parse("pool.liquidity", registry);
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->expand(registry).size(), 1U);
  EXPECT_EQ(registry.field_name(plain->expand(registry)[0]), "pool.liquidity");
  // The field was parsed against another registry, so expand reads the actors from the registry it
  // is given; with no actors the result is empty.
  EXPECT_TRUE(field->expand(registry_with({})).empty());
}

// Both sides of "->" are parsed as fields, so a bad right side reports the field's own error. A
// text without the arrow reports the mapping shape instead.
TEST(AggregationOutputInfo, ParsesMappings) {
  const auto registry = registry_with({"a"});
  auto out = AggregationOutputInfo::parse("*.all.net_position -> *.all.total_holding", registry);
  ASSERT_TRUE(out) << out.error().alternate();
  EXPECT_TRUE(out->from.actor);
  EXPECT_TRUE(out->to.actor);
  auto bad_to = AggregationOutputInfo::parse("*.all.net_position -> *.nope.total_holding", registry);
  ASSERT_FALSE(bad_to);
  EXPECT_EQ(bad_to.error().message(), "Unknown protocol nope");
  auto bad = AggregationOutputInfo::parse("pool.liquidity", registry);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "\"pool.liquidity\" is not a valid aggregation field mapping, should be "
            "(*.)?<protocol>.<metric>(:{<options>})? -> (*.)?<protocol>.<metric>(:{<options>})?");
  auto target = AggregationField::parse("*.all.total_fees", registry);
  ASSERT_TRUE(target);
  // rfind(prefix, 0) == 0 checks only that debug() starts with this prefix, since the identifier's
  // text follows it.
  EXPECT_EQ(AggregationTargetInfo{*target}.debug().rfind("AggregationTargetInfo { field: AggregationField { actor: true, protocol: Identifier(", 0), 0U);
}

// The expected list is the numeraire first, then each custom pair's two tokens in the order the
// pairs were added, so USD repeats once per pair.
TEST(RegistryTokenList, NumeraireThenEveryPairWithRepetitions) {
  spot::SpotOracleBuilder builder(sym("USD"));
  ASSERT_TRUE(builder.add_custom_process(*types::TokenSymbolPair::make(sym("ETH"), sym("USD")), {}, {}));
  ASSERT_TRUE(builder.add_custom_process(*types::TokenSymbolPair::make(sym("BTC"), sym("USD")), {}, {}));
  EXPECT_EQ(registry_token_list(builder), (std::vector<std::string>{"USD", "ETH", "USD", "BTC", "USD"}));
}

}  // namespace
}  // namespace corvane::engine
