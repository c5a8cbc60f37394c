// Throughput of the wide-integer products (ns per call): the exact double-width product at the
// operand widths the pool and the parsers meet, and the overflow-checked products built on it.

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "wide_int/wide_int.h"

namespace {

using namespace corvane::wide_int;

constexpr std::size_t kSamples = 256;

// Values of `Bits` bits whose lowest `significant` limbs are filled (the rest zero), from xorshift.
template <unsigned Bits>
std::array<UInt<Bits>, kSamples> samples(std::size_t significant, std::uint64_t seed) {
  std::array<UInt<Bits>, kSamples> out{};
  std::uint64_t x = seed;
  for (auto& v : out) {
    std::array<std::uint64_t, UInt<Bits>::kLimbs> limbs{};
    for (std::size_t i = 0; i < significant && i < limbs.size(); ++i) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      limbs[i] = x;
    }
    v = UInt<Bits>::from_limb_array(limbs);
  }
  return out;
}

// Arg 0, 1: significant limbs of the two operands.
template <unsigned Bits>
void BM_WideningMul(benchmark::State& state) {
  const auto a = samples<Bits>(static_cast<std::size_t>(state.range(0)), 0x9e3779b97f4a7c15ULL);
  const auto b = samples<Bits>(static_cast<std::size_t>(state.range(1)), 0xd1b54a32d192ed03ULL);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(UInt<Bits>::widening_mul(a[i % kSamples], b[(i * 7) % kSamples]));
    ++i;
  }
}
BENCHMARK(BM_WideningMul<256>)->Args({4, 4})->Args({2, 3})->Args({3, 2})->Args({1, 1});
BENCHMARK(BM_WideningMul<160>)->Args({3, 3})->Args({2, 3});
BENCHMARK(BM_WideningMul<128>)->Args({2, 2})->Args({1, 2});

// The parsers' step: a value times ten, checked.
void BM_CheckedMulByTen(benchmark::State& state) {
  const auto a = samples<256>(static_cast<std::size_t>(state.range(0)), 0x9e3779b97f4a7c15ULL);
  const U256 ten(std::uint64_t{10});
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(U256::checked_mul(a[i++ % kSamples], ten));
}
BENCHMARK(BM_CheckedMulByTen)->Arg(1)->Arg(3);

void BM_SignedOverflowingMul(benchmark::State& state) {
  const auto a = samples<256>(2, 0x9e3779b97f4a7c15ULL);
  const auto b = samples<256>(1, 0xd1b54a32d192ed03ULL);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        I256::overflowing_mul(I256::from_bits(a[i % kSamples]), -I256::from_bits(b[(i * 7) % kSamples])));
    ++i;
  }
}
BENCHMARK(BM_SignedOverflowingMul);

}  // namespace
