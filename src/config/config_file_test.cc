/*
 * Tests ConfigFile reading of the root: the version tag, the sections and the flattened
 * environment. The helper both() reads each text as JSON and as YAML, requires the two messages
 * and results to agree, and returns the JSON message, which is "ok" on success. Further tests
 * check tag cases that only one text form can produce, and the messages and key order of the
 * environment records.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>

#include <string>

#include "config/test_forms.h"

namespace corvane::config {
namespace {

using testing::kIdentifierError;
using testing::kSymbolError;
using testing::message_of;

// This is the smallest common section that reads: a block range and a numeraire.
constexpr std::string_view kCommon = R"("common":{"block_number_start":0,"block_number_end":500,"numeraire":"USDC"})";

std::string root(std::string_view body) { return "{" + std::string(body) + "}"; }

// Reads the text on both roads (a JSON text is also YAML flow syntax); both must agree.
std::string both(std::string_view text) {
  auto j = ConfigFile::deserialize_json(text);
  auto y = ConfigFile::deserialize_yaml(text);
  EXPECT_EQ(message_of(j), message_of(y)) << text;
  // The results are compared only when both reads succeed.
  if (j && y) EXPECT_TRUE(*j == *y) << text;
  return message_of(j);
}

TEST(ConfigFile, SmallestTextWithTheTagAnywhere) {
  // The same content is given with the tag written first and then last.
  for (const std::string& text :
       {root(R"("version":"1.0.0",)" + std::string(kCommon) + R"(,"simulation_environment":{})"),
        root(std::string(kCommon) + R"(,"simulation_environment":{},"version":"1.0.0")")}) {
    ASSERT_EQ(both(text), "ok");
    auto file = ConfigFile::deserialize_json(text);
    const ConfigVersion& c = file->config();
    EXPECT_TRUE(c.actors.empty());
    EXPECT_FALSE(c.spot.has_value());
    EXPECT_EQ(std::get<SimulationEnv>(c.simulation_or_backtest_environment), SimulationEnv{});
    // The first 40 characters show the version wrapper and a block-number common section.
    EXPECT_EQ(debug_string(*file).substr(0, 40), "Version100(ConfigVersion { common: Block");
  }
}

TEST(ConfigFile, RootMessages) {
  const std::string common(kCommon);
  const std::string env = R"("simulation_environment":{})";
  struct Case {
    std::string text;
    std::string message;
  };
  // An empty sequence has no tag. A null actors list is rejected, but a null spot is accepted. A
  // sequence body and a text root each fail as invalid types.
  const Case cases[] = {
      {"{}", "missing field `version`"},
      {"[]", "missing field `version`"},
      {root(R"("version":"1.0.0")"), "missing field `common`"},
      {root(R"("version":"1.0.0","version":"1.0.0",)" + common + "," + env), "duplicate field `version`"},
      {root(R"("version":"1.0.1",)" + common + "," + env), "unknown variant `1.0.1`, expected `1.0.0`"},
      {root(R"("version":" 1.0.0",)" + common + "," + env), "unknown variant ` 1.0.0`, expected `1.0.0`"},
      {root(R"("version":"1.0.0",)" + common),
       "no variant of enum SimulationOrBacktestEnvironment found in flattened data"},
      {root(R"("version":"1.0.0",)" + common + "," + env + R"(,"backtest_environment":{})"),
       "unknown field `backtest_environment`"},
      {root(R"("version":"1.0.0",)" + common + R"(,"backtest_environment":{},)" + env),
       "unknown field `simulation_environment`"},
      {root(R"("version":"1.0.0",)" + common + "," + env + R"(,"seed":5)"), "unknown field `seed`"},
      {root(R"("version":"1.0.0",)" + common + "," + common), "duplicate field `common`"},
      {root(R"("version":"1.0.0",)" + common + "," + env + R"(,"actors":null)"),
       "invalid type: unit value, expected a sequence"},
      {root(R"("version":"1.0.0",)" + common + "," + env + R"(,"actors":[])"), "ok"},
      {root(R"("version":"1.0.0",)" + common + "," + env + R"(,"spot":null)"), "ok"},
      {root(R"("version":"1.0.0",)" + common + R"(,"spot":{"spot_list":[]},"spot":null,)" + env),
       "duplicate field `spot`"},
      {R"(["1.0.0", {)" + common + "," + env + "}]", "invalid type: sequence, expected struct ConfigVersion"},
      {R"("x")", "invalid type: string \"x\", expected internally tagged enum ConfigFile"},
      {root(R"("version":"1.0.0",)" + common + R"(,"backtest_environment":null)"),
       "invalid type: unit value, expected struct BackTestEnv"},
  };
  for (const auto& c : cases) EXPECT_EQ(both(c.text), c.message) << c.text;
}

TEST(ConfigFile, RoadSpecificTags) {
  const std::string tail = "common: {block_number_start: 0, block_number_end: 5, numeraire: USDC}\nsimulation_environment: {}\n";
  EXPECT_EQ(message_of(ConfigFile::deserialize_yaml("version: 1.0.0\n" + tail)), "ok");
  // The tag's written text is kept rather than the float YAML makes of it.
  EXPECT_EQ(message_of(ConfigFile::deserialize_yaml("version: 1.0\n" + tail)), "unknown variant `1.0`, expected `1.0.0`");
  EXPECT_EQ(message_of(ConfigFile::deserialize_yaml("version: [1]\n" + tail)),
            "invalid type: sequence, expected variant identifier");
  // The integer key 5 is set aside and reported only after the sections and environment have been
  // read.
  EXPECT_EQ(message_of(ConfigFile::deserialize_yaml("version: 1.0.0\n5: x\n" + tail)), "unexpected map key");
  // A boolean key fails as soon as it is met.
  EXPECT_EQ(message_of(ConfigFile::deserialize_yaml("version: 1.0.0\ntrue: x\n" + tail)),
            "invalid type: boolean `true`, expected field identifier");
  const std::string json_tail = std::string(",") + std::string(kCommon) + R"(,"simulation_environment":{}})";
  // On the JSON road a numeric tag is not re-read, so the float form is reported.
  EXPECT_EQ(message_of(ConfigFile::deserialize_json(R"({"version":1.0)" + json_tail)),
            "invalid type: floating point `1.0`, expected variant identifier");
  EXPECT_EQ(message_of(ConfigFile::deserialize_json(R"({"version":"1.0.0")" + json_tail + " {}")),
            "trailing characters");
  // Trailing whitespace is accepted, while a second value after the root is not.
  EXPECT_EQ(message_of(ConfigFile::deserialize_json(R"({"version":"1.0.0")" + json_tail + " \n\t")), "ok");
}

// The environment records.
std::string env_case(std::string_view env) {
  return root(R"("version":"1.0.0",)" + std::string(kCommon) + "," + std::string(env));
}

TEST(Environment, Messages) {
  struct Case {
    std::string env;
    std::string message;
  };
  // decimals accepts the text "18", identifiers may not start with a digit or contain "-", and a
  // sequence form gives the fields by position.
  const Case cases[] = {
      {R"("simulation_environment":{"seed":"5"})", "invalid type: string \"5\", expected u64"},
      {R"("simulation_environment":{"seed":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"("simulation_environment":{"tokens_info":{"WETH":{"decimals":"18"}}})", "ok"},
      {R"("simulation_environment":{"tokens_info":{"WETH":{}}})", "missing field `decimals`"},
      {R"("simulation_environment":{"tokens_info":{"WETH":{"decimals":18,"x":1}}})",
       "unknown field `x`, expected `decimals`"},
      {R"("simulation_environment":{"protocols_to_simulate":{"uniswap_v3":{}}})", "ok"},
      {R"("simulation_environment":{"protocols_to_simulate":{"1abc":{}}})",
       kIdentifierError},
      {R"("simulation_environment":{"protocols_to_simulate":{"a-b":{}}})",
       kIdentifierError},
      {R"("backtest_environment":{"token_addresses":{"A/B":"0x0000000000000000000000000000000000000001"}})",
       kSymbolError},
      {R"("simulation_environment":[5])", "ok"},
      {R"("simulation_environment":{"sed":5})",
       "unknown field `sed`, expected one of `seed`, `tokens_info`, `protocols_to_simulate`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(both(env_case(c.env)), c.message) << c.env;
  }
  auto seq = ConfigFile::deserialize_json(env_case(R"("simulation_environment":[5])"));
  EXPECT_EQ(std::get<SimulationEnv>(seq->config().simulation_or_backtest_environment).seed, 5u);
  // The YAML integer key 3 is read as a field index, and only indices 0 to 2 exist.
  auto yaml = ConfigFile::deserialize_yaml(
      "version: 1.0.0\ncommon: {block_number_start: 0, block_number_end: 5, numeraire: USDC}\n"
      "simulation_environment: {3: 1}\n");
  EXPECT_EQ(message_of(yaml), "invalid value: integer `3`, expected field index 0 <= i < 3");
}

TEST(Environment, ProtocolMapsKeepOrderAndTakeTheLaterValue) {
  auto file = ConfigFile::deserialize_json(env_case(
      R"("simulation_environment":{"protocols_to_simulate":{"b":{"z":1,"a":2},"a":{},"b":{"y":3,"x":[1,2]}}})"));
  ASSERT_TRUE(file.has_value()) << file.error().to_string();
  const auto& p = std::get<SimulationEnv>(file->config().simulation_or_backtest_environment).protocols_to_simulate;
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p.at_index(0).first.as_str(), "b");
  // The later value's own keys stay in their written order, y then x.
  EXPECT_EQ(records::to_json(p.at_index(0).second), R"({"y":3,"x":[1,2]})");
  EXPECT_EQ(p.at_index(1).first.as_str(), "a");
  EXPECT_EQ(debug_string(file->config().simulation_or_backtest_environment),
            "Simulation(SimulationEnv { seed: 0, tokens_info: {}, protocols_to_simulate: {Identifier(SharedStr(\"b\")): "
            "Object {\"y\": Number(3), \"x\": Array [Number(1), Number(2)]}, Identifier(SharedStr(\"a\")): Object {}} })");
}

}  // namespace
}  // namespace corvane::config
