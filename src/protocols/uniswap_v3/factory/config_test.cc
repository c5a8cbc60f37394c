// The readers of the native pools' protocol configuration, each case in JSON and in YAML.

#include <gtest/gtest.h>

#include <string>

#include "config/test_forms.h"
#include "protocols/uniswap_v3/factory/config.h"

namespace corvane::uniswap_v3::factory {
namespace {

using config::testing::message_of;
using config::testing::read_both;

constexpr std::string_view kNoMatch = "data did not match any variant of untagged enum SimulationOrBacktest";
const std::string kAddr = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640";
const std::string kCustom =
    R"({"pool_name":"c1","symbol_token0":"WETH","symbol_token1":"USDC","fee_tier":"0.0005","initial_balance":{"amount":1,"unit":"token0"}})";

// "backtest N", "simulation C H G" (custom pools, historical pools, generation pools or -), or the message.
std::string summary(const records::Content& c) {
  auto r = read_simulation_or_backtest(c);
  if (!r) return r.error().message();
  if (const auto* b = std::get_if<Pools<UniswapV3HistoricalState>>(&*r)) return "backtest " + std::to_string(b->pools.size());
  const auto& p = std::get<UniswapV3Protocol>(*r);
  const auto& s = p.initial_state;
  return "simulation " + std::to_string(s.custom_state ? s.custom_state->pools.size() : 0) + " " +
         std::to_string(s.historical_state ? s.historical_state->pools.size() : 0) + " " +
         (p.random_generation_params ? std::to_string(p.random_generation_params->pools.size()) : std::string("-"));
}

struct Summary {
  std::string text;
  friend bool operator==(const Summary&, const Summary&) = default;
};
auto read = [](const records::Content& c) { return tl::expected<Summary, records::Error>(Summary{summary(c)}); };

TEST(ProtocolConfiguration, SimulationOrBacktestTable) {
  struct Case {
    std::string json;
    std::string want;
  };
  const std::string gen = R"({"pool_name":"p1","set_a":{"frequency":{"poisson":{"nb_of_users_to_simulate":3}}}})";
  const Case cases[] = {
      {"{}", "backtest 0"},
      {R"({"pools":[]})", "backtest 0"},
      {R"({"pools":[{"pool_name":"p1","address":")" + kAddr + R"(","unknown":1}]})", "backtest 1"},
      {R"({"pools":[{"address":")" + kAddr + R"("}]})", std::string(kNoMatch)},
      // An entry is a map: the state's keys have no position.
      {R"({"pools":[["p1"]]})", std::string(kNoMatch)},
      {R"({"pools":[["p1",")" + kAddr + R"("]]})", std::string(kNoMatch)},
      {R"({"pools":null})", std::string(kNoMatch)},
      {R"({"pools":{}})", std::string(kNoMatch)},
      {R"({"pools":"p1"})", std::string(kNoMatch)},
      {R"({"initial_state":{}})", "simulation 0 0 -"},
      {R"({"initial_state":{"custom_state":null,"historical_state":null},"random_generation_params":null})",
       "simulation 0 0 -"},
      {R"({"initial_state":{},"pools":[]})", std::string(kNoMatch)},
      {R"({"initial_state":{},"other":1})", std::string(kNoMatch)},
      {R"({"initial_state":{"custom_state":{"pools":[)" + kCustom + R"(]},"historical_state":{"pools":[{"pool_name":"h1","address":")" +
           kAddr + R"("}]}}})",
       "simulation 1 1 -"},
      {R"({"initial_state":{},"random_generation_params":{"pools":[)" + gen + R"(]}})", "simulation 0 0 1"},
      {R"({"initial_state":{},"random_generation_params":{"pools":[{"pool_name":"p1","a-b":{"frequency":{"poisson":{"nb_of_users_to_simulate":3}}}}]}})",
       std::string(kNoMatch)},
      {R"({"initial_state":{},"random_generation_params":{"pools":[{"pool_name":"p1","set_a":{"frequency":"poisson"}}]}})",
       std::string(kNoMatch)},
      {R"({"initial_state":{},"random_generation_params":{"pools":[{"set_a":{"frequency":{"poisson":{"nb_of_users_to_simulate":3}}}}]}})",
       std::string(kNoMatch)},
  };
  for (const auto& c : cases) {
    auto r = read_both(read, c.json);
    EXPECT_EQ(r->text, c.want) << c.json;
  }
}

