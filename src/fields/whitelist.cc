/*
 * Implements the token whitelist: building it from texts, from a pool's two tokens or from
 * configured content, then turning symbols into positions and positions back into symbols. Every
 * builder except from_stored goes through append_unique, which keeps only the first appearance of
 * each symbol, so existing positions never shift when symbols are added. Lookups validate the text
 * as a token symbol or pair first, then scan with find, which reports the first matching position.
 * Builders fail with a validation report or a chained error; lookups fail with a variant that
 * separates a parse failure from an unlisted symbol.
 */
#include "fields/whitelist.h"

#include <fmt/format.h>

#include "fields/errors.h"
#include "records/records.h"

namespace corvane::fields {

// The trailing "TokenSymbol" is fixed text, because the index carries only a position and no
// symbol.
std::string WhitelistIndex::debug() const { return fmt::format("WhitelistIndex({}, TokenSymbol)", position); }

std::string TokenIdPair::debug() const {
  return fmt::format("TokenIdPair {{ base: {}, quote: {} }}", base.debug(), quote.debug());
}

std::string SymbolNotFound::display() const { return fmt::format("Symbol {} is not allowed here", symbol.as_str()); }

std::string SymbolNotFound::debug() const { return fmt::format("SymbolNotFound({})", symbol.debug()); }

// Linear scan over the symbols' string forms, where the first match wins, so a stored whitelist
// with repetitions reports the earlier position; `position` may be null when only presence
// matters.
const types::TokenSymbol* Whitelist::find(std::string_view text, std::size_t* position) const noexcept {
  for (std::size_t i = 0; i < symbols_.size(); ++i) {
    if (symbols_[i].as_str() == text) {
      if (position) *position = i;
      return &symbols_[i];
    }
  }
  return nullptr;
}

// Linear check against every listed symbol, and a repeat is dropped silently; for example
// make({"WETH","USDC","WETH"}) keeps two symbols and WETH stays at 0.
void Whitelist::append_unique(types::TokenSymbol symbol) {
  for (const auto& present : symbols_) {
    if (present.text() == symbol.text()) return;
  }
  symbols_.push_back(std::move(symbol));
}

tl::expected<Whitelist, types::ValidationReport> Whitelist::make(std::span<const std::string_view> symbols) {
  Whitelist out;
  // A new whitelist has no earlier symbols, so the report of the first invalid text is passed on
  // unchanged.
  if (auto extended = out.extend_symbols(symbols); !extended) return tl::unexpected(std::move(extended.error()));
  return out;
}

tl::expected<Whitelist, errors::ChainedError> Whitelist::from_pool_tokens(std::string_view token0,
                                                                          std::string_view token1) {
  auto made = make({token0, token1});
  // Wraps the validation report as a chained error, the error type of the other
  // configuration-facing builders.
  if (!made) return tl::unexpected(errors::ChainedError::from(made.error()));
  return std::move(*made);
}

tl::expected<Whitelist, errors::ChainedError> Whitelist::from_token_array(const records::Content& value) {
  // Failures from reading the sequence and from any single symbol all get the same "Expected Token
  // array" context.
  const auto fail = [](std::string reason) {
    return tl::unexpected(errors::ChainedError(std::move(reason)).context("Expected Token array"));
  };
  auto texts = records::from_content<std::vector<std::string>>(value);
  if (!texts) return fail(texts.error().to_string());
  // Every text is validated before any symbol is added, so a failure never yields a partial
  // whitelist.
  std::vector<types::TokenSymbol> symbols;
  symbols.reserve(texts->size());
  for (const auto& text : *texts) {
    auto symbol = types::TokenSymbol::make(text);
    if (!symbol) return fail(symbol.error().display());
    symbols.push_back(std::move(*symbol));
  }
  Whitelist out;
  // Repeated texts are dropped here, keeping the first position of each.
  for (auto& symbol : symbols) out.append_unique(std::move(symbol));
  return out;
}

tl::expected<void, types::ValidationReport> Whitelist::extend_symbols(std::span<const std::string_view> symbols) {
  // Validate everything first: a failing call must not leave half of its symbols behind.
  std::vector<types::TokenSymbol> valid;
  valid.reserve(symbols.size());
  for (std::string_view text : symbols) {
    auto symbol = types::TokenSymbol::make(text);
    if (!symbol) return tl::unexpected(std::move(symbol.error()));
    valid.push_back(std::move(*symbol));
  }
  // Reached only once every text has validated; symbols already listed or repeated earlier in the
  // call are skipped.
  for (auto& symbol : valid) append_unique(std::move(symbol));
  return {};
}

tl::expected<WhitelistIndex, TokenLookupError> Whitelist::index_of(std::string_view text) const {
  // Validation comes before the scan, so a malformed text such as "A/B" reports a parse error, not
  // SymbolNotFound.
  auto symbol = types::TokenSymbol::make(text);
  if (!symbol) return tl::unexpected(TokenLookupError(std::move(symbol.error())));
  std::size_t position = 0;
  if (find(text, &position) == nullptr) return tl::unexpected(TokenLookupError(SymbolNotFound{std::move(*symbol)}));
  return WhitelistIndex{position};
}

tl::expected<TokenIdPair, PairLookupError> Whitelist::pair_indices(std::string_view text) const {
  auto pair = types::TokenSymbolPair::from_str(text);
  if (!pair) return tl::unexpected(PairLookupError(std::move(pair.error())));
  std::size_t base = 0;
  // The base is searched first; for "A/B" with neither symbol listed, the error names A.
  if (find(pair->base().as_str(), &base) == nullptr) return tl::unexpected(PairLookupError(SymbolNotFound{pair->base()}));
  std::size_t quote = 0;
  if (find(pair->quote().as_str(), &quote) == nullptr) {
    return tl::unexpected(PairLookupError(SymbolNotFound{pair->quote()}));
  }
  return TokenIdPair{WhitelistIndex{base}, WhitelistIndex{quote}};
}

const types::TokenSymbol& Whitelist::checked_symbol_at(WhitelistIndex index) const {
  const auto* symbol = symbol_at(index);
  if (symbol == nullptr) {
    // The message gives both the position and the size, for example index 2 outside a whitelist of
    // 2 symbols.
    throw FieldInvariantError(fmt::format("Whitelist index {} outside a whitelist of {} symbols", index.position,
                                          symbols_.size()));
  }
  return *symbol;
}

// Symbols print in whitelist order, so the text also shows each symbol's position.
std::string Whitelist::debug() const {
  std::string out = "Whitelist([";
  for (std::size_t i = 0; i < symbols_.size(); ++i) {
    if (i != 0) out += ", ";
    out += symbols_[i].debug();
  }
  out += "])";
  return out;
}

}  // namespace corvane::fields
