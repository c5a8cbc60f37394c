// ProtocolSchema: the documents of the protocol configuration and of the initial state.
#include "protocols/uniswap_v3/factory/schema.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::uniswap_v3::factory {
namespace {

using nlohmann::ordered_json;

// Reads the whole file CORVANE_FACTORY_TESTDATA/name byte for byte, so whitespace and the final
// newline in the golden text count.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(CORVANE_FACTORY_TESTDATA) + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns keys in document order; ordered_json keeps insertion order, so tests on key lists check
// the order the generator emits, not only the set.
std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

// Built once on first use and shared by every test that reads definitions, so those tests see the
// same document.
const ordered_json& protocol_document() {
  static const ordered_json doc = protocol_config_schema().to_ordered_json();
  return doc;
}

// at() throws for an unknown name, so a missing definition fails the test instead of yielding
// null.
const ordered_json& definition(const std::string& name) { return protocol_document()["definitions"].at(name); }

TEST(ProtocolSchema, DocumentsMatchTheirGoldenTexts) {
  // The golden file ends with a newline that dump(2) does not emit.
  const std::string first = protocol_config_schema().dump(2) + "\n";
  EXPECT_EQ(first, golden("protocol_config_schema.json"));
  EXPECT_EQ(protocol_config_schema().dump(2) + "\n", first);  // built again: the same bytes
  const std::string initial = initial_state_schema_text() + "\n";
  EXPECT_EQ(initial, golden("initial_state_schema.json"));
  EXPECT_EQ(initial_state_schema_text() + "\n", initial);
}

// Checks the root's key order, title, description, the untagged anyOf and the full sorted list of
// definitions.
TEST(ProtocolSchema, TopOfTheDocument) {
  const auto& doc = protocol_document();
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"$schema", "title", "description", "anyOf", "definitions"}));
  EXPECT_EQ(doc["$schema"], "http://json-schema.org/draft-07/schema#");
  EXPECT_EQ(doc["title"], "SimulationOrBacktest_for_UniswapV3Protocol_and_Pools_for_UniswapV3HistoricalState");
  EXPECT_EQ(doc["description"],
            "Enum to distinguish between simulation and backtest configurations. Used by protocol factories that "
            "support both modes.");
  // The untagged root is an anyOf of references in declaration order: protocol first, backtest
  // pools second.
  EXPECT_EQ(doc["anyOf"].dump(),
            R"([{"$ref":"#/definitions/UniswapV3Protocol"},{"$ref":"#/definitions/Pools_for_UniswapV3HistoricalState"}])");
  // Sorted bytewise, so "UniswapV3Protocol" comes before "Uniswapv3InitialState". The list
  // includes types reached only through transaction generation, such as the distributions, 26
  // names in all.
  EXPECT_EQ(keys_of(doc["definitions"]),
            (std::vector<std::string>{
                "ArcStr", "BalanceUnit", "Decimal", "Discrete", "EthAddr", "EthAddress", "FrequencyDistribution",
                "Identifier", "IdentifierOrAddr", "LinearDistribution", "NormalDistribution", "PoissonDistribution",
                "Pool_for_TransactionGeneration", "Pool_for_UniswapV3CustomState", "Pool_for_UniswapV3HistoricalState",
                "Pools_for_TransactionGeneration", "Pools_for_UniswapV3CustomState",
                "Pools_for_UniswapV3HistoricalState", "TokenSymbol", "TransactionGenerationParams", "UInt64",
                "UniformDistribution", "UniswapV3InitialBalance", "UniswapV3Protocol", "Uniswapv3InitialState",
                "ValueDistribution"}));
}

