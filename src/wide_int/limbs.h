#pragma once

// Limb-level primitives shared by the fixed-width integers: 64x64->128 products, 128/64 division
// and Knuth's long division on little-endian arrays of 64-bit limbs. Nothing here allocates; every
// buffer is a fixed-size local array.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

// GCC does not unroll loops at -O2; the limb loops have small constant trip counts and run in the
// innermost loops of the pool math, where unrolling them turns carries into add-with-carry chains.
#if defined(__GNUC__) && !defined(__clang__)
#define CORVANE_WIDE_INT_UNROLL _Pragma("GCC unroll 16")
#else
#define CORVANE_WIDE_INT_UNROLL
#endif

namespace corvane::wide_int::detail {

using u128 = unsigned __int128;

// One limb of an addition (subtraction) with the carry (borrow, 0 or 1) in and out. On x86-64 the
// builtins keep a chain of them in the carry flag, one adc (sbb) per limb; the carry written as the
// high half of a 128-bit sum is tested and rebuilt between limbs instead (three times the code).
constexpr std::uint64_t add_limb(std::uint64_t a, std::uint64_t b, std::uint64_t& carry) {
#if defined(__x86_64__)
  if (!std::is_constant_evaluated()) {
    unsigned long long r = 0;
    carry = __builtin_ia32_addcarryx_u64(static_cast<unsigned char>(carry), a, b, &r);
    return r;
  }
#endif
  const u128 s = static_cast<u128>(a) + b + carry;
  carry = static_cast<std::uint64_t>(s >> 64);
  return static_cast<std::uint64_t>(s);
}
constexpr std::uint64_t sub_limb(std::uint64_t a, std::uint64_t b, std::uint64_t& borrow) {
#if defined(__x86_64__)
  if (!std::is_constant_evaluated()) {
    unsigned long long r = 0;
#if defined(__clang__)
    borrow = __builtin_ia32_subborrow_u64(static_cast<unsigned char>(borrow), a, b, &r);
#else
    borrow = __builtin_ia32_sbb_u64(static_cast<unsigned char>(borrow), a, b, &r);
#endif
    return r;
  }
#endif
  const u128 d = static_cast<u128>(a) - b - borrow;
  borrow = static_cast<std::uint64_t>(d >> 64) != 0 ? 1 : 0;
  return static_cast<std::uint64_t>(d);
}

// (hi:lo) / d for hi < d; the quotient fits one limb. On x86-64 this is one `div` instruction,
// which is far cheaper than the compiler's generic 128-bit division helper.
constexpr std::uint64_t div128by64(std::uint64_t hi, std::uint64_t lo, std::uint64_t d,
                                   std::uint64_t& rem) {
#if defined(__x86_64__)
  if (!std::is_constant_evaluated()) {
    std::uint64_t q = 0;
    std::uint64_t r = 0;
    __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
    rem = r;
    return q;
  }
#endif
  const u128 n = (static_cast<u128>(hi) << 64) | lo;
  rem = static_cast<std::uint64_t>(n % d);
  return static_cast<std::uint64_t>(n / d);
}

// Division by an invariant normalised divisor d (top bit set) with a precomputed reciprocal
// v = floor((2^128 - 1) / d) - 2^64, after Moeller and Granlund, "Improved division by invariant
// integers" (2011). The reciprocal costs a table lookup and a few multiplications; each quotient
// limb then costs two multiplications instead of a hardware division, which is slow on many cores.
struct ReciprocalTable {
  std::array<std::uint16_t, 256> v{};
  constexpr ReciprocalTable() {
    CORVANE_WIDE_INT_UNROLL
    for (std::uint32_t i = 0; i < 256; ++i) v[i] = static_cast<std::uint16_t>(0x7fd00U / (i + 256));
  }
};
inline constexpr ReciprocalTable kReciprocalTable{};

constexpr std::uint64_t umul_hi(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint64_t>((static_cast<u128>(a) * b) >> 64);
}

constexpr std::uint64_t reciprocal_2by1(std::uint64_t d) {
#if defined(__x86_64__)
  // floor((2^128 - 1) / d) - 2^64 = (~d : 2^64 - 1) / d, whose high limb ~d is below the
  // normalised d: one hardware division, whose latency on current cores (about 15 cycles) is
  // below the chain of dependent multiplications of the table method.
  if (!std::is_constant_evaluated()) {
    std::uint64_t rem = 0;
    return div128by64(~d, ~std::uint64_t{0}, d, rem);
  }
#endif
  const std::uint64_t d9 = d >> 55;
  const std::uint64_t v0 = kReciprocalTable.v[d9 - 256];
  const std::uint64_t d40 = (d >> 24) + 1;
  const std::uint64_t v1 = (v0 << 11) - static_cast<std::uint32_t>((v0 * v0 * d40) >> 40) - 1;
  const std::uint64_t v2 = (v1 << 13) + ((v1 * ((std::uint64_t{1} << 60) - v1 * d40)) >> 47);
  const std::uint64_t d0 = d & 1;
  const std::uint64_t d63 = (d >> 1) + d0;
  const std::uint64_t e = ((v2 >> 1) & (0 - d0)) - v2 * d63;
  const std::uint64_t v3 = (umul_hi(v2, e) >> 1) + (v2 << 31);
  const u128 t = static_cast<u128>(v3) * d + d;
  return v3 - static_cast<std::uint64_t>(t >> 64) - d;
}

// (u1:u0) / d for u1 < d, d normalised, v = reciprocal_2by1(d).
constexpr std::uint64_t div_2by1(std::uint64_t u1, std::uint64_t u0, std::uint64_t d, std::uint64_t v,
                                 std::uint64_t& rem) {
  u128 q = static_cast<u128>(v) * u1;
  q += (static_cast<u128>(u1) << 64) | u0;
  std::uint64_t q1 = static_cast<std::uint64_t>(q >> 64) + 1;
  const std::uint64_t q0 = static_cast<std::uint64_t>(q);
  std::uint64_t r = u0 - q1 * d;
  if (r > q0) {
    --q1;
    r += d;
  }
  if (r >= d) {
    ++q1;
    r -= d;
  }
  rem = r;
  return q1;
}

// The reciprocal of a normalised two-limb divisor (d1:d0): floor((2^192 - 1) / (d1:d0)) - 2^64.
constexpr std::uint64_t reciprocal_3by2(std::uint64_t d1, std::uint64_t d0) {
  std::uint64_t v = reciprocal_2by1(d1);
  std::uint64_t p = d1 * v;
  p += d0;
  if (p < d0) {
    --v;
    if (p >= d1) {
      --v;
      p -= d1;
    }
    p -= d1;
  }
  const u128 t = static_cast<u128>(v) * d0;
  const std::uint64_t t1 = static_cast<std::uint64_t>(t >> 64);
  const std::uint64_t t0 = static_cast<std::uint64_t>(t);
  p += t1;
  if (p < t1) {
    --v;
    if (p >= d1) {
      if (p > d1 || t0 >= d0) --v;
    }
  }
  return v;
}

// (u2:u1:u0) / (d1:d0) for (u2:u1) < (d1:d0), the divisor normalised, v = reciprocal_3by2(d1, d0).
// The quotient limb is exact; the remainder is left in rem.
constexpr std::uint64_t div_3by2(std::uint64_t u2, std::uint64_t u1, std::uint64_t u0, std::uint64_t d1,
                                 std::uint64_t d0, std::uint64_t v, u128& rem) {
  u128 q = static_cast<u128>(v) * u2;
  q += (static_cast<u128>(u2) << 64) | u1;
  std::uint64_t q1 = static_cast<std::uint64_t>(q >> 64);
  const std::uint64_t q0 = static_cast<std::uint64_t>(q);
  const std::uint64_t r1 = u1 - q1 * d1;
  const u128 d = (static_cast<u128>(d1) << 64) | d0;
  u128 r = ((static_cast<u128>(r1) << 64) | u0) - static_cast<u128>(d0) * q1 - d;
  ++q1;
  if (static_cast<std::uint64_t>(r >> 64) >= q0) {
    --q1;
    r += d;
  }
  if (r >= d) {
    ++q1;
    r -= d;
  }
  rem = r;
  return q1;
}

// A one-limb divisor shifted left until its top bit is set, with its reciprocal: dividing by it
// then takes two multiplications per limb instead of a hardware division (some 40 cycles each on
// some current cores).
struct LimbDivisor {
  std::uint64_t d = 0;    // the divisor << shift
  std::uint64_t inv = 0;  // reciprocal_2by1(d)
  int shift = 0;
};
constexpr LimbDivisor limb_divisor(std::uint64_t d) {
  const int shift = std::countl_zero(d);
  const std::uint64_t normalised = d << shift;
  return LimbDivisor{normalised, reciprocal_2by1(normalised), shift};
}

// Reciprocals of the last divisors seen on this thread, in a few entries searched in turn and
// replaced round-robin. The pool math divides by the same few values over and over (the fee
// denominator and its complement, a liquidity), so a hit, a few compares, replaces the hardware
// division of the reciprocal. Key 0 marks an empty entry (no divisor is zero).
template <class Entry, std::size_t N>
struct ReciprocalCache {
  std::array<Entry, N> entries{};
  std::size_t next = 0;
  template <class Match, class Make>
  const Entry& find(Match&& match, Make&& make) {
    for (const Entry& entry : entries) {
      if (match(entry)) return entry;
    }
    Entry& entry = entries[next];
    next = (next + 1) % N;
    entry = make();
    return entry;
  }
};

inline const LimbDivisor& cached_limb_divisor(std::uint64_t d) {
  struct Entry {
    std::uint64_t key;
    LimbDivisor divisor;
  };
  constinit thread_local ReciprocalCache<Entry, 4> cache;
  return cache.find([d](const Entry& e) { return e.key == d; }, [d] { return Entry{d, limb_divisor(d)}; }).divisor;
}

// reciprocal_3by2(d1, d0) through a per-thread cache like cached_limb_divisor (d1 == 0 marks an empty
// entry: a normalised d1 has its top bit set).
inline std::uint64_t cached_reciprocal_3by2(std::uint64_t d1, std::uint64_t d0) {
  struct Entry {
    std::uint64_t d1;
    std::uint64_t d0;
    std::uint64_t inv;
  };
  constinit thread_local ReciprocalCache<Entry, 4> cache;
  return cache
      .find([d1, d0](const Entry& e) { return e.d1 == d1 && e.d0 == d0; },
            [d1, d0] { return Entry{d1, d0, reciprocal_3by2(d1, d0)}; })
      .inv;
}

// Division of u (m limbs, m >= 1) by a prepared one-limb divisor, top limb first: m quotient limbs
// into q; returns the remainder.
constexpr std::uint64_t divmod_limbs_by_divisor(const std::uint64_t* u, std::size_t m, const LimbDivisor& v,
                                                std::uint64_t* q) {
  const int sh = v.shift;
  std::uint64_t rem = sh == 0 ? 0 : u[m - 1] >> (64 - sh);
  for (std::size_t i = m; i-- > 0;) {
    const std::uint64_t limb = sh == 0 ? u[i] : (u[i] << sh) | (i > 0 ? u[i - 1] >> (64 - sh) : 0);
    q[i] = div_2by1(rem, limb, v.d, v.inv, rem);
  }
  return rem >> sh;
}

// Keeps a limb in a general register as an opaque value, so that the compiler neither merges
// neighbouring limb loads into one vector load nor folds them back into memory operands.
constexpr void scalar_barrier([[maybe_unused]] std::uint64_t& x) {
#if defined(__GNUC__)
  if (!std::is_constant_evaluated()) __asm__("" : "+r"(x));
#endif
}

// A limb read from memory as a scalar (see scalar_barrier): for limbs just stored one by one,
// which a vectorised read could not take from the store buffer.
constexpr std::uint64_t scalar_load(const std::uint64_t& x) {
  std::uint64_t v = x;
  scalar_barrier(v);
  return v;
}

// Number of limbs up to and including the highest non-zero one (0 for zero).
constexpr std::size_t significant_limbs(const std::uint64_t* a, std::size_t n) {
  while (n > 0 && a[n - 1] == 0) --n;
  return n;
}

// The schoolbook product of a (na limbs) and b (nb limbs) into out[0 .. na + nb): the one limb
// multiply of the pool math. Callers pass the significant widths of operands that are usually much
// narrower than their types; a call with constant widths, once inlined, unrolls completely into a
// handful of independent multiplications.
[[gnu::always_inline]] constexpr void mul_limbs(const std::uint64_t* a, std::size_t na, const std::uint64_t* b,
                                                std::size_t nb, std::uint64_t* out) {
  CORVANE_WIDE_INT_UNROLL
  for (std::size_t j = 0; j < nb; ++j) out[j] = 0;
  CORVANE_WIDE_INT_UNROLL
  for (std::size_t i = 0; i < na; ++i) {
    std::uint64_t carry = 0;
    const std::uint64_t ai = a[i];
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t j = 0; j < nb; ++j) {
      const u128 t = static_cast<u128>(ai) * b[j] + out[i + j] + carry;
      out[i + j] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
    out[i + nb] = carry;
  }
}

// Long division of u (m limbs) by v (n limbs, v[n-1] != 0, m >= n). Writes m-n+1 quotient limbs
// to q and n remainder limbs to r. MaxM bounds m so the normalised copies live on the stack.
template <std::size_t MaxM, std::size_t n>
constexpr void divmod_limbs_n(const std::uint64_t* u, std::size_t m, const std::uint64_t* v,
                              std::uint64_t* q, std::uint64_t* r) {
  if constexpr (n == 1) {
    r[0] = divmod_limbs_by_divisor(u, m, limb_divisor(v[0]), q);
  } else if constexpr (n == 2) {
    // Two-limb divisors (sqrt prices near 2^96, liquidities) take exact 3-by-2 steps: no
    // estimate to correct and no multiply-and-subtract pass.
    const int sh = std::countl_zero(v[1]);
    const std::uint64_t d1 = sh == 0 ? v[1] : (v[1] << sh) | (v[0] >> (64 - sh));
    const std::uint64_t d0 = v[0] << sh;
    const std::uint64_t inv = std::is_constant_evaluated() ? reciprocal_3by2(d1, d0) : cached_reciprocal_3by2(d1, d0);
    auto limb = [&](std::size_t i) -> std::uint64_t {  // limb i of u << sh (i may be m)
      if (sh == 0) return i < m ? u[i] : 0;
      const std::uint64_t hi = i < m ? u[i] << sh : 0;
      return hi | (i > 0 ? u[i - 1] >> (64 - sh) : 0);
    };
    u128 rem = (static_cast<u128>(limb(m)) << 64) | limb(m - 1);
    for (std::size_t j = m - 1; j-- > 0;) {
      q[j] = div_3by2(static_cast<std::uint64_t>(rem >> 64), static_cast<std::uint64_t>(rem), limb(j), d1, d0,
                      inv, rem);
    }
    rem >>= sh;
    r[0] = static_cast<std::uint64_t>(rem);
    r[1] = static_cast<std::uint64_t>(rem >> 64);
  } else {
  const int s = std::countl_zero(v[n - 1]);
  // Every limb of the normalised copies that is read is written first (un up to m).
  std::array<std::uint64_t, n> vn;
  std::array<std::uint64_t, MaxM + 1> un;
  if (s == 0) {
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < n; ++i) vn[i] = v[i];
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < m; ++i) un[i] = u[i];
    un[m] = 0;
  } else {
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = n - 1; i > 0; --i) vn[i] = (v[i] << s) | (v[i - 1] >> (64 - s));
    vn[0] = v[0] << s;
    un[m] = u[m - 1] >> (64 - s);
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = m - 1; i > 0; --i) un[i] = (u[i] << s) | (u[i - 1] >> (64 - s));
    un[0] = u[0] << s;
  }
  // Each quotient limb comes from the top three limbs of the remainder over the top two of the
  // divisor (exact for those, at most one too large overall); the rest of the divisor is then
  // multiplied and subtracted once.
  const std::uint64_t d1 = vn[n - 1];
  const std::uint64_t d0 = vn[n - 2];
  const std::uint64_t inv = reciprocal_3by2(d1, d0);
  for (std::size_t j = m - n + 1; j-- > 0;) {
    const std::uint64_t u2 = un[j + n];
    const std::uint64_t u1 = un[j + n - 1];
    const std::uint64_t u0 = un[j + n - 2];
    std::uint64_t qhat;
    if (u2 == d1 && u1 == d0) {
      // The top of the remainder equals the divisor's: the limb is 2^64 - 1 or one less.
      qhat = ~std::uint64_t{0};
      // un[j .. j+n] -= qhat * vn
      std::uint64_t carry = 0;
      std::uint64_t borrow = 0;
      CORVANE_WIDE_INT_UNROLL
      for (std::size_t i = 0; i < n; ++i) {
        const u128 p = static_cast<u128>(qhat) * vn[i] + carry;
        carry = static_cast<std::uint64_t>(p >> 64);
        const u128 sub = static_cast<u128>(un[i + j]) - static_cast<std::uint64_t>(p) - borrow;
        un[i + j] = static_cast<std::uint64_t>(sub);
        borrow = static_cast<std::uint64_t>(sub >> 64) != 0 ? 1 : 0;
      }
      const u128 top = static_cast<u128>(un[j + n]) - carry - borrow;
      un[j + n] = static_cast<std::uint64_t>(top);
      if (static_cast<std::uint64_t>(top >> 64) != 0) {
        // The estimate was one too large (rare): add the divisor back.
        --qhat;
        std::uint64_t c = 0;
        CORVANE_WIDE_INT_UNROLL
        for (std::size_t i = 0; i < n; ++i) {
          const u128 sum = static_cast<u128>(un[i + j]) + vn[i] + c;
          un[i + j] = static_cast<std::uint64_t>(sum);
          c = static_cast<std::uint64_t>(sum >> 64);
        }
        un[j + n] += c;
      }
    } else {
      u128 rem;
      qhat = div_3by2(u2, u1, u0, d1, d0, inv, rem);
      std::uint64_t borrow = 0;
      CORVANE_WIDE_INT_UNROLL
      for (std::size_t i = 0; i + 2 < n; ++i) {
        const u128 p = static_cast<u128>(qhat) * vn[i] + borrow;
        const std::uint64_t plo = static_cast<std::uint64_t>(p);
        std::uint64_t phi = static_cast<std::uint64_t>(p >> 64);
        const std::uint64_t t = un[i + j];
        un[i + j] = t - plo;
        phi += t < plo ? 1 : 0;
        borrow = phi;
      }
      std::uint64_t r0 = static_cast<std::uint64_t>(rem);
      std::uint64_t r1 = static_cast<std::uint64_t>(rem >> 64);
      const std::uint64_t b0 = r0 < borrow ? 1 : 0;
      r0 -= borrow;
      const bool negative = r1 < b0;
      r1 -= b0;
      un[j + n - 2] = r0;
      un[j + n - 1] = r1;
      un[j + n] = 0;
      if (negative) {
        // One too large: add the divisor back (the carry out cancels the borrow).
        --qhat;
        std::uint64_t c = 0;
        CORVANE_WIDE_INT_UNROLL
        for (std::size_t i = 0; i < n; ++i) {
          const u128 sum = static_cast<u128>(un[i + j]) + vn[i] + c;
          un[i + j] = static_cast<std::uint64_t>(sum);
          c = static_cast<std::uint64_t>(sum >> 64);
        }
      }
    }
    q[j] = qhat;
  }
  // The remainder limbs were just stored one by one; read them back one by one too (a vectorised
  // read of fresh scalar stores stalls on store forwarding, about as long as a quotient step).
  CORVANE_WIDE_INT_UNROLL
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t lo = un[i];
    std::uint64_t hi = un[i + 1];
    scalar_barrier(lo);
    scalar_barrier(hi);
    r[i] = s == 0 ? lo : (lo >> s) | (hi << (64 - s));
  }
  }
}

