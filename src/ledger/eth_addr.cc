/*
 * Parses addresses and writes their text forms. write_hex is the one place that formats digits;
 * to_hex, to_checksum and debug build on it, and to_checksum then upper-cases letters by the
 * Keccak-256 hash.
 */
#include "ledger/eth_addr.h"

#include "keccak/keccak.h"

namespace corvane::ledger {

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";
}

tl::expected<EthAddr, types::EthAddrParseError> EthAddr::from_str(std::string_view text) {
  AddressBytes bytes{};
  if (!types::decode_eth_address(text, &bytes)) {
    return tl::make_unexpected(types::EthAddrParseError(types::SharedStr(text)));
  }
  return EthAddr(bytes);
}

void EthAddr::write_hex(char* out) const noexcept {
  // out must have room for kTextLength characters; no terminator is written.
  out[0] = '0';
  out[1] = 'x';
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // The high nibble comes first, so byte 0xab becomes "ab".
    out[2 + 2 * i] = kHexDigits[bytes_[i] >> 4];
    out[3 + 2 * i] = kHexDigits[bytes_[i] & 0x0f];
  }
}

std::string EthAddr::to_hex() const {
  std::string out(kTextLength, '\0');
  write_hex(out.data());
  return out;
}

std::string EthAddr::to_checksum() const {
  std::string out = to_hex();
  // The hash covers only the 40 digits, without the "0x" prefix.
  const auto digest = keccak::keccak256(std::string_view(out).substr(2, 40));
  for (std::size_t i = 0; i < 40; ++i) {
    char& c = out[2 + i];
    if (c < 'a') continue;  // a decimal digit has no case
    // Digit i matches nibble i of the digest: the high nibble of byte i / 2 for even i, the low
    // one for odd i.
    const unsigned nibble = (i % 2 == 0) ? (digest[i / 2] >> 4) : (digest[i / 2] & 0x0f);
    if (nibble >= 8) c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string EthAddr::debug() const {
  std::string out = "EthAddr(";
  out.resize(out.size() + kTextLength);
  // Offset 8 is the length of "EthAddr(", which the resize left room behind.
  write_hex(out.data() + 8);
  out += ')';
  return out;
}

}  // namespace corvane::ledger
