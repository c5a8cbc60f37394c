// The market-data service client: the block codecs alone, a block stream from the loopback
// stand-in of the service (decode, convert, append), and one call on a new connection, plain and
// over TLS.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "market/service/block_service.h"
#include "market/service/call_path.h"
#include "market/service/grpc_client.h"
#include "market/service/testing/loopback_server.h"
#include "market/service/testing/self_signed_certificate.h"

namespace {

using namespace corvane::market::data;
using namespace corvane::market::service;

// A realistic block: a number and a time near today's.
const std::string kBlockMessage = encode_range_request(19'000'000, 1'700'000'000);

// One server for the process, shared by the streaming and plain-connection benchmarks.
testing::LoopbackServer& server() {
  static testing::LoopbackServer instance;
  return instance;
}

// Decodes and converts N copies of one block message on every pass. The row vector grows without a
// reserve, so its growth is part of the time.
void BM_DecodeAndConvertBlocks(benchmark::State& state) {
  const std::vector<std::string> messages(static_cast<std::size_t>(state.range(0)), kBlockMessage);
  for (auto _ : state) {
    std::vector<BlockInfo> rows;
    for (const auto& m : messages) {
      auto decoded = protobuf::decode_block_info(m);
      rows.push_back(block_info_from_message(*decoded));
    }
    benchmark::DoNotOptimize(rows.data());
  }
  // Items are messages decoded, so the report shows blocks/s.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeAndConvertBlocks)->Arg(100'000);

void BM_EncodeRangeRequest(benchmark::State& state) {
  std::uint32_t n = 1;
  // n increases on every call so no two calls encode the same number. The second argument is the
  // largest 32-bit unsigned value.
  for (auto _ : state) benchmark::DoNotOptimize(encode_range_request(n++, 4'294'967'295u));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeRangeRequest);

// The server answers a blocks request with the block message repeated range(0) times. Each pass
// streams from block 1 with no end, and the row count must match.
void BM_StreamBlocksFromLoopback(benchmark::State& state) {
  server().script({.path = kGetBlocksByNumberPath, .messages = {kBlockMessage}, .repeat = static_cast<int>(state.range(0))});
  DataSource source;
  source.grpc = EndpointDescriptor{server().url()};
  for (auto _ : state) {
    auto rows = blocks_from_interval_by_number(source, 1, std::nullopt);
    if (!rows || rows->size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("stream failed");
    benchmark::DoNotOptimize(rows);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is in kibibytes on Linux, so dividing by 1024 gives MiB.
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  // Only the size of the rows themselves. For example, 1000000 rows of 48 bytes would be about
  // 45.8 MiB.
  state.counters["rows_MiB"] = static_cast<double>(state.range(0) * sizeof(BlockInfo)) / (1 << 20);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The smaller case runs three times. The larger case below runs once.
BENCHMARK(BM_StreamBlocksFromLoopback)->Arg(100'000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamBlocksFromLoopback)->Arg(1'000'000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A new client, hence a new connection, for one call (a range the server answers with no block).
void new_connection_call(benchmark::State& state, const std::string& url) {
  for (auto _ : state) {
    // The client is built inside the loop, so making it and its connection is timed along with the
    // call.
    GrpcClient client(EndpointDescriptor{url});
    auto stream = client.get_blocks_by_timestamp(1, 2);
    if (!stream) state.SkipWithError(stream.error().to_string().c_str());
  }
}

void BM_NewConnectionPlain(benchmark::State& state) {
  new_connection_call(state, server().url());
}
BENCHMARK(BM_NewConnectionPlain)->Unit(benchmark::kMicrosecond);

void BM_NewConnectionTls(benchmark::State& state) {
  // The process id keeps the certificate files of different runs apart.
  const std::string base = "/tmp/market_data_service_bench_" + std::to_string(::getpid());
  try {
    testing::write_self_signed_certificate(base);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  testing::LoopbackServer tls({"--tls", base + ".pem", base + ".key"});
  ::setenv("SSL_CERT_FILE", (base + ".pem").c_str(), 1);
  // The port is read from the TLS server started just above.
  new_connection_call(state, "https://localhost:" + std::to_string(tls.port()));
  ::unsetenv("SSL_CERT_FILE");
  ::unlink((base + ".key").c_str());
  ::unlink((base + ".pem").c_str());
}
BENCHMARK(BM_NewConnectionTls)->Unit(benchmark::kMicrosecond);

}  // namespace
