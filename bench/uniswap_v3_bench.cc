// Throughput of the pool math on its hot paths (ns per call).

#include <benchmark/benchmark.h>

#include <boost/multiprecision/cpp_int.hpp>

#include <array>
#include <cstdint>
#include <vector>

#include "protocols/uniswap_v3/math/full_math.h"
#include "protocols/uniswap_v3/math/sqrt_price_math.h"
#include "protocols/uniswap_v3/math/swap_math.h"
#include "protocols/uniswap_v3/pool/tick_bitmap.h"
#include "protocols/uniswap_v3/math/tick_math.h"

namespace {

using namespace corvane::uniswap_v3;

std::vector<TickIndex> sample_ticks() {
  std::vector<TickIndex> ticks;
  std::uint64_t x = 0x9e3779b97f4a7c15ULL;
  for (int i = 0; i < 1024; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    ticks.push_back(static_cast<TickIndex>(static_cast<std::int64_t>(x % 1774545) - 887272));
  }
  return ticks;
}

void BM_GetSqrtRatioAtTick(benchmark::State& state) {
  const auto ticks = sample_ticks();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(math::tick_math::get_sqrt_ratio_at_tick(ticks[i++ & 1023]));
  }
}
BENCHMARK(BM_GetSqrtRatioAtTick);

// Ticks near the price of a swap (a few spacings around a mid-range tick), the common case.
void BM_GetSqrtRatioAtTickNearby(benchmark::State& state) {
  std::vector<TickIndex> ticks;
  for (TickIndex t : sample_ticks()) ticks.push_back(-200000 + t % 600);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(math::tick_math::get_sqrt_ratio_at_tick(ticks[i++ & 1023]));
  }
}
BENCHMARK(BM_GetSqrtRatioAtTickNearby);

// The pattern of swaps inside one tick: the next initialized tick, the running tick and its
// successor, again and again.
void BM_GetSqrtRatioAtTickRepeated(benchmark::State& state) {
  const std::array<TickIndex, 3> ticks = {-200040, -200057, -200056};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(math::tick_math::get_sqrt_ratio_at_tick(ticks[i++ % 3]));
  }
}
BENCHMARK(BM_GetSqrtRatioAtTickRepeated);

void BM_GetTickAtSqrtRatio(benchmark::State& state) {
  std::vector<U160> prices;
  for (TickIndex t : sample_ticks()) prices.push_back(*math::tick_math::get_sqrt_ratio_at_tick(t) + U160(12345u));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(math::tick_math::get_tick_at_sqrt_ratio(prices[i++ & 1023]));
  }
}
BENCHMARK(BM_GetTickAtSqrtRatio);

// Prices spread over the inside of their ticks, as a swap leaves them (the prices above sit just
// past a tick boundary, the worst case).
void BM_GetTickAtSqrtRatioInsideTick(benchmark::State& state) {
  std::vector<U160> prices;
  std::uint64_t x = 12345;
  for (TickIndex t : sample_ticks()) {
    if (t >= MAX_TICK) continue;
    const U160 low = *math::tick_math::get_sqrt_ratio_at_tick(t);
    const U160 width = *math::tick_math::get_sqrt_ratio_at_tick(t + 1) - low;
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    prices.push_back(low + (width >> 10) * U160(x % 1024));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(math::tick_math::get_tick_at_sqrt_ratio(prices[i++ % prices.size()]));
  }
}
BENCHMARK(BM_GetTickAtSqrtRatioInsideTick);

// A 512-bit product that needs the long division (upper half non-zero).
void BM_MulDivRoundingUpWide(benchmark::State& state) {
  const U256 a = U256::from_dec_or_throw("340282366920938463463374607431768211455000000000");
  const U256 b = U256::from_dec_or_throw("79228162514264337593543950336123456789");
  const U256 d = U256::from_dec_or_throw("1461446703485210103287273052203988822378723970342");
  for (auto _ : state) {
    benchmark::DoNotOptimize(math::full_math::mul_div_rounding_up(a, b, d));
  }
}
BENCHMARK(BM_MulDivRoundingUpWide);

// A product that fits 256 bits (the common case of liquidity << 96 times a price difference).
void BM_MulDivNarrow(benchmark::State& state) {
  const U256 a = U256::from_dec_or_throw("2000000000000000000") << 96;
  const U256 b = U256::from_dec_or_throw("395155381566576916895689");
  const U256 d = U256::from_dec_or_throw("79623317895830914510639640423");
  for (auto _ : state) {
    benchmark::DoNotOptimize(math::full_math::mul_div(a, b, d));
  }
}
BENCHMARK(BM_MulDivNarrow);

