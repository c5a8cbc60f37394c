// A configuration text read, built and run without any outside service: synthetic blocks from a
// timestamp range, a custom pool, a stochastic price and one actor with a wallet.

#include <gtest/gtest.h>

#include <string>

#include "config_build/build.h"
#include "config_build/build_test_support.h"

namespace corvane::config_build {
namespace {

constexpr std::string_view kConfig = R"(version: 1.0.0
common:
  timestamp_start: 1700000000
  timestamp_end: 1700003600        # 300 synthetic blocks of 12 s
  numeraire: USDC
simulation_environment:
  seed: 3
  protocols_to_simulate:
    uniswap_v3:
      initial_state:
        custom_state:
          pools:
            - pool_name: c1
              symbol_token0: WETH
              symbol_token1: USDC
              fee_tier: 0.0005
              initial_balance: {amount: 1000, unit: token1}
              decimals0: 18
              decimals1: 6
actors:
  - name: alice
    wallet: {USDC: 1000, WETH: "0.5"}
spot:
  spot_list:
    - {name: WETH/USDC, gbm: {s0: 2000, mu: 0.01, vol: 0.2}}
)";

TEST(EndToEnd, TimestampRangeFromYamlBuildsAndRuns) {
  auto file = config::ConfigFile::deserialize_yaml(kConfig);
  ASSERT_TRUE(file.has_value()) << file.error().to_string();
  auto sim = build_config(*file, {}, testing::offline_services());
  ASSERT_TRUE(sim.has_value()) << sim.error().error.alternate();
  EXPECT_TRUE(sim->time().block_provider().is_simulation());
  ASSERT_TRUE(sim->time().stop_block().has_value());
  EXPECT_EQ(*sim->time().stop_block() - sim->time().start_block(), 300u);
  EXPECT_EQ(sim->observe_all_interval, 3u);
  EXPECT_EQ(sim->shared_state().protocols.size(), 1u);
  size_t observations = 0;
  while (auto step = sim->next()) {
    ASSERT_TRUE(step->has_value()) << step->error().alternate();
    ++observations;
  }
  EXPECT_GT(observations, 90u);
  EXPECT_GT(sim->current_block(), *sim->time().stop_block());
}

}  // namespace
}  // namespace corvane::config_build
