/*
 * Checks the total-order sort, selection and k-smallest routines against a stable standard-library
 * sort, comparing bit patterns so that zeros of both signs and NaN payloads count as different
 * values. It also checks the NaN-ignoring max and min and the sum, mean and variance helpers, with
 * exact expected values.
 */
#include "stats/basics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::stats {
namespace {

using V = std::vector<double>;

// Bits rather than doubles, because == treats NaN as unequal to itself and -0 as equal to +0.
std::vector<std::uint64_t> bits_of(const V& v) {
  std::vector<std::uint64_t> out;
  for (double x : v) out.push_back(std::bit_cast<std::uint64_t>(x));
  return out;
}

// The reference order: a stable comparison sort on the total-order keys.
V reference_sorted(V v) {
  // Stability changes nothing here, since equal keys mean equal bits.
  std::stable_sort(v.begin(), v.end(), [](double a, double b) { return total_order_less(a, b); });
  return v;
}

// Values of every kind: normal numbers of several magnitudes, subnormals, both zeros, both
// infinities, NaNs of both signs with payloads, and many repeats.
V mixed(std::size_t n, std::uint64_t seed) {
  const double specials[] = {0.0,
                             -0.0,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(),
                             std::bit_cast<double>(std::uint64_t{0x7ff8000000000123}),
                             std::bit_cast<double>(std::uint64_t{0xfff0000000000001}),
                             std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::denorm_min(),
                             1.0,
                             -1.0};
  V out;
  std::uint64_t s = seed;
  for (std::size_t i = 0; i < n; ++i) {
    // A linear congruential step, so each seed gives the same sequence and a failing size
    // reproduces.
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    const std::uint64_t r = s >> 11;
    // About one draw in 17 takes a special; of the rest, about one in five is a raw bit pattern.
    if (r % 17 == 0) {
      out.push_back(specials[(r >> 8) % std::size(specials)]);
    } else if (r % 5 == 0) {
      out.push_back(std::bit_cast<double>(s));  // any bit pattern
    } else {
      // r % 2000001 lies in 0..2000000, so the value lies in [-1, 1] in steps of 1e-6, which gives
      // many repeats.
      out.push_back((static_cast<double>(r % 2000001) - 1000000.0) * 1e-6);
    }
  }
  return out;
}

TEST(TotalOrder, SortsLikeTheReference) {
  // 4095 and 4096 straddle the radix threshold, so both the comparison sort and the radix sort are
  // exercised; 0 and 1 are the edge cases.
  for (std::size_t n : {0U, 1U, 7U, 4095U, 4096U, 20000U}) {
    const V v = mixed(n, n + 1);
    const V expected = reference_sorted(v);
    EXPECT_EQ(bits_of(total_order_sorted(v)), bits_of(expected)) << n;
    V in_place = v;
    total_order_sort(in_place);
    EXPECT_EQ(bits_of(in_place), bits_of(expected)) << n;
  }
  // Keys that differ in one digit only, and keys that are all the same.
  V two(10000);
  // 1.0 and the next double differ only in the lowest bit, so only the lowest radix digit varies
  // and the other five passes are skipped.
  for (std::size_t i = 0; i < two.size(); ++i) two[i] = i % 3 == 0 ? 1.0 : 1.0000000000000002;
  EXPECT_EQ(bits_of(total_order_sorted(two)), bits_of(reference_sorted(two)));
  // Every key is equal, so no pass runs and the input is copied unchanged.
  const V same(10000, -2.5);
  EXPECT_EQ(bits_of(total_order_sorted(same)), bits_of(same));
}

TEST(TotalOrder, SelectsLikeTheReference) {
  // For n = 50 the candidates already number at most 64, so selection goes straight to
  // nth_element; the larger sizes narrow through the digit levels first.
  for (std::size_t n : {1U, 50U, 5000U, 30000U}) {
    const V v = mixed(n, 3 * n);
    const V sorted = reference_sorted(v);
    std::vector<std::uint64_t> scratch;
    for (std::size_t k : {std::size_t{0}, n / 20, n / 2, n - 1}) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(total_order_select(v, k, scratch)),
                std::bit_cast<std::uint64_t>(sorted[k]))
          << n << " " << k;
      V smallest;
      total_order_smallest(v, k, smallest);
      EXPECT_EQ(bits_of(smallest), bits_of(V(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(k))))
          << n << " " << k;
    }
  }
  // Every key shares every digit, so no level discards a candidate. Asking for all 9000 smallest
  // finds no key below the k-th, and the fill with the k-th value supplies all of them.
  const V repeated(9000, 0.5);
  std::vector<std::uint64_t> scratch;
  EXPECT_EQ(total_order_select(repeated, 4000, scratch), 0.5);
  V smallest;
  total_order_smallest(repeated, 9000, smallest);
  EXPECT_EQ(smallest, repeated);
}

TEST(NanIgnoring, MaxAndMin) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(nan_max(nan, 1.0), 1.0);
  EXPECT_EQ(nan_max(1.0, nan), 1.0);
  EXPECT_TRUE(std::isnan(nan_max(nan, nan)));
  EXPECT_EQ(nan_max(1.0, 2.0), 2.0);
  EXPECT_EQ(nan_min(nan, 1.0), 1.0);
  EXPECT_EQ(nan_min(1.0, nan), 1.0);
  EXPECT_TRUE(std::isnan(nan_min(nan, nan)));
  EXPECT_EQ(nan_min(1.0, 2.0), 1.0);
}

TEST(Building, SumMeanVariance) {
  EXPECT_EQ(sum(V{0.1, 0.2, 0.3}), 0.6000000000000001);  // index order: (0.1 + 0.2) + 0.3
  EXPECT_TRUE(std::isnan(mean(V{})));
  EXPECT_TRUE(std::isnan(sample_variance(V{1.0})));
  // Mean 2.5; the squared deviations 2.25 + 0.25 + 0.25 + 2.25 sum to 5, and 5 / 3 = 1.666….
  EXPECT_EQ(sample_variance(V{1, 2, 3, 4}), 1.6666666666666667);
}

}  // namespace
}  // namespace corvane::stats
