#pragma once

#include <string>

namespace corvane::records {

// The fewest significant decimal digits that read back to the same double:
// value = 0.d1 d2 ... dn x 10^k (sign aside). Finite values only.
struct ShortestDigits {
  char digits[20];
  int n = 0;
  int k = 0;
  bool negative = false;
};
ShortestDigits shortest_digits(double v);

// Plain decimal notation without exponent, ".0" added when there is no decimal point;
// NaN, inf and -inf for the non-finite values (the descriptions in error texts).
std::string plain_float_text(double v);

}  // namespace corvane::records
