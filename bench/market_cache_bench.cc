// Query result caches: cache-hit latency (open, read, decode), a write with its publish step, a
// Verify comparison of 10^5 rows, call-log appends from 8 threads, and transport-cache answers
// from files.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdlib.h>

#include "market/data/test_payloads.h"
#include "market/cache/cached_io.h"
#include "market/cache/call_log.h"
#include "market/cache/transport_cache_service.h"

namespace {

namespace md = corvane::market::data;
namespace qc = corvane::market::cache;
namespace tp = corvane::market::data::test_payloads;

constexpr std::string_view kCall = "uniswap_v3_pool_calls(bench)";

// mkdtemp rewrites the XXXXXX suffix in place, which is why the pattern is passed through data().
std::string temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "query_cache_bench_XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

// n copies of one burn row, so only the row count varies between uses.
std::vector<md::UniswapV3PoolCallsRowData> rows(std::size_t n) {
  return std::vector<md::UniswapV3PoolCallsRowData>(n, tp::burn_row());
}

// Writes value once in the format chosen by the argument (0 gives MessagePack, any other value
// JSON), then times reads of that single file. Bytes processed is the file size times iterations,
// so throughput is per file read.
template <class T>
void hit(benchmark::State& state, const T& value) {
  const std::string dir = temp_dir();
  const auto format = state.range(0) == 0 ? qc::CacheFormat::MessagePack : qc::CacheFormat::JSON;
  const std::string path = dir + "/f";
  qc::write_cached(kCall, path, 0, value, format);
  const auto bytes = std::filesystem::file_size(path);
  for (auto _ : state) {
    auto back = qc::read_cached<T>(kCall, path);
    benchmark::DoNotOptimize(back);
  }
  state.SetLabel(std::string(qc::to_string(format)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  std::filesystem::remove_all(dir);
}

void BM_HitTokenInfo(benchmark::State& state) { hit(state, std::optional<md::TokenInfo>(tp::token_info())); }
BENCHMARK(BM_HitTokenInfo)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_HitPoolCalls100k(benchmark::State& state) { hit(state, rows(100000)); }
BENCHMARK(BM_HitPoolCalls100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WriteTokenInfo(benchmark::State& state) {
  const std::string dir = temp_dir();
  const std::optional<md::TokenInfo> value = tp::token_info();
  std::size_t i = 0;
  // Each iteration writes a new name (f0, f1, ...), so no write replaces an earlier file.
  for (auto _ : state) {
    qc::write_cached(kCall, dir + "/f" + std::to_string(i++), 0, value, qc::CacheFormat::MessagePack);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteTokenInfo)->Unit(benchmark::kMicrosecond);

void BM_VerifyEqual100k(benchmark::State& state) {
  const auto value = rows(100000);
  for (auto _ : state) {
    // The value is compared with itself under a path that does not exist, timing a comparison of
    // 10^5 equal rows.
    auto id = qc::compare_with_cached(kCall, "/nonexistent/f", value, value);
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_VerifyEqual100k)->Unit(benchmark::kMillisecond);

void BM_CallLogAppend(benchmark::State& state) {
  // dir is static so all 8 threads share the directory that thread 0 creates; thread 0 also
  // removes it after its loop.
  static std::string dir;
  if (state.thread_index() == 0) dir = temp_dir();
  qc::Settings settings;
  settings.log = dir + "/log";
  settings.correlation_id = "bench";
  for (auto _ : state) {
    qc::log_call_result(settings, qc::CallStart::now(), qc::CacheOutcome::read(), kCall, std::string("/c/f"),
                        std::nullopt);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CallLogAppend)->Threads(8)->UseRealTime();

// The transport always fails, so a successful answer in BM_TransportCacheAnswer can come only from
// the cache file.
class NoNode final : public qc::JsonRpcTransport {
 public:
  qc::TransportResult call(const qc::JsonRpcRequest&) const override {
    return tl::make_unexpected(qc::TransportError{"not contacted"});
  }
};

void BM_TransportCacheAnswer(benchmark::State& state) {
  const std::string dir = temp_dir();
  auto store = std::make_shared<qc::TransportCacheStore>(dir, qc::CacheAction::Cache, std::nullopt, "b");
  const auto request = qc::JsonRpcRequest::make(
      "eth_call", corvane::records::Content(std::uint64_t{1}),
      corvane::records::Content(corvane::records::Content::Seq{corvane::records::Content("0xabc"),
                                                               corvane::records::Content("latest")}));
  // The file is stored under the key built from the request's method and params, the key the
  // service looks up.
  const std::string key = qc::cache_key(request.method, request.params);
  (void)store->write(key, "eth_call([\"0xabc\",\"latest\"])\n__DATA(JSON)__\n{\"id\":1,\"payload\":\"0x" +
                              std::string(64, '0') + "\"}\n");
  const qc::TransportCacheService service(std::make_shared<NoNode>(), store);
  for (auto _ : state) {
    auto r = service.call(request);
    // A failed result means the answer did not come from the file, since the transport always
    // fails.
    if (!r) state.SkipWithError("not answered from the file");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_TransportCacheAnswer)->Unit(benchmark::kMicrosecond);

}  // namespace
