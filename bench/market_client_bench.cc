// The module's market-data roads: an exchange-rate chunk of 10^5 rows answered from a warm cache
// file (rows/s and the process's peak memory); over the loopback stand-in of the service, how long
// the engine waits for each 100,000-block chunk of a 10^6-block historical source while it works
// on the blocks before it; token metadata from the cache file and from the table in the module.

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "clock/simulation_time.h"
#include "market/client/market_blocks.h"
#include "market/client/module_client.h"
#include "market/client/token_metadata.h"
#include "market/service/protobuf_wire.h"
#include "market/service/testing/loopback_server.h"
#include "market/service/uniswap_v3_service.h"
#include "market/service/block_service.h"
#include "runtime/runtime.h"
#include "spot/historical.h"

namespace {

using namespace corvane;

market::service::testing::LoopbackServer& server() {
  static market::service::testing::LoopbackServer instance;
  return instance;
}

// USDC/WETH of the embedded pool table.
const types::AddressBytes kPool = *market::data::parse_eth_address("0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640");

// A context over a fresh cache directory (removed at the end).
struct BenchContext {
  std::string dir;
  std::shared_ptr<market::cache::KestrixContext> context;
  explicit BenchContext(bool with_cache = true) {
    std::string pattern = (std::filesystem::temp_directory_path() / "market_client_bench_XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    market::cache::Settings settings;
    if (with_cache) settings.cache_dir = dir;
    auto source = market::service::DataSource::parse("[grpc]\nurl = \"" + server().url() + "\"\n");
    context = std::make_shared<market::cache::KestrixContext>(
        market::cache::KestrixContext{settings, std::make_shared<const market::service::DataSource>(*source)});
  }
  ~BenchContext() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  market::client::ContextSource source() const {
    return [c = context]() -> market::cache::ContextResult { return market::cache::SharedContext(c); };
  }
  std::shared_ptr<market::client::ModuleClient> client() const {
    return std::make_shared<market::client::ModuleClient>(source(),
                                                          std::make_shared<market::client::ModuleTokenInfo>(source()));
  }
};

std::string rate_message(std::uint32_t block) {
  std::string out;
  market::service::protobuf::append_optional_varint_field(out, 1, block);
  return out + market::service::testing::unhex("120d02" + std::string(24, '0'));
}

std::string block_message(std::uint32_t number, std::uint32_t timestamp) {
  std::string out;
  market::service::protobuf::append_optional_varint_field(out, 1, number);
  market::service::protobuf::append_optional_varint_field(out, 2, timestamp);
  return out;
}

double peak_rss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// 10^5 rows (one per block) read back from the cache file a first call wrote, then turned into the
// source's sorted rate records, as a historical source's chunk is.
void BM_ExchangeRateChunkWarm(benchmark::State& state) {
  constexpr std::uint32_t kRows = 100'000;
  server().reset();
  std::vector<std::string> messages;
  messages.reserve(kRows);
  for (std::uint32_t b = 0; b < kRows; ++b) messages.push_back(rate_message(1'000'000 + b));
  server().script({.path = market::service::kGetExchangeRatesPath, .messages = messages});
  BenchContext b;
  spot::HistoricalFetcher fetcher{b.client(), kPool};
  if (auto first = fetcher.load(1'000'000, 1'000'000 + kRows); !first || !*first || (*first)->size() != kRows) {
    state.SkipWithError("the first chunk failed");
    return;
  }
  for (auto _ : state) {
    auto rates = fetcher.load(1'000'000, 1'000'000 + kRows);
    if (!rates || !*rates || (*rates)->size() != kRows) state.SkipWithError("chunk failed");
    benchmark::DoNotOptimize(rates);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRows);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_ExchangeRateChunkWarm)->Unit(benchmark::kMillisecond);

// A 10^6-block historical source over the loopback service (a row every `row_every` blocks): the
// engine's stand-in spends `work_ns` on each block and asks the source for it; reported is the time
// spent waiting in `ensure_loaded`, for the first chunk and per later chunk (of ten). The stand-in
// service is Python and streams some 10^4 rows/s, which bounds what a chunk of many rows costs.
void BM_HistoricalChunkWait(benchmark::State& state) {
  constexpr std::uint32_t kStart = 10'000'000;
  constexpr std::uint32_t kBlocks = 1'000'000;
  const auto work = std::chrono::nanoseconds(state.range(0));
  const auto kRowEvery = static_cast<std::uint32_t>(state.range(1));
  server().reset();
  const std::uint32_t t0 = 1'700'000'000;
  server().script(
      {.path = market::service::kGetBlocksByNumberPath,
       .messages = {block_message(kStart - 1, t0 - 12), block_message(kStart + kBlocks, t0 + 12 * kBlocks)}});
  std::vector<std::string> rows;
  for (std::uint32_t b = 0; b < 100'000; b += kRowEvery) rows.push_back(rate_message(kStart + b));
  server().script({.path = market::service::kGetExchangeRatesPath, .messages = rows});
  BenchContext b(false);
  market::data::install_shared_client(b.client());
  double first_wait = 0, later_wait = 0;
  // Ten chunks of 100,000 blocks, and the block before the first one.
  const double later_chunks = 10.0;
  for (auto _ : state) {
    market::client::MarketBlockSource blocks;
    auto time = clock::SimulationTime::historical_block_range(blocks, kStart, kStart + kBlocks);
    if (!time) {
      state.SkipWithError(time.error().alternate().c_str());
      break;
    }
    auto source = spot::HistoricalFetcher::fetch_blocking(*time, *types::TokenSymbolPair::from_str("WETH/USDC"));
    if (!source) {
      state.SkipWithError(source.error().display().c_str());
      break;
    }
    for (std::uint64_t block = kStart; block <= kStart + kBlocks; ++block) {
      const auto t = std::chrono::steady_clock::now();
      if (auto ok = (*source)->ensure_loaded(*time, block); !ok) {
        state.SkipWithError(ok.error().display().c_str());
        break;
      }
      const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
      // Chunks start at the block before the first one; a call that took over 50 us waited for one.
      if (waited > 50e-6) {
        if ((block - (kStart - 1)) / spot::HistoricalSpotOracle::kChunkSize == 0) {
          first_wait += waited;
        } else {
          later_wait += waited;
        }
      }
      benchmark::DoNotOptimize((*source)->rate_at(block));
      const auto until = std::chrono::steady_clock::now() + work;
      while (std::chrono::steady_clock::now() < until) {
      }
    }
  }
  market::data::install_shared_client(nullptr);
  const double runs = static_cast<double>(state.iterations());
  state.counters["first_chunk_wait_ms"] = first_wait * 1e3 / runs;
  state.counters["later_chunk_wait_ms"] = later_wait * 1e3 / (later_chunks * runs);
}
BENCHMARK(BM_HistoricalChunkWait)
    ->ArgNames({"work_ns", "row_every"})
    ->Args({0, 1000})
    ->Args({1000, 1000})
    ->Args({1000, 10})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// token_info from its cache file (a hit), and from the known-tokens table: the query without a
// cache directory, and the table read directly (the road without a data-source file).
void BM_TokenInfo(benchmark::State& state) {
  const int road = static_cast<int>(state.range(0));
  BenchContext b(road == 0);
  const auto source = b.source();
  const auto link = *market::data::TokenDescriptor::parse("LINK");
  const auto symbol = *types::TokenSymbol::make("LINK");
  (void)market::client::token_info_record(source, link);  // the file of a hit
  for (auto _ : state) {
    if (road == 2) {
      auto info = market::client::embedded_token_info(symbol);
      if (!info || !*info) state.SkipWithError("no token");
      benchmark::DoNotOptimize(info);
    } else {
      auto info = market::client::token_info_record(source, link);
      if (!info || !*info) state.SkipWithError("no token");
      benchmark::DoNotOptimize(info);
    }
  }
}
BENCHMARK(BM_TokenInfo)->ArgName("cache0_query1_table2")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
