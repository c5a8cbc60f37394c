/*
 * Checks keccak256 against fixed input and digest pairs, including the empty input, comparing the
 * digests as lower-case hex.
 */
#include "keccak/keccak.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::keccak {
namespace {

// Each byte becomes two lower-case digits, high nibble first: 0xa5 gives "a5", so a 32-byte digest
// gives 64 characters.
std::string hex(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Published Keccak-256 vectors (original padding): they differ from SHA3-256's.
TEST(Keccak, PublishedVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
      {"abc", "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
      {"The quick brown fox jumps over the lazy dog",
       "4d741b6f1eb29cb2a9b9911c82f56fa8d73b04959d3d9d222895df6c0b28aa15"},
  };
  // The std::string converts to string_view, so this path covers the inline overload as well as
  // the byte-pointer one.
  for (const auto& c : cases) EXPECT_EQ(hex(keccak256(c.input)), c.digest) << '"' << c.input << '"';
}

}  // namespace
}  // namespace corvane::keccak
