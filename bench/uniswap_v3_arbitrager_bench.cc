// The arbitrager.
//
// Next/N/out_of_band: one step over N pools (N = 1, 100, 10^4), each observed with its three
// metrics (fee tiers 3000, 3001, ...); out_of_band 0: every pool 0.05 % above the market, inside
// its fee band (no request, the common step), 1: every pool 5 % above it (one swap request per
// pool). Reported per pool.
// EngineRun/with_arbitrager: 10^5 blocks of one native pool whose market price moves by 1 % every
// 100 blocks, observed every 1000 blocks; with_arbitrager 1 runs the arbitrager at every block
// (which makes the engine visit every block and swap at every move), 0 runs the pool alone.
// Reported per block of the run.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/observation.h"
#include "engine/simulator.h"
#include "engine/simulator_builder.h"
#include "fields/registry.h"
#include "protocols/uniswap_v3/actions/factory.h"
#include "protocols/uniswap_v3/actions/payload_readers.h"
#include "protocols/uniswap_v3/arbitrager/arbitrager.h"
#include "protocols/uniswap_v3/protocol/protocol.h"
#include "spot/oracle.h"

namespace {

namespace cv = corvane;
using cv::decimal::Decimal;
using cv::uniswap_v3::arbitrager::UniswapV3Arbitrager;
using cv::uniswap_v3::arbitrager::UniswapV3Pool;
using cv::uniswap_v3::protocol::UniswapV3Native;

// Block b is stamped kOrigin + 12 * b seconds throughout this file.
constexpr std::int64_t kOrigin = 1438269973;  // block 0 of the synthetic chain

cv::types::TokenSymbol sym(std::string_view s) { return *cv::types::TokenSymbol::make(s); }

// Returns the price it was built with for every pair and block, so building a pool needs no
// oracle.
class FixedSpot final : public cv::uniswap_v3::actions::FactorySpotPrices {
 public:
  explicit FixedSpot(double p) : p_(p) {}
  tl::expected<double, cv::uniswap_v3::GenericError> spot_price(const cv::types::TokenSymbol&,
                                                                const cv::types::TokenSymbol&, std::uint64_t) override {
    return p_;
  }

