/*
 * Expands a 64-bit seed into a full PCG-64 generator. Eight 32-bit words from a small seeding
 * stream fill the 128-bit state and the increment. The state is then offset by the increment and
 * advanced once before it is returned.
 */
#include "random/pcg64.h"

#include <array>

namespace corvane::random {

namespace {

constexpr std::uint64_t kSeedMultiplier = 0x5851F42D4C957F2DULL;
constexpr std::uint64_t kSeedIncrement = 0xA17654E46FBE17F3ULL;

std::uint32_t seed_word(std::uint64_t& s) {
  s = s * kSeedMultiplier + kSeedIncrement;
  const auto xorshifted = static_cast<std::uint32_t>(((s >> 18) ^ s) >> 27);
  const auto rot = static_cast<unsigned>(s >> 59);
  // Masking the left shift with 31 keeps a rotation of 0 from shifting a 32-bit value by 32, which
  // is undefined.
  return (xorshifted >> rot) | (xorshifted << ((32U - rot) & 31U));
}

}  // namespace

Pcg64 Pcg64::seed_from_u64(std::uint64_t seed) {
  std::array<std::uint32_t, 8> words{};
  for (auto& w : words) w = seed_word(seed);
  // Words are laid out little-endian: w0 is the lowest 32 bits of the state.
  u128 state = 0;
  u128 increment = 0;
  for (int i = 3; i >= 0; --i) state = (state << 32) | words[static_cast<std::size_t>(i)];
  for (int i = 7; i >= 4; --i) increment = (increment << 32) | words[static_cast<std::size_t>(i)];
  // The increment is made odd before it enters the state, so the state is built with the same
  // increment the generator keeps.
  increment |= 1U;
  state += increment;
  state = state * kMultiplier + increment;
  return Pcg64(state, increment);
}

}  // namespace corvane::random
