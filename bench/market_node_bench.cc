// The node connection: building a provider, a slot0 read answered from the caches, a live read
// over loopback (HTTP and HTTPS), and the retry layer on the success path.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "market/node/provider.h"
#include "market/node/slot0.h"
#include "market/cache/test_support.h"
#include "market/cache/testing/json_rpc_node.h"
#include "market/service/testing/self_signed_certificate.h"

namespace {

using namespace corvane;
using market::cache::testing::JsonRpcNode;
using market::cache::testing::ScopedEnv;
using market::cache::testing::TempDir;

// Parsed once at program start and used as the pool in every read below.
const types::AddressBytes kPool = *market::data::parse_eth_address("0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640");
// A JSON string literal with escaped quotes, ready to be spliced into the script text. After 0x it
// holds 39 + 1 + 24 = 64 hex digits, then 64, then 5 * 64: seven 64-digit words.
const std::string kSlot0 = R"("\"0x)" + std::string(39, '0') + "1" + std::string(24, '0') + std::string(64, 'f') +
                           std::string(64 * 5, '0') + R"(\"")";

// Sets the answers the node gives to eth_call and to eth_getBlockByNumber, the two methods these
// reads use.
void script_slot0(JsonRpcNode& node) {
  node.script(R"({"eth_call": {"result": )" + kSlot0 + R"(}, "eth_getBlockByNumber": {"result": "{\"timestamp\":\"0x65920080\"}"}})");
}

// One HTTP node for the whole process, started on first use and shared by the cached and live HTTP
// benchmarks.
JsonRpcNode& node() {
  static JsonRpcNode instance;
  return instance;
}

// Only the URL is set; every other field keeps its default.
market::service::EndpointDescriptor endpoint(const std::string& url) {
  market::service::EndpointDescriptor e;
  e.url = url;
  return e;
}

market::cache::KestrixContext context() {
  return market::cache::KestrixContext{market::cache::Settings{},
                                       std::make_shared<const market::service::DataSource>()};
}

// The cache directory variable is removed for this scope, so the provider is built without a disk
// cache. The loop times only provider_for.
void BM_BuildProvider(benchmark::State& state) {
  ScopedEnv no_cache("KESTRIX_CACHE_DIR", std::nullopt);
  const auto e = endpoint("http://127.0.0.1:9/");
  for (auto _ : state) benchmark::DoNotOptimize(market::node::provider_for(e));
}
BENCHMARK(BM_BuildProvider);

// Both requests of the read from the transport cache (block given as a number: no lookup).
void BM_Slot0FromCache(benchmark::State& state) {
  // An empty temporary directory, so the cache starts with nothing from earlier runs.
  TempDir dir;
  ScopedEnv cache("KESTRIX_CACHE_DIR", dir / "cache");
  script_slot0(node());
  const auto provider = *market::node::provider_for(endpoint(node().url()));
  // The warm-up read fills the transport cache for block 999, so the loop sends the same two
  // requests and gets their answers from the cache. If the warm-up fails, the benchmark stops
  // before timing anything.
  if (!market::node::read_slot0(*provider, kPool, 999) || !market::node::read_block_timestamp(*provider, 999)) {
    state.SkipWithError("warm-up read failed");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(market::node::read_slot0(*provider, kPool, 999));
    benchmark::DoNotOptimize(market::node::read_block_timestamp(*provider, 999));
  }
}
BENCHMARK(BM_Slot0FromCache);

// No cache directory, so each pass sends both requests to the node. Only a failed slot0 read stops
// the run; the timestamp result is not checked.
void live_read(benchmark::State& state, JsonRpcNode& stand_in) {
  ScopedEnv no_cache("KESTRIX_CACHE_DIR", std::nullopt);
  script_slot0(stand_in);
  const auto provider = *market::node::provider_for(endpoint(stand_in.url()));
  for (auto _ : state) {
    auto words = market::node::read_slot0(*provider, kPool, 999);
    if (!words) {
      state.SkipWithError(words.error().display().c_str());
      return;
    }
    benchmark::DoNotOptimize(market::node::read_block_timestamp(*provider, 999));
  }
}

void BM_Slot0LiveHttp(benchmark::State& state) { live_read(state, node()); }
BENCHMARK(BM_Slot0LiveHttp)->Unit(benchmark::kMicrosecond);

void BM_Slot0LiveHttps(benchmark::State& state) {
  // The certificate and key files are written next to this base path, as base.pem and base.key.
  const std::string base = (std::filesystem::temp_directory_path() / "market_node_bench").string();
  try {
    market::service::testing::write_self_signed_certificate(base);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  // A second node that serves TLS with the certificate just written. It lives until this function
  // returns.
  JsonRpcNode tls({"--tls", base + ".pem", base + ".key"});
  // Makes the client trust the self-signed certificate for as long as this scope lasts.
  ScopedEnv roots("SSL_CERT_FILE", base + ".pem");
  live_read(state, tls);
}
BENCHMARK(BM_Slot0LiveHttps)->Unit(benchmark::kMicrosecond);

// The retry layer's own cost when the first answer is the answer.
class Immediate final : public market::cache::JsonRpcTransport {
 public:
  // Always returns the same successful result, so the layer above it never has a reason to retry.
  market::cache::TransportResult call(const market::cache::JsonRpcRequest&) const override {
    market::cache::JsonRpcResponse r;
    r.result = "\"0x1\"";
    return r;
  }
};

// Baseline for the next benchmark: the difference between the two is the retry layer's own cost.
void BM_TransportAlone(benchmark::State& state) {
  const Immediate inner;
  const auto request =
      market::cache::JsonRpcRequest::make("eth_chainId", records::Content(std::uint64_t{1}), std::nullopt);
  for (auto _ : state) benchmark::DoNotOptimize(inner.call(request));
}
BENCHMARK(BM_TransportAlone);

void BM_RetryLayerSuccess(benchmark::State& state) {
  // Default policy; only the success path is taken.
  const market::node::RetryLayer layer(std::make_shared<Immediate>(), market::node::RetryPolicy{});
  const auto request =
      market::cache::JsonRpcRequest::make("eth_chainId", records::Content(std::uint64_t{1}), std::nullopt);
  for (auto _ : state) benchmark::DoNotOptimize(layer.call(request));
}
BENCHMARK(BM_RetryLayerSuccess);

}  // namespace
