// ProtocolFieldChecks: the field checks of a native pool configuration at their paths.
#include "protocols/uniswap_v3/factory/config_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "config/test_forms.h"

namespace corvane::uniswap_v3::factory {
namespace {

// Builds a simulation text with one custom pool whose `fee_tier` and `initial_balance.amount` are
// spliced in as written, so either a number or a quoted text such as "nan" can be passed.
std::string custom(std::string_view fee, std::string_view amount) {
  return R"({"initial_state":{"custom_state":{"pools":[{"pool_name":"c1","symbol_token0":"WETH","symbol_token1":"USDC","fee_tier":)" +
         std::string(fee) + R"(,"initial_balance":{"amount":)" + std::string(amount) + R"(,"unit":"token0"}}]}}})";
}

// Builds a simulation text with an empty initial state and one generation pool named p1, whose
// parameter sets are the spliced `set` members.
std::string generation(std::string_view set) {
  return R"({"initial_state":{},"random_generation_params":{"pools":[{"pool_name":"p1",)" + std::string(set) + "}]}}";
}

// Reads the text, then checks it. A read failure is returned as text, so a case the reader refuses
// shows up as a mismatch that carries its reason; an empty result means no failure.
std::string report_of(const std::string& json) {
  auto r = read_simulation_or_backtest(config::testing::json_content(json));
  if (!r) return "read error: " + r.error().to_string();
  types::ValidationReport report;
  validate_simulation_or_backtest(*r, report);
  return report.display();
}

TEST(ProtocolFieldChecks, PathsAndMessages) {
  struct Case {
    std::string json;
    std::string report;
  };
  const std::string poisson = R"("frequency":{"poisson":{"nb_of_users_to_simulate":1}})";
  // Each fold adds a line break. For example, tick spacing 9 gives the inner text
  // `swap.tick_spacing: lower than 10\n`, and that text becomes the message of one line at
  // `data[0]`, ending in `\n\n`. A value failure inside a set is folded twice and so ends in
  // `\n\n\n`.
  const Case cases[] = {
      {custom("0", "1"), ""},
      {custom(R"("nan")", R"("nan")"), ""},
      {custom("-0.0005", "1"), "[0].initial_state.custom_state.pools[0].data.fee_tier: lower than 0\n"},
      {custom("0", "-1"), "[0].initial_state.custom_state.pools[0].data.initial_balance.amount: lower than 0\n"},
      {custom("-1", "-1"),
       "[0].initial_state.custom_state.pools[0].data.fee_tier: lower than 0\n"
       "[0].initial_state.custom_state.pools[0].data.initial_balance.amount: lower than 0\n"},
      {generation(R"("swap":{"tick_spacing":9,)" + poisson + "}"),
       "[0].random_generation_params.pools[0].data[0]: swap.tick_spacing: lower than 10\n\n"},
      {generation(R"("swap":{"tick_spacing":10,)" + poisson + "}"), ""},
      {generation(R"("swap":{)" + poisson + "}"), ""},
      {generation(R"("s":{"frequency":{"linear":{"nb_of_users_to_simulate":-1}}})"),
       "[0].random_generation_params.pools[0].data[0]: s.frequency[0].nb_of_users_to_simulate: lower than 0\n\n"},
      {generation(R"("s":{)" + poisson + R"(,"values":{"t":{"discrete":{"weights":[-0.2,1.2]}}}})"),
       "[0].random_generation_params.pools[0].data[0]: s.values: t[0].weights[0]: lower than 0\n\n\n"},
      {generation(R"("s":{)" + poisson + R"(,"values":{"t":{"two_dim_discrete":{"weights":[0.2,0.4]}}}})"),
       "[0].random_generation_params.pools[0].data[0]: s.values: t[0].weights: sum of array must equal to 1, is equal to 0.6\n\n\n"},
      {generation(R"("s":{)" + poisson + R"(,"values":{"t":{"discrete":{"weights":[]}}}})"),
       "[0].random_generation_params.pools[0].data[0]: s.values: t[0].weights: array cannot be empty\n\n\n"},
      {generation(R"("s":{)" + poisson + R"(,"values":{"a":{"uniform":{"min":2,"max":1}},"b":{"normal":{"mean":-1,"std":-1}}}})"),
       "[0].random_generation_params.pools[0].data[0]: s.values: a[0].max: lower than 2\na[0].min: greater than 1\n\n\n"},
      // Two sets with failures: one folded failure each, in the sets' order.
      {generation(R"("a":{"tick_spacing":1,)" + poisson + R"(},"b":{"tick_spacing":2,)" + poisson + "}"),
       "[0].random_generation_params.pools[0].data[0]: a.tick_spacing: lower than 10\n\n"
       "[0].random_generation_params.pools[0].data[0]: b.tick_spacing: lower than 10\n\n"},
      {R"({"pools":[]})", ""},
      {R"({"pools":[{"pool_name":"p","address":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"}]})", ""},
  };
  // The case's JSON is appended to the failure output so that a mismatch names its input.
  for (const auto& c : cases) EXPECT_EQ(report_of(c.json), c.report) << c.json;
}

