#pragma once

// Signed two's-complement fixed-width integers on the same limbs as UInt. The bit pattern is an
// UInt<Bits>; the sign is its top bit. Operators wrap modulo 2^Bits (so I256::min() negated is
// itself); division truncates toward zero; >> is arithmetic. overflowing_* / checked_* report
// overflow instead of wrapping.

#include <compare>
#include <concepts>
#include <type_traits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "wide_int/uint.h"

namespace corvane::wide_int {

template <unsigned Bits>
class Int {
 public:
  using Unsigned = UInt<Bits>;
  static constexpr unsigned kBits = Bits;

  constexpr Int() = default;
  // From a machine integer, sign-extended and wrapped to the width.
  template <std::integral T>
    requires(!std::same_as<T, bool> && sizeof(T) <= 8)
  constexpr Int(T v)  // NOLINT(google-explicit-constructor)
      : bits_(std::is_signed_v<T> ? from_i64(static_cast<std::int64_t>(v))
                                  : Unsigned(static_cast<std::uint64_t>(v))) {}
  constexpr explicit Int(__int128 v) : bits_(from_i128(v)) {}

  // Reinterprets a bit pattern (no range check).
  static constexpr Int from_bits(const Unsigned& bits) {
    Int r;
    r.bits_ = bits;
    return r;
  }
  constexpr const Unsigned& bits() const { return bits_; }

  static constexpr Int max() { return from_bits(Unsigned::max() >> 1); }
  static constexpr Int min() { return from_bits(Unsigned::pow2(Bits - 1)); }
  static constexpr Int zero() { return Int(); }

  constexpr bool is_negative() const { return bits_.bit(Bits - 1); }
  constexpr bool is_zero() const { return bits_.is_zero(); }
  constexpr bool is_positive() const { return !is_negative() && !is_zero(); }
  constexpr int signum() const { return is_negative() ? -1 : (is_zero() ? 0 : 1); }

  // |x| as an unsigned value of the same width (exact, also for min()).
  constexpr Unsigned unsigned_abs() const { return is_negative() ? -bits_ : bits_; }

  // The value in another width: sign-extended, or truncated modulo 2^B2.
  template <unsigned B2>
  constexpr Int<B2> resize() const {
    UInt<B2> wide = bits_.template resize<B2>();
    if constexpr (B2 > Bits) {
      if (is_negative()) wide = wide | (~UInt<B2>() << Bits);
    }
    return Int<B2>::from_bits(wide);
  }
  template <unsigned B2>
  constexpr std::optional<Int<B2>> try_resize() const {
    const Int<B2> r = resize<B2>();
    if (r.template resize<Bits>() != *this || r.is_negative() != is_negative()) return std::nullopt;
    return r;
  }
  // A non-negative value as unsigned of width B2 when it fits.
  template <unsigned B2>
  constexpr std::optional<UInt<B2>> try_to_unsigned() const {
    if (is_negative()) return std::nullopt;
    return bits_.template try_resize<B2>();
  }
  // An unsigned value as signed of this width when it fits (below 2^(Bits-1)).
  template <unsigned B2>
  static constexpr std::optional<Int> try_from_unsigned(const UInt<B2>& v) {
    if (v.bit_length() >= Bits) return std::nullopt;
    return from_bits(v.template resize<Bits>());
  }
  constexpr std::optional<std::int64_t> try_to_i64() const {
    auto r = try_resize<64>();
    if (!r) return std::nullopt;
    return static_cast<std::int64_t>(r->bits().low_u64());
  }
  // Low 64 bits as a signed machine integer (wrapping for values outside int64).
  constexpr std::int64_t low_i64() const {
    return static_cast<std::int64_t>(resize<64>().bits().low_u64());
  }

  friend constexpr bool operator==(const Int& a, const Int& b) = default;
  friend constexpr std::strong_ordering operator<=>(const Int& a, const Int& b) {
    const bool na = a.is_negative();
    const bool nb = b.is_negative();
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.bits_ <=> b.bits_;
  }

  friend constexpr Int operator+(const Int& a, const Int& b) { return from_bits(a.bits_ + b.bits_); }
  friend constexpr Int operator-(const Int& a, const Int& b) { return from_bits(a.bits_ - b.bits_); }
  friend constexpr Int operator*(const Int& a, const Int& b) { return from_bits(a.bits_ * b.bits_); }
  constexpr Int operator-() const { return from_bits(-bits_); }
  constexpr Int& operator+=(const Int& b) {
    bits_ += b.bits_;
    return *this;
  }
  constexpr Int& operator-=(const Int& b) {
    bits_ -= b.bits_;
    return *this;
  }
  constexpr Int& operator*=(const Int& b) { return *this = *this * b; }

  static constexpr std::pair<Int, bool> overflowing_add(const Int& a, const Int& b) {
    const Int r = a + b;
    // Overflow exactly when both operands share a sign that the result does not.
    const bool o = a.is_negative() == b.is_negative() && r.is_negative() != a.is_negative();
    return {r, o};
  }
  static constexpr std::pair<Int, bool> overflowing_sub(const Int& a, const Int& b) {
    const Int r = a - b;
    const bool o = a.is_negative() != b.is_negative() && r.is_negative() != a.is_negative();
    return {r, o};
  }
  static constexpr std::pair<Int, bool> overflowing_mul(const Int& a, const Int& b) {
    const auto [mag, mag_overflow] = Unsigned::overflowing_mul(a.unsigned_abs(), b.unsigned_abs());
    const bool negative = a.is_negative() != b.is_negative() && !mag.is_zero();
    bool o = mag_overflow;
    if (!o) {
      // The magnitude must fit the positive range, or be exactly 2^(Bits-1) for a negative result.
      if (negative) o = mag > Unsigned::pow2(Bits - 1);
      else o = mag.bit(Bits - 1);
    }
    return {a * b, o};
  }
  static constexpr std::pair<Int, bool> overflowing_neg(const Int& a) { return {-a, a == min()}; }
  static constexpr std::optional<Int> checked_add(const Int& a, const Int& b) {
    auto [r, o] = overflowing_add(a, b);
    if (o) return std::nullopt;
    return r;
  }
  static constexpr std::optional<Int> checked_sub(const Int& a, const Int& b) {
    auto [r, o] = overflowing_sub(a, b);
    if (o) return std::nullopt;
    return r;
  }
  static constexpr std::optional<Int> checked_mul(const Int& a, const Int& b) {
    auto [r, o] = overflowing_mul(a, b);
    if (o) return std::nullopt;
    return r;
  }

