// One swap request per iteration through the engine's request path (revertible context, payload
// typed, wallets settled through the address book), with and without the execution-cost model.

#include <benchmark/benchmark.h>

#include "engine/engine_test_support.h"
#include "engine/simulator.h"
#include "protocols/uniswap_v3/pool/testing.h"
#include "protocols/uniswap_v3/actions/action_payloads.h"
#include "protocols/uniswap_v3/protocol/execution_cost_models.h"
#include "protocols/uniswap_v3/protocol/protocol.h"

namespace corvane::uniswap_v3::protocol {
namespace {

struct Setup {
  std::shared_ptr<UniswapV3Native> protocol;
  std::unique_ptr<engine::Simulator> sim;
  ledger::EthAddr alice = ledger::AddressBook::address_of("alice");

  explicit Setup(bool with_model) {
    const auto time = engine::testing::block_range(0, 1'000'000'000);
    const std::int64_t start = time.time_at(0)->unix_seconds;
    auto pool = uniswap_v3::testing::weth_usdc_pool("pool", start, 0);
    protocol = std::make_shared<UniswapV3Native>(std::move(pool));
    ledger::AddressBook book;
    (void)book.create_wallet(types::SharedStr("alice"),
                             engine::testing::make_wallet("alice", {{"WETH", "1000000000000000000000000", 18},
                                                                    {"USDC", "1000000000000000000000000", 6}}));
    engine::SimulatorSettings settings;
    if (with_model) {
      auto naive = std::make_unique<execution_cost::NaiveSlippageEstimator>();
      naive->volatility = 0.02;
      naive->sigma_weight = 0.1;
      naive->spread_factor = 0.5;
      naive->min_deviation = 0.0001;
      naive->noise_sigma = 0.001;
      settings.execution_cost_models[protocol->id()] = engine::ExecutionCostModel{
          std::make_shared<Estimator>(std::move(naive)),
          std::make_shared<NativeTxTransformer>(uniswap_v3::actions::UniswapV3NativeTxTransformer(true))};
    }
    sim = std::make_unique<engine::Simulator>(time, engine::testing::make_state({protocol}, std::move(book)),
                                              std::move(settings));
    auto mint = request(uniswap_v3::actions::RawMint{std::nullopt, {{-60000}, {60000}}, {uniswap_v3::U128::from_dec_or_throw("100000000000000000000")}, std::nullopt});
    if (!sim->process_request(std::move(mint), clock::SimulationClock(sim->time_handle(), 1))) throw std::runtime_error("mint");
  }
  ledger::TxRequest request(uniswap_v3::actions::RawUniswapV3Action action) const {
    return ledger::TxRequest(protocol->id(), types::SharedStr("gen"), alice, 0.0,
                                std::make_unique<uniswap_v3::actions::RawUniswapV3ActionPayload>(std::move(action)));
  }
};

void run(benchmark::State& bench, bool with_model) {
  Setup s(with_model);
  bool zero_for_one = true;
  std::uint64_t block = 2;
  for (auto _ : bench) {
    auto r = s.sim->process_request(
        s.request(uniswap_v3::actions::RawSwap{std::nullopt, zero_for_one, {uniswap_v3::I256(1'000'000)}, std::nullopt}),
        clock::SimulationClock(s.sim->time_handle(), block++));
    benchmark::DoNotOptimize(r);
    zero_for_one = !zero_for_one;
  }
  bench.SetItemsProcessed(bench.iterations());
}

void BM_EngineSwapRequest(benchmark::State& bench) { run(bench, false); }
void BM_EngineSwapRequestWithExecutionCost(benchmark::State& bench) { run(bench, true); }
BENCHMARK(BM_EngineSwapRequest);
BENCHMARK(BM_EngineSwapRequestWithExecutionCost);

}  // namespace
}  // namespace corvane::uniswap_v3::protocol
