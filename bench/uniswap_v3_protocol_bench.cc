// Requests through the engine's request path (revertible context, payload typed, wallets settled
// through the address book): a swap inside one tick, with and without the execution-cost model, a
// swap crossing 10 initialized ticks, and a mint-burn pair. Allocations are counted by replacing
// the global operator new: "allocs/request" is the engine's and the pool's, beyond the one box of the
// request's payload that the benchmark itself makes per request (its source text is made once).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/engine_test_support.h"
#include "engine/simulator.h"
#include "protocols/uniswap_v3/math/tick_math.h"
#include "protocols/uniswap_v3/pool/testing.h"
#include "protocols/uniswap_v3/actions/action_payloads.h"
#include "protocols/uniswap_v3/protocol/execution_cost_models.h"
#include "protocols/uniswap_v3/protocol/protocol.h"

#include "allocation_counter.h"

namespace corvane::uniswap_v3::protocol {
namespace {

// Allocations per request made while `bench` ran, less the payload box of each request.
class AllocationCount {
 public:
  // Takes the snapshot when constructed, so the count covers whatever runs from here until report,
  // including any work done outside the timed part of the loop.
  AllocationCount() : before_(g_allocations.load()) {}
  void report(benchmark::State& bench, std::uint64_t requests) const {
    // Takes one allocation off per request for the payload box that `Setup::request` makes; e.g.
    // 1,000 requests that raised the counter by 5,000 report (5,000 − 1,000) / 1,000 = 4.
    const double made = static_cast<double>(g_allocations.load() - before_) - static_cast<double>(requests);
    bench.counters["allocs/request"] = made / static_cast<double>(requests);
  }

 private:
  std::uint64_t before_;
};

// Builds a simulator around one WETH/USDC pool with a funded wallet for "alice", then mints wide
// liquidity at block 1, so every benchmark submits its own requests from block 2 on.
struct Setup {
  std::shared_ptr<UniswapV3Native> protocol;
  std::unique_ptr<engine::Simulator> sim;
  ledger::EthAddr alice = ledger::AddressBook::address_of("alice");
  // Made once and shared by every request built from this setup, so the source text adds no
  // allocation per request.
  types::SharedStr source{"gen"};

