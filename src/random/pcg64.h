#pragma once

#include <cstdint>

namespace corvane::random {

using u128 = unsigned __int128;

// PCG-64: a 128-bit linear congruential state with the XSL-RR 128/64 output
// function. Prices and execution-cost noise must be reproducible bit for bit
// across runs and across a JSON round trip, so the whole state (state and
// increment) is plain data.
class Pcg64 {
 public:
  static constexpr u128 kMultiplier =
      (static_cast<u128>(0x2360ED051FC65DA4ULL) << 64) | 0x4385DF649FCCF645ULL;

  // Restores a generator from its two words. The increment of an LCG stream
  // must be odd; an even one (only possible from hand-edited input) is made
  // odd rather than producing a degenerate stream.
  constexpr Pcg64(u128 state, u128 increment) : state_(state), increment_(increment | 1U) {}

  // Expands a 64-bit seed into state and increment with a PCG-32 stream, so
  // that nearby seeds give unrelated generators.
  static Pcg64 seed_from_u64(std::uint64_t seed);

  std::uint64_t next_u64() {
    state_ = state_ * kMultiplier + increment_;
    const auto hi = static_cast<std::uint64_t>(state_ >> 64);
    const auto lo = static_cast<std::uint64_t>(state_);
    const unsigned rot = static_cast<unsigned>(hi >> 58);
    const std::uint64_t x = hi ^ lo;
    return (x >> rot) | (x << ((64U - rot) & 63U));
  }

  [[nodiscard]] u128 state() const { return state_; }
  [[nodiscard]] u128 increment() const { return increment_; }

  friend bool operator==(const Pcg64&, const Pcg64&) = default;

 private:
  u128 state_;
  u128 increment_;
};

}  // namespace corvane::random
