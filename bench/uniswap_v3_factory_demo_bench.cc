// The demo's simulation (examples/demo.py) built and run in C++: 50,000 synthetic blocks, a custom
// WETH/USDC path, one native pool with a gas fee and a naive execution-cost model, observed every
// `interval` blocks. bench/uniswap_v3_factory_demo_compare.py runs the same simulation from Python.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/fee_models.h"
#include "engine/simulator_builder.h"
#include "execution_cost/estimators.h"
#include "protocols/uniswap_v3/factory/factory.h"
#include "protocols/uniswap_v3/protocol/execution_cost_models.h"

namespace {

using namespace corvane;

constexpr std::uint64_t kBlocks = 50'000;
constexpr std::int64_t kOrigin = 1438269973;

// The path both sides use: one point every 100 blocks, 2000 x (1 + 0.05 sin(k / 10)).
spot::SpotOracleBuilder demo_spot() {
  std::vector<clock::DateTime> stamps;
  std::vector<std::optional<decimal::Decimal>> path;
  for (std::uint64_t k = 0; k <= kBlocks / 100; ++k) {
    stamps.push_back(clock::DateTime{kOrigin + static_cast<std::int64_t>(12 * 100 * k), 0});
    const double price = 2000.0 * (1.0 + 0.05 * std::sin(static_cast<double>(k) / 10.0));
    path.push_back(decimal::Decimal::parse(std::to_string(price)).value());
  }
  spot::SpotOracleBuilder spot(*types::TokenSymbol::make("USDC"));
  if (!spot.add_custom_process(*types::TokenSymbolPair::from_str("WETH/USDC"), stamps, path)) std::abort();
  return spot;
}

engine::Simulator demo_simulator(std::uint64_t interval) {
  clock::SimulationTime time(0, kBlocks, clock::BlockProvider{});
  auto state = engine::SharedStateBuilder::make(demo_spot());
  auto services = uniswap_v3::factory::services_from_builder(time, *state);
  uniswap_v3::actions::UniswapV3CustomState custom{*types::TokenSymbol::make("WETH"), *types::TokenSymbol::make("USDC"),
                                          *decimal::Decimal::parse("0.003"),
                                          {*decimal::Decimal::parse("1000"), uniswap_v3::actions::BalanceUnit::Token0},
                                          18, 6};
  const auto id = *types::IdentifierOrAddr::from_str("weth_usdc");
  auto pool = uniswap_v3::factory::build(id, *services, uniswap_v3::factory::InitialState{custom});
  if (!pool) std::abort();
  execution_cost::NaiveSlippageEstimator naive;
  naive.volatility = 0.02;
  naive.sigma_weight = 0.1;
  naive.spread_factor = 0.5;
  naive.min_deviation = 0.0001;
  naive.noise_sigma = 0.001;
  engine::ExecutionCostModel cost{
      std::make_shared<uniswap_v3::protocol::Estimator>(naive.clone()),
      std::make_shared<uniswap_v3::protocol::NativeTxTransformer>(uniswap_v3::actions::UniswapV3NativeTxTransformer(true))};
  engine::SimulatorBuilder builder(time, std::move(*state));
  builder.add_protocol(pool->protocol)
      .set_observe_all_interval(interval)
      .with_rng_seed(42)
      .set_fee_model(id, std::make_shared<const engine::GasFeeModel>(engine::ConstantGasPrice{10.0}, 21000, 2000.0,
                                                                     *types::TokenSymbol::make("USDC")))
      .set_execution_cost(id, cost);
  auto sim = std::move(builder).build();
  if (!sim) std::abort();
  return std::move(*sim);
}

void BM_DemoRun(benchmark::State& state) {
  const auto interval = static_cast<std::uint64_t>(state.range(0));
  std::int64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto sim = demo_simulator(interval);
    state.ResumeTiming();
    while (auto step = sim.next()) {
      if (!*step) std::abort();
      ++steps;
    }
  }
  state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(kBlocks) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
  state.counters["observations"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DemoRun)->Arg(10'000)->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
