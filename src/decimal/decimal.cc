#include "decimal/decimal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "decimal/wide.h"

namespace corvane::decimal {

using detail::div128by64;
using detail::kPow10U128;
using detail::kPow10U64;
using detail::Wide;
using detail::divmod_small;
using detail::fits_u128;
using detail::fits_u64;
using detail::mul_pow10;

std::string_view message(ParseError e) {
  switch (e) {
    case ParseError::Empty:
      return "cannot parse decimal from empty string";
    case ParseError::InvalidSyntax:
      return "invalid decimal number text";
    case ParseError::Overflow:
      return "decimal number exceeds the 96-bit mantissa";
    case ParseError::ScaleOutOfRange:
      return "decimal exponent or scale outside 0 to 28";
  }
  return "invalid decimal";
}

std::string_view message(U128ConversionError e) {
  switch (e) {
    case U128ConversionError::Overflow:
      return "Value too large for u128";
    case U128ConversionError::Negative:
      return "Cannot convert negative value to u128";
    case U128ConversionError::NonInteger:
      return "Cannot convert non-integer value to u128";
    case U128ConversionError::NaN:
      return "Cannot convert NaN value to u128";
  }
  return "";
}

std::string_view debug_name(U128ConversionError e) {
  switch (e) {
    case U128ConversionError::Overflow:
      return "Overflow";
    case U128ConversionError::Negative:
      return "Negative";
    case U128ConversionError::NonInteger:
      return "NonInteger";
    case U128ConversionError::NaN:
      return "NaN";
  }
  return "";
}

namespace {

constexpr u128 kMax = Decimal::kMaxMantissa;
// 2^96 / 10 rounded up: the mantissa a rounding carry past 2^96 - 1 falls back to.
constexpr u128 kCarryMantissa = ((u128(1) << 96) + 9) / 10;

struct Parts {
  u128 mantissa;
  std::uint32_t scale;
  bool negative;
};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Position of the first "e" or "E" (a plain loop: find_first_of calls memchr per character).
inline std::size_t find_exponent_letter(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((s[i] | 0x20) == 'e') return i;
  }
  return std::string_view::npos;
}

// Plain form: [+-] digits with at most one ".", "_" allowed after the first
// digit. Fraction digits beyond what the mantissa or scale 28 hold are dropped;
// the first dropped character alone decides the rounding (5-9 round the
// magnitude up). The dropped tail must still consist of digits and "_", so the
// accepted texts stay exactly those of the grammar.
tl::expected<Parts, ParseError> parse_plain(std::string_view s) {
  if (s.empty()) return tl::make_unexpected(ParseError::Empty);
  std::size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  u128 m = 0;
  std::uint32_t scale = 0;
  bool seen_digit = false;
  bool seen_point = false;
  const std::size_t n = s.size();
  for (; i < n; ++i) {
    const char c = s[i];
    if (is_digit(c)) {
      const unsigned d = static_cast<unsigned>(c - '0');
      seen_digit = true;
      if (!seen_point) {
        m = m * 10 + d;  // m <= 2^96 - 1, so this cannot wrap
        if (m > kMax) return tl::make_unexpected(ParseError::Overflow);
        continue;
      }
      if (scale < Decimal::kMaxScale && m * 10 + d <= kMax) {
        m = m * 10 + d;
        ++scale;
        continue;
      }
      // first dropped character: a fraction digit that does not fit
      break;
    }
    if (c == '_') {
      if (!seen_digit) return tl::make_unexpected(ParseError::InvalidSyntax);
      if (seen_point && scale == Decimal::kMaxScale) break;  // "_" as the first dropped character
      continue;
    }
    if (c == '.') {
      if (seen_point) return tl::make_unexpected(ParseError::InvalidSyntax);
      seen_point = true;
      continue;
    }
    return tl::make_unexpected(ParseError::InvalidSyntax);
  }
  if (i < n) {
    // Rounding by the first dropped character, then the tail must be digits or "_".
    const char first = s[i];
    bool round_up = false;
    if (first == '.') return tl::make_unexpected(ParseError::InvalidSyntax);
    if (is_digit(first)) round_up = first >= '5';
    for (std::size_t j = i + 1; j < n; ++j) {
      if (!is_digit(s[j]) && s[j] != '_') return tl::make_unexpected(ParseError::InvalidSyntax);
    }
    if (round_up) {
      ++m;
      if (m > kMax) {
        if (scale == 0) return tl::make_unexpected(ParseError::Overflow);
        m = kCarryMantissa;
        --scale;
      }
    }
  }
  if (!seen_digit) return tl::make_unexpected(ParseError::InvalidSyntax);
  if (m == 0) neg = false;
  return Parts{m, scale, neg};
}

// The common texts: [+-] at most 28 digits with at most one ".", nothing else.
// Such a value is below 10^28 < 2^96 with a scale of at most 28, so no digit is
// dropped: the result is the one parse_plain gives. Anything else is declined
// and left to parse_plain.
bool parse_short_plain(std::string_view s, Parts* out) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  bool neg = false;
  if (n != 0 && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    i = 1;
  }
  std::uint64_t high = 0;  // the first 19 digits
  std::uint64_t low = 0;   // the digits after them
  int ndig = 0;
  int point = -1;
  for (; i < n; ++i) {
    const char c = s[i];
    if (is_digit(c)) {
      const unsigned d = static_cast<unsigned>(c - '0');
      if (ndig < 19) {
        high = high * 10 + d;
      } else if (ndig < 28) {
        low = low * 10 + d;
      } else {
        return false;
      }
      ++ndig;
    } else if (c == '.' && point < 0) {
      point = ndig;
    } else {
      return false;
    }
  }
  if (ndig == 0) return false;
  const u128 m = ndig <= 19 ? u128(high) : u128(high) * kPow10U64[ndig - 19] + low;
  out->mantissa = m;
  out->scale = point < 0 ? 0 : static_cast<std::uint32_t>(ndig - point);
  out->negative = neg && m != 0;
  return true;
}

