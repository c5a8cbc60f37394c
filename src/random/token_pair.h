/*
 * Defines token symbols and token pairs as checked values: a symbol is non-empty text without a
 * slash, held in a shared immutable string, and a pair is two different symbols, parsed from
 * "BASE/QUOTE". Values are made only through the factories, which return the error text instead of
 * throwing. Equality, ordering and hashing all go through the symbol text, so two symbols with
 * equal text compare equal whether or not they share a string.
 */
#pragma once

// Minimal token symbol and token pair used by the price processes until the
// shared value types are committed; the names, accessors and texts follow
// those types so that switching over is a change of include and alias.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace corvane::random {

// A parse or validation failure with its display text.
struct TokenTextError {
  std::string text;
  [[nodiscard]] const std::string& display() const { return text; }
  friend bool operator==(const TokenTextError&, const TokenTextError&) = default;
};

class TokenSymbol {
 public:
  // A non-empty text without "/".
  static tl::expected<TokenSymbol, TokenTextError> make(std::string_view text) {
    // Refusing every slash lets a pair's text split unambiguously at its first slash.
    if (text.empty() || text.find('/') != std::string_view::npos) {
      return tl::make_unexpected(TokenTextError{"[0]: does not match the pattern ^[^/]+$\n"});
    }
    return TokenSymbol(std::make_shared<const std::string>(text));
  }

  [[nodiscard]] std::string_view as_str() const { return *text_; }
  [[nodiscard]] std::uint64_t hash() const { return std::hash<std::string_view>{}(as_str()); }

  friend bool operator==(const TokenSymbol& a, const TokenSymbol& b) { return a.as_str() == b.as_str(); }
  friend std::strong_ordering operator<=>(const TokenSymbol& a, const TokenSymbol& b) {
    return a.as_str() <=> b.as_str();
  }

 private:
  explicit TokenSymbol(std::shared_ptr<const std::string> t) : text_(std::move(t)) {}
  // Shared, so copying a symbol does not copy its text; the string itself is const and cannot be
  // changed through the symbol.
  std::shared_ptr<const std::string> text_;
};

class TokenSymbolPair {
 public:
  static tl::expected<TokenSymbolPair, TokenTextError> make(TokenSymbol base, TokenSymbol quote) {
    if (base == quote) {
      const std::string s(base.as_str());
      return tl::make_unexpected(TokenTextError{"Tokens in token pair " + s + "/" + s + " cannot be the same"});
    }
    return TokenSymbolPair(std::move(base), std::move(quote));
  }

  static tl::expected<TokenSymbolPair, TokenTextError> from_str(std::string_view text) {
    // Splits at the first slash; any further slash lands in the quote and is refused there, so
    // "A/B/C" fails on the quote "B/C".
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) {
      return tl::make_unexpected(TokenTextError{std::string(text) + " is not a valid token pair"});
    }
    auto base = TokenSymbol::make(text.substr(0, slash));
    if (!base) return tl::make_unexpected(base.error());
    auto quote = TokenSymbol::make(text.substr(slash + 1));
    if (!quote) return tl::make_unexpected(quote.error());
    // The same-token check comes only after both halves parse, so "X/X" reports the duplicate
    // rather than a pattern error.
    return make(std::move(*base), std::move(*quote));
  }

  [[nodiscard]] const TokenSymbol& base() const { return base_; }
  [[nodiscard]] const TokenSymbol& quote() const { return quote_; }
  // Mixes the two symbol hashes with a factor so that A/B and B/A usually hash differently; the
  // unsigned arithmetic wraps on overflow.
  [[nodiscard]] std::uint64_t hash() const { return base_.hash() * 31U + quote_.hash(); }
  [[nodiscard]] std::string display() const {
    std::string s(base_.as_str());
    s += '/';
    s += quote_.as_str();
    return s;
  }

  friend bool operator==(const TokenSymbolPair&, const TokenSymbolPair&) = default;
  friend std::strong_ordering operator<=>(const TokenSymbolPair& a, const TokenSymbolPair& b) {
    // Orders by base first, then by quote, each compared lexicographically by its text.
    if (auto c = a.base_ <=> b.base_; c != 0) return c;
    return a.quote_ <=> b.quote_;
  }

 private:
  TokenSymbolPair(TokenSymbol base, TokenSymbol quote) : base_(std::move(base)), quote_(std::move(quote)) {}
  TokenSymbol base_;
  TokenSymbol quote_;
};

}  // namespace corvane::random
