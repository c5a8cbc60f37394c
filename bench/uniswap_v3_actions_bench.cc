// Throughput of the pool action forms: reading raw and user payloads from JSON text, writing
// them back, converting user actions into raw ones, and writing a pool state with many ticks.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "records/json.h"
#include "protocols/uniswap_v3/actions/conversions.h"
#include "protocols/uniswap_v3/actions/pool_state_serde.h"
#include "protocols/uniswap_v3/actions/raw_action.h"
#include "protocols/uniswap_v3/actions/user_action.h"

namespace {

using namespace corvane::uniswap_v3;
using namespace corvane::uniswap_v3::actions;

// Two raw swap payloads with the same fields in a different key order. BM_ReadRawSwap reads both,
// so its two results show whether the reader's cost depends on "name" coming before or after
// "args".
const std::string kRawSwap =
    R"({"name":"raw_swap","args":{"from":"0x00000000000000000000000000000000000000aa","zero_for_one":true,"amount_specified":"-1500000000000000000","sqrt_price_limit_x96":"4295128740"}})";
const std::string kRawSwapArgsFirst =
    R"({"args":{"from":"0x00000000000000000000000000000000000000aa","zero_for_one":true,"amount_specified":"-1500000000000000000","sqrt_price_limit_x96":"4295128740"},"name":"raw_swap"})";
const std::string kRawMint =
    R"({"name":"raw_mint","args":{"tick_lower":-600,"tick_upper":600,"amount":"1000000000000000000","token_id":"lp-1"}})";
const std::string kUserMint =
    R"({"name":"mint","args":{"price_lower":"1800","price_upper":"2200","amount0_desired":"1.5","amount1_desired":"3000","amount0_min":"0","amount1_min":"0"}})";

void BM_ReadRawSwap(benchmark::State& state) {
  // Argument 0 reads the name-first text and argument 1 the args-first text; a reference to the
  // chosen constant avoids copying it.
  const std::string& text = state.range(0) == 0 ? kRawSwap : kRawSwapArgsFirst;
  // DoNotOptimize keeps each parse result observable, so the call is not dropped as unused.
  for (auto _ : state) benchmark::DoNotOptimize(raw_action_from_json(text));
  state.SetItemsProcessed(state.iterations());
  // Bytes count the full input text on each pass, so the reported rate is JSON read per second and
  // the two key orders compare directly.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadRawSwap)->Arg(0)->Arg(1);

void BM_ReadRawMint(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(raw_action_from_json(kRawMint));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadRawMint);

// Writing an action as JSON.
template <class Action>
void write_json(benchmark::State& state, const Action& action) {
  // The buffer lives outside the loop and is only cleared, so after the first pass its capacity is
  // reused and the timing is mostly the serializer rather than buffer growth.
  std::string out;
  for (auto _ : state) {
    out.clear();
    corvane::records::append_json(out, action);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// The action is parsed once, before timing, from the same text BM_ReadRawSwap reads; dereferencing
// assumes that parse succeeds.
void BM_WriteRawSwap(benchmark::State& state) { write_json(state, *raw_action_from_json(kRawSwap)); }
BENCHMARK(BM_WriteRawSwap);

void BM_WriteUserMint(benchmark::State& state) { write_json(state, *user_action_from_json(kUserMint)); }
BENCHMARK(BM_WriteUserMint);

void BM_ReadUserMint(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(user_action_from_json(kUserMint));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadUserMint);

void BM_IntoRawMint(benchmark::State& state) {
  // Parsed once outside the loop, so only into_raw is timed; the pool figures, positions and
  // sender below are also built once.
  const auto action = *user_action_from_json(kUserMint);
  const convert::PoolFigures pool{18, 6, 60, U160::from_dec_or_throw("3543191142285914205922034323214")};
  const convert::NoPositions positions;
  const corvane::types::AddressBytes sender{};
  for (auto _ : state) benchmark::DoNotOptimize(convert::into_raw(action, pool, positions, sender));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntoRawMint);

// Writing and reading a state with n initialized ticks (memory and time grow with n).
void BM_StateJson(benchmark::State& state) {
  // n comes from the registered arguments 16, 256 and 4096.
  const auto n = static_cast<int>(state.range(0));
  TicksMap ticks;
  for (int i = 0; i < n; ++i) {
    Tick t;
    t.liquidity_gross = U128(1000);
    // Liquidity net alternates between +1000 and -1000 from one tick to the next.
    t.liquidity_net = I128(i % 2 == 0 ? 1000 : -1000);
    t.initialized = true;
    // Keys are (i - n/2) * 60, multiples of the spacing centred on tick 0: for n = 16 they run
    // from -480 (i = 0) to 420 (i = 15).
    ticks.insert_or_assign((i - n / 2) * 60, t);
  }
  auto pool = UniswapV3::create(UniswapV3::Params{
      .id = *corvane::types::IdentifierOrAddr::from_str("pool_1"),
      .token0 = *corvane::types::TokenSymbol::make("WETH"),
      .token1 = *corvane::types::TokenSymbol::make("USDC"),
      .decimals0 = 18,
      .decimals1 = 6,
      .fee = 3000,
      .tick_spacing = 60,
      .sqrt_price_x96 = Q96.resize<160>(),
      .liquidity = U128(1000),
      .ticks = std::move(ticks),
      .start_time = std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000)),
      .lvr_start_block = 1,
  });
  std::string text;
  for (auto _ : state) {
    // Each pass writes the state and reads the text back, so the timing covers the full round
    // trip.
    text = state_to_json(pool->initial_state);
    benchmark::DoNotOptimize(state_from_json(text));
  }
  // Items are ticks, so rates compare across the three sizes per tick rather than per state.
  state.SetItemsProcessed(state.iterations() * n);
  // Holds the size of the last text written, showing how the output grows with n.
  state.counters["json_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_StateJson)->Arg(16)->Arg(256)->Arg(4096);

}  // namespace