// Scientific form: plain form, "e" or "E", then "-"? "+"? digits (below 2^32).
tl::expected<Parts, ParseError> parse_scientific(std::string_view s) {
  const std::size_t epos = find_exponent_letter(s);
  if (epos == std::string_view::npos) return tl::make_unexpected(ParseError::InvalidSyntax);
  Parts short_base;
  tl::expected<Parts, ParseError> base = parse_short_plain(s.substr(0, epos), &short_base)
                                             ? tl::expected<Parts, ParseError>(short_base)
                                             : parse_plain(s.substr(0, epos));
  if (!base) return tl::make_unexpected(base.error());
  std::size_t j = epos + 1;
  const std::size_t n = s.size();
  bool exp_neg = false;
  if (j < n && s[j] == '-') {
    exp_neg = true;
    ++j;
  }
  if (j < n && s[j] == '+') ++j;
  if (j == n) return tl::make_unexpected(ParseError::InvalidSyntax);
  std::uint64_t k = 0;
  bool too_large = false;
  for (; j < n; ++j) {
    if (!is_digit(s[j])) return tl::make_unexpected(ParseError::InvalidSyntax);
    k = k * 10 + static_cast<unsigned>(s[j] - '0');
    if (k >= (std::uint64_t{1} << 32)) {
      too_large = true;
      k = std::uint64_t{1} << 32;  // keep accumulating bounded; still check the characters
    }
  }
  if (too_large) return tl::make_unexpected(ParseError::ScaleOutOfRange);
  Parts p = *base;
  if (exp_neg) {
    if (k > Decimal::kMaxScale || p.scale + k > Decimal::kMaxScale) {
      return tl::make_unexpected(ParseError::ScaleOutOfRange);
    }
    p.scale += static_cast<std::uint32_t>(k);
    return p;
  }
  if (k <= p.scale) {
    p.scale -= static_cast<std::uint32_t>(k);
    return p;
  }
  if (k > Decimal::kMaxScale) return tl::make_unexpected(ParseError::ScaleOutOfRange);
  // Shifting left past the fraction leaves an integer: m × 10^(k - s), scale 0.
  const u128 factor = kPow10U128[k - p.scale];
  if (p.mantissa > kMax / factor) return tl::make_unexpected(ParseError::Overflow);
  p.mantissa *= factor;
  p.scale = 0;
  return p;
}

