#pragma once

// Unsigned fixed-width integers of any width up to 1024 bits on little-endian 64-bit limbs.
//
// Arithmetic operators wrap modulo 2^Bits, like machine integers; the overflowing_* and checked_*
// functions report the wrap instead. Division by zero through the operators is a broken internal
// invariant (std::domain_error): callers that divide by outside values test for zero first and
// turn it into their own error value. Bits above the width are always kept clear.

#include <array>
#include <bit>
#include <compare>
#include <concepts>
#include <type_traits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "wide_int/limbs.h"

namespace corvane::wide_int {

template <unsigned Bits>
class UInt {
  static_assert(Bits > 0 && Bits <= 1024, "width out of range");

 public:
  static constexpr unsigned kBits = Bits;
  static constexpr std::size_t kLimbs = (Bits + 63) / 64;
  static constexpr std::uint64_t kTopMask =
      Bits % 64 == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << (Bits % 64)) - 1;
  using Limbs = std::array<std::uint64_t, kLimbs>;

  constexpr UInt() : limbs_{} {}
  // Implicit from machine integers so that `x == 0` and `U256 y = 1` read naturally; the value is
  // taken modulo 2^Bits (a negative one sign-extended first).
  template <std::integral T>
    requires(!std::same_as<T, bool> && sizeof(T) <= 8)
  constexpr UInt(T v) : limbs_{} {  // NOLINT(google-explicit-constructor)
    limbs_[0] = static_cast<std::uint64_t>(v);
    if constexpr (std::is_signed_v<T>) {
      if (v < 0) {
        CORVANE_WIDE_INT_UNROLL
        for (std::size_t i = 1; i < kLimbs; ++i) limbs_[i] = ~std::uint64_t{0};
      }
    }
    normalize();
  }
  constexpr explicit UInt(unsigned __int128 v) : limbs_{} {
    limbs_[0] = static_cast<std::uint64_t>(v);
    if constexpr (kLimbs > 1) limbs_[1] = static_cast<std::uint64_t>(v >> 64);
    normalize();
  }

