/*
 * Test helpers: NaN and infinity constants, a short way to build a clock duration, and
 * EXPECT_SAME, which accepts equal values, two NaNs, or close finite values.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "clock/date_time.h"

namespace corvane::stats::testing {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline clock::Duration secs(std::int64_t s, std::uint32_t nanos = 0) { return clock::Duration{s, nanos}; }

// Equal within 4 ulps, or both NaN.
inline ::testing::AssertionResult same_value(double expected, double actual) {
  if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
  // Equal infinities pass here, as the finite-only check below would reject them; -0 equals +0
  // too, so tests that care about the sign check signbit themselves.
  if (expected == actual) return ::testing::AssertionSuccess();
  if (std::isfinite(expected) && std::isfinite(actual) &&
      ::testing::internal::FloatingPoint<double>(expected).AlmostEquals(
          ::testing::internal::FloatingPoint<double>(actual))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "expected " << expected << ", got " << actual;
}

}  // namespace corvane::stats::testing

// Goes through EXPECT_TRUE so the failure message built by same_value is printed.
#define EXPECT_SAME(expected, actual) EXPECT_TRUE(::corvane::stats::testing::same_value((expected), (actual)))