// Writes the decimal digits of v (no leading zeros, "0" for zero) right-aligned
// ending at end; returns the start.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char* write_u64_backwards(std::uint64_t v, char* end) {
  while (v >= 100) {
    const unsigned idx = static_cast<unsigned>(v % 100) * 2;
    v /= 100;
    *--end = kDigitPairs[idx + 1];
    *--end = kDigitPairs[idx];
  }
  if (v >= 10) {
    const unsigned idx = static_cast<unsigned>(v) * 2;
    *--end = kDigitPairs[idx + 1];
    *--end = kDigitPairs[idx];
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

inline char* write_u128_backwards(u128 v, char* end) {
  if (v <= UINT64_MAX) return write_u64_backwards(static_cast<std::uint64_t>(v), end);
  u128 high;
  std::uint64_t low;
  if ((v >> 64) < kPow10U64[19]) {
    high = div128by64(v, kPow10U64[19], &low);  // every mantissa takes this path
  } else {
    high = v / kPow10U64[19];
    low = static_cast<std::uint64_t>(v % kPow10U64[19]);
  }
  char* const start = end - 19;
  char* p = write_u64_backwards(low, end);
  while (p > start) *--p = '0';
  return write_u128_backwards(high, start);
}

constexpr std::uint64_t kPow5[28] = {
    1ULL, 5ULL, 25ULL, 125ULL, 625ULL, 3125ULL, 15625ULL, 78125ULL, 390625ULL, 1953125ULL,
    9765625ULL, 48828125ULL, 244140625ULL, 1220703125ULL, 6103515625ULL, 30517578125ULL,
    152587890625ULL, 762939453125ULL, 3814697265625ULL, 19073486328125ULL, 95367431640625ULL,
    476837158203125ULL, 2384185791015625ULL, 11920928955078125ULL, 59604644775390625ULL,
    298023223876953125ULL, 1490116119384765625ULL, 7450580596923828125ULL,
};

// Number of decimal digits of v > 0.
std::uint32_t digit_count(u128 v) {
  const std::uint64_t hi = static_cast<std::uint64_t>(v >> 64);
  const int bits = hi != 0 ? 128 - __builtin_clzll(hi) : 64 - __builtin_clzll(static_cast<std::uint64_t>(v));
  std::uint32_t d = static_cast<std::uint32_t>(bits * 1233 >> 12);  // floor(bits × log10 2)
  if (d < 39 && v >= kPow10U128[d]) ++d;
  return d;
}

// Rounds n / 10^d half to even.
Wide round_div_pow10(Wide n, std::uint32_t d) {
  if (d == 0) return n;
  bool sticky = false;
  while (d > 19) {
    sticky |= divmod_small(n, kPow10U64[19]) != 0;
    d -= 19;
  }
  const std::uint64_t p = kPow10U64[d];
  const std::uint64_t r = divmod_small(n, p);
  const std::uint64_t half = p / 2;
  if (r > half || (r == half && (sticky || (n.low_u64() & 1)))) n += 1;
  return n;
}

}  // namespace

struct DecimalAccess {
  static constexpr Decimal make(u128 m, std::uint32_t s, bool neg) { return Decimal::make(m, s, neg); }

