// The embedded tables and the pool-call decoder: first build of the tables, the token-pair scan,
// the address lookup through its index against a plain scan, and the decoding of a swap call.

#include <benchmark/benchmark.h>

#include <vector>

#include "market/tables/decoder.h"
#include "market/tables/embedded_data.h"
#include "market/tables/known_tokens.h"
#include "market/tables/token_pair_pools.h"
#include "market/tables/uniswap_v3_pools.h"

namespace mio = corvane::market::tables;

namespace {

const mio::KnownTokenTable& tokens() { return **mio::known_tokens::table(); }
const mio::UniswapV3PoolTable& pools() { return **mio::uniswap_v3_pools::table(); }

void BM_KnownTokensBuild(benchmark::State& state) {
  const auto text = mio::embedded::known_tokens_csv();
  for (auto _ : state) benchmark::DoNotOptimize(mio::KnownTokenTable::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_KnownTokensBuild)->Unit(benchmark::kMillisecond);

void BM_PoolsBuild(benchmark::State& state) {
  const auto text = mio::embedded::uniswap_v3_pools_csv();
  for (auto _ : state) benchmark::DoNotOptimize(mio::UniswapV3PoolTable::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PoolsBuild)->Unit(benchmark::kMillisecond);

// Args: 0 = (USDC, WETH), a known symbol pair; 1 = (uni), a symbol matched on the pools' columns.
void BM_TokenPairScan(benchmark::State& state) {
  using mio::TokenDescriptor;
  const bool known = state.range(0) == 0;
  const auto a = *TokenDescriptor::parse(known ? "USDC" : "uni");
  const std::optional<TokenDescriptor> b = known ? std::optional(*TokenDescriptor::parse("WETH")) : std::nullopt;
  const corvane::records::DateTime at{};
  std::size_t rows = 0;
  for (auto _ : state) {
    auto found = mio::token_pair_pools(pools(), &tokens(), a, b, at);
    rows = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["pools"] = static_cast<double>(pools().size());
  state.counters["rows"] = static_cast<double>(rows);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pools().size()));
}
BENCHMARK(BM_TokenPairScan)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

std::vector<mio::AddressBytes> token_addresses() {
  std::vector<mio::AddressBytes> out;
  for (const auto& [symbol, entry] : tokens().entries()) out.push_back(entry.address);
  return out;
}

// The first entry in iteration order with the address: what the index must agree with.
std::optional<mio::TokenInfo> scan(const mio::AddressBytes& address) {
  for (const auto& [symbol, entry] : tokens().entries())
    if (entry.address == address) return mio::to_token_info(entry);
  return std::nullopt;
}

void BM_FindByAddressIndex(benchmark::State& state) {
  const auto addresses = token_addresses();
  for (const auto& a : addresses)
    if (tokens().find_by_address(a) != scan(a)) state.SkipWithError("index and scan disagree");
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(tokens().find_by_address(addresses[i++ % addresses.size()]));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FindByAddressIndex);

void BM_FindByAddressScan(benchmark::State& state) {
  const auto addresses = token_addresses();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(scan(addresses[(i++ * 7919) % addresses.size()]));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FindByAddressScan);

void BM_PoolAbiParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mio::decoder::pool_abi());
}
BENCHMARK(BM_PoolAbiParse)->Unit(benchmark::kMicrosecond);

// One swap call (selector, four head words and the callback data), the ABI parsed once.
void BM_DecodeSwap(benchmark::State& state) {
  const auto abi = *mio::decoder::pool_abi();
  std::vector<std::uint8_t> data = {0x12, 0x8a, 0xcb, 0x08};
  data.resize(4 + 7 * 32, 0);
  std::fill(data.begin() + 4 + 12, data.begin() + 4 + 32, 0x11);      // recipient
  data[4 + 2 * 32 - 1] = 1;                                           // zeroForOne
  std::fill(data.begin() + 4 + 2 * 32, data.begin() + 4 + 3 * 32 - 3, 0xFF);  // amountSpecified < 0
  data[4 + 4 * 32 - 9] = 0x10;                                        // sqrtPriceLimitX96
  if (!mio::decoder::decode_pool_call(abi, data)) state.SkipWithError("swap does not decode");
  for (auto _ : state) benchmark::DoNotOptimize(mio::decoder::decode_pool_call(abi, data));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DecodeSwap);

}  // namespace
