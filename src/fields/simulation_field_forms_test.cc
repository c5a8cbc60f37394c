// Stored forms of simulation fields and of the registry.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fields/actor_variable.h"
#include "fields/field_records.h"
#include "fields/protocol_config.h"
#include "fields/simulation_field_forms.h"
#include "protocols/uniswap_v3/metrics/catalogue.h"
#include "records/json.h"
#include "records/msgpack.h"

namespace corvane::fields {
namespace {

using ::testing::HasSubstr;

// The JSON form of the market spot field that the registry parses below. It is reused as F in the
// cases.
constexpr std::string_view kSpot = R"({"CommonField":{"MarketSpot":{"pair":{"base":[0,null],"quote":[1,null]}}}})";

// Registers agents alice and bob, and one pool protocol keyed by a mixed-case address, with WETH
// and USDC as common tokens.
SimulatorRegistry forms_registry() {
  ObservableRegistration registration;
  registration.agent_ids = {"alice", "bob"};
  EXPECT_TRUE(uniswap_v3::metrics::add_pool_protocol(registration, "0xAbCdEf0000000000000000000000000000000001", "WETH", "USDC"));
  RegistryInputs inputs;
  inputs.common_tokens = {"WETH", "USDC"};
  inputs.generators.push_back(std::move(registration));
  auto registry = SimulatorRegistry::build(std::move(inputs));
  EXPECT_TRUE(registry);
  return std::move(*registry);
}

// Gives an empty string on success, so that one failure message works for both outcomes.
std::string msg(const records::Result<SimulationField>& r) { return r ? "" : r.error().message(); }

TEST(SimulationFieldForms, Json) {
  const auto registry = forms_registry();
  const auto spot = *registry.parse_metric_name("common.market_spot:{pair=\"WETH/USDC\"}");
  const std::string json = simulation_field_to_json(spot);
  // The field's JSON writes "field" before "protocol", and the parser puts the market spot field
  // under the "common" protocol.
  EXPECT_EQ(json, std::string(R"({"ProtocolField":{"field":)") + std::string(kSpot) + R"(,"protocol":"common"}})");

  struct Case {
    std::string text;
    std::string error;  // empty: reads as the market spot field
  };
  const std::string f(kSpot);
  // Covers, in order: members swapped, sequence content, an unknown member, a short sequence, a
  // missing member, a repeated member, a bad identifier, a number as the protocol, a bare name, an
  // unknown variant, string content and an untagged field object.
  const std::vector<Case> cases = {
      {R"({"ProtocolField":{"protocol":"common","field":)" + f + "}}", ""},
      {R"({"ProtocolField":[)" + f + R"(,"common"]})", ""},
      {R"({"ProtocolField":{"protocol":"common","x":[1],"field":)" + f + "}}", ""},
      {R"({"ProtocolField":[)" + f + "]}",
       "invalid length 1, expected struct variant SimulationField::ProtocolField with 2 elements"},
      {R"({"ProtocolField":{"field":)" + f + "}}", "missing field `protocol`"},
      {R"({"ProtocolField":{"protocol":"a","protocol":"b","field":)" + f + "}}", "duplicate field `protocol`"},
      {R"({"ProtocolField":{"protocol":"1abc","field":)" + f + "}}", "does not match pattern"},
      {R"({"ProtocolField":{"protocol":5,"field":)" + f + "}}", "invalid type: integer `5`, expected a string"},
      {R"("ProtocolField")", "invalid type: unit variant, expected struct variant"},
      {R"({"Field":{}})", "unknown variant `Field`, expected one of `BaseField`, `ProtocolField`, `ActorProtocolField`"},
      {R"({"ProtocolField":"x"})", "invalid type: string \"x\", expected struct variant SimulationField::ProtocolField"},
      {R"({"ProtocolField":{"protocol":"common","field":{}}})", "expected externally tagged dyn Field"},
  };
  // Each success case must equal spot. Each error case need only contain the expected text.
  for (const auto& c : cases) {
    auto read = simulation_field_from_json(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << c.text << ": " << msg(read);
      EXPECT_EQ(*read, spot) << c.text;
    } else {
      EXPECT_THAT(msg(read), HasSubstr(c.error)) << c.text;
    }
  }
  // The unknown member "extra" is skipped, and the GlobalField kind is given by its name alone.
  auto base = simulation_field_from_json(R"({"BaseField":{"field":{"GlobalField":"LastUpdate"},"extra":1}})");
  ASSERT_TRUE(base) << msg(base);
  EXPECT_EQ(registry.field_name(*base), "last_update");
  EXPECT_EQ(base->debug(), "BaseField { field: DynField(LastUpdate) }");
}

TEST(SimulationFieldForms, MessagePack) {
  const auto registry = forms_registry();
  // An ActorProtocolField with actor alice and protocol all, so the pickled array has three
  // members.
  const auto holdings = *registry.parse_metric_name("alice.all.wallet_holdings:{token=\"USDC\"}");
  const auto bytes = simulation_field_to_msgpack(holdings);
  // A one-entry map whose key is the variant name and whose value is the array [F, P, A].
  ASSERT_GT(bytes.size(), 21U);
  // Byte 1 carries the key's length, 18, the length of "ActorProtocolField". The name therefore
  // fills bytes 2 to 19, and byte 20 heads the member array.
  EXPECT_EQ(bytes[0], 0x81);
  EXPECT_EQ(bytes[1], 0xa0 + 18);
  EXPECT_EQ(std::string(bytes.begin() + 2, bytes.begin() + 20), "ActorProtocolField");
  EXPECT_EQ(bytes[20], 0x93);
  auto back = simulation_field_from_msgpack(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(back) << msg(back);
  EXPECT_EQ(*back, holdings);
  EXPECT_EQ(registry.field_name(*back), "alice.all.wallet_holdings:{token=\"USDC\"}");

  // The variant by its position, the content as a map.
  const auto field_bytes = records::to_msgpack(holdings.field());
  // Builds {variant: content} with an integer variant. The map form writes "protocol" before
  // "field" to check that member order is free, and the sequence form has two elements.
  const auto encode = [&](std::uint64_t variant, bool as_map) {
    std::vector<std::uint8_t> out;
    records::MsgpackWriter w(out);
    w.begin_map(1);
    w.u64(variant);
    if (as_map) {
      w.begin_map(2);
      w.key("protocol");
      w.str("all");
    } else {
      w.begin_seq(2);
    }
    if (as_map) w.key("field");
    out.insert(out.end(), field_bytes.begin(), field_bytes.end());
    if (!as_map) w.str("all");
    return out;
  };
  const auto read = [](const std::vector<std::uint8_t>& b) {
    return simulation_field_from_msgpack(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  };
  // Variant 1 ignores the actor, so the result is a ProtocolField with the same field and
  // protocol.
  const auto by_position = read(encode(1, false));
  ASSERT_TRUE(by_position) << msg(by_position);
  EXPECT_EQ(*by_position, SimulationField::protocol_field(holdings.field(), *holdings.protocol()));
  EXPECT_TRUE(read(encode(1, true)));
  // Position 3 is one past the last variant.
  EXPECT_EQ(msg(read(encode(3, false))), "invalid value: integer `3`, expected variant index 0 <= i < 3");
}

TEST(SimulationFieldForms, BareNames) {
  // A simulation field is never a bare name (an observable source of the engine may be); a
  // single-name value is read from its name or from the name over null.
  EXPECT_FALSE(simulation_field_from_json(R"("BaseField")"));

  // This type accepts a bare name or the name over null, and the name is matched case-sensitively.
  EXPECT_TRUE(records::from_json<ConfigFieldComponentType>(R"("Whitelist<Token>")"));
  EXPECT_TRUE(records::from_json<ConfigFieldComponentType>(R"({"Whitelist<Token>":null})"));
  auto bad = records::from_json<ConfigFieldComponentType>(R"("whitelist<token>")");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "unknown variant `whitelist<token>`, expected `Whitelist<Token>`");
}

TEST(SimulationFieldForms, Registry) {
  // In the default registry, "all" is written before "common" because the writer sorts the parser
  // keys, and an EmptyFieldParser is written as null.
  EXPECT_EQ(registry_to_json(SimulatorRegistry::make_default()),
            R"({"base_parser":{"GlobalFieldParser":{}},"actors":[],"parsers":{)"
            R"("all":{"actor":{"ActorAnyProtocolFieldParser":{"whitelist":[]}},"protocol":{"EmptyFieldParser":null}},)"
            R"("common":{"actor":{"EmptyFieldParser":null},"protocol":{"CommonFieldParser":{"whitelist":[]}}}}})");

  const auto registry = forms_registry();
  // Pretty JSON read back and written again must give identical text, and equal debug output.
  const std::string json = registry_to_json(registry, records::JsonStyle::Pretty);
  auto back = registry_from_json(json);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(registry_to_json(*back, records::JsonStyle::Pretty), json);
  EXPECT_EQ(back->debug(), registry.debug());
  // The names cover an actor field under "all", a field under the protocol address in lower case,
  // an actor on the mixed-case address, and a global field.
  for (std::string_view name :
       {"alice.all.wallet_holdings:{token=\"USDC\"}", "0xabcdef0000000000000000000000000000000001.total_fees:{WETH}",
        "bob.0xAbCdEf0000000000000000000000000000000001.token_amount:{USDC}", "current_time"}) {
    auto original = registry.parse_metric_name(name);
    auto restored = back->parse_metric_name(name);
    ASSERT_TRUE(original && restored) << name;
    EXPECT_EQ(*original, *restored) << name;
    EXPECT_EQ(back->field_name(*restored), registry.field_name(*original)) << name;
  }

  // A registry read back is used as it is (here with an actor-variable parser under "variables").
  auto stored = registry_from_json(
      R"({"parsers":{"variables":{"protocol":{"EmptyFieldParser":null},)"
      R"("actor":{"ActorVariableParser":{"variables":{"alice":["budget"]}}}}},)"
      R"("actors":["alice"],"base_parser":{"GlobalFieldParser":{}}})");
  ASSERT_TRUE(stored) << stored.error().to_string();
  auto variable = stored->parse_metric_name("alice.variables.budget");
  ASSERT_TRUE(variable);
  EXPECT_EQ(stored->field_name(*variable), "alice.variables.budget");

  struct Case {
    std::string text;
    std::string error;
  };
  // The cases cover a positional array that is too short, a missing base parser, an actor that is
  // not an identifier, an entry without a protocol parser, a key that is not a protocol id, and an
  // untagged parser object.
  const std::vector<Case> cases = {
      {R"([{"GlobalFieldParser":{}}])", "invalid length 1, expected struct SimulatorRegistry with 3 elements"},
      {R"({"actors":[],"parsers":{}})", "missing field `base_parser`"},
      {R"({"base_parser":{"GlobalFieldParser":{}},"actors":["1a"],"parsers":{}})", "does not match pattern"},
      {R"({"base_parser":{"GlobalFieldParser":{}},"actors":[],"parsers":{"p":{"actor":{"EmptyFieldParser":null}}}})",
       "missing field `protocol`"},
      {R"({"base_parser":{"GlobalFieldParser":{}},"actors":[],"parsers":{"0x1":{}}})", "0x1"},
      {R"({"base_parser":{},"actors":[],"parsers":{}})", "expected externally tagged dyn FieldParser"},
  };
  for (const auto& c : cases) {
    auto read = registry_from_json(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_THAT(read.error().message(), HasSubstr(c.error)) << c.text;
  }
}

}  // namespace
}  // namespace corvane::fields
