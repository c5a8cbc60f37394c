#pragma once

// EthAddr: a 20-byte Ethereum address held as a plain value (copied by value, compared and hashed
// on its bytes). Records carry it as "0x" and 40 lower-case hexadecimal digits; log messages show
// the mixed-case checksum form so that a reader can spot a mistyped address.

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "types/eth_address.h"
#include "types/format.h"
#include "types/siphash.h"

namespace corvane::ledger {

using types::AddressBytes;

class EthAddr {
 public:
  // Length of the text form: "0x" and 40 digits.
  static constexpr std::size_t kTextLength = 42;

  constexpr EthAddr() = default;  // the zero address
  constexpr explicit EthAddr(const AddressBytes& bytes) : bytes_(bytes) {}
  explicit EthAddr(const types::EthAddress& address) : bytes_(address.to_address()) {}

  // Reads "0x" followed by 40 hexadecimal digits of either case; the failure carries the text.
  static tl::expected<EthAddr, types::EthAddrParseError> from_str(std::string_view text);

  constexpr const AddressBytes& bytes() const noexcept { return bytes_; }

  // "0x" and 40 lower-case digits: the form of every record format.
  std::string to_hex() const;
  // Writes the 42 characters of the lower-case form into `out`.
  void write_hex(char* out) const noexcept;
  // The mixed-case checksum form of EIP-55: a letter digit is upper case when the matching
  // nibble of the Keccak-256 hash of the lower-case digits is 8 or more.
  std::string to_checksum() const;
  // "EthAddr(0x...)" with the lower-case digits.
  std::string debug() const;
  std::string display() const { return to_hex(); }

  std::uint64_t hash() const noexcept { return types::siphash13(bytes_.data(), bytes_.size()); }

  friend constexpr bool operator==(const EthAddr&, const EthAddr&) = default;
  friend constexpr std::strong_ordering operator<=>(const EthAddr& a, const EthAddr& b) {
    return a.bytes_ <=> b.bytes_;
  }

 private:
  AddressBytes bytes_{};
};

}  // namespace corvane::ledger

template <>
struct std::hash<corvane::ledger::EthAddr> {
  std::size_t operator()(const corvane::ledger::EthAddr& a) const noexcept { return a.hash(); }
};
template <>
struct fmt::formatter<corvane::ledger::EthAddr> : corvane::types::DisplayDebugFormatter {};
