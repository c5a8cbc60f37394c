/*
 * Resolves the name, symbol and decimals of tokens for new wallets. fetch_token_metadata gets a
 * runtime, blocks on a lookup through the TokenInfoSource, and builds the metadata from the record
 * it finds. When the lookup fails or finds nothing, it logs and falls back to
 * default_token_decimals. fetch_tokens_metadata repeats this for each balance entry.
 */
#include "ledger/token_info.h"

#include <fmt/format.h>

#include "logging/subscriber.h"

namespace corvane::ledger {

std::optional<std::uint8_t> default_token_decimals(std::string_view symbol) {
  struct Default {
    std::string_view symbol;
    std::uint8_t decimals;
  };
  static constexpr Default kDefaults[] = {{"USDC", 6}, {"USDT", 6}, {"WBTC", 8},
                                          {"WETH", 18}, {"ETH", 18}, {"DAI", 18}};
  for (const auto& d : kDefaults) {
    if (d.symbol == symbol) return d.decimals;
  }
  return std::nullopt;
}

tl::expected<TokenMetadata, errors::ChainedError> fetch_token_metadata(const TokenSymbol& symbol,
                                                                      TokenInfoSource& source,
                                                                      const RuntimeGetter& get_runtime) {
  auto rt = get_runtime();
  if (!rt) {
    // No lookup is attempted without a runtime; the getter's error is kept as the cause under the
    // added context.
    return tl::make_unexpected(errors::ChainedError(rt.error()).context("Failed to get StateRuntime instance"));
  }
  // The lambda holds references to the caller's arguments; they remain usable because block_on
  // waits for the task.
  auto joined = (*rt)->block_on([&source, &symbol] { return source.load_token_info(symbol); });
  // A task that ended abnormally counts as a failed lookup.
  if (joined && *joined && joined->value()) {
    const TokenInfo& info = *joined->value();
    // A record's own symbol takes precedence; a record without one uses the requested symbol.
    const std::string name = info.symbol ? *info.symbol : std::string(symbol.as_str());
    auto record_symbol = TokenSymbol::make(std::string_view(name));
    // A found record whose symbol TokenSymbol rejects is an error and does not fall back to the
    // defaults.
    if (!record_symbol) return tl::make_unexpected(errors::ChainedError::from(record_symbol.error()));
    // The name is the symbol followed by " coin", for example "WETH coin".
    return TokenMetadata{types::SharedStr(name + " coin"), std::move(*record_symbol), info.decimals};
  }
  CORVANE_DEBUG(Wallet::kLogTarget,
                fmt::format("Failed to fetch token info for {}, using default values", symbol.as_str()));
  const auto decimals = default_token_decimals(symbol.as_str());
  // A symbol outside the defaults table fails, for example "FOO" or lower-case "weth".
  if (!decimals) return tl::make_unexpected(errors::ChainedError(fmt::format("Unknown token symbol {}", symbol.as_str())));
  return TokenMetadata{types::SharedStr(fmt::format("{} coin", symbol.as_str())), symbol, *decimals};
}

tl::expected<TokensMetadata, errors::ChainedError> fetch_tokens_metadata(const FixedMap<TokenSymbol, Decimal>& balances,
                                                                        TokenInfoSource& source,
                                                                        const RuntimeGetter& get_runtime) {
  TokensMetadata out;
  for (const auto& entry : balances) {
    auto meta = fetch_token_metadata(entry.first, source, get_runtime);
    // The first failure ends the loop and the partly filled map is dropped.
    if (!meta) return tl::make_unexpected(std::move(meta.error()));
    out.insert_or_assign(entry.first, std::move(*meta));
  }
  return out;
}

}  // namespace corvane::ledger
