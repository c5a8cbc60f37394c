#pragma once

// Identifier: a name matching ^[a-zA-Z_][a-zA-Z0-9_]*$ (ASCII only; the whole text must match, a
// trailing line feed included). IdentifierOrAddr: a protocol id, either an address or an identifier.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "errors/variant_error.h"
#include "types/eth_address.h"
#include "types/format.h"
#include "types/shared_str.h"
#include "types/validation.h"

namespace corvane::types {

class Identifier {
 public:
  static constexpr std::string_view kPattern = "^[a-zA-Z_][a-zA-Z0-9_]*$";

  // The empty text: a placeholder that record readers fill in place. It breaks the pattern, so
  // `validate` reports it; every other way to make a value checks the text.
  Identifier() = default;
  // Inline at every use, as the text's own (an identifier moved out of a request's parts is then
  // seen to need no destruction).
  Identifier(const Identifier&) = default;
  Identifier(Identifier&&) noexcept = default;
  Identifier& operator=(const Identifier&) = default;
  Identifier& operator=(Identifier&&) noexcept = default;
  [[gnu::always_inline]] ~Identifier() = default;

  // The value, or the report of the broken rule (path [0]).
  static tl::expected<Identifier, ValidationReport> make(std::string_view text);
  static tl::expected<Identifier, ValidationReport> make(SharedStr text);

  // `value` held through `text`, a copy of value's own text (from a SharedStr::Stock, say), with
  // no check made again; any other text gives a plain copy of `value`, so no text escapes the check.
  static Identifier sharing(const Identifier& value, SharedStr text) noexcept {
    if (!text.same_buffer(value.text_)) return value;
    return Identifier(std::move(text));
  }

  const SharedStr& text() const noexcept { return text_; }
  std::string_view as_str() const noexcept { return text_.as_str(); }
  std::uint64_t hash() const noexcept { return text_.hash(); }
  std::string debug() const;  // Identifier(SharedStr("..."))

  friend bool operator==(const Identifier&, const Identifier&) noexcept = default;
  friend std::strong_ordering operator<=>(const Identifier& a, const Identifier& b) noexcept {
    return a.text_ <=> b.text_;
  }

 private:
  explicit Identifier(SharedStr text) : text_(std::move(text)) {}
  SharedStr text_;
};

bool is_identifier_text(std::string_view text) noexcept;
void validate(const Identifier& value, const ValidationPath& path, ValidationReport& report);

struct IdentifierOrAddrParseErrorAlternatives {
  struct InvalidIdentifier {
    ValidationReport report;
    friend bool operator==(const InvalidIdentifier&, const InvalidIdentifier&) = default;
  };
  using Variant = std::variant<EthAddrParseError, InvalidIdentifier>;  // InvalidAddress, InvalidIdentifier
};

// The failure of IdentifierOrAddr::from_str. InvalidAddress: the address message; InvalidIdentifier:
// the report text. Debug: InvalidAddress(EthAddrParseError(...)) / InvalidIdentifier(ValidationReport(...)).
class IdentifierOrAddrParseError
    : public errors::VariantError<IdentifierOrAddrParseError, IdentifierOrAddrParseErrorAlternatives> {
 public:
  explicit IdentifierOrAddrParseError(EthAddrParseError error) : VariantError(std::move(error)) {}
  explicit IdentifierOrAddrParseError(ValidationReport report) : VariantError(InvalidIdentifier{std::move(report)}) {}

  bool is_invalid_address() const noexcept { return holds<EthAddrParseError>(); }
  bool is_invalid_identifier() const noexcept { return holds<InvalidIdentifier>(); }
  const EthAddrParseError* invalid_address() const noexcept { return get_if<EthAddrParseError>(); }
  const ValidationReport* invalid_identifier() const noexcept {
    const auto* v = get_if<InvalidIdentifier>();
    return v ? &v->report : nullptr;
  }

 private:
  friend VariantError;
  static std::string display_of(const EthAddrParseError& e) { return e.display(); }
  static std::string display_of(const InvalidIdentifier& e) { return e.report.display(); }
  static std::string debug_of(const EthAddrParseError& e) { return "InvalidAddress(" + e.debug() + ")"; }
  static std::string debug_of(const InvalidIdentifier& e) { return "InvalidIdentifier(" + e.report.debug() + ")"; }
};

class IdentifierOrAddr {
 public:
  // An empty Identifier (see Identifier()).
  IdentifierOrAddr() : value_(Identifier()) {}
  IdentifierOrAddr(EthAddress address) : value_(std::move(address)) {}  // NOLINT: a protocol id may be either
  IdentifierOrAddr(Identifier identifier) : value_(std::move(identifier)) {}  // NOLINT

  // A text of at least two bytes beginning with "0x" is parsed as an address (and fails as one);
  // anything else, "0X..." and "0" included, as an identifier.
  static tl::expected<IdentifierOrAddr, IdentifierOrAddrParseError> from_str(std::string_view text);
  // Identifier::sharing and EthAddress::sharing for the content.
  static IdentifierOrAddr sharing(const IdentifierOrAddr& value, SharedStr text) noexcept {
    if (const EthAddress* a = value.address()) return IdentifierOrAddr(EthAddress::sharing(*a, std::move(text)));
    return IdentifierOrAddr(Identifier::sharing(*value.identifier(), std::move(text)));
  }

  bool is_address() const noexcept { return value_.index() == 0; }
  bool is_identifier() const noexcept { return value_.index() == 1; }
  const EthAddress* address() const noexcept { return std::get_if<0>(&value_); }
  const Identifier* identifier() const noexcept { return std::get_if<1>(&value_); }

  const SharedStr& text() const noexcept {
    return is_address() ? std::get<0>(value_).text() : std::get<1>(value_).text();
  }
  std::string_view as_str() const noexcept { return text().as_str(); }
  // Covers the variant and the content under the content's own equality (addresses by bytes).
  std::uint64_t hash() const noexcept;
  std::string debug() const;  // Address(EthAddress(...)) / Identifier(Identifier(...))

  friend bool operator==(const IdentifierOrAddr&, const IdentifierOrAddr&) noexcept = default;
  friend std::strong_ordering operator<=>(const IdentifierOrAddr& a, const IdentifierOrAddr& b) noexcept {
    if (a.value_.index() != b.value_.index()) return a.value_.index() <=> b.value_.index();
    if (a.is_address()) return std::get<0>(a.value_) <=> std::get<0>(b.value_);
    return std::get<1>(a.value_) <=> std::get<1>(b.value_);
  }

 private:
  std::variant<EthAddress, Identifier> value_;
};

// Reports under `path`[0] and then the content's own [0]: an identifier breaking its rule at a
// field `pool` reports `pool[0][0]`.
void validate(const IdentifierOrAddr& value, const ValidationPath& path, ValidationReport& report);

}  // namespace corvane::types

template <>
struct std::hash<corvane::types::Identifier> {
  std::size_t operator()(const corvane::types::Identifier& v) const noexcept { return v.hash(); }
};
template <>
struct std::hash<corvane::types::IdentifierOrAddr> {
  std::size_t operator()(const corvane::types::IdentifierOrAddr& v) const noexcept { return v.hash(); }
};
template <>
struct fmt::formatter<corvane::types::Identifier> : corvane::types::DisplayDebugFormatter {};
template <>
struct fmt::formatter<corvane::types::IdentifierOrAddr> : corvane::types::DisplayDebugFormatter {};
template <>
struct fmt::formatter<corvane::types::IdentifierOrAddrParseError> : corvane::types::DisplayDebugFormatter {};
