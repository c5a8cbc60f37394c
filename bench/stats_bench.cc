// Statistics over 10^6-point series. bench/stats_compare.py runs this program next to numpy/scipy
// on the same series (STATS_BENCH_SERIES names a file of raw little-endian doubles) and prints both.

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "stats/basics.h"
#include "stats/calibration.h"
#include "stats/distribution_summary.h"
#include "stats/mc_stats.h"
#include "stats/rolling.h"
#include "stats/static_api.h"
#include "stats/timeseries.h"

namespace {

namespace st = corvane::stats;
using V = std::vector<double>;

// Length of the generated series; a series read from a file keeps whatever length the file has.
constexpr std::size_t kPoints = 1000000;

// The returns: the file's values when given, else seeded normal draws.
const V& returns() {
  static const V r = [] {
    V out;
    // Values are read in 8-byte chunks; a trailing incomplete chunk makes the read fail and is
    // dropped.
    if (const char* path = std::getenv("STATS_BENCH_SERIES")) {
      std::ifstream in(path, std::ios::binary);
      double x = 0.0;
      while (in.read(reinterpret_cast<char*>(&x), sizeof x)) out.push_back(x);
    }
    // A missing, unreadable or empty file falls back to generated draws, so the series is never
    // empty.
    if (out.empty()) {
      // The fixed seed 7 gives the same draws on every run, with mean 0.0002 and standard
      // deviation 0.01.
      std::mt19937_64 rng(7);
      std::normal_distribution<double> normal(0.0002, 0.01);
      for (std::size_t i = 0; i < kPoints; ++i) out.push_back(normal(rng));
    }
    return out;
  }();
  return r;
}

// Prices 100 exp(cumulative sum of the returns), summed in order.
const V& prices() {
  static const V p = [] {
    V out;
    // Running sum of returns, e.g. returns 0.01 then -0.01 give prices 100·e^0.01 ≈ 101.005 and
    // then 100.
    double s = 0.0;
    for (double x : returns()) {
      s += x;
      out.push_back(100.0 * std::exp(s));
    }
    return out;
  }();
  return p;
}

template <class F>
void run(benchmark::State& state, const V& series, F f) {
  for (auto _ : state) benchmark::DoNotOptimize(f(series));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * series.size()));
}

void BM_Mean(benchmark::State& s) { run(s, returns(), [](const V& r) { return st::static_api::mean(r); }); }
void BM_Std(benchmark::State& s) {
  // The call returns the standard deviation and the variance together; only the first is kept.
  run(s, returns(), [](const V& r) { return st::static_api::std_and_variance(r).first; });
}
void BM_Sharpe(benchmark::State& s) {
  run(s, returns(), [](const V& r) { return st::static_api::sharpe_ratio(r, 0.0); });
}
void BM_Sortino(benchmark::State& s) {
  run(s, returns(), [](const V& r) { return st::static_api::sortino_ratio(r, 0.0); });
}
void BM_MaxDrawdown(benchmark::State& s) {
  run(s, prices(), [](const V& p) { return st::static_api::max_drawdown(p); });
}
void BM_UlcerIndex(benchmark::State& s) {
  run(s, prices(), [](const V& p) { return st::static_api::ulcer_index(p); });
}
void BM_ValueAtRisk(benchmark::State& s) {
  run(s, returns(), [](const V& r) { return st::static_api::value_at_risk(r, 0.95); });
}
void BM_Cvar(benchmark::State& s) { run(s, returns(), [](const V& r) { return st::static_api::cvar(r, 0.95); }); }
void BM_TotalOrderSortedCopy(benchmark::State& s) {
  // Taking back() keeps the sorted copy from being optimized away; it is the largest value under
  // the total order.
  run(s, returns(), [](const V& r) { return st::total_order_sorted(r).back(); });
}
void BM_PercentileSummary(benchmark::State& s) {
  run(s, returns(), [](const V& r) { return st::distribution_summary::percentile_summary(r).mad; });
}
void BM_HurstExponent(benchmark::State& s) {
  run(s, returns(), [](const V& r) { return st::calibration::hurst_exponent(r); });
}
void BM_CalibrateGbm(benchmark::State& s) {
  run(s, prices(), [](const V& p) { return st::calibration::calibrate_gbm(p, 1).volatility_annual; });
}
BENCHMARK(BM_Mean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Std)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sharpe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sortino)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxDrawdown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UlcerIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueAtRisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cvar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TotalOrderSortedCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PercentileSummary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HurstExponent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalibrateGbm)->Unit(benchmark::kMillisecond);

