#include "decimal/sqrt.h"

#include <gtest/gtest.h>

namespace corvane::decimal {
namespace {

Decimal dec(std::string_view text) { return *Decimal::parse(text); }

// Expected roots: Python's decimal at 60 digits, quantized half to even at the largest scale whose
// mantissa stays below 2^96, trailing zeros removed.
TEST(DecimalSqrt, CorrectlyRoundedAtTheLargestScaleThatFits) {
  struct Case {
    const char* x;
    const char* root;
  };
  const Case cases[] = {
      {"0.000000002", "0.0000447213595499957939281835"},
      {"2000", "44.721359549995793928183473375"},
      {"2010", "44.833023542919788224386559372"},
      {"1990", "44.609416046390923362994510279"},
      {"2", "1.4142135623730950488016887242"},
      {"79228162514264337593543950335", "281474976710656"},
      {"0.0000000000000000000000000001", "0.00000000000001"},
      {"0.000000000000000000000000001", "0.0000000000000316227766016838"},
      {"0.25", "0.5"},
      {"4.00", "2"},
      {"0", "0"},
      {"-0", "0"},
  };
  for (const auto& c : cases) {
    const Decimal r = decimal_sqrt(dec(c.x));
    EXPECT_EQ(r.to_string(), c.root) << "sqrt(" << c.x << ")";
  }
}

TEST(DecimalSqrt, NoRootOfNegativeNumbersOrNaN) {
  EXPECT_TRUE(decimal_sqrt(dec("-0.0001")).is_nan());
  EXPECT_TRUE(decimal_sqrt(Decimal::nan()).is_nan());
}

}  // namespace
}  // namespace corvane::decimal
