// The demo's simulation (examples/demo.py) built and run in C++: 50,000 synthetic blocks, a custom
// WETH/USDC path, one native pool with a gas fee and a naive execution-cost model, an LP actor whose
// mint is queued before the run, and a trader swapping on a fixed schedule every 10 blocks (the
// same schedule as the Python generator of bench/uniswap_v3_factory_demo_compare.py, which runs the
// same simulation from Python), observed every `interval` blocks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/fee_models.h"
#include "ledger/address_book.h"
#include "ledger/token_info.h"
#include "engine/simulator_builder.h"
#include "engine/step_columns.h"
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

constexpr std::uint64_t kTradeEvery = 10;

types::Identifier ident(std::string_view text) { return *types::Identifier::make(text); }

ledger::TxRequest request(std::string_view source, std::string_view action,
                             std::vector<std::pair<std::string_view, std::string>> args) {
  ledger::GenericArgs generic;
  for (auto& [key, value] : args) generic.insert_or_assign(ident(key), records::Content(std::move(value)));
  return ledger::TxRequest(*types::IdentifierOrAddr::from_str("weth_usdc"), types::SharedStr(std::string(source)),
                              ledger::AddressBook::address_of(source), 0.0,
                              std::make_unique<ledger::GenericPayload>(ident(action), std::move(generic)));
}

// Swap k (k = 0, 1, ...): 1 to 3 WETH's worth, buying WETH with USDC when k is even, selling it
// when k is odd.
std::pair<std::string_view, std::string> scheduled_swap(std::uint64_t k) {
  const double size = 1.0 + 0.5 * static_cast<double>(k % 5);
  char text[32];
  if (k % 2 == 0) {
    std::snprintf(text, sizeof text, "%.2f", 2000.0 * size);
    return {"amount1_in", text};
  }
  std::snprintf(text, sizeof text, "%.6f", size);
  return {"amount0_in", text};
}

// The engine visits every block while actors are registered; the trader acts on its own blocks.
class ScheduledTrader final : public engine::TxGenerator {
 public:
  std::unique_ptr<engine::TxGenerator> clone() const override { return std::make_unique<ScheduledTrader>(*this); }
  std::string debug() const override { return "ScheduledTrader"; }
  const types::Identifier& id() const noexcept override { return id_; }
  std::string_view type_name() const noexcept override { return "ScheduledTrader"; }
  tl::expected<engine::BlockHint, engine::EngineError> next(const engine::SimulationClock& clock,
                                                               engine::SharedState&,
                                                               const std::vector<ledger::TxRequest>&,
                                                               const engine::ObserverOutputs&,
                                                               std::vector<ledger::TxRequest>& out) override {
    if (clock.current_block() < due_) return due_;
    due_ = clock.current_block() + kTradeEvery;
    out.push_back(request("trader", "swap", {scheduled_swap(swaps_++)}));
    return due_;
  }

 private:
  types::Identifier id_ = ident("trader_gen");
  std::uint64_t due_ = 0;
  std::uint64_t swaps_ = 0;
};

// No market data: the wallets take the common tokens' default decimals.
class DefaultTokens final : public ledger::TokenInfoSource {
 public:
  tl::expected<std::optional<ledger::TokenInfo>, errors::ChainedError> load_token_info(
      const ledger::TokenSymbol&) override {
    return std::optional<ledger::TokenInfo>{};
  }
};

engine::ActorSpec actor(std::string name, const char* weth, const char* usdc) {
  engine::ActorSpec spec{std::move(name), {}, {}};
  spec.balances[*types::TokenSymbol::make("WETH")] = *decimal::Decimal::parse(weth);
  spec.balances[*types::TokenSymbol::make("USDC")] = *decimal::Decimal::parse(usdc);
  return spec;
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
  DefaultTokens tokens;
  auto lp = builder.add_actor(actor("lp", "100", "250000"), tokens);
  if (!lp || !builder.add_actor(actor("trader", "10000", "20000000"), tokens)) std::abort();
  lp->submit_tx(request("lp", "mint", {{"price_lower", "1500"}, {"price_upper", "2600"}, {"amount0", "100"},
                                       {"token_id", "lp1"}}));
  builder.add_tx_generator(std::make_shared<ScheduledTrader>());
  auto sim = std::move(builder).build();
  if (!sim) std::abort();
  return std::move(*sim);
}

void BM_DemoRun(benchmark::State& state) {
  const auto interval = static_cast<std::uint64_t>(state.range(0));
  std::int64_t steps = 0;
  std::int64_t series = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto sim = demo_simulator(interval);
    state.ResumeTiming();
    while (auto step = sim.next()) {
      if (!*step) std::abort();
      ++steps;
      series += static_cast<std::int64_t>((**step).observables.size());
    }
  }
  state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(kBlocks) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
  state.counters["requests/s"] = benchmark::Counter(
      static_cast<double>(kBlocks / kTradeEvery + 2) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["observations"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
  state.counters["series"] = steps == 0 ? 0.0 : static_cast<double>(series) / static_cast<double>(steps);
}
BENCHMARK(BM_DemoRun)->Arg(10'000)->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond);

// The run as run_to_dict gathers it into per-series storage: each step's map made by next() and
// gathered (`gather_step`), or the steps gathered by the simulator itself (`next_gathered`), which
// writes a step that repeats the last one's names into the columns by position.
template <bool kByPosition>
void BM_DemoRunGathered(benchmark::State& state) {
  const auto interval = static_cast<std::uint64_t>(state.range(0));
  std::int64_t steps = 0;
  std::int64_t series = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto sim = demo_simulator(interval);
    state.ResumeTiming();
    engine::StepColumns columns;
    engine::ObserverOutputs outputs;
    if constexpr (kByPosition) {
      while (auto step = sim.next_gathered(columns, outputs)) {
        if (!*step) std::abort();
      }
    } else {
      while (auto step = sim.next()) {
        if (!*step) std::abort();
        engine::gather_step(columns, outputs, **step);
      }
    }
    if (!outputs.empty()) std::abort();  // the demo's steps stay regular
    steps += static_cast<std::int64_t>(columns.blocks().size());
    series += static_cast<std::int64_t>(columns.fields().size() * columns.blocks().size());
    state.PauseTiming();
    columns = {};  // its release is no part of the run
    state.ResumeTiming();
  }
  state.counters["observations"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
  state.counters["series"] = steps == 0 ? 0.0 : static_cast<double>(series) / static_cast<double>(steps);
  state.counters["per_series"] = benchmark::Counter(
      static_cast<double>(series), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DemoRunGathered<false>)->Name("BM_DemoRunGatheredSteps")->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoRunGathered<true>)->Name("BM_DemoRunGatheredByPosition")->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond);

// The run as run() takes it: every step observed, its values dropped.
void BM_DemoRunDropped(benchmark::State& state) {
  const auto interval = static_cast<std::uint64_t>(state.range(0));
  std::int64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto sim = demo_simulator(interval);
    state.ResumeTiming();
    while (auto step = sim.next_dropped()) {
      if (!*step) std::abort();
      ++steps;
    }
  }
  state.counters["observations"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DemoRunDropped)->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
