// Throughput of the value types: copying, comparing and hashing names, hashing addresses.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "types/eth_address.h"
#include "types/identifier.h"
#include "types/shared_str.h"

namespace {

using corvane::types::EthAddress;
using corvane::types::FixedHash;
using corvane::types::IdentifierOrAddr;
using corvane::types::SharedStr;

void BM_SharedStrCopy(benchmark::State& state) {
  // A 24-character name, copied each iteration to time the cost of one SharedStr copy.
  const SharedStr source("uniswap_v3_usdc_weth_500");
  for (auto _ : state) {
    SharedStr copy = source;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_SharedStrCopy);

void BM_SharedStrCompareSameBuffer(benchmark::State& state) {
  const SharedStr a("uniswap_v3_usdc_weth_500");
  // b is a copy of a, while the next case builds both from the same text separately, so the pair
  // compares equal contents reached two ways.
  const SharedStr b = a;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a == b);
  }
}
BENCHMARK(BM_SharedStrCompareSameBuffer);

void BM_SharedStrCompareEqualText(benchmark::State& state) {
  const SharedStr a("uniswap_v3_usdc_weth_500");
  const SharedStr b("uniswap_v3_usdc_weth_500");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a == b);
  }
}
BENCHMARK(BM_SharedStrCompareEqualText);

void BM_SharedStrHash(benchmark::State& state) {
  // The name is range(0) copies of 'x' (4, 24 or 64 bytes), and bytes processed counts that length
  // once per hash.
  const SharedStr a(std::string(static_cast<std::size_t>(state.range(0)), 'x'));
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.hash());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SharedStrHash)->Arg(4)->Arg(24)->Arg(64);

void BM_EthAddressHash(benchmark::State& state) {
  // Parsed once outside the loop, so only hashing is timed; the dereference needs the literal to
  // parse.
  const auto address = *EthAddress::from_str("0x1F9840a85d5aF5bf1D1762F925BDADdC4201F984");
  for (auto _ : state) {
    benchmark::DoNotOptimize(address.hash());
  }
}
BENCHMARK(BM_EthAddressHash);

void BM_EthAddressParse(benchmark::State& state) {
  const std::string text = "0x1F9840a85d5aF5bf1D1762F925BDADdC4201F984";
  for (auto _ : state) {
    auto address = EthAddress::from_str(text);
    benchmark::DoNotOptimize(address);
  }
}
BENCHMARK(BM_EthAddressParse);

// Lookup of a protocol id in a map of 64 ids (address keys in a different letter case).
void BM_ProtocolIdLookup(benchmark::State& state) {
  std::unordered_map<IdentifierOrAddr, int, FixedHash<IdentifierOrAddr>> map;
  std::vector<IdentifierOrAddr> keys;
  for (int i = 0; i < 64; ++i) {
    char text[43];
    // Writes 0x plus 40 lowercase hex digits of i·7919, e.g. i = 1 ends in 1eef; 43 bytes hold the
    // 42 characters and the terminator.
    std::snprintf(text, sizeof text, "0x%040x", i * 7919);
    map.emplace(*IdentifierOrAddr::from_str(text), i);
    // Upper-casing everything after 0x makes the lookup keys differ from the inserted ones only in
    // letter case.
    for (char* c = text + 2; *c; ++c) *c = static_cast<char>(std::toupper(*c));
    keys.push_back(*IdentifierOrAddr::from_str(text));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    // Masking with 63 cycles the index through all 64 keys in turn.
    benchmark::DoNotOptimize(map.find(keys[i++ & 63]));
  }
}
BENCHMARK(BM_ProtocolIdLookup);

}  // namespace
