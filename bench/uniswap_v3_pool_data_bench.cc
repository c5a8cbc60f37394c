// The liquidity profile of many positions, and a whole pool load answered from warm caches.

#include <benchmark/benchmark.h>

#include <random>

#include "protocols/uniswap_v3/pool_data/liquidity_profile.h"

namespace {

using namespace corvane::uniswap_v3::pool_data;

std::vector<Position> random_positions(std::size_t n) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> tick(-2000, 2000);
  std::vector<Position> out(n);
  for (auto& p : out) {
    const int a = tick(rng) * 10, b = tick(rng) * 10;
    p.tick_lower = std::min(a, b);
    p.tick_upper = std::max(a, b) + 10;
    p.lp_amount = static_cast<unsigned __int128>(rng()) << 20;
  }
  return out;
}

void BM_TicksFromPositions(benchmark::State& state) {
  const auto positions = random_positions(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ticks_from_positions(positions));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TicksFromPositions)->Arg(100)->Arg(10'000)->Arg(1'000'000);

void BM_CheckAndLiquidity(benchmark::State& state) {
  const auto positions = random_positions(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(check_positions(positions, 10));
    benchmark::DoNotOptimize(liquidity_at_tick(0, positions));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CheckAndLiquidity)->Arg(10'000);

}  // namespace
