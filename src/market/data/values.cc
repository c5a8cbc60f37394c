/*
 * Converts the argument values of market-data queries between text and their typed forms.
 * Hexadecimal digits are decoded through a table built at compile time. parse_eth_address
 * validates the whole text before it decodes anything, and the TokenDescriptor parser relies on
 * it. The two AddressTextError printers encode the offending byte as UTF-8 with char_text, so
 * messages stay valid text even for non-ASCII bytes.
 */
#include "market/data/values.h"

#include <array>
#include <cstdint>

#include "market/data/client.h"

namespace corvane::market::data {

namespace {
// The value of each hexadecimal digit, -1 for any other byte: a table lookup instead of range
// tests, whose branches mispredict on random digits (the embedded token table reads ~14,000
// addresses when it is built).
constexpr std::array<std::int8_t, 256> kHexValue = [] {
  std::array<std::int8_t, 256> t{};
  // Zero-initialised entries would read as digit 0, so every byte is first marked invalid and only
  // the 22 digit characters are overwritten.
  t.fill(-1);
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::int8_t>(c - 'A' + 10);
  return t;
}();
// The cast to unsigned char makes bytes 0x80..0xff index entries 128..255 instead of a negative
// position.
int hex_value(char c) { return kHexValue[static_cast<unsigned char>(c)]; }
bool is_hex(char c) { return hex_value(c) >= 0; }
// The character whose code is `c`, in UTF-8.
std::string char_text(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else {  // a byte value 0x80..0xff is a code point below 0x800
    // Two-byte UTF-8 form: for 0xe9 this gives 0xc0|0x03 = 0xc3 and 0x80|0x29 = 0xa9, the encoding
    // of "é".
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
  return out;
}
}  // namespace

std::string AddressTextError::to_string() const {
  switch (kind) {
    case Kind::OddLength:
    // Both length kinds share one message, so only debug() tells them apart.
    case Kind::InvalidLength: return "input string has an invalid number of bytes";
    case Kind::InvalidPrefix: return "input string has an invalid prefix";
    case Kind::InvalidHexCharacter: return "Invalid byte " + char_text(c) + " at position " + std::to_string(index);
  }
  // Reached only for a kind value outside the enumerators; it yields an empty text.
  return {};
}

std::string AddressTextError::debug() const {
  switch (kind) {
    case Kind::OddLength: return "OddLength";
    case Kind::InvalidLength: return "InvalidLength";
    case Kind::InvalidPrefix: return "InvalidPrefix";
    case Kind::InvalidHexCharacter:
      return "InvalidHexCharacter { c: '" + char_text(c) + "', index: " + std::to_string(index) + " }";
  }
  return {};
}

tl::expected<AddressBytes, AddressTextError> parse_eth_address(std::string_view text) {
  using Kind = AddressTextError::Kind;
  // The prefix is checked first, so "" or "0X…" reports InvalidPrefix even when the length is also
  // wrong.
  if (text.size() < 2 || text[0] != '0' || text[1] != 'x') return tl::unexpected(AddressTextError{Kind::InvalidPrefix});
  // An odd total length wins over a bad digit: "0x0g" plus 37 digits (41 characters) is OddLength.
  if (text.size() % 2 != 0) return tl::unexpected(AddressTextError{Kind::OddLength});
  const std::string_view digits = text.substr(2);
  if (digits.size() != 40) return tl::unexpected(AddressTextError{Kind::InvalidLength});
  AddressBytes out{};
  // Every digit is checked before any byte is written, so the error names the first bad byte,
  // indexed from 0 after "0x".
  for (std::size_t i = 0; i < 40; ++i) {
    if (!is_hex(digits[i])) {
      return tl::unexpected(
          AddressTextError{Kind::InvalidHexCharacter, static_cast<char32_t>(static_cast<unsigned char>(digits[i])), i});
    }
  }
  for (std::size_t i = 0; i < 20; ++i)
    out[i] = static_cast<std::uint8_t>(hex_value(digits[2 * i]) << 4 | hex_value(digits[2 * i + 1]));
  return out;
}

std::string_view to_string(Blockchain) { return "Ethereum"; }

tl::expected<Blockchain, std::string> blockchain_from_str(std::string_view text) {
  if (text == "Ethereum") return Blockchain::Ethereum;
  return tl::unexpected("Cannot convert string '" + std::string(text) + "' into Blockchain id");
}

std::string to_string(BlockNumber number) { return "BlockNumber(" + std::to_string(number.value) + ")"; }

std::string BlockNumberOrTimestamp::to_string() const {
  if (const auto* n = std::get_if<BlockNumber>(&value)) return market::data::to_string(*n);
  std::string out = "Timestamp(";
  records::append_datetime_text(out, std::get<DateTime>(value));
  out += ')';
  return out;
}

tl::expected<TokenDescriptor, TokenDescriptorParseError> TokenDescriptor::parse(std::string_view text) {
  // Only a 42-character "0x" text is tried as an address. If that parse fails, as with "0x010g…",
  // the text falls through and is read as a symbol.
  if (text.size() == 42 && text[0] == '0' && text[1] == 'x') {
    if (auto a = parse_eth_address(text)) return TokenDescriptor(*a);
  }
  auto symbol = types::TokenSymbol::make(text);
  // A text that TokenSymbol::make rejects, such as "" or "A/B" in the tests, gives the
  // payload-free error.
  if (!symbol) return tl::unexpected(TokenDescriptorParseError{});
  return TokenDescriptor(std::move(*symbol));
}

std::string TokenDescriptor::to_string() const {
  // address_hex prints lower case, so an upper-case address text comes back in lower case.
  if (const auto* a = as_address()) return address_hex(*a);
  return std::string(std::get<types::TokenSymbol>(value_).as_str());
}

}  // namespace corvane::market::data
