#pragma once

// Helpers shared by the decimal tests. Kept here once rather than in each test file, so that the
// test files also compile together as one unity build.

#include <gtest/gtest.h>

#include <string_view>

#include "decimal/decimal.h"

namespace corvane::decimal::testing {

// A decimal test operand from its text; a text that does not parse fails the test.
inline Decimal D(std::string_view text) {
  auto d = Decimal::parse(text);
  if (!d) ADD_FAILURE() << "cannot parse test operand " << text;
  return d.value_or(Decimal::nan());
}

}  // namespace corvane::decimal::testing