// Compares compact dumps byte for byte, so key order and number form matter; for example, minimum
// is written 0.0, not 0.
TEST(ProtocolSchema, ExactSchemas) {
  struct Case {
    // A reference into the static document, which outlives the array.
    const ordered_json& schema;
    const char* text;
  };
  // Properties of the flattened pool record: pool_name sits beside the custom state's own keys.
  const auto& custom = definition("Pool_for_UniswapV3CustomState")["properties"];
  const Case cases[] = {
      {definition("PoissonDistribution"),
       R"({"type":"object","required":["nb_of_users_to_simulate"],"properties":{"nb_of_users_to_simulate":)"
       R"({"description":"The number of user to simulate via distribution","allOf":[{"$ref":"#/definitions/Decimal"}]}},)"
       R"("additionalProperties":false})"},
      {definition("UInt64"), R"({"anyOf":[{"type":"string"},{"type":"integer","format":"uint64","minimum":0.0}]})"},
      {definition("EthAddr"), R"({"type":"string"})"},
      {definition("EthAddress"), R"({"$ref":"#/definitions/ArcStr"})"},
      {definition("IdentifierOrAddr"),
       R"({"anyOf":[{"$ref":"#/definitions/EthAddress"},{"$ref":"#/definitions/Identifier"}]})"},
      {definition("BalanceUnit"), R"({"type":"string","enum":["token0","token1"]})"},
      {custom["decimals1"],
       R"({"description":"Decimal precision of token1 (e.g. 18 for WETH).","type":["integer","null"],"format":"uint8","minimum":0.0})"},
      {definition("TransactionGenerationParams")["properties"]["tick_spacing"],
       R"({"anyOf":[{"$ref":"#/definitions/UInt64"},{"type":"null"}]})"},
      {custom["pool_name"], R"({"$ref":"#/definitions/IdentifierOrAddr"})"},
      {definition("Pools_for_UniswapV3HistoricalState"),
       R"({"type":"object","properties":{"pools":{"type":"array","items":)"
       R"({"$ref":"#/definitions/Pool_for_UniswapV3HistoricalState"}}},"additionalProperties":false})"},
      {definition("Pool_for_TransactionGeneration"),
       R"({"type":"object","required":["pool_name"],"properties":{"pool_name":{"$ref":"#/definitions/IdentifierOrAddr"}},)"
       R"("additionalProperties":{"$ref":"#/definitions/TransactionGenerationParams"}})"},
      {definition("FrequencyDistribution")["oneOf"][1],
       R"({"type":"object","required":["linear"],"properties":{"linear":{"$ref":"#/definitions/LinearDistribution"}},)"
       R"("additionalProperties":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.schema.dump(), c.text);
  // decimals0 shares decimals1's shape; its long description is checked in DescriptionsVerbatim,
  // so only key order is checked here.
  EXPECT_EQ(keys_of(custom["decimals0"]), (std::vector<std::string>{"description", "type", "format", "minimum"}));
  // An optional of a referenceable type renders as anyOf [reference, null], while an optional
  // integer, as in decimals1, renders as a type list.
  const auto& custom_state = definition("Uniswapv3InitialState")["properties"]["custom_state"];
  EXPECT_EQ(custom_state["anyOf"].dump(),
            R"([{"$ref":"#/definitions/Pools_for_UniswapV3CustomState"},{"type":"null"}])");
  // A map field renders as an object whose additionalProperties is the schema of its values.
  const auto& values = definition("TransactionGenerationParams")["properties"]["values"];
  EXPECT_EQ(keys_of(values), (std::vector<std::string>{"description", "type", "additionalProperties"}));
  EXPECT_EQ(values["additionalProperties"].dump(), R"({"$ref":"#/definitions/ValueDistribution"})");
}

// For each named record, checks its "required" array, its "additionalProperties" and that its type
// is object; "-" marks a key that must be absent.
TEST(ProtocolSchema, RequiredAndClosedRecords) {
  struct Case {
    const char* name;
    const char* required;  // "-": no "required"
    const char* additional;  // "-": no "additionalProperties"
  };
  // Required lists are sorted by name, so pool_name falls between the state's fields.
  // Pool_for_TransactionGeneration is the only pool whose additionalProperties is a schema rather
  // than absent.
  const Case cases[] = {
      {"Pool_for_UniswapV3CustomState", R"(["fee_tier","initial_balance","pool_name","symbol_token0","symbol_token1"])", "-"},
      {"Pool_for_UniswapV3HistoricalState", R"(["address","pool_name"])", "-"},
      {"Pool_for_TransactionGeneration", R"(["pool_name"])", R"({"$ref":"#/definitions/TransactionGenerationParams"})"},
      {"Pools_for_UniswapV3CustomState", "-", "false"},
      {"Pools_for_UniswapV3HistoricalState", "-", "false"},
      {"Pools_for_TransactionGeneration", "-", "false"},
      {"UniformDistribution", R"(["max","min"])", "false"},
      {"NormalDistribution", R"(["mean","std"])", "false"},
      {"LinearDistribution", R"(["nb_of_users_to_simulate"])", "false"},
      {"Discrete", R"(["weights"])", "-"},
      {"UniswapV3Protocol", R"(["initial_state"])", "false"},
      {"Uniswapv3InitialState", "-", "false"},
      {"UniswapV3InitialBalance", R"(["amount","unit"])", "-"},
      {"TransactionGenerationParams", R"(["frequency"])", "false"},
  };
  for (const auto& c : cases) {
    const auto& d = definition(c.name);
    // Streaming the name after the check labels which case failed.
    EXPECT_EQ(d.contains("required") ? d["required"].dump() : "-", c.required) << c.name;
    EXPECT_EQ(d.contains("additionalProperties") ? d["additionalProperties"].dump() : "-", c.additional) << c.name;
    EXPECT_EQ(d["type"], "object") << c.name;
  }
  // Properties are sorted too: max is listed before min.
  EXPECT_EQ(keys_of(definition("UniformDistribution")["properties"]), (std::vector<std::string>{"max", "min"}));
}

// ValueDistribution is only a oneOf of four externally tagged wrappers. The first two carry
// descriptions, and discrete and two_dim_discrete both point to Discrete.
TEST(ProtocolSchema, VariantWrappers) {
  const auto& value = definition("ValueDistribution");
  EXPECT_EQ(keys_of(value), std::vector<std::string>{"oneOf"});
  const char* names[] = {"uniform", "normal", "discrete", "two_dim_discrete"};
  const char* targets[] = {"UniformDistribution", "NormalDistribution", "Discrete", "Discrete"};
  // ASSERT stops the test before the loop indexes past a shorter list.
  ASSERT_EQ(value["oneOf"].size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const auto& w = value["oneOf"][i];
    const std::string v = names[i];
    // Only the uniform and normal wrappers have a description, and it comes first.
    EXPECT_EQ(keys_of(w), i < 2 ? (std::vector<std::string>{"description", "type", "required", "properties",
                                                              "additionalProperties"})
                                : (std::vector<std::string>{"type", "required", "properties", "additionalProperties"}))
        << v;
    // The tag is the only required key. For example, i = 2 expects ["discrete"] and
    // {"discrete":{"$ref":"#/definitions/Discrete"}}.
    EXPECT_EQ(w["required"].dump(), "[\"" + v + "\"]");
    EXPECT_EQ(w["properties"].dump(), "{\"" + v + "\":{\"$ref\":\"#/definitions/" + targets[i] + "\"}}");
    EXPECT_EQ(w["additionalProperties"], false);
  }
}

// Each description is checked both for its exact text and for its length.
TEST(ProtocolSchema, DescriptionsVerbatim) {
  struct Case {
    const ordered_json& schema;
    size_t length;
    std::string text;
  };
  // These property maps are looked up once and indexed in the cases below.
  const auto& pool = definition("Pool_for_UniswapV3CustomState")["properties"];
  const auto& balance = definition("UniswapV3InitialBalance")["properties"];
  const auto& params = definition("TransactionGenerationParams")["properties"];
  const auto& values = definition("ValueDistribution")["oneOf"];
  const Case cases[] = {
      {definition("UniswapV3Protocol")["properties"]["initial_state"], 180,
       "The initial state of the protocol refers to the state of the protocol at the start of the simulation. This "
       "includes market parameters and initial balances of the underlying tokens."},
      {definition("UniswapV3Protocol")["properties"]["random_generation_params"], 121,
       "Random generator parameters are needed to generate random transactions of simulated users across the "
       "simulated protocols."},
      {definition("Uniswapv3InitialState")["properties"]["custom_state"], 171,
       "Custom state is a type of simulation starting state, where the user has the freedom to set all parameters of "
       "the initial state of the underlying market and token balances."},
      {definition("Uniswapv3InitialState")["properties"]["historical_state"], 167,
       "The historical state is a type of simulation start state. The simulation is initialized using a snapshot of "
       "the market at the given starting timestamp or block number."},
      {pool["symbol_token0"], 51, "The symbol of the first token in the selected pool."},
      {pool["symbol_token1"], 52, "The symbol of the second token in the selected pool."},
      {pool["fee_tier"], 85, "The fee tier of the pool (as a fraction, e.g. 0.0005 for 500 units, not a percentage)"},
      {pool["initial_balance"], 53, "Parameters to define the initial balance in the pool."},
      {pool["decimals0"], 189,
       "Decimal precision of token0 (e.g. 6 for USDC). When both decimals are provided the factory skips the Kestrix "
       "token-info lookup, making pure simulation possible without a network connection."},
      {pool["decimals1"], 47, "Decimal precision of token1 (e.g. 18 for WETH)."},
      {balance["amount"], 81, "The initial amount of token0 or token1 (depending on the unit value) in the pool."},
      {balance["unit"], 63, "Specifies if the amount is specified in token0 or token1 units."},
      {definition("Pool_for_UniswapV3HistoricalState")["properties"]["address"], 89,
       "The address of the real-world pool used to fetch the initial state of the simulated pool."},
      {params["frequency"], 88, "Parameters needed to simulate the frequency of the transactions made by simulated users."},
      {params["values"], 73, "Parameters needed to simulate the value of simulated users' transactions."},
      {definition("Discrete")["properties"]["weights"], 507,
       "This refers to the \"discrete\" random process used to sample token_to_add. Outcomes are picked using the "
       "weights provided and the sum of the weights should be equal to 1. For example, on any random liquidity "
       "minting event, the random actor provides a random token to the pool, and the token is chosen using the "
       "discrete weights provided. If the pool has two tokens WETH and WBTC and weights are set as [0.2, 0.8], then in "
       "20% of the cases WETH will be provided, and in 80% of the cases WBTC will be provided."},
      {values[0], 326,
       "A uniform random process is a stochastic process in which the probability distribution of the random variable "
       "at any given time is uniform across a specified range. In other words, every value within the range has an "
       "equal probability of occurring at any given point in time, and these probabilities remain constant over time."},
      {values[1], 353,
       "A normal random process with one random variable, also known as a Gaussian process, or a univariate normal "
       "process, is a stochastic process characterized by having its values drawn from a normal (Gaussian) "
       "distribution at every point in time or space. In simpler terms, it is a sequence of random numbers where each "
       "number follows a normal distribution."},
      {definition("FrequencyDistribution")["oneOf"][0], 82,
       "A frequency_process used to simulate the frequency of simulated user transactions."},
      {definition("UniformDistribution")["properties"]["min"], 150,
       "This number refers to the minimum end of the range within which random values are generated or observed. The "
       "value is in Token units (and NOT cToken)."},
      {definition("NormalDistribution")["properties"]["mean"], 246,
       "This parameter in a normal random process represents the average or central tendency of the distribution. It "
       "defines the central value around which randomly generated values are clustered or observed. The value is in "
       "Token units (and NOT cToken)."},
  };
  for (const auto& c : cases) {
    // The length is checked first. A space lost between two adjacent string literals changes it by
    // one, which names the broken text even when both strings look alike.
    EXPECT_EQ(c.text.size(), c.length) << c.text;
    EXPECT_EQ(c.schema["description"], c.text);
  }
  // The weights' inner quotes are escaped in the text.
  EXPECT_NE(golden("protocol_config_schema.json").find(R"(This refers to the \"discrete\" random process)"),
            std::string::npos);
  // A described reference reads {"description": D, "allOf": [R]}; no "minimum" reaches a reference.
  EXPECT_EQ(keys_of(pool["fee_tier"]), (std::vector<std::string>{"description", "allOf"}));
}

// Uses its own generator to read build_counts: each named type's body must be built exactly once
// however often it is referenced. Optionals, arrays, maps and the listed primitives are not
// counted.
TEST(ProtocolSchema, EveryNamedTypeIsBuiltOnce) {
  schema::SchemaGenerator gen;
  (void)schema::root_schema_for<ProtocolConfig>(gen);
  int named = 0;
  for (const auto& [id, count] : gen.build_counts()) {
    // Ids starting with "[" are vectors, as the Identifiers test shows.
    if (id.starts_with("Option<") || id.starts_with("[") || id.starts_with("Map<") || id == "uint8" ||
        id == "uint64" || id == "String")
      continue;
    EXPECT_EQ(count, 1) << id;
    ++named;
  }
  // 26 definitions, the root, and the three flattened states.
  EXPECT_EQ(named, 30);
}

// Ids nest the full ids of their parameters: optionals wrap them in Option<...> and vectors in
// [...]. schema_name uses the short names that appear as titles and definition keys.
TEST(ProtocolSchema, Identifiers) {
  using schema::TypeSchema;
  EXPECT_EQ(TypeSchema<Pools<UniswapV3HistoricalState>>::schema_id(),
            "simulator_config::v1::simulation_env::Pools_for_simulator_config::v1::simulation_env::uniswap_v3::"
            "UniswapV3HistoricalState");
  EXPECT_EQ(TypeSchema<std::optional<Pools<UniswapV3HistoricalState>>>::schema_id(),
            "Option<simulator_config::v1::simulation_env::Pools_for_simulator_config::v1::simulation_env::uniswap_v3::"
            "UniswapV3HistoricalState>");
  EXPECT_EQ(TypeSchema<std::vector<Pool<config::TransactionGeneration>>>::schema_id(),
            "[simulator_config::v1::simulation_env::Pool_for_simulator_config::v1::simulation_env::random_generation::"
            "TransactionGeneration]");
  EXPECT_EQ(TypeSchema<ProtocolConfig>::schema_id(),
            "simulator_config::protocol_factory::SimulationOrBacktest_for_simulator_config::v1::simulation_env::"
            "uniswap_v3::UniswapV3Protocol_and_simulator_config::v1::simulation_env::Pools_for_simulator_config::v1::"
            "simulation_env::uniswap_v3::UniswapV3HistoricalState");
  EXPECT_EQ(TypeSchema<Pool<UniswapV3CustomState>>::schema_name(), "Pool_for_UniswapV3CustomState");
}

// The initial-state document has no description, uses oneOf from the externally tagged variants,
// and holds only eight definitions.
TEST(ProtocolSchema, InitialStateDocument) {
  const auto doc = initial_state_schema().to_ordered_json();
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"$schema", "title", "oneOf", "definitions"}));
  EXPECT_EQ(doc["title"], "InitialState");
  ASSERT_EQ(doc["oneOf"].size(), 2u);
  EXPECT_EQ(doc["oneOf"][0].dump(),
            R"({"type":"object","required":["Custom"],"properties":{"Custom":{"$ref":"#/definitions/UniswapV3CustomState"}},)"
            R"("additionalProperties":false})");
  EXPECT_EQ(doc["oneOf"][1].dump(),
            R"({"type":"object","required":["Historical"],"properties":{"Historical":)"
            R"({"$ref":"#/definitions/UniswapV3HistoricalState"}},"additionalProperties":false})");
  // Standalone, UniswapV3CustomState does not require pool_name; only Pool<T> adds it.
  EXPECT_EQ(doc["definitions"]["UniswapV3CustomState"]["required"].dump(),
            R"(["fee_tier","initial_balance","symbol_token0","symbol_token1"])");
  // Unknown::Allowed leaves the record without "additionalProperties".
  EXPECT_FALSE(doc["definitions"]["UniswapV3CustomState"].contains("additionalProperties"));
  EXPECT_EQ(keys_of(doc["definitions"]),
            (std::vector<std::string>{"ArcStr", "BalanceUnit", "Decimal", "EthAddr", "TokenSymbol",
                                      "UniswapV3CustomState", "UniswapV3HistoricalState", "UniswapV3InitialBalance"}));
}

}  // namespace
}  // namespace corvane::uniswap_v3::factory

// The names the configuration readers give where they say what they expected.
#include "config/actor.h"
#include "config/config_file.h"
#include "config/environment.h"
#include "config/spot.h"
#include "config/strategy.h"
#include "config/test_forms.h"
#include "records/content_reader.h"

namespace corvane::uniswap_v3::factory {
namespace {

// Gives "ok" on success, otherwise the error's message, so a reader that wrongly accepts its input
// fails the comparison with a readable value.
template <class R>
std::string error_of(const R& r) {
  return r ? std::string("ok") : r.error().message();
}

// Checks the type names the readers put after "expected": integer input where a struct is wanted,
// and boolean input where an enum, a field identifier or a variant identifier is wanted.
TEST(ProtocolSchema, ReaderExpectationNames) {
  using records::Content;
  // An unsigned 5, which the messages print as integer `5`.
  const Content five(uint64_t{5});
  // Parses YAML text into Content. "{true: 1}" gives a map whose key is a boolean, which reaches
  // the key-identifier check.
  const auto yaml = [](std::string_view text) { return config::testing::yaml_content(text); };
  struct Case {
    std::string got;
    std::string want;
  };
  // Shared prefix of the first seventeen cases; only the struct name differs.
  const std::string invalid = "invalid type: integer `5`, expected ";
  const Case cases[] = {
      {error_of(config::read_spot_list(five)), invalid + "struct SpotList"},
      {error_of(config::read_spot_mu_props(five)), invalid + "struct SpotMuProps"},
      {error_of(records::from_content<config::SpotMeanProps>(five)), invalid + "struct SpotMeanProps"},
      {error_of(config::read_historical_spot(five)), invalid + "struct HistoricalSpot"},
      {error_of(config::ConfigVersion::deserialize_content(five)), invalid + "struct ConfigVersion"},
      {error_of(config::read_actor(five)), invalid + "struct ActorConfig"},
      {error_of(config::read_backtest_env(five)), invalid + "struct BackTestEnv"},
      {error_of(config::read_benchmark(five)), invalid + "struct BenchmarkConfig"},
      {error_of(records::from_content<config::BenchmarkParamsConfig>(five)), invalid + "struct BenchmarkParamsConfig"},
      {error_of(records::from_content<UniswapV3Protocol>(five)), invalid + "struct UniswapV3Protocol"},
      {error_of(records::from_content<Uniswapv3InitialState>(five)), invalid + "struct Uniswapv3InitialState"},
      {error_of(records::from_content<UniswapV3InitialBalance>(five)), invalid + "struct UniswapV3InitialBalance"},
      {error_of(config::read_action(five)), invalid + "struct ActionConfig"},
      {error_of(records::from_content<config::TokenDetail>(five)), invalid + "struct TokenDetail"},
      {error_of(config::read_simulation_env(five)), invalid + "struct SimulationEnv"},
      {error_of(config::read_strategy(five)), invalid + "struct StrategyConfig"},
      {error_of(config::read_custom_variable(five)), invalid + "struct CustomVariableConfig"},
      {error_of(records::from_content<BalanceUnit>(yaml("true"))), "invalid type: boolean `true`, expected enum BalanceUnit"},
      {error_of(records::from_content<UniswapV3InitialBalance>(yaml("{true: 1}"))),
       "invalid type: boolean `true`, expected field identifier"},
      {error_of(records::from_content<InitialState>(yaml("{true: 1}"))),
       "invalid type: boolean `true`, expected variant identifier"},
  };
  // Each case compares the whole message, so wording and struct names must match exactly.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace corvane::uniswap_v3::factory
