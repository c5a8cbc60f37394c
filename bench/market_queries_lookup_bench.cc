// What the provider computes over its queries: spot values at instants over 10^6 exchange-rate rows
// (already ordered, or delivered in reverse), and the pool of a pair over 10^4 token-pair rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "allocation_counter.h"
#include "market/queries/pool_lookup.h"
#include "market/queries/spot_ordering.h"

namespace {

using corvane::market::queries::DateTime;
namespace pl = corvane::market::queries;

constexpr std::size_t kRows = 1'000'000;
constexpr std::size_t kInstants = 100'000;

struct Series {
  std::vector<DateTime> times;
  std::vector<double> values;
  std::vector<DateTime> instants;
};

Series series(bool reversed) {
  Series s;
  s.times.reserve(kRows);
  s.values.reserve(kRows);
  for (std::size_t i = 0; i < kRows; ++i) {
    s.times.push_back(DateTime{static_cast<std::int64_t>(1'600'000'000 + 12 * i), 0});
    s.values.push_back(1.0 + static_cast<double>(i) * 1e-6);
  }
  if (reversed) {
    std::reverse(s.times.begin(), s.times.end());
    std::reverse(s.values.begin(), s.values.end());
  }
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::int64_t> offset(0, 12 * static_cast<std::int64_t>(kRows));
  for (std::size_t i = 0; i < kInstants; ++i) s.instants.push_back(DateTime{1'600'000'000 + offset(random), 0});
  return s;
}

// The body's work after the query: the ordering step and one binary search per instant.
void spot_at_instants(benchmark::State& state, bool reversed) {
  const Series input = series(reversed);
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Series s = input;
    state.ResumeTiming();
    const auto before = g_allocations.load();
    pl::order_by_time(s.times, s.values);
    auto out = pl::sample_at(s.times, s.values, s.instants);
    allocations += g_allocations.load() - before;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SpotAtInstantsOrdered(benchmark::State& state) { spot_at_instants(state, false); }
void BM_SpotAtInstantsReversed(benchmark::State& state) { spot_at_instants(state, true); }
BENCHMARK(BM_SpotAtInstantsOrdered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpotAtInstantsReversed)->Unit(benchmark::kMillisecond);

// The ordering step alone on rows already in order: one comparison per row, no allocation.
void BM_OrderingAlreadyOrdered(benchmark::State& state) {
  Series s = series(false);
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const auto before = g_allocations.load();
    benchmark::DoNotOptimize(pl::order_by_time(s.times, s.values));
    allocations += g_allocations.load() - before;
  }
  state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OrderingAlreadyOrdered)->Unit(benchmark::kMicrosecond);

// The pair filter in place and the choice over 10^4 token-pair rows, half of them of the pair.
void BM_PoolOfPair(benchmark::State& state) {
  corvane::types::AddressBytes a{}, b{}, c{};
  a[19] = 1;
  b[19] = 2;
  c[19] = 3;
  pl::PairRows input;
  for (std::size_t i = 0; i < 10'000; ++i) {
    corvane::market::data::UniswapV3TokenPairPoolsRowData row;
    const bool pair = i % 2 == 0;
    row.token0_address = i % 4 == 0 ? b : a;
    row.token1_address = pair ? (i % 4 == 0 ? a : b) : c;
    row.token0_symbol = i % 4 == 0 ? "WETH" : "USDC";
    row.token1_symbol = pair ? (i % 4 == 0 ? "USDC" : "WETH") : "DAI";
    row.total_value_locked_usd = static_cast<double>(i % 977);
    input.push_back(row);
  }
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pl::PairRows rows = input;
    state.ResumeTiming();
    const auto before = g_allocations.load();
    pl::retain_pair_rows(rows, "USDC", "WETH", a, b);
    benchmark::DoNotOptimize(pl::choose_max_tvl(rows));
    allocations += g_allocations.load() - before;
  }
  state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PoolOfPair)->Unit(benchmark::kMicrosecond);

}  // namespace
