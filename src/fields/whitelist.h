#pragma once

// Token whitelist: the ordered token symbols that a field parser accepts in its token options.
//
// A parsed field keeps a token's position in its parser's whitelist, not the symbol: fields stay
// small integers, cheap to copy, compare and hash, and are turned back into symbols by the same
// parser when written. An index means something only together with the whitelist that made it.
// Lookups are linear scans: whitelists hold the tokens of one pool or of one simulation.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "errors/chained_error.h"
#include "errors/variant_error.h"
#include "records/content.h"
#include "types/format.h"
#include "types/token_symbol.h"
#include "types/validation.h"

namespace corvane::fields {

// A position in a token whitelist.
struct WhitelistIndex {
  std::uint64_t position = 0;

  std::string debug() const;  // WhitelistIndex(1, TokenSymbol)
  friend bool operator==(const WhitelistIndex&, const WhitelistIndex&) = default;
  friend auto operator<=>(const WhitelistIndex&, const WhitelistIndex&) = default;
};

// The whitelist positions of the base and the quote token of a pair.
struct TokenIdPair {
  WhitelistIndex base;
  WhitelistIndex quote;

  std::string debug() const;  // TokenIdPair { base: ..., quote: ... }
  friend bool operator==(const TokenIdPair&, const TokenIdPair&) = default;
};

// "Symbol {symbol} is not allowed here"
struct SymbolNotFound {
  types::TokenSymbol symbol;

  std::string display() const;
  std::string debug() const;
  friend bool operator==(const SymbolNotFound&, const SymbolNotFound&) = default;
};

template <class ParseError>
struct WhitelistLookupErrorAlternatives {
  using Variant = std::variant<ParseError, SymbolNotFound>;  // SymbolParseError, Whitelist
};

// Failure of a lookup in a whitelist: the text is no token symbol (or no token pair), or a symbol
// is not listed. Displayed as the inner error; debug SymbolParseError(...) / Whitelist(...).
template <class ParseError>
class WhitelistLookupError
    : public errors::VariantError<WhitelistLookupError<ParseError>, WhitelistLookupErrorAlternatives<ParseError>> {
  using Base =
      errors::VariantError<WhitelistLookupError<ParseError>, WhitelistLookupErrorAlternatives<ParseError>>;

 public:
  using Base::Base;

  bool is_symbol_parse_error() const noexcept { return this->template holds<ParseError>(); }
  const ParseError* symbol_parse_error() const noexcept { return this->template get_if<ParseError>(); }
  const SymbolNotFound* not_found() const noexcept { return this->template get_if<SymbolNotFound>(); }

 private:
  friend Base;
  static std::string display_of(const ParseError& e) { return e.display(); }
  static std::string display_of(const SymbolNotFound& e) { return e.display(); }
  static std::string debug_of(const ParseError& e) { return "SymbolParseError(" + e.debug() + ")"; }
  static std::string debug_of(const SymbolNotFound& e) { return "Whitelist(" + e.debug() + ")"; }
};

// Failure of a single-token lookup.
using TokenLookupError = WhitelistLookupError<types::ValidationReport>;
// Failure of a token-pair lookup.
using PairLookupError = WhitelistLookupError<types::TokenSymbolPairParseError>;

class Whitelist {
 public:
  Whitelist() = default;

  // The symbols in order of first appearance, without repetitions; or the report of the first
  // text that is no token symbol.
  static tl::expected<Whitelist, types::ValidationReport> make(std::span<const std::string_view> symbols);
  static tl::expected<Whitelist, types::ValidationReport> make(std::initializer_list<std::string_view> symbols) {
    return make(std::span<const std::string_view>(symbols.begin(), symbols.size()));
  }
  // The whitelist [token0, token1] of a native pool's field parsers.
  static tl::expected<Whitelist, errors::ChainedError> from_pool_tokens(std::string_view token0,
                                                                        std::string_view token1);
  // The whitelist of a configured token component: `value` must be a sequence of texts that are
  // token symbols. Fails with "Expected Token array", caused by the reading error.
  static tl::expected<Whitelist, errors::ChainedError> from_token_array(const records::Content& value);
  // A whitelist exactly as stored, repetitions included.
  static Whitelist from_stored(std::vector<types::TokenSymbol> symbols) { return Whitelist(std::move(symbols)); }

  // Appends the symbols not yet listed, in order. The first invalid text fails the call and
  // leaves the whitelist unchanged.
  tl::expected<void, types::ValidationReport> extend_symbols(std::span<const std::string_view> symbols);
  tl::expected<void, types::ValidationReport> extend_symbols(std::initializer_list<std::string_view> symbols) {
    return extend_symbols(std::span<const std::string_view>(symbols.begin(), symbols.size()));
  }

  tl::expected<WhitelistIndex, TokenLookupError> index_of(std::string_view text) const;
  // Looks up the base symbol first; only when it is listed, the quote symbol.
  tl::expected<TokenIdPair, PairLookupError> pair_indices(std::string_view text) const;

  // The symbol at `index`, or null when the index lies beyond the whitelist.
  const types::TokenSymbol* symbol_at(WhitelistIndex index) const noexcept {
    return index.position < symbols_.size() ? &symbols_[static_cast<std::size_t>(index.position)] : nullptr;
  }
  // The symbol at `index`; an index beyond the whitelist (a field made by another parser) throws
  // FieldInvariantError.
  const types::TokenSymbol& checked_symbol_at(WhitelistIndex index) const;

  const std::vector<types::TokenSymbol>& symbols() const noexcept { return symbols_; }
  std::size_t size() const noexcept { return symbols_.size(); }
  bool empty() const noexcept { return symbols_.empty(); }

  std::string debug() const;  // Whitelist([TokenSymbol(SharedStr("A")), ...])
  friend bool operator==(const Whitelist&, const Whitelist&) = default;

 private:
  explicit Whitelist(std::vector<types::TokenSymbol> symbols) : symbols_(std::move(symbols)) {}
  const types::TokenSymbol* find(std::string_view text, std::size_t* position) const noexcept;
  void append_unique(types::TokenSymbol symbol);

  std::vector<types::TokenSymbol> symbols_;
};

}  // namespace corvane::fields

template <>
struct fmt::formatter<corvane::fields::SymbolNotFound> : corvane::types::DisplayDebugFormatter {};
template <>
struct fmt::formatter<corvane::fields::TokenLookupError> : corvane::types::DisplayDebugFormatter {};
template <>
struct fmt::formatter<corvane::fields::PairLookupError> : corvane::types::DisplayDebugFormatter {};