  // The exact value n × 10^-scale brought into range: the largest scale not
  // above 28 at which the value rounded half to even fits 96 bits; NaN when
  // not even the integer part fits.
  static Decimal fit(const Wide& n, std::uint32_t scale, bool neg) {
    std::uint32_t d = scale > Decimal::kMaxScale ? scale - Decimal::kMaxScale : 0;
    const int bits = n.bit_length();
    if (bits > 97) {
      // n >= 2^(bits-1); fewer than (bits-97)·log10(2) dropped digits cannot fit.
      const std::uint32_t est = static_cast<std::uint32_t>((bits - 97) * 30102 / 100000);
      d = std::max(d, est);
    }
    for (;;) {
      if (d > scale) return Decimal::nan();
      const Wide q = round_div_pow10(n, d);
      if (fits_u128(q) && q.low_u128() <= kMax) return make(q.low_u128(), scale - d, neg);
      ++d;
    }
  }
};

namespace {
using A = DecimalAccess;
}

tl::expected<Decimal, ParseError> Decimal::from_str(std::string_view text) {
  Parts parts;
  if (parse_short_plain(text, &parts)) return make(parts.mantissa, parts.scale, parts.negative);
  // The plain form is tried first, but it fails on any "e" or "E": a text with
  // the letter can only be scientific, one without it only plain.
  auto result = find_exponent_letter(text) == std::string_view::npos ? parse_plain(text) : parse_scientific(text);
  if (!result) return tl::make_unexpected(result.error());
  return make(result->mantissa, result->scale, result->negative);
}

tl::expected<Decimal, ParseError> Decimal::parse(std::string_view text) {
  if (text.size() == 3 && (text[0] | 0x20) == 'n' && (text[1] | 0x20) == 'a' && (text[2] | 0x20) == 'n') {
    return nan();
  }
  auto first = from_str(text);
  if (first || text.find('_') == std::string_view::npos) return first;
  char buf[128];
  std::string heap;
  char* out = buf;
  if (text.size() > sizeof buf) {
    heap.resize(text.size());
    out = heap.data();
  }
  std::size_t len = 0;
  for (char c : text) {
    if (c != '_') out[len++] = c;
  }
  return from_str(std::string_view(out, len));
}

Decimal Decimal::max_at_scale(std::uint8_t scale) {
  if (scale > kMaxScale) return nan();
  return make(kMaxMantissa, scale, false);
}

Decimal Decimal::pow10(std::uint32_t exponent) {
  if (exponent > kMaxScale) return nan();
  return make(kPow10U128[exponent], 0, false);
}

Decimal Decimal::normalized() const {
  if (is_nan()) return *this;
  u128 m = mantissa();
  std::uint32_t s = scale_;
  if (m == 0) return make(0, 0, is_negative());
  while (s > 0 && m % 10 == 0) {
    m /= 10;
    --s;
  }
  return make(m, s, is_negative());
}

std::size_t Decimal::write(char* out) const {
  if (is_nan()) {
    out[0] = 'N';
    out[1] = 'a';
    out[2] = 'N';
    return 3;
  }
  // Digits are written right to left straight into place: the mantissa padded
  // with zeros to at least scale + 1 digits, then the integer digits are moved
  // one to the left to make room for the ".".
  const u128 m = mantissa();
  const std::uint32_t ndig = m == 0 ? 1 : digit_count(m);
  const std::uint32_t scale = scale_;
  const std::uint32_t width = std::max(ndig, scale + 1);
  const std::size_t sign = is_negative() ? 1 : 0;
  const std::size_t len = sign + width + (scale > 0 ? 1 : 0);
  char* const end = out + len;
  char* p = write_u128_backwards(m, end);
  char* const first = end - width;
  while (p > first) *--p = '0';
  if (scale > 0) {
    const std::uint32_t int_digits = width - scale;
    char* const shifted = first - 1;
    for (std::uint32_t i = 0; i < int_digits; ++i) shifted[i] = first[i];
    first[int_digits - 1] = '.';
  }
  if (sign) out[0] = '-';
  return len;
}

std::string Decimal::to_string() const {
  char buf[kMaxTextLength];
  return std::string(buf, write(buf));
}