// Division of u (m limbs, m >= 1) by a one-limb d != 0, top limb first: m quotient limbs into q;
// returns the remainder. At run time through the per-thread reciprocal of d (see
// cached_limb_divisor); in constant evaluation with plain 128-by-64 divisions.
constexpr std::uint64_t divmod_limbs_by_limb(const std::uint64_t* u, std::size_t m, std::uint64_t d,
                                             std::uint64_t* q) {
  if (!std::is_constant_evaluated()) return divmod_limbs_by_divisor(u, m, cached_limb_divisor(d), q);
  std::uint64_t rem = 0;
  for (std::size_t i = m; i-- > 0;) {
    if (rem == 0 && u[i] < d) {
      q[i] = 0;
      rem = u[i];
    } else {
      q[i] = div128by64(rem, u[i], d, rem);
    }
  }
  return rem;
}

// Long division of u (m limbs) by v (n limbs, v[n-1] != 0, m >= n, n <= MaxM). Writes m-n+1
// quotient limbs to q and n remainder limbs to r. The divisor length is dispatched to a
// fixed-length form so that the inner loops unroll.
template <std::size_t MaxM>
constexpr void divmod_limbs(const std::uint64_t* u, std::size_t m, const std::uint64_t* v,
                            std::size_t n, std::uint64_t* q, std::uint64_t* r) {
  [&]<std::size_t... N>(std::index_sequence<N...>) {
    (void)((n == N + 1 ? (divmod_limbs_n<MaxM, N + 1>(u, m, v, q, r), true) : false) || ...);
  }(std::make_index_sequence<MaxM>{});
}

}  // namespace corvane::wide_int::detail