// Quadratic by contract: every prefix is recomputed.
void BM_RunningStderr(benchmark::State& state) {
  // The first range(0) returns are copied, so the argument must not exceed the series length.
  const V r(returns().begin(), returns().begin() + state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(st::mc_stats::running_stderr(r).back());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RunningStderr)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// 10^5 points cost about 100 times the 10^4 case under the quadratic contract, so this size runs a
// single iteration.
BENCHMARK(BM_RunningStderr)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

st::SingleTimeseries daily_prices(std::size_t n) {
  std::vector<st::DateTime> ts;
  ts.reserve(n);
  // Timestamps are one day apart starting at second 0, matching the one-day step passed to create
  // below.
  for (std::size_t i = 0; i < n; ++i) ts.push_back(st::DateTime{static_cast<std::int64_t>(i) * 86400, 0});
  // Only the first n prices are used, so n must not exceed the series length; create's result is
  // dereferenced without a check.
  return *st::SingleTimeseries::create(ts, std::span<const double>(prices()).first(n), st::Duration{86400, 0});
}

// O(n * w) by contract: each window is recomputed from scratch. Args: points, window in points.
template <class Metric>
void rolling(benchmark::State& state, Metric metric) {
  const auto series = daily_prices(static_cast<std::size_t>(state.range(0)));
  const st::PriceSeries source(series);
  const st::Duration day{86400, 0};
  // The window is range(1) days, e.g. 30 gives 2592000 seconds.
  const st::Duration window{86400 * state.range(1), 0};
  for (auto _ : state) benchmark::DoNotOptimize(metric(source, day, window)->len());
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // The counter is n·w per iteration taken as a rate, e.g. n = 10^6 and w = 365 give 3.65·10^8
  // point-windows per iteration.
  state.counters["point_windows/s"] = benchmark::Counter(static_cast<double>(state.range(0) * state.range(1)),
                                                         benchmark::Counter::kIsIterationInvariantRate);
}
void BM_RollingVolatility(benchmark::State& s) {
  rolling(s, [](const auto& src, auto d, auto w) { return st::rolling_volatility(src, d, w); });
}
void BM_RollingSharpe(benchmark::State& s) {
  rolling(s, [](const auto& src, auto d, auto w) { return st::rolling_sharpe_ratio(src, d, w, 0.0); });
}
void BM_RollingMaxDrawdown(benchmark::State& s) {
  rolling(s, [](const auto& src, auto d, auto w) { return st::rolling_max_drawdown(src, d, w); });
}
void BM_RollingCalmar(benchmark::State& s) {
  rolling(s, [](const auto& src, auto d, auto w) { return st::rolling_calmar_ratio(src, d, w, 0.0); });
}
// Three series lengths times two window lengths give six runs per rolling metric.
void rolling_args(benchmark::internal::Benchmark* b) {
  for (std::int64_t n : {10000, 100000, 1000000}) {
    for (std::int64_t w : {30, 365}) b->Args({n, w});
  }
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_RollingVolatility)->Apply(rolling_args);
BENCHMARK(BM_RollingSharpe)->Apply(rolling_args);
BENCHMARK(BM_RollingMaxDrawdown)->Apply(rolling_args);
BENCHMARK(BM_RollingCalmar)->Apply(rolling_args);

// Grid points per second and the process's peak memory against the grid size: 1000 input
// points spread over a span of `grid` milliseconds, resampled at 1 ms. Run in ascending order, so
// the peak resident size grows with the largest grid so far.
void BM_Resample(benchmark::State& state) {
  const std::int64_t grid = state.range(0);
  const std::int64_t n = 1000;
  std::vector<st::DateTime> ts;
  for (std::int64_t i = 0; i < n; ++i) {
    // Points spread linearly over the span with integer division: for grid 10000, i = 1 gives 10
    // ms and i = 999 gives exactly 10000 ms.
    const std::int64_t ms = i * grid / (n - 1);
    // Milliseconds split into seconds and nanoseconds, e.g. 12345 ms gives {12, 345000000}.
    ts.push_back(st::DateTime{ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1000000U});
  }
  const auto input = *st::SingleTimeseries::create(ts, std::span<const double>(prices()).first(n), std::nullopt);
  // Resampling at 1 ms from 0 to grid ms yields grid + 1 points, the count used for items and
  // grid_MB below.
  const st::Duration sampling{0, 1000000};
  for (auto _ : state) benchmark::DoNotOptimize(st::resample_timeseries(input, sampling)->len());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.SetItemsProcessed(state.iterations() * (grid + 1));
  // The estimate assumes 24 bytes per resampled point.
  state.counters["grid_MB"] = static_cast<double>(grid + 1) * 24.0 / 1e6;
  // ru_maxrss is the whole process's peak so far, in kB on Linux, so each row also reflects every
  // earlier and larger allocation.
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
// Grids of 10^4, 10^5, 10^6 and 10^7 ms, run in this ascending order.
BENCHMARK(BM_Resample)->RangeMultiplier(10)->Range(10000, 10000000)->Unit(benchmark::kMillisecond);

}  // namespace
