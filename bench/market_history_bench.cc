// Loading and merging exchange-rate chunks through the look-ahead cache.
//
// LoadTenMillionBlocks: an engine walks 10^7 blocks (one rate per block) while the cache loads
// chunks of 100000 blocks in the background; reported per chunk, with the bytes held by the
// records and the process's peak resident size.
// MergeChunk*/N/room: one chunk of 100000 records merged into N records already loaded, after
// them (the usual case) and overlapping their tail: with room in the list the cost must not grow
// with N; a full list pays once for moving into a larger one (amortised over its growth steps).

#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "market/history/cache.h"
#include "market/history/exchange_rates.h"

namespace {

using corvane::market::data::ExchangeRateRow;
using corvane::market::history::Cache;
using corvane::market::history::ExchangeRates;
using corvane::market::history::RateRecord;

constexpr std::uint64_t kChunk = 100000;

struct SyntheticRates {
  using Data = ExchangeRates;
  struct Error {};
  tl::expected<std::optional<ExchangeRates>, Error> load(std::uint64_t start, std::uint64_t stop) const {
    std::vector<ExchangeRateRow> rows;
    rows.reserve(stop - start);
    for (std::uint64_t b = start; b < stop; ++b) {
      rows.push_back(ExchangeRateRow{{static_cast<std::int64_t>(1600000000 + 12 * b), 0}, b,
                                     2000.0 + static_cast<double>(b % 1000)});
    }
    return ExchangeRates::from_rows(std::move(rows));
  }
  static Error async_error(std::string) { return {}; }
};

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void LoadTenMillionBlocks(benchmark::State& state) {
  const std::uint64_t blocks = 10000000;
  auto rt = *corvane::runtime::global_runtime();
  std::size_t bytes = 0;
  for (auto _ : state) {
    ExchangeRates rates;
    Cache<SyntheticRates> cache(false, kChunk, 1000000, 0, std::make_shared<const SyntheticRates>());
    cache.start_first_chunk(*rt, blocks - 1);
    double sum = 0.0;
    for (std::uint64_t b = 0; b < blocks; b += 100) {
      auto r = cache.ensure_loaded(*rt, [&](ExchangeRates&& chunk) { rates.merge_chunk(std::move(chunk)); },
                                   blocks - 1, b);
      if (!r) state.SkipWithError("load failed");
      sum += *rates.rate_at(b);
    }
    benchmark::DoNotOptimize(sum);
    bytes = rates.records().capacity() * sizeof(RateRecord);
  }
  state.counters["chunks"] = static_cast<double>(blocks / kChunk);
  state.counters["time_per_chunk_ms"] =
      benchmark::Counter(static_cast<double>(state.iterations() * (blocks / kChunk)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["record_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
}
BENCHMARK(LoadTenMillionBlocks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

std::vector<RateRecord> records(std::uint64_t from, std::uint64_t n, std::uint64_t room = 0) {
  std::vector<RateRecord> out;
  out.reserve(n + room);
  for (std::uint64_t b = from; b < from + n; ++b) out.push_back(RateRecord{b, {}, static_cast<double>(b)});
  return out;
}

void MergeChunkAfter(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const bool room = state.range(1) != 0;
  ExchangeRates have;  // replaced while the clock is stopped, so freeing it is not timed
  for (auto _ : state) {
    state.PauseTiming();
    have = ExchangeRates(records(0, n, room ? kChunk : 0));
    ExchangeRates chunk(records(n, kChunk));
    state.ResumeTiming();
    have.merge_chunk(std::move(chunk));
    benchmark::DoNotOptimize(have.size());
  }
}
// Second argument 1: the record list has room for the chunk (the usual case between two of its
// geometric growth steps); 0: the list is full and the merge pays for one growth.
BENCHMARK(MergeChunkAfter)->ArgsProduct({{100000, 1000000, 10000000}, {1, 0}})->Unit(benchmark::kMicrosecond);

void MergeChunkOverlapping(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const bool room = state.range(1) != 0;
  ExchangeRates have;  // replaced while the clock is stopped, so freeing it is not timed
  for (auto _ : state) {
    state.PauseTiming();
    have = ExchangeRates(records(0, n, room ? kChunk : 0));
    ExchangeRates chunk(records(n - kChunk / 2, kChunk));  // half of it already loaded
    state.ResumeTiming();
    have.merge_chunk(std::move(chunk));
    benchmark::DoNotOptimize(have.size());
  }
}
BENCHMARK(MergeChunkOverlapping)->ArgsProduct({{100000, 1000000, 10000000}, {1, 0}})->Unit(benchmark::kMicrosecond);

}  // namespace
