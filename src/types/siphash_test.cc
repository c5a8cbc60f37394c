#include "types/siphash.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::types {
namespace {

std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Reference values: CPython's bytes hash is SipHash-1-3 and uses the all-zero key when started with
// PYTHONHASHSEED=0 (`hash(b) & (2**64-1)`).
struct Vector {
  const char* hex;
  std::uint64_t hash;
};
const std::vector<Vector> kVectors = {
    {"61", 4644417185603328019ULL},
    {"616263", 13851880170939887858ULL},
    {"6162636465666768", 4574395652268504554ULL},
    {"616263646566676869", 17913969820989044453ULL},
    {"000102030405060708090a0b0c0d0e", 17514137373579004394ULL},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f30"
     "3132333435363738393a3b3c3d3e3f",
     8493894268803903686ULL},
    {"307861626162616261626162616261626162616261626162616261626162616261626162616261626162",
     10233722631454808026ULL},
};

TEST(SipHash13, MatchesReferenceValues) {
  for (const auto& v : kVectors) {
    const auto bytes = from_hex(v.hex);
    EXPECT_EQ(siphash13(bytes), v.hash) << v.hex;
  }
}

// The reference vectors published with SipHash (key 00 01 .. 0f, message 00 01 .. of the given
// length) for SipHash-2-4, which shares every step with SipHash-1-3 but the round counts.
TEST(SipHash24, MatchesPublishedVectors) {
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  struct Case {
    std::size_t length;
    std::uint64_t hash;
  };
  const Case cases[] = {{0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL}, {15, 0xa129ca6149be45e5ULL}};
  for (const auto& c : cases) {
    std::string message;
    for (std::size_t i = 0; i < c.length; ++i) message.push_back(static_cast<char>(i));
    SipHasher24 hasher(k0, k1);
    hasher.write(message);
    EXPECT_EQ(hasher.finish(), c.hash) << c.length;
  }
}

TEST(SipHash13, StreamingInPiecesEqualsOneShot) {
  for (const auto& v : kVectors) {
    const auto bytes = from_hex(v.hex);
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
      SipHasher13 hasher;
      hasher.write(std::string_view(bytes).substr(0, split));
      hasher.write(std::string_view(bytes).substr(split));
      EXPECT_EQ(hasher.finish(), v.hash) << v.hex << " split at " << split;
    }
  }
}

}  // namespace
}  // namespace corvane::types