  // Truncating division and the remainder with the sign of the dividend; min() / -1 wraps to
  // min() with remainder 0. None for a zero divisor.
  static constexpr std::optional<std::pair<Int, Int>> checked_divmod(const Int& a, const Int& b) {
    auto qr = Unsigned::checked_divmod(a.unsigned_abs(), b.unsigned_abs());
    if (!qr) return std::nullopt;
    Int q = from_bits(qr->first);
    Int r = from_bits(qr->second);
    if (a.is_negative() != b.is_negative()) q = -q;
    if (a.is_negative()) r = -r;
    return std::pair<Int, Int>{q, r};
  }
  friend constexpr Int operator/(const Int& a, const Int& b) {
    auto r = checked_divmod(a, b);
    if (!r) throw std::domain_error("wide_int: division by zero");
    return r->first;
  }
  friend constexpr Int operator%(const Int& a, const Int& b) {
    auto r = checked_divmod(a, b);
    if (!r) throw std::domain_error("wide_int: division by zero");
    return r->second;
  }

  friend constexpr Int operator&(const Int& a, const Int& b) { return from_bits(a.bits_ & b.bits_); }
  friend constexpr Int operator|(const Int& a, const Int& b) { return from_bits(a.bits_ | b.bits_); }
  friend constexpr Int operator^(const Int& a, const Int& b) { return from_bits(a.bits_ ^ b.bits_); }
  constexpr Int operator~() const { return from_bits(~bits_); }
  constexpr Int& operator|=(const Int& b) { return *this = *this | b; }
  constexpr Int& operator&=(const Int& b) { return *this = *this & b; }
  friend constexpr Int operator<<(const Int& a, unsigned k) { return from_bits(a.bits_ << k); }
  // Arithmetic shift: rounds toward negative infinity; counts of Bits or more give 0 or -1.
  friend constexpr Int operator>>(const Int& a, unsigned k) {
    if (!a.is_negative()) return from_bits(a.bits_ >> k);
    if (k >= Bits) return Int(-1);
    return from_bits((a.bits_ >> k) | (~Unsigned() << (Bits - k)));
  }

  // Decimal text with a leading '-' for negative values.
  std::string to_string() const {
    if (is_negative()) return "-" + unsigned_abs().to_string();
    return bits_.to_string();
  }
  // Optional '-' then decimal digits; none when the value does not fit.
  static constexpr std::optional<Int> from_dec(std::string_view text) {
    bool neg = false;
    if (!text.empty() && text[0] == '-') {
      neg = true;
      text.remove_prefix(1);
    }
    auto mag = Unsigned::from_dec(text);
    if (!mag) return std::nullopt;
    if (neg) {
      if (*mag > Unsigned::pow2(Bits - 1)) return std::nullopt;
      return from_bits(-*mag);
    }
    if (mag->bit(Bits - 1)) return std::nullopt;
    return from_bits(*mag);
  }
  static constexpr Int from_dec_or_throw(std::string_view text) {
    auto r = from_dec(text);
    if (!r) throw std::invalid_argument("wide_int: bad decimal literal");
    return *r;
  }

 private:
  static constexpr Unsigned from_i64(std::int64_t v) {
    Unsigned u(static_cast<std::uint64_t>(v));
    if (v < 0 && Bits > 64) u = u | (~Unsigned() << 64);
    return u;
  }
  static constexpr Unsigned from_i128(__int128 v) {
    Unsigned u(static_cast<unsigned __int128>(v));
    if (v < 0 && Bits > 128) u = u | (~Unsigned() << 128);
    return u;
  }

  Unsigned bits_{};
};

using I8 = Int<8>;
using I16 = Int<16>;
using I24 = Int<24>;
using I32 = Int<32>;
using I56 = Int<56>;
using I64 = Int<64>;
using I128 = Int<128>;
using I160 = Int<160>;
using I256 = Int<256>;

// Wraps a machine integer into a signed width below 64 bits (two's complement), the cheap form
// used for ticks (24 bits) and tick accumulators (56 bits) held in 64-bit words.
template <unsigned Bits>
constexpr std::int64_t wrap_signed(std::int64_t v) {
  static_assert(Bits > 0 && Bits < 64);
  const std::uint64_t m = (std::uint64_t{1} << Bits) - 1;
  std::uint64_t u = static_cast<std::uint64_t>(v) & m;
  if ((u >> (Bits - 1)) & 1) u |= ~m;
  return static_cast<std::int64_t>(u);
}
// Whether a machine integer lies in the signed range of Bits.
template <unsigned Bits>
constexpr bool fits_signed(std::int64_t v) {
  static_assert(Bits > 0 && Bits < 64);
  return v >= -(std::int64_t{1} << (Bits - 1)) && v < (std::int64_t{1} << (Bits - 1));
}

}  // namespace corvane::wide_int
