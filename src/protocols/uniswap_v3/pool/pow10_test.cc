#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "protocols/uniswap_v3/pool/pool.h"

namespace corvane::uniswap_v3 {
namespace {

// The run-time library's pow(10, e), whatever the compiler knows of e.
double library_pow10(double e) {
  volatile double v = e;
  return std::pow(10.0, v);
}

// pow10_of gives the library's pow(10, e) bit for bit: for the half-integer exponents it keeps in
// a table, and for the others it computes.
TEST(Pow10Of, EqualsTheLibrarysPowBitForBit) {
  for (int k = -520; k <= 520; ++k) {
    const double e = k * 0.5;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(pow10_of(e)), std::bit_cast<std::uint64_t>(library_pow10(e))) << e;
  }
  for (const double e : {-0.0, 0.25, -17.3, 1e-300, -255.75, 300.0, -400.5, 1e9}) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(pow10_of(e)), std::bit_cast<std::uint64_t>(library_pow10(e))) << e;
  }
  EXPECT_TRUE(std::isnan(pow10_of(std::nan(""))));
}

// The whole number of half steps gives what pow10_of gives for the exponent, bit for bit: inside the
// table, at its ends and past them.
TEST(Pow10Of, HalfStepsEqualTheExponentsValue) {
  for (int twice = -1100; twice <= 1100; ++twice) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(pow10_of_half_steps(twice)), std::bit_cast<std::uint64_t>(pow10_of(twice * 0.5)))
        << twice;
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3