  static constexpr UInt from_limbs(const Limbs& limbs) {
    UInt r;
    r.limbs_ = limbs;
    r.normalize();
    return r;
  }
  // Little-endian limbs from a shorter or longer list; missing limbs are zero, extra ones dropped.
  template <std::size_t N>
  static constexpr UInt from_limb_array(const std::array<std::uint64_t, N>& limbs) {
    UInt r;
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < kLimbs && i < N; ++i) r.limbs_[i] = limbs[i];
    r.normalize();
    return r;
  }
  static constexpr UInt max() {
    UInt r;
    CORVANE_WIDE_INT_UNROLL
    for (auto& l : r.limbs_) l = ~std::uint64_t{0};
    r.normalize();
    return r;
  }
  static constexpr UInt zero() { return UInt(); }
  // 2^k (zero when k >= Bits).
  static constexpr UInt pow2(unsigned k) {
    UInt r;
    if (k < Bits) r.limbs_[k / 64] = std::uint64_t{1} << (k % 64);
    return r;
  }

  constexpr const Limbs& limbs() const { return limbs_; }
  constexpr std::uint64_t limb(std::size_t i) const { return limbs_[i]; }
  constexpr std::uint64_t low_u64() const { return limbs_[0]; }
  constexpr unsigned __int128 low_u128() const {
    if constexpr (kLimbs > 1) {
      return (static_cast<unsigned __int128>(limbs_[1]) << 64) | limbs_[0];
    } else {
      return limbs_[0];
    }
  }

  constexpr bool is_zero() const {
    CORVANE_WIDE_INT_UNROLL
    for (auto l : limbs_) {
      if (l != 0) return false;
    }
    return true;
  }
  constexpr explicit operator bool() const { return !is_zero(); }
  constexpr bool bit(unsigned i) const {
    return i < Bits && ((limbs_[i / 64] >> (i % 64)) & 1) != 0;
  }
  constexpr void set_bit(unsigned i, bool value) {
    if (i >= Bits) return;
    const std::uint64_t m = std::uint64_t{1} << (i % 64);
    limbs_[i / 64] = value ? (limbs_[i / 64] | m) : (limbs_[i / 64] & ~m);
  }
  // Number of significant bits (0 for zero).
  constexpr unsigned bit_length() const {
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t k = 0; k < kLimbs; ++k) {
      const std::size_t i = kLimbs - 1 - k;
      if (limbs_[i] != 0) return static_cast<unsigned>(i * 64 + 64 - std::countl_zero(limbs_[i]));
    }
    return 0;
  }
  constexpr unsigned leading_zeros() const { return Bits - bit_length(); }
  // Trailing zero bits; Bits for zero.
  constexpr unsigned trailing_zeros() const {
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < kLimbs; ++i) {
      if (limbs_[i] != 0) return static_cast<unsigned>(i * 64 + std::countr_zero(limbs_[i]));
    }
    return Bits;
  }
  constexpr bool fits_u64() const { return bit_length() <= 64; }

  // Value in another width: truncated modulo 2^B2, or zero-extended.
  template <unsigned B2>
  constexpr UInt<B2> resize() const {
    return UInt<B2>::from_limb_array(limbs_);
  }
  // Value in another width when it fits, else none.
  template <unsigned B2>
  constexpr std::optional<UInt<B2>> try_resize() const {
    if (bit_length() > B2) return std::nullopt;
    return resize<B2>();
  }

  // --- comparison ---
  friend constexpr bool operator==(const UInt& a, const UInt& b) {
    std::uint64_t diff = 0;
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < kLimbs; ++i) diff |= a.limbs_[i] ^ b.limbs_[i];
    return diff == 0;
  }
  friend constexpr std::strong_ordering operator<=>(const UInt& a, const UInt& b) {
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t k = 0; k < kLimbs; ++k) {
      const std::size_t i = kLimbs - 1 - k;
      if (a.limbs_[i] != b.limbs_[i]) {
        return a.limbs_[i] < b.limbs_[i] ? std::strong_ordering::less
                                         : std::strong_ordering::greater;
      }
    }
    return std::strong_ordering::equal;
  }

  // --- addition and subtraction ---
  static constexpr std::pair<UInt, bool> overflowing_add(const UInt& a, const UInt& b) {
    UInt r;
    std::uint64_t carry = 0;
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < kLimbs; ++i) {
      r.limbs_[i] = detail::add_limb(a.limbs_[i], b.limbs_[i], carry);
    }
    bool overflow = carry != 0;
    if constexpr (Bits % 64 != 0) {
      overflow = (r.limbs_[kLimbs - 1] & ~kTopMask) != 0;
      r.normalize();
    }
    return {r, overflow};
  }
  static constexpr std::pair<UInt, bool> overflowing_sub(const UInt& a, const UInt& b) {
    UInt r;
    std::uint64_t borrow = 0;
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < kLimbs; ++i) {
      r.limbs_[i] = detail::sub_limb(a.limbs_[i], b.limbs_[i], borrow);
    }
    r.normalize();
    return {r, borrow != 0};
  }
  friend constexpr UInt operator+(const UInt& a, const UInt& b) { return overflowing_add(a, b).first; }
  friend constexpr UInt operator-(const UInt& a, const UInt& b) { return overflowing_sub(a, b).first; }
  // *this = a - *this (wrapping), in place.
  constexpr UInt& subtract_from(const UInt& a) {
    std::uint64_t borrow = 0;
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < kLimbs; ++i) {
      limbs_[i] = detail::sub_limb(a.limbs_[i], limbs_[i], borrow);
    }
    normalize();
    return *this;
  }
  // In place, limb by limb (also for `x += x`): a sum built aside and copied in would be read back
  // with wide loads from its narrow stores, which stalls.
  constexpr UInt& operator+=(const UInt& b) {
    std::uint64_t carry = 0;
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < kLimbs; ++i) {
      limbs_[i] = detail::add_limb(limbs_[i], b.limbs_[i], carry);
    }
    normalize();
    return *this;
  }
  constexpr UInt& operator-=(const UInt& b) {
    std::uint64_t borrow = 0;
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < kLimbs; ++i) {
      limbs_[i] = detail::sub_limb(limbs_[i], b.limbs_[i], borrow);
    }
    normalize();
    return *this;
  }
  constexpr UInt operator-() const { return UInt() - *this; }
  constexpr UInt& operator++() { return *this += UInt(std::uint64_t{1}); }
  constexpr UInt& operator--() { return *this -= UInt(std::uint64_t{1}); }

  // --- multiplication ---
  // The product modulo 2^Bits and whether the exact product exceeded the width.
  static constexpr std::pair<UInt, bool> overflowing_mul(const UInt& a, const UInt& b) {
    const auto full = widening_mul(a, b);
    UInt r = full.template resize<Bits>();
    bool overflow = full.bit_length() > Bits;
    return {r, overflow};
  }
  friend constexpr UInt operator*(const UInt& a, const UInt& b) {
    UInt r;
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < kLimbs; ++i) {
      if (a.limbs_[i] == 0) continue;
      std::uint64_t carry = 0;
      CORVANE_WIDE_INT_UNROLL
      for (std::size_t j = 0; i + j < kLimbs; ++j) {
        const detail::u128 p = static_cast<detail::u128>(a.limbs_[i]) * b.limbs_[j] +
                               r.limbs_[i + j] + carry;
        r.limbs_[i + j] = static_cast<std::uint64_t>(p);
        carry = static_cast<std::uint64_t>(p >> 64);
      }
    }
    r.normalize();
    return r;
  }
  constexpr UInt& operator*=(const UInt& b) { return *this = *this * b; }

  // The exact product in twice the width (512 bits for two 256-bit values).
  static constexpr UInt<2 * Bits> widening_mul(const UInt& a, const UInt& b) {
    if constexpr (UInt<2 * Bits>::kLimbs != 2 * kLimbs) {
      // Widths that are not whole limbs (24, 160 bits) take the product at whole-limb width.
      const auto wide =
          UInt<64 * kLimbs>::widening_mul(a.template resize<64 * kLimbs>(), b.template resize<64 * kLimbs>());
      return wide.template resize<2 * Bits>();
    } else {
      // Written straight into the result's limbs: a copy from a scratch array would be read back
      // with wide loads right after narrow stores, which stalls store forwarding. Operands of the
      // pool math are often narrower than their type (liquidities, prices): the product covers
      // only their significant limbs; the limbs above stay zero.
      UInt<2 * Bits> out;
      const std::size_t na = detail::significant_limbs(a.limbs_.data(), kLimbs);
      const std::size_t nb = detail::significant_limbs(b.limbs_.data(), kLimbs);
      detail::mul_limbs(a.limbs_.data(), na, b.limbs_.data(), nb, out.limbs_.data());
      return out;
    }
  }

  // --- division ---
  // Quotient and remainder written straight into q and r (no intermediate copies: this sits on
  // the hot path of the pool math); the divisor may have any width. False for a zero divisor,
  // leaving q and r unspecified.
  template <unsigned B2>
  static constexpr bool divmod_to(const UInt& a, const UInt<B2>& b, UInt& q, UInt<B2>& r) {
    const std::size_t n = detail::significant_limbs(b.limbs_.data(), UInt<B2>::kLimbs);
    if (n == 0) return false;
    const std::size_t m = detail::significant_limbs(a.limbs_.data(), kLimbs);
    q = UInt();
    r = UInt<B2>();
    if (m < n) {
      for (std::size_t i = 0; i < m; ++i) r.limbs_[i] = a.limbs_[i];
      return true;
    }
    if (m == 1) {
      // Both fit one limb: the hardware divides directly.
      q.limbs_[0] = a.limbs_[0] / b.limbs_[0];
      r.limbs_[0] = a.limbs_[0] % b.limbs_[0];
      return true;
    }
    if constexpr (UInt<B2>::kLimbs <= kLimbs) {
      detail::divmod_limbs<kLimbs>(a.limbs_.data(), m, b.limbs_.data(), n, q.limbs_.data(), r.limbs_.data());
    } else {
      std::array<std::uint64_t, kLimbs> rr{};
      detail::divmod_limbs<kLimbs>(a.limbs_.data(), m, b.limbs_.data(), n, q.limbs_.data(), rr.data());
      for (std::size_t i = 0; i < kLimbs; ++i) r.limbs_[i] = rr[i];
    }
    return true;
  }
  // Quotient and remainder; none for a zero divisor.
  template <unsigned B2>
  static constexpr std::optional<std::pair<UInt, UInt<B2>>> checked_divmod(const UInt& a, const UInt<B2>& b) {
    std::pair<UInt, UInt<B2>> out{};
    if (!divmod_to(a, b, out.first, out.second)) return std::nullopt;
    return out;
  }
  static constexpr std::pair<UInt, UInt> divmod(const UInt& a, const UInt& b) {
    auto r = checked_divmod(a, b);
    if (!r) throw std::domain_error("wide_int: division by zero");
    return *r;
  }
  friend constexpr UInt operator/(const UInt& a, const UInt& b) { return divmod(a, b).first; }
  friend constexpr UInt operator%(const UInt& a, const UInt& b) { return divmod(a, b).second; }
  constexpr UInt& operator/=(const UInt& b) { return *this = *this / b; }
  constexpr UInt& operator%=(const UInt& b) { return *this = *this % b; }

  // --- bitwise ---
  friend constexpr UInt operator&(const UInt& a, const UInt& b) {
    UInt r;
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < kLimbs; ++i) r.limbs_[i] = a.limbs_[i] & b.limbs_[i];
    return r;
  }
  friend constexpr UInt operator|(const UInt& a, const UInt& b) {
    UInt r;
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < kLimbs; ++i) r.limbs_[i] = a.limbs_[i] | b.limbs_[i];
    return r;
  }
  friend constexpr UInt operator^(const UInt& a, const UInt& b) {
    UInt r;
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < kLimbs; ++i) r.limbs_[i] = a.limbs_[i] ^ b.limbs_[i];
    return r;
  }
  constexpr UInt operator~() const {
    UInt r;
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < kLimbs; ++i) r.limbs_[i] = ~limbs_[i];
    r.normalize();
    return r;
  }
  constexpr UInt& operator&=(const UInt& b) { return *this = *this & b; }
  constexpr UInt& operator|=(const UInt& b) { return *this = *this | b; }
  constexpr UInt& operator^=(const UInt& b) { return *this = *this ^ b; }

  // Shifts by Bits or more give zero (no undefined behaviour for large counts).
  friend constexpr UInt operator<<(const UInt& a, unsigned k) {
    if (k >= Bits) return UInt();
    UInt r;
    const std::size_t ls = k / 64;
    const unsigned bs = k % 64;
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < kLimbs; ++i) {
      if (i < ls) continue;
      std::uint64_t v = a.limbs_[i - ls] << bs;
      if (bs != 0 && i - ls > 0) v |= a.limbs_[i - ls - 1] >> (64 - bs);
      r.limbs_[i] = v;
    }
    r.normalize();
    return r;
  }
  friend constexpr UInt operator>>(const UInt& a, unsigned k) {
    if (k >= Bits) return UInt();
    UInt r;
    const std::size_t ls = k / 64;
    const unsigned bs = k % 64;
    CORVANE_WIDE_INT_UNROLL
    for (std::size_t i = 0; i < kLimbs; ++i) {
      if (i + ls >= kLimbs) break;
      std::uint64_t v = a.limbs_[i + ls] >> bs;
      if (bs != 0 && i + ls + 1 < kLimbs) v |= a.limbs_[i + ls + 1] << (64 - bs);
      r.limbs_[i] = v;
    }
    return r;
  }
  constexpr UInt& operator<<=(unsigned k) { return *this = *this << k; }
  constexpr UInt& operator>>=(unsigned k) { return *this = *this >> k; }

  // --- checked forms ---
  static constexpr std::optional<UInt> checked_add(const UInt& a, const UInt& b) {
    auto [r, o] = overflowing_add(a, b);
    if (o) return std::nullopt;
    return r;
  }
  static constexpr std::optional<UInt> checked_sub(const UInt& a, const UInt& b) {
    auto [r, o] = overflowing_sub(a, b);
    if (o) return std::nullopt;
    return r;
  }
  static constexpr std::optional<UInt> checked_mul(const UInt& a, const UInt& b) {
    auto [r, o] = overflowing_mul(a, b);
    if (o) return std::nullopt;
    return r;
  }

  // --- text ---
  // Decimal digits without sign or separators.
  std::string to_string() const {
    if (is_zero()) return "0";
    char buf[Bits / 3 + 2];
    std::size_t pos = sizeof(buf);
    Limbs cur = limbs_;
    std::size_t n = kLimbs;
    constexpr std::uint64_t kChunk = 10'000'000'000'000'000'000ULL;  // 10^19
    while ((n = detail::significant_limbs(cur.data(), n)) > 0) {
      std::uint64_t rem = 0;
      for (std::size_t i = n; i-- > 0;) cur[i] = detail::div128by64(rem, cur[i], kChunk, rem);
      const bool last = detail::significant_limbs(cur.data(), n) == 0;
      for (int d = 0; d < 19 && (!last || rem != 0); ++d) {
        buf[--pos] = static_cast<char>('0' + rem % 10);
        rem /= 10;
      }
    }
    return std::string(buf + pos, sizeof(buf) - pos);
  }
  // "0x" and lowercase hexadecimal digits without leading zeros ("0x0" for zero).
  std::string to_hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "0x";
    const unsigned len = bit_length();
    if (len == 0) return "0x0";
    for (unsigned nib = (len + 3) / 4; nib-- > 0;) {
      out.push_back(kDigits[(limbs_[nib / 16] >> ((nib % 16) * 4)) & 0xf]);
    }
    return out;
  }
  // Decimal digits only (at least one); none on any other character or a value past the width.
  static constexpr std::optional<UInt> from_dec(std::string_view text) {
    if (text.empty()) return std::nullopt;
    UInt r;
    for (char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      auto m = checked_mul(r, UInt(std::uint64_t{10}));
      if (!m) return std::nullopt;
      auto s = checked_add(*m, UInt(static_cast<std::uint64_t>(c - '0')));
      if (!s) return std::nullopt;
      r = *s;
    }
    return r;
  }
  // Hexadecimal digits (either case) with an optional "0x" prefix; at least one digit.
  static constexpr std::optional<UInt> from_hex(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    if (text.empty()) return std::nullopt;
    UInt r;
    for (char c : text) {
      unsigned d;
      if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
      if (r.bit_length() + 4 > Bits) return std::nullopt;
      r = (r << 4) | UInt(static_cast<std::uint64_t>(d));
    }
    return r;
  }
  // Literal helper for constants known to be well formed (throws otherwise, at compile time when
  // used in a constant expression).
  static constexpr UInt from_dec_or_throw(std::string_view text) {
    auto r = from_dec(text);
    if (!r) throw std::invalid_argument("wide_int: bad decimal literal");
    return *r;
  }
  static constexpr UInt from_hex_or_throw(std::string_view text) {
    auto r = from_hex(text);
    if (!r) throw std::invalid_argument("wide_int: bad hexadecimal literal");
    return *r;
  }

 private:
  template <unsigned>
  friend class UInt;

  constexpr void normalize() {
    if constexpr (Bits % 64 != 0) limbs_[kLimbs - 1] &= kTopMask;
  }

  Limbs limbs_;
};

using U8 = UInt<8>;
using U16 = UInt<16>;
using U24 = UInt<24>;
using U32 = UInt<32>;
using U56 = UInt<56>;
using U64 = UInt<64>;
using U128 = UInt<128>;
using U160 = UInt<160>;
using U256 = UInt<256>;
using U512 = UInt<512>;

// Full 512-bit product of two 256-bit values.
constexpr U512 full_mul(const U256& a, const U256& b) { return U256::widening_mul(a, b); }

}  // namespace corvane::wide_int
