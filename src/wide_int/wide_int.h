#pragma once

// Fixed-width two's-complement integers for the pool math: unsigned UInt<Bits> and signed
// Int<Bits> on 64-bit limbs, with aliases U128 ... U512 and I24 ... I256.

#include "wide_int/int.h"    // IWYU pragma: export
#include "wide_int/uint.h"   // IWYU pragma: export
