// Decimal: a fixed-point decimal number with a 96-bit mantissa and a scale of
// 0 to 28 (value = ± mantissa × 10^-scale), or NaN.
//
// NaN stands for "no value": it is what an overflowing or otherwise failing
// computation yields, so that amounts in wallets and metrics never raise. All
// arithmetic is checked: an overflow, a division by zero or a NaN operand gives
// NaN. The scale is kept as written (1.5 and 1.50 are equal in value but print
// differently), and results that need more digits than 96 bits or 28 fraction
// digits hold are rounded half to even at the largest scale that fits.
#pragma once

#include <compare>
#include <cstddef>
#include <bit>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <tl/expected.hpp>

namespace corvane::decimal {

using u128 = unsigned __int128;

// Failure of the text parse. The texts are ours; readers replace them with
// their own invalid-value error, so no user ever sees them.
enum class ParseError : std::uint8_t {
  Empty,            // nothing to parse
  InvalidSyntax,    // a character or arrangement the number forms do not allow
  Overflow,         // the value needs a mantissa above 2^96 - 1
  ScaleOutOfRange,  // the exponent or scale leaves 0..=28
};
std::string_view message(ParseError e);

// Failure of the conversion to an unsigned 128-bit integer. Declared in this
// order; the debug text is the variant name.
enum class U128ConversionError : std::uint8_t {
  Overflow,
  Negative,
  NonInteger,
  NaN,
};
using ConversionFailure = U128ConversionError;
std::string_view message(U128ConversionError e);
std::string_view debug_name(U128ConversionError e);

class Decimal {
 public:
  static constexpr std::uint32_t kMaxScale = 28;
  static constexpr u128 kMaxMantissa = (u128(1) << 96) - 1;
  // Longest canonical text: "-" + 29 digits + "." or "-0." + 28 digits.
  static constexpr std::size_t kMaxTextLength = 32;

  // Zero, scale 0.
  constexpr Decimal() = default;

  static constexpr Decimal nan() {
    Decimal d;
    d.flags_ = kNanFlag;
    return d;
  }

  // Fails when the mantissa exceeds 2^96 - 1 or the scale exceeds 28. A zero
  // keeps the sign flag it is given (the float -0.0 reads as such a zero).
  // Inline: a caller gets the value in registers, not through memory written in narrow pieces.
  static tl::expected<Decimal, ParseError> from_parts(u128 mantissa, std::uint32_t scale, bool negative) {
    if (mantissa > kMaxMantissa) return tl::make_unexpected(ParseError::Overflow);
    if (scale > kMaxScale) return tl::make_unexpected(ParseError::ScaleOutOfRange);
    return make(mantissa, scale, negative);
  }

  static constexpr Decimal from_u64(std::uint64_t v) { return make(v, 0, false); }
  // A whole, non-negative amount whose mantissa the caller knows to be at most kMaxMantissa (as
  // from_parts(mantissa, 0, false) gives it), made from its two words: returned in registers
  // instead of through memory written field by field (a wide read of narrow writes stalls).
  static constexpr Decimal from_whole(u128 mantissa) {
    if constexpr (std::endian::native == std::endian::little) {
      static_assert(offsetof(Decimal, lo_) == 0 && offsetof(Decimal, hi_) == 8 && offsetof(Decimal, scale_) == 12 &&
                    offsetof(Decimal, flags_) == 13);
      // hi_ in the low half of the second word; scale_ and flags_ (0) above it.
      return std::bit_cast<Decimal>(Words{static_cast<std::uint64_t>(mantissa), static_cast<std::uint64_t>(mantissa >> 64)});
    } else {
      return make(mantissa, 0, false);
    }
  }
  static constexpr Decimal from_i64(std::int64_t v) {
    const bool neg = v < 0;
    const std::uint64_t mag = neg ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    return make(mag, 0, neg);
  }

  // The full text parse: "nan" in any letter case, else the number forms,
  // else the number forms after removing every "_". Nothing is trimmed.
  static tl::expected<Decimal, ParseError> parse(std::string_view text);
  // The number forms only: plain, then scientific.
  static tl::expected<Decimal, ParseError> from_str(std::string_view text);

  // Decimal near the float's exact binary value, kept to about sixteen
  // significant digits so that short float texts come back as written (0.1 is
  // 0.1). NaN for a float that is not finite or whose integer part does not
  // fit the mantissa.
  static Decimal from_f64(double v);
  // Like from_f64, but without a value (instead of NaN) when not representable.
  static std::optional<Decimal> try_from_f64(double v);

