#pragma once

// Limb-level primitives shared by the fixed-width integers: 64x64->128 products, 128/64 division
// and Knuth's long division on little-endian arrays of 64-bit limbs. Nothing here allocates; every
// buffer is a fixed-size local array.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace corvane::wide_int::detail {

using u128 = unsigned __int128;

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

// Number of limbs up to and including the highest non-zero one (0 for zero).
constexpr std::size_t significant_limbs(const std::uint64_t* a, std::size_t n) {
  while (n > 0 && a[n - 1] == 0) --n;
  return n;
}

// Long division of u (m limbs) by v (n limbs, v[n-1] != 0, m >= n). Writes m-n+1 quotient limbs
// to q and n remainder limbs to r. MaxM bounds m so the normalised copies live on the stack.
template <std::size_t MaxM>
constexpr void divmod_limbs(const std::uint64_t* u, std::size_t m, const std::uint64_t* v,
                            std::size_t n, std::uint64_t* q, std::uint64_t* r) {
  if (n == 1) {
    std::uint64_t rem = 0;
    for (std::size_t i = m; i-- > 0;) q[i] = div128by64(rem, u[i], v[0], rem);
    r[0] = rem;
    return;
  }
  const int s = std::countl_zero(v[n - 1]);
  std::array<std::uint64_t, MaxM> vn{};
  std::array<std::uint64_t, MaxM + 1> un{};
  if (s == 0) {
    for (std::size_t i = 0; i < n; ++i) vn[i] = v[i];
    for (std::size_t i = 0; i < m; ++i) un[i] = u[i];
    un[m] = 0;
  } else {
    for (std::size_t i = n - 1; i > 0; --i) vn[i] = (v[i] << s) | (v[i - 1] >> (64 - s));
    vn[0] = v[0] << s;
    un[m] = u[m - 1] >> (64 - s);
    for (std::size_t i = m - 1; i > 0; --i) un[i] = (u[i] << s) | (u[i - 1] >> (64 - s));
    un[0] = u[0] << s;
  }
  const std::uint64_t vtop = vn[n - 1];
  const std::uint64_t vnext = vn[n - 2];
  for (std::size_t j = m - n + 1; j-- > 0;) {
    std::uint64_t qhat;
    std::uint64_t rhat;
    bool rhat_overflow = false;
    if (un[j + n] >= vtop) {
      // Only equality is possible; the estimate saturates and rhat may exceed one limb.
      qhat = ~std::uint64_t{0};
      const u128 sum = static_cast<u128>(un[j + n - 1]) + vtop;
      rhat = static_cast<std::uint64_t>(sum);
      rhat_overflow = (sum >> 64) != 0;
    } else {
      qhat = div128by64(un[j + n], un[j + n - 1], vtop, rhat);
    }
    while (!rhat_overflow &&
           static_cast<u128>(qhat) * vnext > ((static_cast<u128>(rhat) << 64) | un[j + n - 2])) {
      --qhat;
      const u128 sum = static_cast<u128>(rhat) + vtop;
      rhat = static_cast<std::uint64_t>(sum);
      rhat_overflow = (sum >> 64) != 0;
    }
    // un[j .. j+n] -= qhat * vn
    std::uint64_t carry = 0;
    std::uint64_t borrow = 0;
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
      for (std::size_t i = 0; i < n; ++i) {
        const u128 sum = static_cast<u128>(un[i + j]) + vn[i] + c;
        un[i + j] = static_cast<std::uint64_t>(sum);
        c = static_cast<std::uint64_t>(sum >> 64);
      }
      un[j + n] += c;
    }
    q[j] = qhat;
  }
  if (s == 0) {
    for (std::size_t i = 0; i < n; ++i) r[i] = un[i];
  } else {
    for (std::size_t i = 0; i < n; ++i) r[i] = (un[i] >> s) | (un[i + 1] << (64 - s));
  }
}

}  // namespace corvane::wide_int::detail
