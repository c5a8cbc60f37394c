/*
 * Parses and prints the integer and address texts behind the action value types.
 * parse_unsigned_text picks the radix from a "0x" prefix and hands the digits to parse_digits,
 * which builds the value in 256 bits with checked arithmetic and a ceiling set by the target
 * width. parse_signed_text strips minus signs, reads the magnitude at full width, then keeps it
 * within the two's-complement range before building an I256 from its bits. address_text and
 * parse_address_text convert addresses to and from two hex digits per byte, and the debug_text
 * overloads give the Name(value) forms used in debug output.
 */
#include "protocols/uniswap_v3/actions/value_types.h"

#include <algorithm>

#include "errors/chained_error.h"

namespace corvane::uniswap_v3::actions {

namespace {

// Length of the UTF-8 sequence that starts with byte c (1 for stray bytes).
size_t utf8_len(unsigned char c) {
  // Lead bytes from 0xf0 start four-byte sequences and so on down; ASCII and continuation bytes
  // count as one.
  if (c >= 0xf0) return 4;
  if (c >= 0xe0) return 3;
  if (c >= 0xc0) return 2;
  return 1;
}

}  // namespace

tl::expected<U256, std::string> parse_digits(std::string_view digits, unsigned radix, unsigned bits) {
  // pow2(256) does not fit in 256 bits, so a full width uses max(); for bits = 160 the ceiling is
  // 2^160 - 1.
  const U256 limit_bits_mask = bits >= 256 ? U256::max() : U256::pow2(bits) - U256(1);
  U256 value;
  const U256 r(static_cast<std::uint64_t>(radix));
  for (size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    unsigned d;
    // Underscores are skipped anywhere, so "1_000" reads as 1000.
    if (c == '_') continue;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'z') {
      // Letters map to 10–35 in either case; the base check below then refuses those too large,
      // such as 'g' in hex.
      d = static_cast<unsigned>(c - 'a') + 10;
    } else if (c >= 'A' && c <= 'Z') {
      d = static_cast<unsigned>(c - 'A') + 10;
    } else {
      // The message quotes the whole UTF-8 character that broke the parse, clipped to the
      // remaining text so a truncated sequence at the end is never read past.
      const size_t n = std::min(utf8_len(static_cast<unsigned char>(c)), digits.size() - i);
      return tl::unexpected("invalid digit: " + std::string(digits.substr(i, n)));
    }
    if (d >= radix) {
      return tl::unexpected("digit " + std::to_string(d) + " is out of range for base " + std::to_string(radix));
    }
    // Both steps are checked before the width ceiling; for bits = 8, "256" becomes 25 * 10 + 6 =
    // 256 > 255 and fails.
    auto m = U256::checked_mul(value, r);
    if (!m) return tl::unexpected(std::string("the value is too large to fit the target type"));
    auto s = U256::checked_add(*m, U256(static_cast<std::uint64_t>(d)));
    if (!s || *s > limit_bits_mask) return tl::unexpected(std::string("the value is too large to fit the target type"));
    value = *s;
  }
  return value;
}

tl::expected<U256, std::string> parse_unsigned_text(std::string_view text, unsigned bits) {
  unsigned radix = 10;
  // Only a lowercase prefix switches to hex, and repeated prefixes are all removed; "0X" reaches
  // parse_digits, where 'X' is out of range for base 10.
  if (text.starts_with("0x")) {
    radix = 16;
    while (text.starts_with("0x")) text.remove_prefix(2);
  }
  return parse_digits(text, radix, bits);
}

tl::expected<I256, std::string> parse_signed_text(std::string_view text) {
  bool negative = false;
  if (text.starts_with('-')) {
    negative = true;
    while (text.starts_with('-')) text.remove_prefix(1);
  }
  // The magnitude is read at full width so the sign check below decides the range.
  auto magnitude = parse_unsigned_text(text, 256);
  if (!magnitude) return tl::unexpected(std::move(magnitude.error()));
  // Negative values may reach 2^255, the most negative I256, which negation maps to itself;
  // positive values must stay below it.
  const U256 half = U256::pow2(255);
  if (negative) {
    if (*magnitude > half) return tl::unexpected(std::string("overflow"));
    return I256::from_bits(-*magnitude);
  }
  if (*magnitude >= half) return tl::unexpected(std::string("overflow"));
  return I256::from_bits(*magnitude);
}

// Lowercase, "0x" plus two digits per byte, hence 42 reserved characters for 20 bytes.
std::string address_text(const types::AddressBytes& a) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "0x";
  out.reserve(42);
  for (std::uint8_t b : a) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xf]);
  }
  return out;
}

std::optional<types::AddressBytes> parse_address_text(std::string_view text) {
  // The prefix is optional, but exactly 40 hex digits of either case must follow.
  if (text.starts_with("0x")) text.remove_prefix(2);
  if (text.size() != 40) return std::nullopt;
  types::AddressBytes out{};
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < 20; ++i) {
    const int hi = nibble(text[2 * i]);
    const int lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return out;
}

std::string debug_text(const SimInt24Config& v) { return "SimInt24Config(" + std::to_string(v.value) + ")"; }
std::string debug_text(const SimUint128Config& v) { return "SimUint128Config(" + v.value.to_string() + ")"; }
std::string debug_text(const SimUint160Config& v) { return "SimUint160Config(" + v.value.to_string() + ")"; }
std::string debug_text(const SimInt256Config& v) { return "SimInt256Config(" + v.value.to_string() + ")"; }
std::string debug_text(const EthAddrConfig& v) { return "EthAddrConfig(" + address_text(v.value) + ")"; }
std::string debug_text(const ArcStr& v) { return "ArcStr(" + errors::debug_quote(v.as_str()) + ")"; }
std::string debug_text(bool v) { return v ? "true" : "false"; }

}  // namespace corvane::uniswap_v3::actions
