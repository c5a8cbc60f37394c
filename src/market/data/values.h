#pragma once

// The small value types that name the arguments of market-data queries: the chain, a block
// bound, an address read from text and a token descriptor. Their text forms enter the call texts
// of the cached queries, and through them the names of the cache files, so they are fixed to the
// character.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "market/data/records.h"
#include "types/token_symbol.h"

namespace corvane::market::data {

// ---- addresses as text ----------------------------------------------------------------------

// The failure to read a text that must be "0x" and 40 hexadecimal digits.
struct AddressTextError {
  enum class Kind : std::uint8_t { OddLength, InvalidLength, InvalidPrefix, InvalidHexCharacter };
  Kind kind = Kind::InvalidPrefix;
  char32_t c = 0;          // InvalidHexCharacter: the offending byte, taken as a character
  std::size_t index = 0;   // InvalidHexCharacter: its position, from 0 after the "0x"

  // "input string has an invalid number of bytes" (both length kinds), "input string has an
  // invalid prefix", "Invalid byte {c} at position {index}".
  [[nodiscard]] std::string to_string() const;
  // OddLength / InvalidLength / InvalidPrefix / InvalidHexCharacter { c: 'g', index: 3 }
  [[nodiscard]] std::string debug() const;
  friend bool operator==(const AddressTextError&, const AddressTextError&) = default;
};

// Checks in this order: the "0x" prefix (lower-case x), an odd total length, 40 digits after the
// prefix, then the first byte that is not a hexadecimal digit. No checksum is verified.
tl::expected<AddressBytes, AddressTextError> parse_eth_address(std::string_view text);

// ---- chain and block bound ------------------------------------------------------------------

enum class Blockchain : std::uint8_t { Ethereum };

// "Ethereum".
std::string_view to_string(Blockchain chain);
// Exactly "Ethereum"; anything else fails with "Cannot convert string '{text}' into Blockchain id".
tl::expected<Blockchain, std::string> blockchain_from_str(std::string_view text);

// A block bound: a block number or a point in time.
struct BlockNumberOrTimestamp {
  std::variant<BlockNumber, DateTime> value;

  static BlockNumberOrTimestamp block(std::uint64_t number) { return {BlockNumber{number}}; }
  static BlockNumberOrTimestamp timestamp(DateTime t) { return {t}; }
  // "BlockNumber(18000000)" / "Timestamp(2023-05-01T12:00:00.250Z)".
  [[nodiscard]] std::string to_string() const;
  friend bool operator==(const BlockNumberOrTimestamp&, const BlockNumberOrTimestamp&) = default;
};

// "BlockNumber(18000000)".
std::string to_string(BlockNumber number);

// ---- token descriptors ----------------------------------------------------------------------

// Why a text names no token. Carries nothing.
struct TokenDescriptorParseError {
  static constexpr std::string_view kText =
      "invalid token descriptor: must be an Ethereum address or a valid token symbol";
  [[nodiscard]] std::string to_string() const { return std::string(kText); }
  friend bool operator==(const TokenDescriptorParseError&, const TokenDescriptorParseError&) = default;
};

// A token named by its address or by its symbol.
class TokenDescriptor {
 public:
  static TokenDescriptor address(const AddressBytes& bytes) { return TokenDescriptor(bytes); }
  static TokenDescriptor symbol(types::TokenSymbol symbol) { return TokenDescriptor(std::move(symbol)); }

  // "0x" and exactly 40 hexadecimal digits (either case) is an address; any other text that is a
  // token symbol (non-empty, no "/") is a symbol, kept as given.
  static tl::expected<TokenDescriptor, TokenDescriptorParseError> parse(std::string_view text);

  [[nodiscard]] bool is_address() const { return std::holds_alternative<AddressBytes>(value_); }
  [[nodiscard]] const AddressBytes* as_address() const { return std::get_if<AddressBytes>(&value_); }
  [[nodiscard]] const types::TokenSymbol* as_symbol() const { return std::get_if<types::TokenSymbol>(&value_); }

  // The address in lower case with "0x", or the symbol's text unchanged.
  [[nodiscard]] std::string to_string() const;
  friend bool operator==(const TokenDescriptor&, const TokenDescriptor&) = default;

 private:
  explicit TokenDescriptor(const AddressBytes& bytes) : value_(bytes) {}
  explicit TokenDescriptor(types::TokenSymbol symbol) : value_(std::move(symbol)) {}
  std::variant<AddressBytes, types::TokenSymbol> value_;
};

}  // namespace corvane::market::data
