#pragma once

// TokenSymbol: a non-empty text without "/" (spaces, line breaks and non-ASCII letters are allowed;
// case-sensitive). TokenSymbolPair: base and quote, written "base/quote", never equal.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "errors/variant_error.h"
#include "types/format.h"
#include "types/shared_str.h"
#include "types/validation.h"

namespace corvane::types {

class TokenSymbol {
 public:
  static constexpr std::string_view kPattern = "^[^/]+$";

  // The empty text: a placeholder that record readers fill in place. It breaks the pattern, so
  // `validate` reports it; every other way to make a value checks the text.
  TokenSymbol() = default;
  // Inline at every use, as the text's own (the placeholder symbols and moved-from symbols of a
  // wallet's undo records are then seen to need no destruction).
  TokenSymbol(const TokenSymbol&) = default;
  TokenSymbol(TokenSymbol&&) noexcept = default;
  TokenSymbol& operator=(const TokenSymbol&) = default;
  TokenSymbol& operator=(TokenSymbol&&) noexcept = default;
  [[gnu::always_inline]] ~TokenSymbol() = default;

  // The value, or the report of the broken rule (path [0]).
  static tl::expected<TokenSymbol, ValidationReport> make(std::string_view text);
  static tl::expected<TokenSymbol, ValidationReport> make(SharedStr text);

  const SharedStr& text() const noexcept { return text_; }
  std::string_view as_str() const noexcept { return text_.as_str(); }
  std::uint64_t hash() const noexcept { return text_.hash(); }
  std::string debug() const;  // TokenSymbol(SharedStr("..."))

  friend bool operator==(const TokenSymbol&, const TokenSymbol&) noexcept = default;
  friend std::strong_ordering operator<=>(const TokenSymbol& a, const TokenSymbol& b) noexcept {
    return a.text_ <=> b.text_;
  }

 private:
  explicit TokenSymbol(SharedStr text) : text_(std::move(text)) {}
  SharedStr text_;
};

bool is_token_symbol_text(std::string_view text) noexcept;
void validate(const TokenSymbol& value, const ValidationPath& path, ValidationReport& report);

struct TokenSymbolPairParseErrorAlternatives {
  struct InvalidFormat {
    std::string text;
    friend bool operator==(const InvalidFormat&, const InvalidFormat&) = default;
  };
  struct TokensCannotBeTheSame {
    TokenSymbol symbol;
    friend bool operator==(const TokensCannotBeTheSame&, const TokensCannotBeTheSame&) = default;
  };
  struct InvalidToken {
    ValidationReport report;
    friend bool operator==(const InvalidToken&, const InvalidToken&) = default;
  };
  using Variant = std::variant<InvalidFormat, TokensCannotBeTheSame, InvalidToken>;
};

// "{text} is not a valid token pair" / "Tokens in token pair {s}/{s} cannot be the same" / the report text.
class TokenSymbolPairParseError
    : public errors::VariantError<TokenSymbolPairParseError, TokenSymbolPairParseErrorAlternatives> {
 public:
  using VariantError::VariantError;

 private:
  friend VariantError;
  static std::string display_of(const InvalidFormat& e);
  static std::string display_of(const TokensCannotBeTheSame& e);
  static std::string display_of(const InvalidToken& e);
  static std::string debug_of(const InvalidFormat& e);
  static std::string debug_of(const TokensCannotBeTheSame& e);
  static std::string debug_of(const InvalidToken& e);
};

class TokenSymbolPair {
 public:
  // Two empty symbols (see TokenSymbol()); `validate` reports both.
  TokenSymbolPair() = default;
  // Fails when base and quote are equal byte by byte.
  static tl::expected<TokenSymbolPair, TokenSymbolPairParseError> make(TokenSymbol base, TokenSymbol quote);
  // Splits at the first "/"; checks the base, then the quote (which may not contain "/" either), then
  // that they differ.
  static tl::expected<TokenSymbolPair, TokenSymbolPairParseError> from_str(std::string_view text);

  const TokenSymbol& base() const noexcept { return base_; }
  const TokenSymbol& quote() const noexcept { return quote_; }
  std::uint64_t hash() const noexcept;
  std::string display() const;  // "{base}/{quote}"
  std::string debug() const;    // TokenSymbolPair { base: TokenSymbol(...), quote: TokenSymbol(...) }

  friend bool operator==(const TokenSymbolPair&, const TokenSymbolPair&) noexcept = default;
  friend std::strong_ordering operator<=>(const TokenSymbolPair& a, const TokenSymbolPair& b) noexcept {
    if (auto c = a.base_ <=> b.base_; c != 0) return c;
    return a.quote_ <=> b.quote_;
  }

 private:
  TokenSymbolPair(TokenSymbol base, TokenSymbol quote) : base_(std::move(base)), quote_(std::move(quote)) {}
  TokenSymbol base_;
  TokenSymbol quote_;
};

// `base` then `quote`, each under path.base[0] / path.quote[0].
void validate(const TokenSymbolPair& value, const ValidationPath& path, ValidationReport& report);

}  // namespace corvane::types

template <>
struct std::hash<corvane::types::TokenSymbol> {
  std::size_t operator()(const corvane::types::TokenSymbol& v) const noexcept { return v.hash(); }
};
template <>
struct std::hash<corvane::types::TokenSymbolPair> {
  std::size_t operator()(const corvane::types::TokenSymbolPair& v) const noexcept { return v.hash(); }
};
template <>
struct fmt::formatter<corvane::types::TokenSymbol> : corvane::types::DisplayDebugFormatter {};
template <>
struct fmt::formatter<corvane::types::TokenSymbolPair> : corvane::types::DisplayDebugFormatter {};
template <>
struct fmt::formatter<corvane::types::TokenSymbolPairParseError> : corvane::types::DisplayDebugFormatter {};