  explicit Setup(bool with_model = false) {
    const auto time = engine::testing::block_range(0, 1'000'000'000);
    // The pool is created at the time of block 0, so its clock starts where the simulation's does.
    const std::int64_t start = time.time_at(0)->unix_seconds;
    auto pool = uniswap_v3::testing::weth_usdc_pool("pool", start, 0);
    protocol = std::make_shared<UniswapV3Native>(std::move(pool));
    ledger::AddressBook book;
    (void)book.create_wallet(types::SharedStr("alice"),
                             engine::testing::make_wallet("alice", {{"WETH", "1000000000000000000000000", 18},
                                                                    {"USDC", "1000000000000000000000000", 6}}));
    engine::SimulatorSettings settings;
    // This execution-cost model, registered under the pool's id, is the only difference between
    // the two single-tick swap benchmarks.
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
    // Mints 10^20 liquidity on ticks −60000 to 60000; without it a swap would have no liquidity to
    // trade against, so a failure stops the setup with an exception.
    if (!sim->process_request(std::move(mint), clock::SimulationClock(sim->time_handle(), 1))) throw std::runtime_error("mint");
  }
  // Each call makes a new payload box, which is the one allocation per request that
  // AllocationCount subtracts.
  ledger::TxRequest request(uniswap_v3::actions::RawUniswapV3Action action) const {
    return ledger::TxRequest(protocol->id(), source, alice, 0.0,
                                std::make_unique<uniswap_v3::actions::RawUniswapV3ActionPayload>(std::move(action)));
  }
  // Setup-only helper: any failed request throws instead of being measured.
  void must(uniswap_v3::actions::RawUniswapV3Action action, std::uint64_t block) {
    if (!sim->process_request(request(std::move(action)), clock::SimulationClock(sim->time_handle(), block))) {
      throw std::runtime_error("setup request failed");
    }
  }
};

uniswap_v3::actions::RawMint mint(int lower, int upper, const char* amount) {
  return {std::nullopt, {{lower}, {upper}}, {uniswap_v3::U128::from_dec_or_throw(amount)}, std::nullopt};
}
// The price limit goes into the action only when one is given; otherwise the action carries no
// limit.
uniswap_v3::actions::RawSwap swap(bool zero_for_one, const char* amount, std::optional<uniswap_v3::U160> limit) {
  std::optional<uniswap_v3::actions::SimUint160Config> limit_config;
  if (limit) limit_config = uniswap_v3::actions::SimUint160Config{*limit};
  return {std::nullopt, zero_for_one, {uniswap_v3::I256::from_dec_or_throw(amount)}, limit_config};
}

void run(benchmark::State& bench, bool with_model) {
  Setup s(with_model);
  bool zero_for_one = true;
  std::uint64_t block = 2;
  const AllocationCount allocations;
  for (auto _ : bench) {
    // Each request runs in its own block, and the direction alternates so that the small swaps do
    // not push the price steadily one way.
    auto r = s.sim->process_request(
        s.request(uniswap_v3::actions::RawSwap{std::nullopt, zero_for_one, {uniswap_v3::I256(1'000'000)}, std::nullopt}),
        clock::SimulationClock(s.sim->time_handle(), block++));
    // The result is kept but not checked, unlike in the tick-crossing benchmark.
    benchmark::DoNotOptimize(r);
    zero_for_one = !zero_for_one;
  }
  allocations.report(bench, bench.iterations());
  bench.SetItemsProcessed(bench.iterations());
}

void BM_EngineSwapRequest(benchmark::State& bench) { run(bench, false); }
void BM_EngineSwapRequestWithExecutionCost(benchmark::State& bench) { run(bench, true); }
BENCHMARK(BM_EngineSwapRequest);
BENCHMARK(BM_EngineSwapRequestWithExecutionCost);

// Every swap crosses the 10 initialized ticks of narrow positions on consecutive spacings, back and forth.
void BM_EngineSwapCrossingTicks(benchmark::State& bench) {
  const int n = 10;
  Setup s;
  // Adds 25 one-spacing positions covering ticks −720 to 780, which initializes every multiple of
  // 60 in that range.
  for (int i = -n - 2; i <= n + 2; ++i) s.must(mint(i * 60, i * 60 + 60, "1000000000000000"), 1);
  // With n = 10 the low limit is tick −599. A downward swap starting from tick 1 crosses ticks 0,
  // −60, …, −540, which are 10 ticks, and an upward swap from −599 crosses the same 10 on the way
  // back.
  const uniswap_v3::U160 low = *uniswap_v3::math::tick_math::get_sqrt_ratio_at_tick(-n * 60 + 1);
  const uniswap_v3::U160 high = *uniswap_v3::math::tick_math::get_sqrt_ratio_at_tick(1);
  const char* amount = "1000000000000000000000";
  // The first swap moves the price up to the high limit, so the loop starts at tick 1 with a
  // zero-for-one swap.
  s.must(swap(false, amount, high), 1);
  bool zero_for_one = true;
  std::uint64_t block = 2;
  for (auto _ : bench) {
    auto r = s.sim->process_request(s.request(swap(zero_for_one, amount, zero_for_one ? low : high)),
                                    clock::SimulationClock(s.sim->time_handle(), block++));
    // Throws instead of skipping, so a swap that stops crossing ends the run.
    if (!r) throw std::runtime_error("swap failed");
    zero_for_one = !zero_for_one;
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_EngineSwapCrossingTicks);

// A mint and the burn of the same liquidity, two requests per iteration.
void BM_EngineMintBurnPair(benchmark::State& bench) {
  Setup s;
  const char* amount = "1000000000000";
  // Parsed once outside the loop, so the loop only builds and processes requests.
  const uniswap_v3::U128 liquidity = uniswap_v3::U128::from_dec_or_throw(amount);
  std::uint64_t block = 2;
  const AllocationCount allocations;
  for (auto _ : bench) {
    // The mint and the burn share one clock, so both run in the same block.
    const clock::SimulationClock clock(s.sim->time_handle(), block++);
    auto m = s.sim->process_request(
        s.request(uniswap_v3::actions::RawMint{std::nullopt, {{-600}, {600}}, {liquidity}, std::nullopt}), clock);
    auto b = s.sim->process_request(s.request(uniswap_v3::actions::RawBurn{std::nullopt, {{-600}, {600}}, {liquidity}}),
                                    clock);
    if (!m || !b) throw std::runtime_error("mint or burn failed");
  }
  // Two requests per iteration, so two payload boxes are subtracted per iteration.
  allocations.report(bench, 2 * bench.iterations());
  bench.SetItemsProcessed(2 * bench.iterations());
}
BENCHMARK(BM_EngineMintBurnPair);

}  // namespace
}  // namespace corvane::uniswap_v3::protocol