void Decimal::append_to(std::string& out) const {
  char buf[kMaxTextLength];
  out.append(buf, write(buf));
}

std::string Decimal::debug_string() const {
  if (is_nan()) return "NaN";
  std::string s = "Normal(";
  append_to(s);
  s += ')';
  return s;
}

std::ostream& operator<<(std::ostream& os, const Decimal& d) {
  char buf[Decimal::kMaxTextLength];
  return os.write(buf, static_cast<std::streamsize>(d.write(buf)));
}

std::string u128_to_string(u128 v) {
  char buf[48];
  char* end = buf + sizeof buf;
  char* start = write_u128_backwards(v, end);
  return std::string(start, end);
}

// ---------------------------------------------------------------------------
// Float conversions

Decimal Decimal::from_f64(double v) {
  if (!std::isfinite(v)) return nan();
  const bool neg = std::signbit(v);
  const double a = std::fabs(v);
  if (a == 0.0) return make(0, 0, neg);
  // a = sig × 2^e exactly, from the bits of the float.
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(a);
  const int exp_field = static_cast<int>(bits >> 52);
  std::uint64_t sig = bits & ((std::uint64_t{1} << 52) - 1);
  int e;
  if (exp_field == 0) {
    e = -1074;  // subnormal
  } else {
    sig |= std::uint64_t{1} << 52;
    e = exp_field - 1075;
  }
  if (e >= 0) {
    // An integer: exact, scale 0; NaN when it needs more than 96 bits.
    const int sig_bits = 64 - __builtin_clzll(sig);
    if (sig_bits + e > 96) return nan();
    return make(u128(sig) << e, 0, neg);
  }
  // The exact value to at most 28 fraction digits, rounded half up, as n × 10^-scale0.
  const unsigned k = static_cast<unsigned>(-e);
  u128 n;
  std::uint32_t scale0;
  if (k < Decimal::kMaxScale) {
    // sig / 2^k = sig × 5^k / 10^k exactly (below 2^116); the padding zeros up
    // to 28 digits would not change any rounding below.
    n = u128(sig) * kPow5[k];
    scale0 = k;
  } else {
    // sig × 10^28 / 2^k = sig × 5^28 / 2^(k - 28), rounded half up.
    const u128 p = u128(sig) * (u128(kPow5[27]) * 5);  // below 2^119
    const unsigned sh = k - Decimal::kMaxScale;
    if (sh == 0) {
      n = p;
    } else if (sh > 119) {
      n = 0;  // too small for 28 fraction digits
    } else {
      n = (p >> sh) + ((p >> (sh - 1)) & 1);
    }
    scale0 = Decimal::kMaxScale;
  }
  if (n == 0) return make(0, 0, neg);
  // Then digits are dropped one at a time, each rounded half up on the value
  // the previous step left, until the mantissa is below 2^52 or the scale is 0.
  // After j steps that value is floor(n / 10^j) + c, where the carry c is 1
  // exactly when n mod 10^j >= 44…45 (j digits): scanning the dropped digits
  // from the top, the first one that is not 4 decides whether it is 5 or more.
  auto after_steps = [n](std::uint32_t j) -> u128 {
    if (j == 0) return n;
    const u128 p = kPow10U128[j];
    const u128 q = n / p;
    const u128 r = n % p;
    const u128 threshold = (p - 1) / 9 * 4 + 1;
    return q + (r >= threshold ? 1 : 0);
  };
  constexpr u128 kLimit = u128(1) << 52;
  // Fewer than digits - 17 steps leave at least 10^16 > 2^52.
  const std::uint32_t ndig = digit_count(n);
  std::uint32_t j = ndig > 17 ? std::min(ndig - 17, scale0) : 0;
  u128 m = after_steps(j);
  while (j < scale0 && m >= kLimit) {
    ++j;
    m = after_steps(j);
  }
  std::uint32_t scale = scale0 - j;
  while (scale > 0 && m % 10 == 0) {
    m /= 10;
    --scale;
  }
  return make(m, scale, neg);
}

