/*
 * Checks and builds token symbols and base/quote pairs, and turns broken rules into validation
 * reports or pair parse errors. A symbol text is accepted when it is non-empty and holds no "/",
 * and `make`, `validate` and `from_str` all judge it through `is_token_symbol_text`. `from_str`
 * splits at the first slash, builds the base and then the quote with `TokenSymbol::make`, and
 * passes both to `TokenSymbolPair::make`, which refuses equal symbols. Each error alternative gets
 * its display and debug text from a matching `display_of` / `debug_of` overload.
 */
#include "types/token_symbol.h"

#include "types/debug_text.h"

// GCC 12 with AddressSanitizer reports moves of the error variants as maybe-uninitialized (a false
// positive of its inliner); the errors are always fully constructed.
#if !defined(__clang__)  // clang has no such warning and warns about the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace corvane::types {

bool is_token_symbol_text(std::string_view text) noexcept {
  return !text.empty() && text.find('/') == std::string_view::npos;
}

void validate(const TokenSymbol& value, const ValidationPath& path, ValidationReport& report) {
  if (!is_token_symbol_text(value.as_str())) {
    // The report goes under index 0 of the given path, so the pair's `validate` yields lines such
    // as "base[0]: ...".
    report.add(path.index(0), pattern_mismatch_message(TokenSymbol::kPattern));
  }
}

tl::expected<TokenSymbol, ValidationReport> TokenSymbol::make(SharedStr text) {
  if (!is_token_symbol_text(text.as_str())) {
    ValidationReport report;
    report.add(ValidationPath().index(0), pattern_mismatch_message(kPattern));
    return tl::unexpected(std::move(report));
  }
  return TokenSymbol(std::move(text));
}

tl::expected<TokenSymbol, ValidationReport> TokenSymbol::make(std::string_view text) {
  // On failure this delegates to the `SharedStr` overload with the empty text, which always fails,
  // so both overloads give the same report without first copying the rejected text into a buffer.
  if (!is_token_symbol_text(text)) return make(SharedStr());
  return TokenSymbol(SharedStr(text));
}

std::string TokenSymbol::debug() const { return "TokenSymbol(" + text_.debug() + ")"; }

std::string TokenSymbolPairParseError::display_of(const InvalidFormat& e) { return e.text + " is not a valid token pair"; }
std::string TokenSymbolPairParseError::display_of(const TokensCannotBeTheSame& e) {
  // `{0}` is used twice, so symbol ETH prints "ETH/ETH".
  return fmt::format("Tokens in token pair {0}/{0} cannot be the same", e.symbol.as_str());
}
std::string TokenSymbolPairParseError::display_of(const InvalidToken& e) { return e.report.display(); }

std::string TokenSymbolPairParseError::debug_of(const InvalidFormat& e) { return "InvalidFormat(" + debug_quoted(e.text) + ")"; }
std::string TokenSymbolPairParseError::debug_of(const TokensCannotBeTheSame& e) {
  return "TokensCannotBeTheSame(" + e.symbol.debug() + ")";
}
std::string TokenSymbolPairParseError::debug_of(const InvalidToken& e) { return "InvalidToken(" + e.report.debug() + ")"; }

tl::expected<TokenSymbolPair, TokenSymbolPairParseError> TokenSymbolPair::make(TokenSymbol base, TokenSymbol quote) {
  // Equality is byte by byte and case-sensitive, so ETH/eth is a valid pair.
  if (base == quote) {
    return tl::unexpected(TokenSymbolPairParseError(TokenSymbolPairParseError::TokensCannotBeTheSame{std::move(base)}));
  }
  return TokenSymbolPair(std::move(base), std::move(quote));
}

tl::expected<TokenSymbolPair, TokenSymbolPairParseError> TokenSymbolPair::from_str(std::string_view text) {
  using Error = TokenSymbolPairParseError;
  const auto slash = text.find('/');
  // The whole input is kept in the error; an empty input displays " is not a valid token pair".
  if (slash == std::string_view::npos) return tl::unexpected(Error(Error::InvalidFormat{std::string(text)}));
  auto base = TokenSymbol::make(text.substr(0, slash));
  // A bad base returns at once, so for "/" only the base is reported.
  if (!base) return tl::unexpected(Error(Error::InvalidToken{std::move(base.error())}));
  // The quote is everything after the first slash, so in "ETH/USDC/DAI" it is "USDC/DAI", which
  // fails the no-slash rule.
  auto quote = TokenSymbol::make(text.substr(slash + 1));
  if (!quote) return tl::unexpected(Error(Error::InvalidToken{std::move(quote.error())}));
  return make(std::move(*base), std::move(*quote));
}

std::uint64_t TokenSymbolPair::hash() const noexcept {
  SipHasher13 hasher;
  hasher.write(base_.as_str());
  hasher.write_u8(0xff);  // not a UTF-8 byte: keeps "ab"/"c" apart from "a"/"bc"
  hasher.write(quote_.as_str());
  return hasher.finish();
}

std::string TokenSymbolPair::display() const { return fmt::format("{}/{}", base_.as_str(), quote_.as_str()); }

std::string TokenSymbolPair::debug() const {
  return "TokenSymbolPair { base: " + base_.debug() + ", quote: " + quote_.debug() + " }";
}

void validate(const TokenSymbolPair& value, const ValidationPath& path, ValidationReport& report) {
  // Base is checked before quote, so its lines come first in the report.
  validate(value.base(), path.field("base"), report);
  validate(value.quote(), path.field("quote"), report);
}

}  // namespace corvane::types
