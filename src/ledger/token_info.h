#pragma once

// Token metadata for new wallets. A wallet needs each token's `decimals` to scale the balances it
// is given, so the metadata of every token of an actor's initial balances is looked up in the
// market data before the wallet is made. When no record can be had, fixed defaults stand in for
// the common tokens.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "errors/chained_error.h"
#include "runtime/runtime.h"
#include "ledger/wallet.h"

namespace corvane::ledger {

// What the wallet reads of a market-data token record.
struct TokenInfo {
  std::optional<std::string> symbol;
  std::uint8_t decimals = 0;
};

// The narrow market-data interface of token lookups. Called on a worker thread of the runtime.
class TokenInfoSource {
 public:
  virtual ~TokenInfoSource() = default;
  // The record of the token, none when the market data has no record, or the lookup's failure.
  virtual tl::expected<std::optional<TokenInfo>, errors::ChainedError> load_token_info(const TokenSymbol& symbol) = 0;
};

using RuntimeGetter = std::function<tl::expected<runtime::RuntimeHandle, std::string>()>;

// The decimals of the well-known tokens, used when no record is available (exact, case-sensitive).
std::optional<std::uint8_t> default_token_decimals(std::string_view symbol);

// The metadata of one token: looked up on the runtime (the calling thread waits), or the
// defaults when the lookup fails or finds nothing.
tl::expected<TokenMetadata, errors::ChainedError> fetch_token_metadata(
    const TokenSymbol& symbol, TokenInfoSource& source, const RuntimeGetter& get_runtime = runtime::global_runtime);

// The metadata of every token of the balances, in the map's order; the first failure ends it.
tl::expected<TokensMetadata, errors::ChainedError> fetch_tokens_metadata(
    const FixedMap<TokenSymbol, Decimal>& balances, TokenInfoSource& source,
    const RuntimeGetter& get_runtime = runtime::global_runtime);

}  // namespace corvane::ledger
