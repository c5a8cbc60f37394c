/*
 * Looks a symbol up in the known-tokens table and returns its symbol and decimals; a failed lookup
 * is wrapped as a ChainedError.
 */
#include "python/known_token_info.h"

#include "market_io/known_tokens.h"

namespace corvane::python {

tl::expected<std::optional<ledger::TokenInfo>, errors::ChainedError> KnownTokenInfo::load_token_info(
    const ledger::TokenSymbol& symbol) {
  auto found = market_io::known_tokens::find_by_symbol(symbol.as_str());
  if (!found) return tl::make_unexpected(errors::ChainedError(std::move(found).error()));
  // An unlisted symbol gives an empty optional, not an error.
  if (!*found) return std::optional<ledger::TokenInfo>{};
  return std::optional<ledger::TokenInfo>{ledger::TokenInfo{(*found)->symbol, (*found)->decimals}};
}

}  // namespace corvane::python