std::optional<Decimal> Decimal::try_from_f64(double v) {
  const Decimal d = from_f64(v);
  if (d.is_nan()) return std::nullopt;
  return d;
}

namespace {
constexpr double kPow10Double[29] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                     1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19,
                                     1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28};
}

double Decimal::to_f64() const {
  if (is_nan()) return std::nan("");
  const u128 m = mantissa();
  double result;
  if (scale_ == 0) {
    result = static_cast<double>(m);  // rounded to nearest
  } else {
    const u128 p = kPow10U128[scale_];
    const u128 q = m / p;
    const u128 r = m % p;
    const double f = static_cast<double>(r) / static_cast<double>(p);
    result = static_cast<double>(q);
    if (f != 0.0) {
      const double pf = kPow10Double[scale_];
      result = std::round((f + result) * pf) / pf;
    }
  }
  return is_negative() ? -result : result;
}

tl::expected<u128, U128ConversionError> Decimal::to_u128() const {
  if (is_nan()) return tl::make_unexpected(U128ConversionError::NaN);
  if (is_negative()) return tl::make_unexpected(U128ConversionError::Negative);
  const u128 p = kPow10U128[scale_];
  const u128 m = mantissa();
  if (m % p != 0) return tl::make_unexpected(U128ConversionError::NonInteger);
  return m / p;
}

double decimal_to_f64(const Decimal& d) { return d.to_f64(); }
double decimal_to_f64(const std::optional<Decimal>& d) { return d ? d->to_f64() : std::nan(""); }
tl::expected<u128, U128ConversionError> decimal_to_u128(const Decimal& d) { return d.to_u128(); }

// ---------------------------------------------------------------------------
// Arithmetic

namespace {

// Largest mantissa that stays below 2^127 when multiplied by 10^delta.
constexpr auto kAlignLimit = [] {
  std::array<u128, 29> t{};
  for (std::size_t d = 0; d < t.size(); ++d) t[d] = ((u128(1) << 127) - 1) / kPow10U128[d];
  return t;
}();

// Sum of two signed magnitudes at one scale (IEEE-style zero sign: an exact
// zero from opposite signs is positive).
Decimal add_aligned_u128(u128 a, bool na, u128 b, bool nb, std::uint32_t scale) {
  u128 r;
  bool neg;
  if (na == nb) {
    r = a + b;
    neg = na;
  } else if (a >= b) {
    r = a - b;
    neg = r == 0 ? false : na;
  } else {
    r = b - a;
    neg = nb;
  }
  if (r <= kMax) return A::make(r, scale, neg);
  return A::fit(Wide(r), scale, neg);
}

Decimal add_signed(const Decimal& x, const Decimal& y, bool negate_y) {
  if (x.is_nan() || y.is_nan()) return Decimal::nan();
  const bool nx = x.is_negative();
  const bool ny = y.is_negative() != negate_y;
  const std::uint32_t sx = x.scale();
  const std::uint32_t sy = y.scale();
  const u128 mx = x.mantissa();
  const u128 my = y.mantissa();
  if (sx == sy) return add_aligned_u128(mx, nx, my, ny, sx);
  const std::uint32_t s = std::max(sx, sy);
  const std::uint32_t delta = s - std::min(sx, sy);
  // The mantissa of the smaller scale is multiplied by 10^delta; when it stays
  // below 2^127 the sum fits 128 bits (the other mantissa is below 2^96).
  const u128 low = sx < s ? mx : my;
  if (low <= kAlignLimit[delta]) {
    const u128 ax = sx < s ? mx * kPow10U128[delta] : mx;
    const u128 ay = sy < s ? my * kPow10U128[delta] : my;
    return add_aligned_u128(ax, nx, ay, ny, s);
  }
  Wide ax = Wide(mx);
  Wide ay = Wide(my);
  if (sx < s) mul_pow10(ax, delta);
  if (sy < s) mul_pow10(ay, delta);
  if (nx == ny) {
    ax += ay;
    return A::fit(ax, s, nx);
  }
  const int c = ax < ay ? -1 : (ay < ax ? 1 : 0);
  if (c == 0) return A::make(0, s, false);
  if (c > 0) {
    ax -= ay;
    return A::fit(ax, s, nx);
  }
  ay -= ax;
  return A::fit(ay, s, ny);
}

}  // namespace

