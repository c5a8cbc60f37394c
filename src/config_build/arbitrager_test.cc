// The configuration's arbitrager: `use_arbitrageur` adds one over the custom pools, named as the
// arbitrager names them, and a run keeps each pool at the market price.

#include "config_build/arbitrager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "config_build/build.h"
#include "config_build/build_test_support.h"
#include "protocols/uniswap_v3/arbitrager/arbitrager.h"
#include "protocols/uniswap_v3/protocol/protocol.h"

namespace corvane::config_build::arbitrager_cases {
namespace {

namespace arb = uniswap_v3::arbitrager;

// Reads the whole simulation fixture from the directory given by CORVANE_CONFIG_TESTDATA; if the
// file cannot be opened, the expectation fails and the result is an empty string.
std::string simulation_fixture() {
  std::ifstream in(std::string(CORVANE_CONFIG_TESTDATA) + "/simulation.yaml");
  EXPECT_TRUE(in.good());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces only the first occurrence; the ASSERT returns from this helper alone, so the calling
// test goes on with the text unchanged.
void replace(std::string& text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// The fixture with the pool named `pool_name`, one day, an observation every 10 blocks, GBM
// volatility 2.0 and the given `common` additions.
std::string configuration(std::string_view pool_name, std::string_view common) {
  std::string text = simulation_fixture();
  // Each pattern must appear in the fixture exactly as written, or the replacement fails.
  replace(text, "pool_name: c1", "pool_name: " + std::string(pool_name));
  replace(text, "timestamp_end: 1700003600", "timestamp_end: 1700086400");
  // block_step_metrics and the extra lines go right after numeraire as keys of common, so callers
  // supply their own two-space indentation and trailing newline.
  replace(text, "numeraire: USDC", "numeraire: USDC\n  block_step_metrics: 10\n" + std::string(common));
  replace(text, "vol: 0.2", "vol: 2.0");
  return text;
}

// Runs build_config with no added factories, so the default uniswap_v3 factory builds the
// fixture's pool.
tl::expected<engine::Simulator, ConfigBuildError> build(const std::string& yaml) {
  auto file = config::ConfigFile::deserialize_yaml(yaml);
  EXPECT_TRUE(file.has_value()) << (file ? "" : file.error().to_string());
  return build_config(*file, {}, testing::offline_services());
}

// Returns the first generator that downcasts to the arbitrager, or nullptr when the build added
// none.
const arb::UniswapV3Arbitrager* arbitrager_of(const engine::Simulator& sim) {
  for (const auto& g : sim.generators()) {
    if (const auto* a = g->downcast<arb::UniswapV3Arbitrager>()) return a;
  }
  return nullptr;
}

TEST(ConfiguredArbitrager, OneOverTheCustomPools) {
  // univ3_weth_usdc_500 is the arbitrager's own name for the fixture's WETH/USDC 500 pool, so the
  // name check passes.
  auto sim = build(configuration("univ3_weth_usdc_500", "  use_arbitrageur: true\n  arbitrage_block_frequency: 4\n"));
  ASSERT_TRUE(sim) << sim.error().error.alternate();
  const auto* a = arbitrager_of(*sim);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->id().as_str(), "arbitrager");
  EXPECT_EQ(a->interval(), 4u);
  ASSERT_EQ(a->pools().size(), 1u);
  // decimals0 18 and decimals1 6 come from the built pool, not from the configuration's pool
  // entry.
  EXPECT_EQ(
      a->pools()[0].debug(),
      "UniswapV3Pool { address: Asset { address: 0x0000000000000000000000000000000000000000 }, fee_tier: "
      "UniswapV3FeeTier(500), token0: TokenSymbol(SharedStr(\"WETH\")), token1: TokenSymbol(SharedStr(\"USDC\")), "
      "decimals0: 18, decimals1: 6, block_number: None, initial_balance: Some(UniswapV3InitialBalance { amount: "
      "Normal(1000), unit: token1 }) }");
  EXPECT_EQ(a->metric_cache().size(), 1u);
  const auto* pool = sim->shared_state()
                         .protocols.at(*types::IdentifierOrAddr::from_str("univ3_weth_usdc_500"))
                         ->downcast<uniswap_v3::protocol::UniswapV3Native>();
  // After the build, the pool lists the arbitrager as its only replay generator.
  EXPECT_EQ(pool->replay_generators, std::vector<std::string>{"arbitrager"});

  // Same frequency but use_arbitrageur false: no arbitrager is added.
  auto off = build(configuration("univ3_weth_usdc_500", "  use_arbitrageur: false\n  arbitrage_block_frequency: 4\n"));
  ASSERT_TRUE(off);
  EXPECT_EQ(arbitrager_of(*off), nullptr);
}

TEST(ConfiguredArbitrager, Refusals) {
  // The wrong name fails at BuildStage::Build because the check runs in a deferred actor step,
  // while a missing or zero frequency is caught earlier by validation at BuildStage::Builder.
  const struct {
    std::string yaml;
    BuildStage stage;
    std::string message;
  } cases[] = {
      {configuration("c1", "  use_arbitrageur: true\n  arbitrage_block_frequency: 1\n"), BuildStage::Build,
       "pool c1 must be named univ3_weth_usdc_500 to be arbitraged"},
      {configuration("univ3_weth_usdc_500", "  use_arbitrageur: true\n"), BuildStage::Builder,
       "[0].common.common.arbitrage_block_frequency: lower than 1\n"},
      {configuration("univ3_weth_usdc_500", "  use_arbitrageur: true\n  arbitrage_block_frequency: 0\n"),
       BuildStage::Builder, "[0].common.common.arbitrage_block_frequency: lower than 1\n"},
  };
  for (const auto& c : cases) {
    auto sim = build(c.yaml);
    ASSERT_FALSE(sim) << c.message;
    EXPECT_EQ(sim.error().stage, c.stage) << c.message;
    EXPECT_EQ(sim.error().error.alternate(), c.message);
  }
  // Without the arbitrager the frequency is not looked at.
  EXPECT_TRUE(build(configuration("c1", "  arbitrage_block_frequency: 0\n")));
}

// The pool's price and the market's at every observation of a one-day run.
struct Prices {
  // Pool spot price per observed step, in the same order as market.
  std::vector<double> dex;
  std::vector<double> market;
};
// Steps the simulator to its end, reading both metrics from each step's observables; at the first
// failed step it records the failure and stops.
Prices run(engine::Simulator& sim) {
  Prices out;
  const auto& registry = sim.shared_state().registry;
  const auto dex = registry.parse_metric_name("univ3_weth_usdc_500.dex_spot");
  const auto market = registry.parse_metric_name(R"(common.market_spot:{pair="WETH/USDC"})");
  EXPECT_TRUE(dex && market);
  while (auto step = sim.next()) {
    EXPECT_TRUE(step->has_value()) << step->error().alternate();
    if (!step->has_value()) break;
    const auto& observed = (**step).observables;
    out.dex.push_back(decimal::decimal_to_f64(observed.at(*dex)));
    out.market.push_back(decimal::decimal_to_f64(observed.at(*market)));
  }
  return out;
}

// Sample standard deviation of log returns: n prices give n-1 returns, divided by n-2 at the end;
// prices 1, 2, 4 give two returns of ln 2 and a deviation of 0. The callers pass hundreds of
// prices, so that divisor is positive.
double log_return_deviation(const std::vector<double>& prices) {
  std::vector<double> r;
  for (std::size_t i = 1; i < prices.size(); ++i) r.push_back(std::log(prices[i] / prices[i - 1]));
  double mean = 0;
  for (double x : r) mean += x;
  mean /= static_cast<double>(r.size());
  double sum = 0;
  for (double x : r) sum += (x - mean) * (x - mean);
  return std::sqrt(sum / static_cast<double>(r.size() - 1));
}

TEST(ConfiguredArbitrager, TheRunKeepsThePoolAtTheMarketPrice) {
  auto sim = build(configuration("univ3_weth_usdc_500", "  use_arbitrageur: true\n  arbitrage_block_frequency: 1\n"));
  ASSERT_TRUE(sim) << sim.error().error.alternate();
  const Prices p = run(*sim);
  // Makes sure the run produced many observations before the per-step comparison means anything.
  ASSERT_GT(p.dex.size(), 700u);
  // Index 0 is left out; from the second observation on, the ratio of pool to market price must
  // stay between 0.99 and 1.01.
  for (std::size_t i = 1; i < p.dex.size(); ++i) {
    ASSERT_LE(std::abs(p.dex[i] / p.market[i] - 1.0), 0.01) << i << ": " << p.dex[i] << " against " << p.market[i];
  }
  // The pool price must also move, so the bound cannot be met by a pool that stays still.
  EXPECT_GT(log_return_deviation(p.dex), 0.002);

  auto still = build(configuration("univ3_weth_usdc_500", "  use_arbitrageur: false\n"));
  ASSERT_TRUE(still);
  const Prices flat = run(*still);
  // Without the arbitrager nothing trades the pool, so its price keeps its first value while the
  // market still moves.
  for (double d : flat.dex) EXPECT_EQ(d, flat.dex[0]);
  EXPECT_GT(log_return_deviation(flat.market), 0.002);
}

}  // namespace
}  // namespace corvane::config_build::arbitrager_cases
