/*
 * Parses, prints and checks Ethereum address text. decode_eth_address checks the 42-byte form and
 * decodes its 20 bytes, and from_str builds on it to give either a value or an error holding the
 * rejected text. from_bytes writes the digits in lower case, and validate checks a value's text
 * again, which is what reports the empty placeholder.
 */
#include "types/eth_address.h"

namespace corvane::types {

namespace {
int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool decode_eth_address(std::string_view text, AddressBytes* out) noexcept {
  // The length is checked first, so the indexing below stays within the 42 bytes; "0x" with 39
  // digits (41 bytes) fails here.
  if (text.size() != 42 || text[0] != '0' || text[1] != 'x') return false;
  AddressBytes bytes{};
  for (std::size_t i = 0; i < 20; ++i) {
    const int high = hex_value(text[2 + 2 * i]);
    const int low = hex_value(text[3 + 2 * i]);
    if (high < 0 || low < 0) return false;
    // Each pair makes one byte, high digit first: "A5" gives 10*16+5 = 165.
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  // out is written only after every pair has decoded, so a failed parse leaves it untouched; a
  // null out only checks.
  if (out != nullptr) *out = bytes;
  return true;
}

std::string EthAddrParseError::display() const {
  // The doubled braces print as single ones.
  return fmt::format("The address {} should be a valid crypto address (^0x[0-9a-fA-F]{{40}}$)", text_.as_str());
}

std::string EthAddrParseError::debug() const { return "EthAddrParseError(" + text_.debug() + ")"; }

tl::expected<EthAddress, EthAddrParseError> EthAddress::from_str(SharedStr text) {
  AddressBytes bytes;
  if (!decode_eth_address(text.as_str(), &bytes)) return tl::unexpected(EthAddrParseError(std::move(text)));
  return EthAddress(std::move(text), bytes);
}

tl::expected<EthAddress, EthAddrParseError> EthAddress::from_str(std::string_view text) {
  return from_str(SharedStr(text));
}

EthAddress EthAddress::from_bytes(const AddressBytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "0x";
  for (std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xf]);
  }
  return EthAddress(SharedStr(text), bytes);
}

std::string EthAddress::debug() const { return "EthAddress(" + text_.debug() + ")"; }

void validate(const EthAddress& value, const ValidationPath& path, ValidationReport& report) {
  if (!decode_eth_address(value.as_str(), nullptr)) {
    report.add(path.index(0), pattern_mismatch_message(EthAddress::kPattern));
  }
}

}  // namespace corvane::types
