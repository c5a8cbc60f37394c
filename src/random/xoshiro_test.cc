/*
 * Checks SplitMix64 and Xoshiro256++ against published output sequences, then the seeding rules of
 * from_seed_bytes: the byte order within each word and the substitute state for an all-zero seed.
 */
#include "random/xoshiro.h"

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

namespace corvane::random {
namespace {

// First outputs of SplitMix64 from seed 0, as published with the generator's reference code.
TEST(SplitMix64, PublishedOutputsFromSeedZero) {
  SplitMix64 sm(0);
  const std::array<std::uint64_t, 4> expected = {0xe220a8397b1dcdafULL, 0x6e789e6aa1b965f4ULL,
                                                 0x06c45d188009454fULL, 0xf88bb8a8724c81ecULL};
  for (auto want : expected) EXPECT_EQ(sm.next_u64(), want);
}

// The published check sequence of Xoshiro256++ started from the state {1, 2, 3, 4}.
TEST(Xoshiro256PlusPlus, PublishedOutputsFromState1234) {
  Xoshiro256PlusPlus rng({1, 2, 3, 4});
  const std::array<std::uint64_t, 10> expected = {41943041ULL,
                                                  58720359ULL,
                                                  3588806011781223ULL,
                                                  3591011842654386ULL,
                                                  9228616714210784205ULL,
                                                  9973669472204895162ULL,
                                                  14011001112246962877ULL,
                                                  12406186145184390807ULL,
                                                  15849039046786891736ULL,
                                                  10450023813501588000ULL};
  for (auto want : expected) EXPECT_EQ(rng.next_u64(), want);
}

TEST(Xoshiro256PlusPlus, SeedBytesAreLittleEndianWords) {
  std::array<std::uint8_t, 32> seed{};
  seed[0] = 1;
  seed[8] = 2;
  seed[16] = 3;
  seed[24] = 4;
  // Byte 0 is the low byte of word 0, so placing 1, 2, 3 and 4 at the start of each 8-byte group
  // gives the state {1, 2, 3, 4}.
  EXPECT_EQ(Xoshiro256PlusPlus::from_seed_bytes(seed), Xoshiro256PlusPlus({1, 2, 3, 4}));
}

TEST(Xoshiro256PlusPlus, AllZeroSeedBytesTakeTheSplitMixExpansionOfZero) {
  const auto rng = Xoshiro256PlusPlus::from_seed_bytes({});
  const Xoshiro256PlusPlus::State expected = {0xe220a8397b1dcdafULL, 0x6e789e6aa1b965f4ULL,
                                              0x06c45d188009454fULL, 0xf88bb8a8724c81ecULL};
  // The substitute state equals the first four SplitMix64 outputs from seed 0 checked above, so
  // both tests pin the same words.
  EXPECT_EQ(rng.state(), expected);
  // Both seeding routes must give equal generators, compared through the defaulted equality of
  // their state.
  EXPECT_EQ(Xoshiro256PlusPlus::seed_from_u64(0), rng);
}

}  // namespace
}  // namespace corvane::random
