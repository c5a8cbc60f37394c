/*
 * Times the spot oracle on a simulated clock: stepping n stochastic GBM sources, each pricing a
 * token T<i> against USDC, to the next block, and reading a spot price between two tokens that
 * have no direct source. The builder collects the sources, and compute_paths turns them into the
 * oracle the loops query.
 */
#include <string>

#include <benchmark/benchmark.h>

#include "clock/simulation_time.h"
#include "spot/oracle.h"

namespace {

using namespace corvane;

spot::TokenSymbol sym(const std::string& s) { return *spot::TokenSymbol::make(s); }

// An oracle with `n` GBM sources T<i>/USDC on the synthetic chain.
spot::SpotOracle make_oracle(int n) {
  spot::SpotOracleBuilder b(sym("USDC"));
  for (int i = 0; i < n; ++i) {
    auto pair = *spot::TokenSymbolPair::make(sym("T" + std::to_string(i)), sym("USDC"));
    auto cfg = random::GBMProcessConfigCalibrated::create(pair, 100.0, 0.05, 0.3);
    // Each source gets its own index as its seed, so the n price paths differ from one another.
    auto source = spot::StochasticSpotOracle::create(spot::CustomPoolInfo{pair, {18, 6}},
                                                     random::GBMProcess::with_seed(i, *cfg, 1438269973),
                                                     static_cast<std::uint64_t>(i));
    b.add_source(std::move(*source));
  }
  return std::move(*spot::SpotOracle::compute_paths(std::move(b)));
}

void BM_AdvanceStochasticSources(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto oracle = make_oracle(n);
  const clock::SimulationTime time(0, std::nullopt, clock::BlockProvider(clock::SimulationBlockProvider{}));
  std::uint64_t block = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(oracle.ensure_loaded_for_block(time, block));
    // The block cycles from 1 to 1000000 and wraps, e.g. 1000000 % 1000000 + 1 = 1, so each
    // iteration asks for another block.
    block = block % 1000000 + 1;
  }
  // One item is one source advanced by one block, so a run with n sources counts n items per
  // iteration.
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel("items = source steps");
}
BENCHMARK(BM_AdvanceStochasticSources)->Arg(1)->Arg(10)->Arg(100);

void BM_GetSpotThroughPath(benchmark::State& state) {
  auto oracle = make_oracle(10);
  const clock::SimulationTime time(0, std::nullopt, clock::BlockProvider(clock::SimulationBlockProvider{}));
  const auto a = sym("T1");
  const auto b = sym("T7");
  // Every source quotes against USDC, so T1 to T7 can only be priced through USDC.
  for (auto _ : state) benchmark::DoNotOptimize(oracle.get_spot(a, b, time, 5));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetSpotThroughPath);

}  // namespace