Decimal Decimal::checked_add(const Decimal& o) const {
  // The usual credit: two numbers of one sign at one scale (neither NaN) whose mantissas' sum fits;
  // the same result add_signed gives, without its alignment.
  if (flags_ == o.flags_ && (flags_ & kNanFlag) == 0 && scale_ == o.scale_) {
    const u128 sum = mantissa() + o.mantissa();
    if (sum <= kMaxMantissa) return make(sum, scale_, is_negative());
  }
  return add_signed(*this, o, false);
}
Decimal Decimal::checked_sub(const Decimal& o) const { return add_signed(*this, o, true); }

Decimal Decimal::checked_mul(const Decimal& o) const {
  if (is_nan() || o.is_nan()) return nan();
  const bool neg = is_negative() != o.is_negative();
  const std::uint32_t s = scale_ + o.scale_;
  if (hi_ == 0 && o.hi_ == 0) {
    const u128 p = u128(lo_) * o.lo_;
    if (s <= kMaxScale && p <= kMaxMantissa) return make(p, s, neg);
    return A::fit(Wide(p), s, neg);
  }
  // Two 96-bit mantissas: the product stays below 2^192.
  const Wide w = Wide(mantissa()) * Wide(o.mantissa());
  return A::fit(w, s, neg);
}