 private:
  double p_;
};

// A WETH/USDC pool of fee tier `fee`, named as the arbitrager names it.
std::shared_ptr<UniswapV3Native> native_pool(std::uint32_t fee, double price) {
  cv::uniswap_v3::actions::UniswapV3CustomState state;
  state.symbol_token0 = sym("WETH");
  state.symbol_token1 = sym("USDC");
  // The tier becomes a fraction of one million: fee 3000 gives 0.003, and 3001 gives 0.003001.
  state.fee_tier = Decimal::from_u64(fee) / Decimal::from_u64(1000000);
  state.initial_balance = {Decimal::from_u64(1000), cv::uniswap_v3::actions::BalanceUnit::Token0};
  state.decimals0 = 18;
  state.decimals1 = 6;
  FixedSpot spot(price);
  auto pool = cv::uniswap_v3::actions::build_from_custom_state(
      *cv::types::IdentifierOrAddr::from_str("univ3_weth_usdc_" + std::to_string(fee)), state,
      cv::uniswap_v3::actions::FactoryTime{0, std::chrono::sys_seconds(std::chrono::seconds(kOrigin))}, spot, nullptr);
  // The build result is dereferenced, which assumes the pool was built.
  return std::make_shared<UniswapV3Native>(std::move(*pool));
}

// The arbitrager's description of a pool: the fee tier, tokens and decimals given here match what
// native_pool builds for the same fee.
UniswapV3Pool entry(std::uint32_t fee) {
  UniswapV3Pool p;
  p.fee_tier.value = fee;
  p.token0 = sym("WETH");
  p.token1 = sym("USDC");
  p.decimals0 = 18;
  p.decimals1 = 6;
  return p;
}

void Next(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const bool out_of_band = state.range(1) != 0;
  // Fee tiers 3000, 3001, ...: distinct pools, bands of about 0.3 %.
  cv::fields::RegistryInputs in;
  in.common_tokens = {"USDC", "WETH"};
  std::vector<UniswapV3Pool> pools;
  for (std::uint32_t i = 0; i < n; ++i) {
    auto pool = native_pool(3000 + i, 2000.0);
    // Each pool registers under its own id string, so the registry built below holds all n of
    // them.
    in.protocols.emplace_back(std::string(pool->id().as_str()), *pool->registration());
    pools.push_back(entry(3000 + i));
  }
  const auto registry = *cv::fields::SimulatorRegistry::build(std::move(in));
  auto arb = *UniswapV3Arbitrager::make(*cv::types::Identifier::make("arb"), std::move(pools), 1);
  // A failed initialize marks the run with an error instead of timing an unusable arbitrager.
  if (!arb.initialize(registry)) state.SkipWithError("initialize");
  cv::engine::SingleStepObservables step;
  step.block = 99;
  // One entry per pool. The first field gets 2001 (0.05 % above 2000) or 2100 (5 % above), the
  // second gets 2000, and the third gets the same value in both modes.
  for (const auto& fields : arb.metric_cache()) {
    step.observables.emplace(fields[0], out_of_band ? *Decimal::parse("2100") : *Decimal::parse("2001"));
    step.observables.emplace(fields[1], *Decimal::parse("2000"));
    step.observables.emplace(fields[2], *Decimal::parse("44721.359"));
  }
  // The outputs are built once from the block-99 step, so the timed loop covers only requests_at,
  // which is asked about block 100.
  const auto outputs = cv::engine::ObserverOutputs::from_step(step);
  std::vector<cv::engine::TxRequest> out;
  // Reserves room for the n requests expected out of band, so pushes inside the timed loop do not
  // reallocate.
  out.reserve(n);
  std::size_t requests = 0;
  for (auto _ : state) {
    out.clear();
    arb.requests_at(100, outputs, out);
    requests = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  // Uses the count from the last pass: n requests out of band and none inside the band. Any other
  // count marks the result as an error.
  if (requests != (out_of_band ? n : 0)) state.SkipWithError("unexpected number of requests");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}
BENCHMARK(Next)->ArgsProduct({{1, 100, 10000}, {0, 1}})->ArgNames({"pools", "out_of_band"});

cv::engine::Simulator run_simulator(bool with_arbitrager, std::uint64_t blocks) {
  // A function-local static, so the payload readers are installed once per process however many
  // simulators are built.
  static const bool readers = cv::uniswap_v3::actions::install_action_payload_readers();
  (void)readers;
  cv::spot::SpotOracleBuilder spot(sym("USDC"));
  std::vector<cv::clock::DateTime> times;
  std::vector<std::optional<Decimal>> path;
  // Every 100 blocks the price steps between 2000 and 2020 (held flat in between).
  for (std::uint64_t b = 0; b <= blocks + 200; b += 100) {
    const bool high = (b / 100) % 2 == 1;
    times.push_back(cv::clock::DateTime{kOrigin + static_cast<std::int64_t>(b) * 12, 0});
    path.push_back(high ? *Decimal::parse("2020") : *Decimal::parse("2000"));
    times.push_back(cv::clock::DateTime{kOrigin + static_cast<std::int64_t>(b + 99) * 12, 0});
    path.push_back(high ? *Decimal::parse("2020") : *Decimal::parse("2000"));
  }
  (void)spot.add_custom_process(*cv::types::TokenSymbolPair::make(sym("WETH"), sym("USDC")), times, path);
  auto shared = cv::engine::SharedStateBuilder::make(std::move(spot));
  cv::engine::SimulatorBuilder builder(
      cv::clock::SimulationTime(1, blocks, cv::clock::BlockProvider(cv::clock::SimulationBlockProvider{})),
      std::move(*shared));
  // One fee-3000 pool starting at 2000, with observations every 1000 blocks.
  builder.add_protocol(native_pool(3000, 2000.0)).set_observe_all_interval(1000);
  if (with_arbitrager) {
    builder.add_tx_generator(std::make_shared<UniswapV3Arbitrager>(
        *UniswapV3Arbitrager::make(*cv::types::Identifier::make("arbitrager"), {entry(3000)}, 1)));
  }
  // Returns an empty optional for every symbol, so the actor is added with no token information
  // loaded.
  struct NoTokens final : cv::ledger::TokenInfoSource {
    tl::expected<std::optional<cv::ledger::TokenInfo>, cv::errors::ChainedError> load_token_info(
        const cv::types::TokenSymbol&) override {
      return std::optional<cv::ledger::TokenInfo>{};
    }
  } tokens;
  (void)builder.add_actor(cv::engine::ActorSpec{"alice", {}, {}}, tokens);
  // Both the builder and its result are moved out; the build is assumed to succeed.
  return std::move(*std::move(builder).build());
}

void EngineRun(benchmark::State& state) {
  constexpr std::uint64_t kBlocks = 100000;
  const bool with_arbitrager = state.range(0) != 0;
  for (auto _ : state) {
    // Building the simulator and its price path is excluded from the timing.
    state.PauseTiming();
    auto sim = run_simulator(with_arbitrager, kBlocks);
    state.ResumeTiming();
    std::size_t steps = 0;
    // An empty optional ends the run. A present but failed value stops it with an error.
    while (auto step = sim.next()) {
      if (!*step) {
        state.SkipWithError("step failed");
        break;
      }
      ++steps;
    }
    benchmark::DoNotOptimize(steps);
  }
  // Items are the kBlocks of each run, whatever the number of steps the engine actually visited.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlocks));
}
BENCHMARK(EngineRun)->Arg(0)->Arg(1)->ArgNames({"with_arbitrager"})->Unit(benchmark::kMillisecond);

}  // namespace
