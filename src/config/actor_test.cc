/*
 * Tests the actor and benchmark readers against JSON inputs. Each case goes through read_both and
 * message_of and is compared with an exact message, where "ok" stands for success. Further tests
 * check the defaults when only a name is given, the handling of duplicate and non-numeric wallet
 * balances, the written JSON, and the debug strings.
 */
#include "config/actor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "config/test_forms.h"

namespace corvane::config {
namespace {

using testing::kIdentifierError;
using testing::kSymbolError;
using testing::message_of;
using testing::read_both;

// Wraps the readers in lambdas so they can be passed to read_both.
auto actor = [](const records::Content& c) { return read_actor(c); };
auto benchmark = [](const records::Content& c) { return read_benchmark(c); };

TEST(ActorConfig, Messages) {
  struct Case {
    std::string_view json;
    std::string message;
  };
  // The sequence form is positional, so its length must be exactly 4. An empty sequence and a
  // five-element sequence fail with different length messages.
  const Case cases[] = {
      {R"({"name":"alice"})", "ok"},
      {R"(["alice"])", "ok"},
      {"[]", "invalid length 0, expected struct ActorConfig with 4 elements"},
      {R"(["alice",{},{},[],1])", "invalid length 5, expected 4 elements in sequence"},
      {R"({"Name":"alice"})", "unknown field `Name`, expected one of `name`, `wallet`, `strategy`, `benchmarks`"},
      {R"({"name":"1a"})", kIdentifierError},
      {R"({"name":"a-b"})", kIdentifierError},
      {R"({"name":"a","wallet":null})", "invalid type: unit value, expected a map"},
      {R"({"name":"a","strategy":null})", "invalid type: unit value, expected struct StrategyConfig"},
      {R"({"name":"a","benchmarks":null})", "invalid type: unit value, expected a sequence"},
      {R"({"name":"a","wallet":{"A/B":1}})", kSymbolError},
      {R"({"name":"a","wallet":{"USDC":null}})", "invalid type: unit value, expected a Decimal type representing a fixed-point number"},
      {"5", "invalid type: integer `5`, expected struct ActorConfig"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(read_both(actor, c.json)), c.message) << c.json;
}

TEST(ActorConfig, OnlyTheName) {
  // Given only the name, the three other fields take their defaults.
  auto a = read_both(actor, R"(["alice"])");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->name.as_str(), "alice");
  EXPECT_TRUE(a->wallet.empty());
  EXPECT_EQ(a->strategy, StrategyConfig{});
  EXPECT_TRUE(a->benchmarks.empty());
}

TEST(ActorConfig, Wallet) {
  // USDC appears twice: it keeps index 0 and takes the later value 2.5. The text "nan" and the
  // too-large 1e40 both read as NaN, as the checks on indexes 1 and 2 show.
  auto a = read_both(actor, R"({"name":"a","wallet":{"USDC":1,"WETH":"nan","USDC":"2.5","BIG":1e40}})");
  ASSERT_TRUE(a.has_value()) << a.error().to_string();
  ASSERT_EQ(a->wallet.size(), 3u);
  EXPECT_EQ(a->wallet.at_index(0).first.as_str(), "USDC");
  EXPECT_EQ(a->wallet.at_index(0).second.amount.value.to_string(), "2.5");
  EXPECT_TRUE(a->wallet.at_index(1).second.amount.value.is_nan());
  EXPECT_TRUE(a->wallet.at_index(2).second.amount.value.is_nan());
  // Reads plain JSON content directly with read_actor, with no read_both, to check the nested
  // debug form of every field.
  EXPECT_EQ(debug_string(*read_actor(testing::json_content(R"({"name":"a","wallet":{"X":1}})"))),
            "ActorConfig { name: Identifier(SharedStr(\"a\")), wallet: {TokenSymbol(SharedStr(\"X\")): "
            "WalletBalanceConfig(AmountConfig(Normal(1)))}, strategy: StrategyConfig { timed_events: [], "
            "continuous_events: [], custom_variables: [] }, benchmarks: [] }");
}

TEST(BenchmarkConfig, Messages) {
  struct Case {
    std::string_view json;
    std::string message;
  };
  // A JSON key "1" is text, not an index, so it fails as an unknown variant. An empty map and a
  // two-key map fail with the same single-key message.
  const Case cases[] = {
      {R"({"strategy_name":"hodl"})", "ok"},
      {R"({"strategy_name":{"hodl":null}})", "ok"},
      {R"({"strategy_name":{"hodl":{}}})", "ok"},
      {R"({"strategy_name":{"1":null}})", "unknown variant `1`, expected `hodl` or `long_token`"},
      {R"({"strategy_name":{"hodl":1}})", "invalid type: integer `1`, expected unit variant"},
      {R"({"strategy_name":"Hodl"})", "unknown variant `Hodl`, expected `hodl` or `long_token`"},
      {R"({"strategy_name":[1]})", "invalid type: sequence, expected string or map"},
      {R"({"strategy_name":{}})", "invalid value: map, expected map with a single key"},
      {R"({"strategy_name":{"hodl":null,"long_token":null}})", "invalid value: map, expected map with a single key"},
      {R"({"strategy_name":"long_token","params":{}})", "missing field `token`"},
      {R"({"strategy_name":"long_token","params":null})", "ok"},
      {R"({"strategy_name":"long_token","params":{"token":"a.b"}})", kIdentifierError},
      {"[]", "invalid length 0, expected struct BenchmarkConfig with 2 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(read_both(benchmark, c.json)), c.message) << c.json;
  // An empty map as the value counts as the unit variant. params stays empty.
  auto hodl = read_both(benchmark, R"({"strategy_name":{"hodl":{}}})");
  EXPECT_EQ(hodl->strategy_name, BenchmarkStrategyConfig::Hodl);
  EXPECT_FALSE(hodl->params.has_value());
}

TEST(BenchmarkConfig, Written) {
  // A default benchmark has no params, so only strategy_name is written.
  EXPECT_EQ(benchmark_to_json(BenchmarkConfig{}), R"({"strategy_name":"hodl"})");
  auto b = read_both(benchmark, R"({"strategy_name":"long_token","params":{"token":"WETH"}})");
  EXPECT_EQ(benchmark_to_json(*b), R"({"strategy_name":"long_token","params":{"token":"WETH"}})");
  EXPECT_EQ(debug_string(*b),
            "BenchmarkConfig { strategy_name: LongToken, params: Some(BenchmarkParamsConfig { token: "
            "Identifier(SharedStr(\"WETH\")) }) }");
}

}  // namespace
}  // namespace corvane::config