Decimal Decimal::checked_div(const Decimal& o) const {
  if (is_nan() || o.is_nan() || o.is_zero()) return nan();
  const bool neg = is_negative() != o.is_negative();
  // Value = (ma × 10^sb) / (mb × 10^sa); exact results keep the scale closest
  // to sa - sb (at least 0), inexact ones the largest scale that fits.
  const std::uint32_t ideal = scale_ > o.scale_ ? scale_ - o.scale_ : 0;
  Wide num = Wide(mantissa());
  mul_pow10(num, o.scale_);
  Wide den = Wide(o.mantissa());
  mul_pow10(den, scale_);

  u128 m;
  std::uint32_t s = 0;
  if (fits_u64(den) && fits_u128(num)) {
    // Fast path: everything in 128-bit arithmetic.
    const std::uint64_t q64 = den.low_u64();
    const u128 n = num.low_u128();
    m = n / q64;
    std::uint64_t r = static_cast<std::uint64_t>(n % q64);
    if (m > kMaxMantissa) return nan();
    for (;;) {
      if (r == 0) {
        while (s < ideal && m * 10 <= kMaxMantissa) {
          m *= 10;
          ++s;
        }
        return make(m, s, neg);
      }
      const u128 r10 = u128(r) * 10;
      const unsigned d = static_cast<unsigned>(r10 / q64);
      r = static_cast<std::uint64_t>(r10 % q64);
      if (s == kMaxScale || m * 10 + d > kMaxMantissa) {
        const bool up = d > 5 || (d == 5 && (r != 0 || (m & 1)));
        if (up && ++m > kMaxMantissa) {
          if (s == 0) return nan();
          m = kCarryMantissa;
          --s;
        }
        return make(m, s, neg);
      }
      m = m * 10 + d;
      ++s;
    }
  }
  Wide q;
  Wide r;
  if (fits_u64(den)) {
    q = num;
    r = Wide(divmod_small(q, den.low_u64()));
  } else {
    Wide::divmod_to(num, den, q, r);  // den is not zero: the divisor was checked above
  }
  if (!fits_u128(q) || q.low_u128() > kMaxMantissa) return nan();
  m = q.low_u128();
  if (r.is_zero()) {
    while (s < ideal && m * 10 <= kMaxMantissa) {
      m *= 10;
      ++s;
    }
    return make(m, s, neg);
  }
  // All 28 fraction digits in one division (r < den < 2^190, so r × 10^28 < 2^283), then as many
  // dropped from the right as the mantissa needs: the same digits, rounding and scale as taking
  // them one at a time.
  using Wider = wide_int::UInt<384>;
  Wider fraction;
  Wider fraction_rest;
  Wider::divmod_to(r.resize<384>() * Wider(kPow10U128[kMaxScale]), den.resize<384>(), fraction, fraction_rest);
  const Wide rest = fraction_rest.resize<256>();
  // The value at scale 28 (below 2^96 × 10^28 < 2^190).
  const Wide at_max_scale = Wide(m) * Wide(kPow10U128[kMaxScale]) + fraction.resize<256>();
  static const auto limits = [] {
    std::array<Wide, kMaxScale + 1> t;  // (2^96 - 1) × 10^j: the largest value that j dropped digits leave fitting
    for (std::uint32_t j = 0; j <= kMaxScale; ++j) t[j] = Wide(kMaxMantissa) * Wide(kPow10U128[j]);
    return t;
  }();
  std::uint32_t dropped = 0;
  while (at_max_scale > limits[dropped]) ++dropped;  // at most 28: the integer part fits
  Wide kept;
  Wide tail;
  if (dropped == 0) {
    kept = at_max_scale;
  } else {
    Wide::divmod_to(at_max_scale, Wide(kPow10U128[dropped]), kept, tail);
  }
  m = kept.low_u128();
  s = kMaxScale - dropped;
  if (rest.is_zero() && tail.is_zero()) {
    // Exact at this scale: trailing zeros go down to the natural scale.
    while (s > ideal && m % 10 == 0) {
      m /= 10;
      --s;
    }
    return make(m, s, neg);
  }
  // Half to even on what was dropped: the digits `tail` of `dropped` places and the remainder.
  bool up;
  if (dropped == 0) {
    const Wide twice = rest + rest;
    up = twice > den || (twice == den && (m & 1));
  } else {
    const Wide half = Wide(kPow10U128[dropped] / 2);
    up = tail > half || (tail == half && (!rest.is_zero() || (m & 1)));
  }
  if (up && ++m > kMaxMantissa) {
    if (s == 0) return nan();
    m = kCarryMantissa;
    --s;
  }
  return make(m, s, neg);
}

int Decimal::compare(const Decimal& a, const Decimal& b) {
  if (a.is_nan() || b.is_nan()) return (a.is_nan() && b.is_nan()) ? 0 : kUnordered;
  const int sign_a = a.is_zero() ? 0 : (a.is_negative() ? -1 : 1);
  const int sign_b = b.is_zero() ? 0 : (b.is_negative() ? -1 : 1);
  if (sign_a != sign_b) return sign_a < sign_b ? -1 : 1;
  if (sign_a == 0) return 0;
  int mag;
  const u128 ma = a.mantissa();
  const u128 mb = b.mantissa();
  if (a.scale_ == b.scale_) {
    mag = ma < mb ? -1 : (ma > mb ? 1 : 0);
  } else {
    const std::uint32_t s = std::max(a.scale_, b.scale_);
    const std::uint32_t da = s - a.scale_;
    const std::uint32_t db = s - b.scale_;
    if (da <= 9 && db <= 9) {
      const u128 xa = ma * kPow10U128[da];
      const u128 xb = mb * kPow10U128[db];
      mag = xa < xb ? -1 : (xa > xb ? 1 : 0);
    } else {
      Wide xa = Wide(ma);
      Wide xb = Wide(mb);
      mul_pow10(xa, da);
      mul_pow10(xb, db);
      mag = xa < xb ? -1 : (xb < xa ? 1 : 0);
    }
  }
  return sign_a > 0 ? mag : -mag;
}

}  // namespace corvane::decimal