// Texts the readers refuse never reach the checks through a reader; records built directly with
// the readers' placeholders (the empty text) do.
TEST(ProtocolFieldChecks, RecordsBuiltDirectly) {
  // Built without a reader, the state keeps its default empty symbols, which the symbol rule
  // rejects at `symbol_token0[0]` and `symbol_token1[0]`.
  UniswapV3CustomState bad;  // empty symbols
  bad.fee_tier = decimal::Decimal::parse("-0.5").value();
  bad.initial_balance.amount = decimal::Decimal::parse("-1").value();
  UniswapV3Protocol protocol;
  // The pool names are default-constructed, and the expected report shows each as an identifier
  // failing its pattern at `pool_name[0][0]`.
  protocol.initial_state.custom_state = Pools<UniswapV3CustomState>{{Pool<UniswapV3CustomState>{{}, bad}}};
  protocol.initial_state.historical_state = Pools<UniswapV3HistoricalState>{{Pool<UniswapV3HistoricalState>{}}};
  config::TransactionGeneration sets;
  // The set's key is an empty identifier with default parameters, so the only folded failure is
  // the key's own, which reads `[0]: ...` after `data[0]: `.
  sets.insert_or_assign(types::Identifier(), config::TransactionGenerationParams{});
  protocol.random_generation_params = Pools<config::TransactionGeneration>{{Pool<config::TransactionGeneration>{{}, sets}}};
  types::ValidationReport report;
  validate_simulation_or_backtest(SimulationOrBacktest(protocol), report);
  // The expected order follows the walk: custom data, then custom names, then historical names,
  // then generation data, then generation names.
  EXPECT_EQ(report.display(),
            "[0].initial_state.custom_state.pools[0].data.fee_tier: lower than 0\n"
            "[0].initial_state.custom_state.pools[0].data.initial_balance.amount: lower than 0\n"
            "[0].initial_state.custom_state.pools[0].data.symbol_token0[0]: does not match pattern /^[^/]+$/\n"
            "[0].initial_state.custom_state.pools[0].data.symbol_token1[0]: does not match pattern /^[^/]+$/\n"
            "[0].initial_state.custom_state.pools[0].pool_name[0][0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n"
            "[0].initial_state.historical_state.pools[0].pool_name[0][0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n"
            "[0].random_generation_params.pools[0].data[0]: [0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n\n"
            "[0].random_generation_params.pools[0].pool_name[0][0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n");

  types::ValidationReport backtest;
  Pools<UniswapV3HistoricalState> pools;
  // Two default pools are made and only the first is named, so the single failure is at
  // `pools[1]`, without the `[0]` prefix that the simulation form adds.
  pools.pools.resize(2);
  pools.pools[0].pool_name = types::Identifier::make("ok").value();
  validate_simulation_or_backtest(SimulationOrBacktest(pools), backtest);
  EXPECT_EQ(backtest.display(), "pools[1].pool_name[0][0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n");
}

TEST(ProtocolFieldChecks, LongSymbolIsCheckedInLinearTime) {
  UniswapV3CustomState state;
  // A symbol of one million characters must pass the symbol pattern; the test's name states that
  // this check is expected to take time linear in the symbol's length.
  state.symbol_token0 = types::TokenSymbol::make(std::string(1'000'000, 'W')).value();
  state.symbol_token1 = types::TokenSymbol::make("USDC").value();
  types::ValidationReport report;
  const types::LazyPath root;
  validate_custom_state(state, root.field("data"), report);
  // The report text is printed on failure to show which rule fired.
  EXPECT_TRUE(report.empty()) << report.display();
}

}  // namespace
}  // namespace corvane::uniswap_v3::factory
