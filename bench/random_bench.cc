/*
 * Times three single-draw costs of the random layer: one 64-bit output from a Pcg64 generator, one
 * standard normal drawn from such a generator, and building a generator from a 64-bit seed. Each
 * case counts one item per iteration.
 */
#include <benchmark/benchmark.h>

#include "random/normal_process.h"
#include "random/pcg64.h"
#include "random/ziggurat.h"

namespace {

using corvane::random::Pcg64;

void BM_Pcg64Next(benchmark::State& state) {
  Pcg64 rng = Pcg64::seed_from_u64(42);
  for (auto _ : state) benchmark::DoNotOptimize(rng.next_u64());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Pcg64Next);

void BM_ZigguratStandardNormal(benchmark::State& state) {
  Pcg64 rng = Pcg64::seed_from_u64(42);
  for (auto _ : state) benchmark::DoNotOptimize(corvane::random::standard_normal(rng));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZigguratStandardNormal);

void BM_SeedFromU64(benchmark::State& state) {
  std::uint64_t seed = 0;
  // The seed increases every iteration, so each call seeds a new generator instead of repeating
  // one input.
  for (auto _ : state) benchmark::DoNotOptimize(Pcg64::seed_from_u64(seed++));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SeedFromU64);

}  // namespace