TEST(ProtocolConfiguration, GenerationParametersAreTypedRecords) {
  auto r = read_simulation_or_backtest(config::testing::yaml_content(
      "initial_state: {}\nrandom_generation_params:\n  pools:\n    - pool_name: p1\n      set_a:\n        frequency:\n"
      "          poisson: {nb_of_users_to_simulate: 3}\n      set_b:\n        tick_spacing: 60\n"
      "        frequency: {linear: {nb_of_users_to_simulate: '1.5'}}\n"));
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  const auto& gen = *std::get<UniswapV3Protocol>(*r).random_generation_params;
  ASSERT_EQ(gen.pools.size(), 1u);
  EXPECT_EQ(gen.pools[0].pool_name.as_str(), "p1");
  const auto& sets = gen.pools[0].data;
  ASSERT_EQ(sets.size(), 2u);
  auto it = sets.begin();
  EXPECT_EQ(it->first.as_str(), "set_a");
  EXPECT_EQ(config::variant_name(it->second.frequency), "poisson");
  ++it;
  EXPECT_EQ(it->first.as_str(), "set_b");
  EXPECT_EQ(it->second.tick_spacing->get(), 60u);

  // Read alone, the entry names what failed.
  auto bad = records::from_content<Pools<config::TransactionGeneration>>(config::testing::json_content(
      R"({"pools":[{"pool_name":"p1","a-b":{"frequency":{"poisson":{"nb_of_users_to_simulate":3}}}}]})"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n");
}

TEST(ProtocolConfiguration, PoolStateRecordTable) {
  struct Case {
    std::string json;
    std::string want;  // "ok" or the message
  };
  auto custom = [](std::string_view extra) {
    return R"({"symbol_token0":"WETH","symbol_token1":"USDC","fee_tier":"0.0005","initial_balance":{"amount":1,"unit":"token0"})" +
           std::string(extra) + "}";
  };
  const Case cases[] = {
      {custom(""), "ok"},
      {custom(R"(,"decimals0":null,"decimals1":6,"note":1)"), "ok"},
      {custom(R"(,"decimals0":256)"), "invalid value: integer `256`, expected u8"},
      {custom(R"(,"decimals0":-1)"), "invalid value: integer `-1`, expected u8"},
      {R"({"symbol_token0":"WETH","symbol_token1":"USDC","fee_tier":"0.0005","initial_balance":{"amount":1,"unit":"Token0"}})",
       "unknown variant `Token0`, expected `token0` or `token1`"},
      {R"({"symbol_token0":"WETH","symbol_token1":"USDC","fee_tier":"0.0005","initial_balance":[1,"token1"]})", "ok"},
      {R"({"symbol_token0":"WETH","symbol_token1":"USDC","fee_tier":"0.0005","initial_balance":[1]})",
       "invalid length 1, expected struct UniswapV3InitialBalance with 2 elements"},
      {R"({"symbol_token0":"WETH","symbol_token1":"USDC","initial_balance":[1,"token0"]})", "missing field `fee_tier`"},
  };
  for (const auto& c : cases) {
    auto r = read_both(
        [](const records::Content& v) {
          return records::from_content<UniswapV3CustomState>(v).map([](const auto&) { return Summary{"ok"}; });
        },
        c.json);
    EXPECT_EQ(message_of(r), c.want) << c.json;
  }
  auto as_number = records::from_content<UniswapV3CustomState>(config::testing::json_content(
      R"({"symbol_token0":"WETH","symbol_token1":"USDC","fee_tier":0.0005,"initial_balance":[1,"token0"]})"));
  auto as_text = records::from_content<UniswapV3CustomState>(config::testing::json_content(custom("")));
  ASSERT_TRUE(as_number && as_text);
  EXPECT_TRUE(as_number->fee_tier.identical(as_text->fee_tier));

  auto address = [](const std::string& a) {
    return message_of(records::from_content<UniswapV3HistoricalState>(
        config::testing::json_content(R"({"address":")" + a + R"("})")));
  };
  EXPECT_EQ(address(kAddr), "ok");
  EXPECT_EQ(address(kAddr.substr(2)), "ok");
  EXPECT_NE(address(kAddr.substr(0, 41)), "ok");
}

}  // namespace
}  // namespace corvane::uniswap_v3::factory

namespace corvane::uniswap_v3::factory {
namespace {

}  // namespace
}  // namespace corvane::uniswap_v3::factory
