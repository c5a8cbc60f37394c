#pragma once

// The pools of one token, or of a pair of tokens in either order, from the embedded pool table.
// A token is named by address or by symbol: a symbol of the known-tokens table stands for that
// token's address only; any other symbol matches the pool's symbol columns ignoring ASCII letter
// case (a side without symbol never matches).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "market/data/records.h"
#include "market/data/values.h"
#include "market/tables/known_tokens.h"
#include "market/tables/uniswap_v3_pools.h"

namespace corvane::market::tables {

using market::data::TokenDescriptor;
using market::data::UniswapV3TokenPairPoolsRowData;

// A descriptor resolved once against the known-tokens table: what one side of a pool must hold.
class SideMatcher {
 public:
  // `known` may be null when the descriptor is an address.
  SideMatcher(const TokenDescriptor& descriptor, const KnownTokenTable* known);
  [[nodiscard]] bool matches(const AddressBytes& address, std::optional<std::string_view> symbol) const;

 private:
  std::optional<AddressBytes> address_;  // an address, or the known token of a symbol
  std::string_view symbol_;              // else: the symbol compared ignoring ASCII case
};

// True when the side (address, symbol) is the token of `descriptor`.
bool token_matches_descriptor(const AddressBytes& address, std::optional<std::string_view> symbol,
                              const TokenDescriptor& descriptor, const KnownTokenTable* known);

// Token0 only: a pool with the token on either side. Both: the pair in either order.
bool pool_matches_pair(const UniswapV3PoolEntry& entry, const SideMatcher& token0, const SideMatcher* token1);

// Every matching pool of `pools`, in table order; `evaluated_at` on every row, volume and fees 0.
std::vector<UniswapV3TokenPairPoolsRowData> token_pair_pools(const UniswapV3PoolTable& pools,
                                                             const KnownTokenTable* known,
                                                             const TokenDescriptor& token0,
                                                             const std::optional<TokenDescriptor>& token1,
                                                             const records::DateTime& evaluated_at);

// The same over the module's tables at the current time, taken once per call. The known-tokens
// table is built only when a descriptor is a symbol.
tl::expected<std::vector<UniswapV3TokenPairPoolsRowData>, std::string> uniswap_v3_token_pair_pools(
    const TokenDescriptor& token0, const std::optional<TokenDescriptor>& token1);

}  // namespace corvane::market::tables
