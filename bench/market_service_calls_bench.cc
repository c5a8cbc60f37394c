// The Uniswap V3 and trace service queries: the exchange-rate conversion alone, and the
// exchange-rate rows and pool-call rows streamed from the loopback stand-in of the service
// (decode, convert or decode the call, append).

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "market/service/grpc_client.h"
#include "market/service/protobuf_wire.h"
#include "market/service/testing/loopback_server.h"
#include "market/service/trace_service.h"
#include "market/service/uniswap_v3_service.h"
#include "market/service/exchange_rates.h"
#include "market/service/pool_calls.h"
#include "pool_call_traces.h"

namespace {

using namespace corvane;
using market::data::BlockNumberOrTimestamp;

// One server for the process, shared by both streaming benchmarks.
market::service::testing::LoopbackServer& server() {
  static market::service::testing::LoopbackServer instance;
  return instance;
}

// UNI/WETH, in the embedded pool table.
const market::data::AddressBytes kPool = {0x1d, 0x42, 0x06, 0x4f, 0xc4, 0xbe, 0xb5, 0xf8, 0xaa, 0xf8,
                                          0x5f, 0x46, 0x17, 0xae, 0x8b, 0x3b, 0x5b, 0x8b, 0xd8, 0x01};

// A square-root price of 20 bytes (160 bits), as a pool of a token pair with 12 decimals apart.
const std::string kSqrtPrice = market::service::testing::unhex("0000000000000000000000003a6cf2b5c1e7d0498f12");
// The other 20-byte value, chosen by Arg(1). The encoder below also puts it into each streamed
// rate message.
const std::string kWidePrice = market::service::testing::unhex("8b1c4de5f2a3b4c5d6e7f8091a2b3c4d5e6f7081");

// Argument 0 selects kSqrtPrice and 1 selects kWidePrice. The scale is computed once outside the
// loop. 0x1p96 is the hexadecimal floating literal for 2 to the power 96.
void BM_SqrtPriceToRate(benchmark::State& state) {
  const std::string& price = state.range(0) == 0 ? kSqrtPrice : kWidePrice;
  const double scale = market::service::decimals_scale(18, 6);
  for (auto _ : state) benchmark::DoNotOptimize(market::service::sqrt_price_to_rate(price, 0x1p96, scale));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqrtPriceToRate)->Arg(0)->Arg(1);

// Builds one rate message by hand: field 1 as a varint, field 2 as bytes, field 3 as a varint. The
// server repeats it for every row.
std::string rate_message() {
  std::string out;
  market::service::protobuf::append_varint_field(out, 1, 19'000'000);
  market::service::protobuf::append_bytes_field(out, 2, kWidePrice);
  market::service::protobuf::append_varint_field(out, 3, 200'000);
  return out;
}

// The result can fail, can be empty, or can hold the rows. Each of these cases, and a wrong row
// count, skips the run.
void BM_ExchangeRateRowsFromLoopback(benchmark::State& state) {
  server().script({.path = market::service::kGetExchangeRatesPath,
                   .messages = {rate_message()},
                   .repeat = static_cast<int>(state.range(0))});
  market::service::DataSource source;
  source.grpc = market::service::EndpointDescriptor{server().url()};
  for (auto _ : state) {
    auto rows =
        market::service::pool_exchange_rates(source, kPool, BlockNumberOrTimestamp::block(1), std::nullopt, {}, {});
    if (!rows || !*rows || (*rows)->size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("stream failed");
    }
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExchangeRateRowsFromLoopback)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_PoolCallRowsFromLoopback(benchmark::State& state) {
  server().script({.path = market::service::kGetTracesPath,
                   .messages = {bench_support::swap_trace(kPool)},
                   .repeat = static_cast<int>(state.range(0))});
  // The client is built once outside the loop, so its construction is not timed.
  market::service::GrpcClient client(market::service::EndpointDescriptor{server().url()});
  for (auto _ : state) {
    // The range spans blocks 1 to 20000000. The rows returned are the scripted repeats of the swap
    // trace.
    auto rows = market::service::uniswap_v3_pool_calls(client, kPool, BlockNumberOrTimestamp::block(1),
                                                       BlockNumberOrTimestamp::block(20'000'000), {}, {});
    if (!rows || rows->size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("stream failed");
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PoolCallRowsFromLoopback)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
