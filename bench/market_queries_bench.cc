// The cached queries end to end: token_info and a 50,000-row pool-call chunk answered from the
// cache file (hit), live from the loopback stand-in of the service and written (Write), and live
// then compared with the file (Verify).

#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "market/service/testing/loopback_server.h"
#include "market/service/trace_service.h"
#include "market/queries/queries.h"
#include "pool_call_traces.h"

namespace {

using namespace corvane;
using market::cache::CacheAction;
using market::data::BlockNumberOrTimestamp;

// One server for the whole process, shared by both benchmarks.
market::service::testing::LoopbackServer& server() {
  static market::service::testing::LoopbackServer instance;
  return instance;
}

const market::data::AddressBytes kPool = *market::data::parse_eth_address("0x1d42064fc4beb5f8aaf85f4617ae8b3b5b8bd801");

// A context over a fresh cache directory (removed at the end) with the given action.
struct BenchContext {
  std::string dir;
  std::shared_ptr<market::queries::KestrixContext> context;
  // mkdtemp replaces the XXXXXX with a unique name and creates the directory. The call log goes
  // into the same directory. The data source points its grpc url at the loopback server.
  BenchContext() {
    std::string pattern = (std::filesystem::temp_directory_path() / "market_queries_bench_XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    market::cache::Settings settings;
    settings.cache_dir = dir;
    settings.log = dir + "/calls.log";
    auto source = market::service::DataSource::parse("[grpc]\nurl = \"" + server().url() + "\"\n");
    context = std::make_shared<market::queries::KestrixContext>(
        market::queries::KestrixContext{settings, std::make_shared<const market::service::DataSource>(*source)});
  }
  // The error_code overload does not throw, so a failed removal cannot escape the destructor.
  ~BenchContext() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Indexed by the benchmark argument: 0 reads from the cache, 1 writes, 2 verifies. This matches
// the ArgName.
const CacheAction kActions[] = {CacheAction::Cache, CacheAction::Write, CacheAction::Verify};

void BM_TokenInfo(benchmark::State& state) {
  BenchContext b;
  const auto weth = *market::data::TokenDescriptor::parse("WETH");
  (void)market::queries::token_info(*b.context, market::data::Blockchain::Ethereum, weth);  // the file of a hit
  // The action is set only after the warm-up call, so the file that a hit reads is written with
  // the default settings.
  b.context->cache_settings.cache_action = kActions[state.range(0)];
  for (auto _ : state) {
    auto info = market::queries::token_info(*b.context, market::data::Blockchain::Ethereum, weth);
    if (!info || !*info) state.SkipWithError("no token");
    benchmark::DoNotOptimize(info);
  }
}
BENCHMARK(BM_TokenInfo)->ArgName("hit0_write1_verify2")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_PoolCallChunk(benchmark::State& state) {
  constexpr int kRows = 50'000;
  // Clears earlier scripts. Each traces request is then answered with the swap trace repeated
  // kRows times, so one query gets 50000 rows. The queried range, blocks 1000 to 50999, also spans
  // 50000 blocks.
  server().reset();
  server().script(
      {.path = market::service::kGetTracesPath, .messages = {bench_support::swap_trace(kPool)}, .repeat = kRows});
  BenchContext b;
  const auto run = [&] {
    return market::queries::uniswap_v3_pool_calls(*b.context, kPool, BlockNumberOrTimestamp::block(1000),
                                                  BlockNumberOrTimestamp::block(50'999), std::nullopt, std::nullopt);
  };
  (void)run();
  // Set after the first run, so the hit case finds the chunk that run stored.
  b.context->cache_settings.cache_action = kActions[state.range(0)];
  for (auto _ : state) {
    auto rows = run();
    if (!rows || rows->size() != static_cast<std::size_t>(kRows)) state.SkipWithError("chunk failed");
    benchmark::DoNotOptimize(rows);
  }
  // Rows per iteration, so the report includes rows/s.
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PoolCallChunk)->ArgName("hit0_write1_verify2")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
