#pragma once

// EthAddr: a 20-byte Ethereum address held as a plain value (copied by value, compared and hashed
// on its bytes). Records carry it as "0x" and 40 lower-case hexadecimal digits; log messages show
// the mixed-case checksum form so that a reader can spot a mistyped address.

#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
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

  // Addresses key the wallet maps and are compared on every settlement, so they are compared as
  // three words (8, 8 and 4 bytes; big-endian for the order, which is the order of the bytes)
  // instead of byte by byte through a library call.
  friend bool operator==(const EthAddr& a, const EthAddr& b) noexcept {
    return a.raw<std::uint64_t>(0) == b.raw<std::uint64_t>(0) && a.raw<std::uint64_t>(8) == b.raw<std::uint64_t>(8) &&
           a.raw<std::uint32_t>(16) == b.raw<std::uint32_t>(16);
  }
  friend std::strong_ordering operator<=>(const EthAddr& a, const EthAddr& b) noexcept {
    if (const std::uint64_t x = a.word<0>(), y = b.word<0>(); x != y) return x <=> y;
    if (const std::uint64_t x = a.word<1>(), y = b.word<1>(); x != y) return x <=> y;
    return a.tail() <=> b.tail();
  }

 private:
  // The bytes from `offset` as a word in memory order.
  template <class U>
  U raw(std::size_t offset) const noexcept {
    U w;
    std::memcpy(&w, bytes_.data() + offset, sizeof w);
    return w;
  }
  // Bytes [8 * I, 8 * I + 8) and [16, 20) as big-endian integers.
  template <std::size_t I>
  std::uint64_t word() const noexcept {
    const auto w = raw<std::uint64_t>(8 * I);
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(w);
    return w;
  }
  std::uint32_t tail() const noexcept {
    const auto w = raw<std::uint32_t>(16);
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(w);
    return w;
  }

  AddressBytes bytes_{};
};

}  // namespace corvane::ledger

template <>
struct std::hash<corvane::ledger::EthAddr> {
  std::size_t operator()(const corvane::ledger::EthAddr& a) const noexcept { return a.hash(); }
};
template <>
struct fmt::formatter<corvane::ledger::EthAddr> : corvane::types::DisplayDebugFormatter {};
