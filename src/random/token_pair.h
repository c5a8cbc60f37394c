#pragma once

// Minimal token symbol and token pair used by the price processes until the
// shared value types are available; the names and texts follow those types so
// that switching over is a change of include.

#include <compare>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace corvane::random {

class TokenSymbol {
 public:
  // A non-empty text without "/".
  static tl::expected<TokenSymbol, std::string> create(std::string_view text) {
    if (text.empty() || text.find('/') != std::string_view::npos) {
      return tl::make_unexpected(std::string("token symbol does not match the pattern ^[^/]+$"));
    }
    return TokenSymbol(std::make_shared<const std::string>(text));
  }

  [[nodiscard]] std::string_view text() const { return *text_; }

  friend bool operator==(const TokenSymbol& a, const TokenSymbol& b) { return a.text() == b.text(); }
  friend std::strong_ordering operator<=>(const TokenSymbol& a, const TokenSymbol& b) {
    return a.text() <=> b.text();
  }

 private:
  explicit TokenSymbol(std::shared_ptr<const std::string> t) : text_(std::move(t)) {}
  std::shared_ptr<const std::string> text_;
};

struct TokenSymbolPair {
  TokenSymbol base;
  TokenSymbol quote;

  static tl::expected<TokenSymbolPair, std::string> from_str(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) {
      return tl::make_unexpected(std::string(text) + " is not a valid token pair");
    }
    auto base = TokenSymbol::create(text.substr(0, slash));
    if (!base) return tl::make_unexpected(base.error());
    auto quote = TokenSymbol::create(text.substr(slash + 1));
    if (!quote) return tl::make_unexpected(quote.error());
    if (*base == *quote) {
      const std::string s(base->text());
      return tl::make_unexpected("Tokens in token pair " + s + "/" + s + " cannot be the same");
    }
    return TokenSymbolPair{std::move(*base), std::move(*quote)};
  }

  [[nodiscard]] TokenSymbolPair reversed() const { return {quote, base}; }
  [[nodiscard]] std::string to_string() const {
    std::string s(base.text());
    s += '/';
    s += quote.text();
    return s;
  }

  friend bool operator==(const TokenSymbolPair&, const TokenSymbolPair&) = default;
  friend std::strong_ordering operator<=>(const TokenSymbolPair& a, const TokenSymbolPair& b) {
    if (auto c = a.base <=> b.base; c != 0) return c;
    return a.quote <=> b.quote;
  }
};

}  // namespace corvane::random
