/*
 * Reads a content value as a signed 256-bit integer in sign-and-magnitude form, then narrows it to
 * a 24-bit tick. Unsigned and signed 64-bit numbers are taken directly. Text is parsed with an
 * optional sign, radix prefix and underscores, and the magnitude is built in four 64-bit limbs by
 * repeated multiply-and-add. Parsing fails past 256 bits, and it rejects magnitudes at or above
 * 2^255 except exactly 2^255 when negative. Narrowing treats 0..16777215 as 24-bit
 * two's-complement patterns and takes -8388608..-1 as they are.
 */
#include "market/data/decode_i24.h"

#include <array>
#include <string>

namespace corvane::market::data {

namespace {

using records::Content;
using records::Error;
using records::fail;
using records::Result;

constexpr std::string_view kExpected = "a 256 bit signed integer";

// A signed value of at most 256 bits as sign and magnitude.
struct Wide {
  bool negative = false;
  std::array<std::uint64_t, 4> limbs{};  // least significant first
};

// limbs = limbs * base + digit; false when the result needs more than 256 bits.
bool mul_add(std::array<std::uint64_t, 4>& limbs, unsigned base, unsigned digit) {
  // The carry starts as the digit, so one pass both multiplies and adds. A 64-bit limb times a
  // base of at most 16, plus a carry, fits in 128 bits.
  unsigned __int128 carry = digit;
  for (auto& limb : limbs) {
    const unsigned __int128 v = static_cast<unsigned __int128>(limb) * base + carry;
    limb = static_cast<std::uint64_t>(v);
    carry = v >> 64;
  }
  // Any carry left after the top limb means the value needs more than 256 bits. For example, limbs
  // {0x10} in base 16 with digit 1 become {0x101} with no carry.
  return carry == 0;
}

// The character starting at `i`, whole when it is a multi-byte UTF-8 sequence.
std::string char_at(std::string_view s, std::size_t i) {
  std::size_t n = 1;
  // A byte of 0xc0 or above starts a multi-byte UTF-8 sequence, so the following 10xxxxxx bytes
  // are joined to it. The error then shows "é" rather than a lone byte.
  if (static_cast<unsigned char>(s[i]) >= 0xc0) {
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xc0) == 0x80) ++n;
  }
  return std::string(s.substr(i, n));
}

Result<Wide> parse_text(std::string_view s) {
  Wide out;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    out.negative = s[0] == '-';
    s.remove_prefix(1);
  }
  unsigned base = 10;
  // A prefix is recognised only after the sign, so "-0x10" is read in base 16. "0x" with nothing
  // after it leaves no digits and yields 0.
  if (s.size() >= 2 && s[0] == '0') {
    switch (s[1]) {
      case 'x': case 'X': base = 16; break;
      case 'o': case 'O': base = 8; break;
      case 'b': case 'B': base = 2; break;
      default: break;
    }
    if (base != 10) s.remove_prefix(2);
  }
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // An underscore is skipped at any position, including the first and the last.
    if (c == '_') continue;
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'z') d = static_cast<unsigned>(c - 'a') + 10;
    else if (c >= 'A' && c <= 'Z') d = static_cast<unsigned>(c - 'A') + 10;
    else return fail(Error::custom("invalid digit: " + char_at(s, i)));
    if (d >= base)
      return fail(Error::custom("digit " + std::to_string(d) + " is out of range for base " + std::to_string(base)));
    if (!mul_add(out.limbs, base, d)) return fail(Error::custom("the value is too large to fit the target type"));
  }
  // The signed range: magnitudes below 2^255, and 2^255 itself when negative.
  const bool top_bit = (out.limbs[3] >> 63) != 0;
  // With the top bit set, the only accepted value is 2^255 exactly, which is the most negative
  // 256-bit value.
  const bool exactly_min = top_bit && out.limbs[3] == (std::uint64_t{1} << 63) && out.limbs[2] == 0 &&
                           out.limbs[1] == 0 && out.limbs[0] == 0;
  if (top_bit && !(out.negative && exactly_min)) return fail(Error::custom("number does not fit in the integer size"));
  return out;
}

Result<Wide> read_wide(const Content& v) {
  Wide out;
  if (const auto* u = v.get<std::uint64_t>()) {
    out.limbs[0] = *u;
    return out;
  }
  if (const auto* i = v.get<std::int64_t>()) {
    out.negative = *i < 0;
    // Two's-complement negation gives the magnitude. For the minimum int64 it yields 2^63, which
    // still fits in an unsigned limb.
    out.limbs[0] = out.negative ? ~static_cast<std::uint64_t>(*i) + 1 : static_cast<std::uint64_t>(*i);
    return out;
  }
  if (const auto* s = v.get<std::string>()) return parse_text(*s);
  return fail(Error::invalid_type(records::describe_content(v), kExpected));
}

}  // namespace

Result<std::int32_t> decode_i24(const Content& value) {
  auto wide = read_wide(value);
  if (!wide) return fail(std::move(wide.error()));
  const auto& l = wide->limbs;
  // `small` means the magnitude lies entirely in the lowest limb.
  const bool small = l[3] == 0 && l[2] == 0 && l[1] == 0;
  const bool zero = small && l[0] == 0;
  // Minus zero counts as zero and takes the non-negative path, so "-0" gives 0.
  if (wide->negative && !zero) {
    if (!small || l[0] > 8388608) return fail(Error::custom("Invalid underflow value for I24"));
    return -static_cast<std::int32_t>(l[0]);
  }
  if (!small || l[0] > 16777215) return fail(Error::custom("Invalid overflow value for I24"));
  const auto pattern = static_cast<std::int32_t>(l[0]);
  // Patterns with bit 23 set wrap around: 8388608 becomes 8388608 - 16777216 = -8388608, and
  // 16777215 becomes -1.
  return pattern >= 8388608 ? pattern - 16777216 : pattern;
}

}  // namespace corvane::market::data
