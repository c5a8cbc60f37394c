#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace corvane::random {

// SplitMix64: a 64-bit counter with a strong output mix. It is the standard way to expand one
// 64-bit seed into the larger state of another generator, so that small or similar seeds still
// give well-mixed, unrelated states.
class SplitMix64 {
 public:
  constexpr explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

  constexpr std::uint64_t next_u64() {
    state_ += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

// Xoshiro256++: 256 bits of state, four 64-bit words. Used where a small, fast generator is
// needed whose whole output follows from a fixed seed (derived actor addresses, for example).
class Xoshiro256PlusPlus {
 public:
  using State = std::array<std::uint64_t, 4>;

  // The state taken as given. An all-zero state is a fixed point of the generator; callers that
  // build the state from outside bytes use from_seed_bytes, which never produces it.
  constexpr explicit Xoshiro256PlusPlus(const State& state) : s_(state) {}

  // The state from 32 seed bytes read as four little-endian words. The all-zero seed would make
  // the generator output zeros for ever, so it is replaced by the expansion of the 64-bit seed 0.
  static constexpr Xoshiro256PlusPlus from_seed_bytes(const std::array<std::uint8_t, 32>& seed) {
    State s{};
    bool all_zero = true;
    for (std::size_t w = 0; w < 4; ++w) {
      std::uint64_t word = 0;
      for (std::size_t b = 0; b < 8; ++b) word |= static_cast<std::uint64_t>(seed[w * 8 + b]) << (8 * b);
      s[w] = word;
      all_zero = all_zero && word == 0;
    }
    if (all_zero) return seed_from_u64(0);
    return Xoshiro256PlusPlus(s);
  }

  // The state as the first four outputs of SplitMix64 started at `seed`.
  static constexpr Xoshiro256PlusPlus seed_from_u64(std::uint64_t seed) {
    SplitMix64 sm(seed);
    State s{};
    for (auto& word : s) word = sm.next_u64();
    return Xoshiro256PlusPlus(s);
  }

  constexpr std::uint64_t next_u64() {
    const std::uint64_t result = rotl(s_[0] + s_[3], 23) + s_[0];
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

  constexpr const State& state() const { return s_; }
  friend constexpr bool operator==(const Xoshiro256PlusPlus&, const Xoshiro256PlusPlus&) = default;

 private:
  static constexpr std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  State s_;
};

}  // namespace corvane::random
