// The square root of a decimal, correctly rounded.
#pragma once

#include "decimal/decimal.h"

namespace corvane::decimal {

// √x rounded half to even at the largest scale (at most 28) whose mantissa fits 96 bits, trailing
// fraction zeros removed. NaN for NaN and for a negative number (a negative zero gives zero).
// Every root of a decimal fits: √(2^96 - 1) < 2^48 leaves at least 14 fraction digits.
Decimal decimal_sqrt(const Decimal& x);

}  // namespace corvane::decimal
