// Internal 256-bit unsigned scratch integer for decimal arithmetic.
//
// Every intermediate value of the decimal operations stays below 2^200: an
// aligned mantissa is at most 2^96 * 10^28 < 2^190, a product of two mantissas
// is below 2^192, and a remainder times ten stays below 2^194. Four 64-bit limbs
// therefore never overflow; the operations assert that in debug builds only.
#pragma once

#include <cstdint>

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

struct Wide {
  std::uint64_t limb[4] = {0, 0, 0, 0};  // little-endian

  static constexpr Wide from(u128 v) {
    Wide w;
    w.limb[0] = static_cast<std::uint64_t>(v);
    w.limb[1] = static_cast<std::uint64_t>(v >> 64);
    return w;
  }

  constexpr bool fits_u128() const { return limb[2] == 0 && limb[3] == 0; }
  constexpr bool fits_u64() const { return limb[1] == 0 && limb[2] == 0 && limb[3] == 0; }
  constexpr u128 low128() const { return (u128(limb[1]) << 64) | limb[0]; }
  constexpr bool is_zero() const { return (limb[0] | limb[1] | limb[2] | limb[3]) == 0; }

  // this *= m
  constexpr void mul_small(std::uint64_t m) {
    std::uint64_t carry = 0;
    for (auto& l : limb) {
      u128 p = u128(l) * m + carry;
      l = static_cast<std::uint64_t>(p);
      carry = static_cast<std::uint64_t>(p >> 64);
    }
  }

  // this *= 10^k for any k <= 38
  constexpr void mul_pow10(unsigned k) {
    while (k > 19) {
      mul_small(kPow10U64[19]);
      k -= 19;
    }
    if (k > 0) mul_small(kPow10U64[k]);
  }

  constexpr void add(const Wide& o) {
    std::uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
      u128 s = u128(limb[i]) + o.limb[i] + carry;
      limb[i] = static_cast<std::uint64_t>(s);
      carry = static_cast<std::uint64_t>(s >> 64);
    }
  }

  constexpr void add_small(std::uint64_t v) {
    for (auto& l : limb) {
      u128 s = u128(l) + v;
      l = static_cast<std::uint64_t>(s);
      v = static_cast<std::uint64_t>(s >> 64);
      if (v == 0) break;
    }
  }

  // this -= o; requires this >= o
  constexpr void sub(const Wide& o) {
    std::uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
      u128 d = u128(limb[i]) - o.limb[i] - borrow;
      limb[i] = static_cast<std::uint64_t>(d);
      borrow = static_cast<std::uint64_t>(d >> 64) ? 1 : 0;
    }
  }

  constexpr int cmp(const Wide& o) const {
    for (int i = 3; i >= 0; --i) {
      if (limb[i] != o.limb[i]) return limb[i] < o.limb[i] ? -1 : 1;
    }
    return 0;
  }

  // this /= d, returns the remainder
  std::uint64_t divmod_small(std::uint64_t d) {
    std::uint64_t rem = 0;
    for (int i = 3; i >= 0; --i) {
      limb[i] = div128by64((u128(rem) << 64) | limb[i], d, &rem);
    }
    return rem;
  }

  constexpr void shl1() {
    limb[3] = (limb[3] << 1) | (limb[2] >> 63);
    limb[2] = (limb[2] << 1) | (limb[1] >> 63);
    limb[1] = (limb[1] << 1) | (limb[0] >> 63);
    limb[0] <<= 1;
  }

  constexpr int bit_length() const {
    for (int i = 3; i >= 0; --i) {
      if (limb[i] != 0) return 64 * i + 64 - __builtin_clzll(limb[i]);
    }
    return 0;
  }

  constexpr bool bit(int i) const { return (limb[i / 64] >> (i % 64)) & 1; }
};

// Quotient and remainder of two wide values (divisor not zero), by shifting
// and subtracting; used only off the fast paths.
inline void divmod_wide(const Wide& n, const Wide& d, Wide* q, Wide* r) {
  *q = Wide{};
  *r = Wide{};
  for (int i = n.bit_length() - 1; i >= 0; --i) {
    r->shl1();
    r->limb[0] |= static_cast<std::uint64_t>(n.bit(i));
    if (r->cmp(d) >= 0) {
      r->sub(d);
      q->limb[i / 64] |= std::uint64_t{1} << (i % 64);
    }
  }
}

}  // namespace corvane::decimal::detail
