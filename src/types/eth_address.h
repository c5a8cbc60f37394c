#pragma once

// EthAddress: an Ethereum address kept as the text it was given ("0x" and 40 hexadecimal digits,
// letter case as written). The 20 bytes are decoded once, when the text is parsed, and kept beside
// it with their hash: equality, ordering and hashing use the bytes, so the same address spelt in
// different letter case is one key, while each value still prints its own spelling. Lookups never
// re-parse the text nor re-hash the bytes.

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "types/format.h"
#include "types/shared_str.h"
#include "types/validation.h"

namespace corvane::types {

using AddressBytes = std::array<std::uint8_t, 20>;

// The failure of EthAddress::from_str: the rejected text as given.
class EthAddrParseError {
 public:
  explicit EthAddrParseError(SharedStr text) : text_(std::move(text)) {}
  const SharedStr& text() const { return text_; }
  // "The address {text} should be a valid crypto address (^0x[0-9a-fA-F]{40}$)"
  std::string display() const;
  std::string debug() const;  // EthAddrParseError(SharedStr("..."))
  friend bool operator==(const EthAddrParseError&, const EthAddrParseError&) = default;

 private:
  SharedStr text_;
};

class EthAddress {
 public:
  static constexpr std::string_view kPattern = "^0x[0-9a-fA-F]{40}$";

  // The empty text (with the zero bytes): a placeholder that record readers fill in place. It breaks the pattern, so
  // `validate` reports it; every other way to make a value checks the text.
  EthAddress() : EthAddress(SharedStr(), AddressBytes{}) {}

  // Accepts exactly "0x" (lower-case x) followed by 40 hexadecimal digits of either case; the text
  // is never trimmed, lower-cased or checksummed.
  static tl::expected<EthAddress, EthAddrParseError> from_str(std::string_view text);
  static tl::expected<EthAddress, EthAddrParseError> from_str(SharedStr text);
  // The address written in lower case.
  static EthAddress from_bytes(const AddressBytes& bytes);

  // `value` held through `text`, a copy of value's own text (from a SharedStr::Stock, say), with
  // no check made again; any other text gives a plain copy of `value`, so no text escapes the check.
  static EthAddress sharing(const EthAddress& value, SharedStr text) noexcept {
    if (!text.same_buffer(value.text_)) return value;
    return EthAddress(std::move(text), value.bytes_, value.hash_);
  }

  const SharedStr& text() const noexcept { return text_; }
  std::string_view as_str() const noexcept { return text_.as_str(); }
  const AddressBytes& to_address() const noexcept { return bytes_; }
  // SipHash-1-3 of the 20 bytes, computed once when the value is made.
  std::uint64_t hash() const noexcept { return hash_; }
  std::string debug() const;  // EthAddress(SharedStr("0x..."))

  friend bool operator==(const EthAddress& a, const EthAddress& b) noexcept { return a.bytes_ == b.bytes_; }
  friend std::strong_ordering operator<=>(const EthAddress& a, const EthAddress& b) noexcept {
    return a.bytes_ <=> b.bytes_;
  }

 private:
  EthAddress(SharedStr text, const AddressBytes& bytes)
      : text_(std::move(text)), bytes_(bytes), hash_(siphash13(bytes.data(), bytes.size())) {}
  EthAddress(SharedStr text, const AddressBytes& bytes, std::uint64_t hash) noexcept
      : text_(std::move(text)), bytes_(bytes), hash_(hash) {}

  SharedStr text_;
  AddressBytes bytes_;
  std::uint64_t hash_;
};

// True when the whole text is "0x" followed by 40 hexadecimal digits; the bytes are decoded into
// `out` when given.
bool decode_eth_address(std::string_view text, AddressBytes* out) noexcept;

// Appends an entry under `path`[0] when the text breaks the address pattern.
void validate(const EthAddress& value, const ValidationPath& path, ValidationReport& report);

}  // namespace corvane::types

template <>
struct std::hash<corvane::types::EthAddress> {
  std::size_t operator()(const corvane::types::EthAddress& a) const noexcept { return a.hash(); }
};
template <>
struct fmt::formatter<corvane::types::EthAddress> : corvane::types::DisplayDebugFormatter {};
template <>
struct fmt::formatter<corvane::types::EthAddrParseError> : corvane::types::DisplayDebugFormatter {};