  // (2^96 - 1) × 10^-scale. Scales above 28 have no such number: NaN.
  static Decimal max_at_scale(std::uint8_t scale);
  // 10^exponent as a decimal power; NaN above 10^28 (the mantissa limit).
  static Decimal pow10(std::uint32_t exponent);

  constexpr bool is_nan() const { return (flags_ & kNanFlag) != 0; }
  // The sign flag (may be set on a zero read from the float -0.0).
  constexpr bool is_negative() const { return (flags_ & kSignFlag) != 0; }
  constexpr bool is_zero() const { return !is_nan() && lo_ == 0 && hi_ == 0; }
  constexpr u128 mantissa() const { return (u128(hi_) << 64) | lo_; }
  constexpr std::uint32_t scale() const { return scale_; }

  // Same value with trailing fraction zeros removed (1.500 -> 1.5).
  Decimal normalized() const;

  // Canonical text: "NaN", or [-]digits[.fraction] with exactly scale fraction digits.
  std::string to_string() const;
  // Writes the canonical text into out (at least kMaxTextLength bytes), returns its length.
  std::size_t write(char* out) const;
  void append_to(std::string& out) const;
  // "NaN" or "Normal(<canonical text>)".
  std::string debug_string() const;

  // Checked arithmetic: NaN on overflow, division by zero or a NaN operand.
  Decimal checked_add(const Decimal& o) const;
  Decimal checked_sub(const Decimal& o) const;
  Decimal checked_mul(const Decimal& o) const;
  Decimal checked_div(const Decimal& o) const;
  constexpr Decimal operator-() const {
    Decimal d = *this;
    if (!d.is_nan()) d.flags_ ^= kSignFlag;
    return d;
  }
  friend Decimal operator+(const Decimal& a, const Decimal& b) { return a.checked_add(b); }
  friend Decimal operator-(const Decimal& a, const Decimal& b) { return a.checked_sub(b); }
  friend Decimal operator*(const Decimal& a, const Decimal& b) { return a.checked_mul(b); }
  friend Decimal operator/(const Decimal& a, const Decimal& b) { return a.checked_div(b); }

  // Comparison by value (1.5 == 1.50, 0 == -0). NaN equals NaN and is
  // unordered against every number.
  friend bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }
  friend std::partial_ordering operator<=>(const Decimal& a, const Decimal& b) {
    const int c = compare(a, b);
    if (c == kUnordered) return std::partial_ordering::unordered;
    return c < 0 ? std::partial_ordering::less : c > 0 ? std::partial_ordering::greater : std::partial_ordering::equivalent;
  }
  // Same representation: value, scale and sign flag (what the text shows).
  constexpr bool identical(const Decimal& o) const {
    return lo_ == o.lo_ && hi_ == o.hi_ && scale_ == o.scale_ && flags_ == o.flags_;
  }

  double to_f64() const;
  tl::expected<u128, U128ConversionError> to_u128() const;

 private:
  static constexpr std::uint8_t kSignFlag = 1;
  static constexpr std::uint8_t kNanFlag = 2;
  static constexpr int kUnordered = 2;

  struct Words {
    std::uint64_t low;
    std::uint64_t high;
  };
  static constexpr Decimal make(u128 mantissa, std::uint32_t scale, bool negative) {
    Decimal d;
    d.lo_ = static_cast<std::uint64_t>(mantissa);
    d.hi_ = static_cast<std::uint32_t>(mantissa >> 64);
    d.scale_ = static_cast<std::uint8_t>(scale);
    d.flags_ = negative ? kSignFlag : 0;
    return d;
  }
  // -1, 0, 1, or kUnordered when exactly one side is NaN.
  static int compare(const Decimal& a, const Decimal& b);

  friend struct DecimalAccess;

  std::uint64_t lo_ = 0;
  std::uint32_t hi_ = 0;
  std::uint8_t scale_ = 0;
  std::uint8_t flags_ = 0;
};

static_assert(sizeof(Decimal) == 16);

// A float from a decimal; never fails, NaN gives a float NaN.
double decimal_to_f64(const Decimal& d);
// Absent values read as NaN.
double decimal_to_f64(const std::optional<Decimal>& d);
tl::expected<u128, U128ConversionError> decimal_to_u128(const Decimal& d);

std::ostream& operator<<(std::ostream& os, const Decimal& d);
// Decimal text of an unsigned 128-bit integer.
std::string u128_to_string(u128 v);

}  // namespace corvane::decimal

template <>
struct fmt::formatter<corvane::decimal::Decimal> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const corvane::decimal::Decimal& d, FormatContext& ctx) const {
    char buf[corvane::decimal::Decimal::kMaxTextLength];
    const std::size_t n = d.write(buf);
    return fmt::formatter<std::string_view>::format(std::string_view(buf, n), ctx);
  }
};