// The same wide division on Boost's fixed 512-bit integers, as a yardstick for the figures above
// (taken on the same machine in the same run).
void BM_BoostMulDivRoundingUpWide(benchmark::State& state) {
  using boost::multiprecision::uint512_t;
  const uint512_t a("340282366920938463463374607431768211455000000000");
  const uint512_t b("79228162514264337593543950336123456789");
  const uint512_t d("1461446703485210103287273052203988822378723970342");
  for (auto _ : state) {
    const uint512_t p = a * b;
    uint512_t q = p / d;
    if (p % d != 0) ++q;
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_BoostMulDivRoundingUpWide);

// The search of a swap step: a pool with spacing 60 and a few hundred initialized ticks around the
// price, searched in both directions from ticks near it.
void BM_NextInitializedTickWithinOneWord(benchmark::State& state) {
  TickBitmap bitmap;
  std::uint64_t x = 777;
  for (int i = 0; i < 300; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    const TickIndex tick = static_cast<TickIndex>(static_cast<std::int64_t>(x % 4000) - 2000) * 60;
    auto& word = bitmap[static_cast<std::int16_t>((tick / 60) >> 8)];
    word.set_bit(static_cast<unsigned>((tick / 60) & 255), true);
  }
  std::vector<TickIndex> ticks;
  for (TickIndex t : sample_ticks()) ticks.push_back(t % 120000);
  std::size_t i = 0;
  for (auto _ : state) {
    const TickIndex t = ticks[i & 1023];
    benchmark::DoNotOptimize(tick_bitmap::next_initialized_tick_within_one_word(bitmap, t, 60, (i++ & 1024) != 0));
  }
}
BENCHMARK(BM_NextInitializedTickWithinOneWord);

// The token0 held by a liquidity across one tick, at a price well below 1, near 1 and well above.
void BM_GetAmount0Delta(benchmark::State& state) {
  const auto t = static_cast<TickIndex>(state.range(0));
  const U160 a = *math::tick_math::get_sqrt_ratio_at_tick(t);
  const U160 b = *math::tick_math::get_sqrt_ratio_at_tick(t + 1) - U160(12345u);
  const U128 l = U128::from_dec_or_throw("123456789012345678901");
  for (auto _ : state) {
    benchmark::DoNotOptimize(math::sqrt_price_math::get_amount0_delta(a, b, l, true));
  }
}
BENCHMARK(BM_GetAmount0Delta)->Arg(-200000)->Arg(30)->Arg(300000);

void BM_ComputeSwapStepReachesTarget(benchmark::State& state) {
  const U160 current = Q96.resize<160>();
  const U160 target = U160::from_dec_or_throw("79623317895830914510639640423");
  const U128 l = U128::from_dec_or_throw("2000000000000000000");
  const I256 remaining = I256::from_dec_or_throw("1000000000000000000");
  for (auto _ : state) {
    benchmark::DoNotOptimize(math::swap_math::compute_swap_step(current, target, l, remaining, 600));
  }
}
BENCHMARK(BM_ComputeSwapStepReachesTarget);

void BM_ComputeSwapStepStopsShort(benchmark::State& state) {
  const U160 current = Q96.resize<160>();
  const U160 target = *math::tick_math::get_sqrt_ratio_at_tick(-887272);
  const U128 l = U128::from_dec_or_throw("2000000000000000000");
  const I256 remaining = I256::from_dec_or_throw("1000000000000000000");
  for (auto _ : state) {
    benchmark::DoNotOptimize(math::swap_math::compute_swap_step(current, target, l, remaining, 3000));
  }
}
BENCHMARK(BM_ComputeSwapStepStopsShort);

// The other direction: token1 in, the price rises and stops short of the target.
void BM_ComputeSwapStepStopsShortOneForZero(benchmark::State& state) {
  const U160 current = Q96.resize<160>();
  const U160 target = *math::tick_math::get_sqrt_ratio_at_tick(887272);
  const U128 l = U128::from_dec_or_throw("2000000000000000000");
  const I256 remaining = I256::from_dec_or_throw("1000000000000000000");
  for (auto _ : state) {
    benchmark::DoNotOptimize(math::swap_math::compute_swap_step(current, target, l, remaining, 3000));
  }
}
BENCHMARK(BM_ComputeSwapStepStopsShortOneForZero);

void BM_ComputeSwapStepExactOutput(benchmark::State& state) {
  const U160 current = Q96.resize<160>();
  const U160 target = *math::tick_math::get_sqrt_ratio_at_tick(60000);
  const U128 l = U128::from_dec_or_throw("2000000000000000000");
  const I256 remaining = I256::from_dec_or_throw("-1000000000000000");
  for (auto _ : state) {
    benchmark::DoNotOptimize(math::swap_math::compute_swap_step(current, target, l, remaining, 500));
  }
}
BENCHMARK(BM_ComputeSwapStepExactOutput);

}  // namespace
