// Helpers of the decimal arithmetic over the project's 256-bit integer.
//
// Every intermediate value of the decimal operations stays below 2^200: an
// aligned mantissa is at most 2^96 * 10^28 < 2^190, a product of two mantissas
// is below 2^192, and a remainder times ten stays below 2^194. Four 64-bit limbs
// therefore never overflow; the operations assert that in debug builds only.
#pragma once

#include <cstdint>

#include "wide_int/wide_int.h"

namespace corvane::decimal::detail {

using u128 = unsigned __int128;

inline constexpr u128 kPow10U128[39] = {
    u128(1ULL),
    u128(10ULL),
    u128(100ULL),
    u128(1000ULL),
    u128(10000ULL),
    u128(100000ULL),
    u128(1000000ULL),
    u128(10000000ULL),
    u128(100000000ULL),
    u128(1000000000ULL),
    u128(10000000000ULL),
    u128(100000000000ULL),
    u128(1000000000000ULL),
    u128(10000000000000ULL),
    u128(100000000000000ULL),
    u128(1000000000000000ULL),
    u128(10000000000000000ULL),
    u128(100000000000000000ULL),
    u128(1000000000000000000ULL),
    u128(10000000000000000000ULL),
    u128(10000000000000000000ULL) * 10,
    u128(10000000000000000000ULL) * 100,
    u128(10000000000000000000ULL) * 1000,
    u128(10000000000000000000ULL) * 10000,
    u128(10000000000000000000ULL) * 100000,
    u128(10000000000000000000ULL) * 1000000,
    u128(10000000000000000000ULL) * 10000000,
    u128(10000000000000000000ULL) * 100000000,
    u128(10000000000000000000ULL) * 1000000000,
    u128(10000000000000000000ULL) * 10000000000ULL,
    u128(10000000000000000000ULL) * 100000000000ULL,
    u128(10000000000000000000ULL) * 1000000000000ULL,
    u128(10000000000000000000ULL) * 10000000000000ULL,
    u128(10000000000000000000ULL) * 100000000000000ULL,
    u128(10000000000000000000ULL) * 1000000000000000ULL,
    u128(10000000000000000000ULL) * 10000000000000000ULL,
    u128(10000000000000000000ULL) * 100000000000000000ULL,
    u128(10000000000000000000ULL) * 1000000000000000000ULL,
    u128(10000000000000000000ULL) * 10000000000000000000ULL,
};

inline constexpr std::uint64_t kPow10U64[20] = {
    1ULL,
    10ULL,
    100ULL,
    1000ULL,
    10000ULL,
    100000ULL,
    1000000ULL,
    10000000ULL,
    100000000ULL,
    1000000000ULL,
    10000000000ULL,
    100000000000ULL,
    1000000000000ULL,
    10000000000000ULL,
    100000000000000ULL,
    1000000000000000ULL,
    10000000000000000ULL,
    100000000000000000ULL,
    1000000000000000000ULL,
    10000000000000000000ULL,
};

// Quotient and remainder of a 128-bit value by a 64-bit divisor, when the
// quotient is known to fit 64 bits (hi < divisor).
inline std::uint64_t div128by64(u128 n, std::uint64_t d, std::uint64_t* rem) {
#if defined(__x86_64__)
  std::uint64_t lo = static_cast<std::uint64_t>(n);
  std::uint64_t hi = static_cast<std::uint64_t>(n >> 64);
  std::uint64_t q;
  std::uint64_t r;
  __asm__("divq %[d]" : "=a"(q), "=d"(r) : [d] "r"(d), "a"(lo), "d"(hi));
  *rem = r;
  return q;
#else
  *rem = static_cast<std::uint64_t>(n % d);
  return static_cast<std::uint64_t>(n / d);
#endif
}

// Intermediate values of the decimal operations stay below 2^200, so the project's 256-bit
// integer never wraps here.
using Wide = wide_int::U256;

constexpr bool fits_u64(const Wide& w) { return w.bit_length() <= 64; }
constexpr bool fits_u128(const Wide& w) { return w.bit_length() <= 128; }

// w *= 10^k for any k <= 38.
constexpr void mul_pow10(Wide& w, unsigned k) { w *= Wide(kPow10U128[k]); }

// w /= d (d not zero); returns the remainder.
inline std::uint64_t divmod_small(Wide& w, std::uint64_t d) {
  std::uint64_t rem = 0;
  Wide::Limbs limbs = w.limbs();
  for (std::size_t i = limbs.size(); i-- > 0;) limbs[i] = div128by64((u128(rem) << 64) | limbs[i], d, &rem);
  w = Wide::from_limbs(limbs);
  return rem;
}

}  // namespace corvane::decimal::detail
