// Replaying recorded pool calls.
//
// CallsToRequests/N: one chunk of N recorded calls (mint, swap, burn, collect in turn, arguments as
// the service writes them) read and turned into requests; reported per call, with the heap
// allocations per call.
// HandOut/N: a generator whose queue holds N calls, one per block, stepped block by block (the
// chunk already loaded); reported per block.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "allocation_counter.h"
#include "engine/engine_test_support.h"
#include "engine/observation.h"
#include "protocols/uniswap_v3/replay_generator/generator.h"
#include "records/json.h"

namespace {

using corvane::market::data::PoolCallRow;
using corvane::uniswap_v3::replay_generator::calls_to_requests;
using corvane::uniswap_v3::replay_generator::KestrixHistoricalGenerator;
using corvane::uniswap_v3::replay_generator::ReplayEntry;

// Row i takes call kind and payload by i % 4; for example, i = 5 gives "swap" with the second
// payload. Its third field is 100 + i, so row 5 gets 105, matching HandOut's one call per block
// from block 100.
PoolCallRow make_row(std::uint64_t i) {
  static const char* const kNames[] = {"mint", "swap", "burn", "collect"};
  static const char* const kData[] = {
      R"({"recipient":"0xc36442b4a4522e871399cd717abdd847ab11fe88","tickLower":"-887220","tickUpper":"887220","amount":"1000000000000000"})",
      R"({"recipient":"0x68b3465833fb72a70ecdf485e0e4c7bd8665fc45","zeroForOne":true,"amountSpecified":"1000000000000","sqrtPriceLimitX96":"4295128740"})",
      R"({"tickLower":"-887220","tickUpper":"887220","amount":"1000000000000000"})",
      R"({"recipient":"0xc36442b4a4522e871399cd717abdd847ab11fe88","tickLower":"-887220","tickUpper":"887220","amount0Requested":"340282366920938463463374607431768211455","amount1Requested":"340282366920938463463374607431768211455"})",
  };
  // Each row parses its JSON payload afresh, and the parse result is dereferenced, so all four
  // payloads must parse.
  return PoolCallRow{kNames[i % 4], *corvane::records::from_json<corvane::records::Content>(kData[i % 4]), 100 + i,
                     0};
}

void CallsToRequests(benchmark::State& state) {
  std::vector<PoolCallRow> rows;
  for (std::int64_t i = 0; i < state.range(0); ++i) rows.push_back(make_row(static_cast<std::uint64_t>(i)));
  // Template naming the pool by identifier and address; the two trailing optional members are left
  // empty.
  corvane::uniswap_v3::actions::RequestTemplate tmpl{*corvane::types::IdentifierOrAddr::from_str("univ3_weth_usdc_3000"),
                                            corvane::types::SharedStr("0x8ad599c3a0ff1de082011efddc58f1908eb6e6d8"),
                                            std::nullopt, std::nullopt};
  // Allocations are sampled once around the whole loop and divided by iterations times N. For
  // example, 3 iterations of 1000 calls with 6000 allocations report 2 per call.
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    // Each iteration converts the whole chunk again; entries is destroyed at the end of the
    // iteration, so its frees fall inside timing too.
    auto entries = calls_to_requests(rows, tmpl);
    benchmark::DoNotOptimize(entries);
  }
  state.counters["allocations_per_call"] = benchmark::Counter(
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations() * state.range(0)));
  // Items are calls, so throughput is reported per call.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(CallsToRequests)->Arg(1000)->Arg(50000)->Arg(100000);

void HandOut(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  std::vector<PoolCallRow> rows;
  for (std::uint64_t i = 0; i < n; ++i) rows.push_back(make_row(i));
  corvane::uniswap_v3::actions::RequestTemplate tmpl{*corvane::types::IdentifierOrAddr::from_str("p"),
                                            corvane::types::SharedStr("s"), std::nullopt, std::nullopt};
  // Conversion happens once, outside timing, because HandOut measures only stepping the generator.
  const auto entries = *calls_to_requests(rows, tmpl);
  // The range 100 to 100 + n covers the rows' blocks 100..100+n-1.
  auto time = std::make_shared<const corvane::clock::SimulationTime>(corvane::engine::testing::block_range(100, 100 + n));
  auto shared = corvane::engine::testing::make_state({});
  const corvane::engine::ObserverOutputs outputs;
  std::vector<corvane::ledger::TxRequest> out;
  for (auto _ : state) {
    // Loader, cache and generator are rebuilt with timing paused, so each iteration starts from a
    // full queue of N entries.
    state.PauseTiming();
    corvane::uniswap_v3::actions::HistoricalLoader loader;
    // The whole range is loaded: the cache starts no chunk.
    corvane::uniswap_v3::replay_generator::ReplayCache cache(
        true, 50000, 0, 100 + n + 1,
        std::make_shared<const corvane::uniswap_v3::replay_generator::PoolCallLoader>(
            corvane::uniswap_v3::replay_generator::PoolCallLoader{loader}));
    // The queue is copied from entries, leaving the vector intact for the next iteration.
    KestrixHistoricalGenerator g(*corvane::types::Identifier::make("g"), std::move(cache),
                                 std::deque<ReplayEntry>(entries.begin(), entries.end()));
    state.ResumeTiming();
    // Steps one block at a time; out is cleared first so each call's requests start from empty.
    for (std::uint64_t b = 100; b < 100 + n; ++b) {
      out.clear();
      auto hint = g.next(corvane::clock::SimulationClock(time, b), shared, {}, outputs, out);
      benchmark::DoNotOptimize(hint);
    }
  }
  // Items are blocks: n steps per iteration.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(HandOut)->Arg(50000);

}  // namespace
