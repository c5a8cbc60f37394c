/*
 * Selects the pools of one token, or of a token pair, from the embedded pool table. Each
 * descriptor becomes a SideMatcher once: it holds an address (given directly, or looked up by
 * symbol in the known-tokens table) or else a bare symbol. pool_matches_pair tests a pool's two
 * sides against the matchers, in both orders when a second token is given.
 * uniswap_v3_token_pair_pools builds the tables, loads known tokens only when a symbol is
 * involved, and stamps every row with one current time.
 */
#include "market/tables/token_pair_pools.h"

#include <chrono>

#include "market/tables/text_values.h"

namespace corvane::market::tables {

namespace {

records::DateTime now_utc() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // Floor division keeps the nanosecond part in 0 to 999,999,999 before the epoch: ns = -1 gives
  // seconds = -1 and nanoseconds 999,999,999.
  const std::int64_t seconds = ns >= 0 ? ns / 1'000'000'000 : (ns - 999'999'999) / 1'000'000'000;
  return records::DateTime{seconds, static_cast<std::uint32_t>(ns - seconds * 1'000'000'000)};
}

}  // namespace

SideMatcher::SideMatcher(const TokenDescriptor& descriptor, const KnownTokenTable* known) {
  if (const AddressBytes* address = descriptor.as_address()) {
    address_ = *address;
    return;
  }
  // symbol_ only views the text that as_str returns, so that text must outlive the matcher.
  symbol_ = descriptor.as_symbol()->as_str();
  if (known != nullptr) {
    // Once a symbol resolves to a known address, address_ is set and matching goes by address
    // only; the pool's symbol columns are then ignored.
    if (const KnownTokenEntry* entry = known->entry(symbol_)) address_ = entry->address;
  }
}

bool SideMatcher::matches(const AddressBytes& address, std::optional<std::string_view> symbol) const {
  if (address_) return *address_ == address;
  // A pool side with no symbol never matches a bare symbol.
  return symbol && equals_ascii_ignoring_case(*symbol, symbol_);
}

bool token_matches_descriptor(const AddressBytes& address, std::optional<std::string_view> symbol,
                              const TokenDescriptor& descriptor, const KnownTokenTable* known) {
  return SideMatcher(descriptor, known).matches(address, symbol);
}

bool pool_matches_pair(const UniswapV3PoolEntry& e, const SideMatcher& token0, const SideMatcher* token1) {
  // `a` is token0 on the pool's first side and `b` is token0 on its second side. For (USDC, DAI),
  // a pool with token0 DAI and token1 USDC matches through `b`. (WETH, WETH) needs WETH on both
  // sides.
  const bool a = token0.matches(e.token0, e.token0_symbol);
  const bool b = token0.matches(e.token1, e.token1_symbol);
  if (token1 == nullptr) return a || b;
  return (a && token1->matches(e.token1, e.token1_symbol)) || (b && token1->matches(e.token0, e.token0_symbol));
}

std::vector<UniswapV3TokenPairPoolsRowData> token_pair_pools(const UniswapV3PoolTable& pools,
                                                             const KnownTokenTable* known,
                                                             const TokenDescriptor& token0,
                                                             const std::optional<TokenDescriptor>& token1,
                                                             const records::DateTime& evaluated_at) {
  // Each descriptor is resolved against the known tokens once, not once per pool side.
  const SideMatcher first(token0, known);
  std::optional<SideMatcher> second;
  // Left empty for a one-token query; the null pointer then selects the either-side rule.
  if (token1) second.emplace(*token1, known);
  std::vector<UniswapV3TokenPairPoolsRowData> rows;
  for (const auto& [address, entry] : pools.entries())
    if (pool_matches_pair(entry, first, second ? &*second : nullptr)) rows.push_back(to_token_pair_row(entry, evaluated_at));
  return rows;
}

tl::expected<std::vector<UniswapV3TokenPairPoolsRowData>, std::string> uniswap_v3_token_pair_pools(
    const TokenDescriptor& token0, const std::optional<TokenDescriptor>& token1) {
  auto pools = uniswap_v3_pools::table();
  if (!pools) return tl::unexpected(pools.error());
  const KnownTokenTable* known = nullptr;
  // Address-only queries never build the known-tokens table, so a failure of that table cannot
  // affect them.
  if (!token0.is_address() || (token1 && !token1->is_address())) {
    auto table = known_tokens::table();
    if (!table) return tl::unexpected(table.error());
    known = *table;
  }
  // The time is read once, so every row of one call shares the same evaluated_at.
  return token_pair_pools(**pools, known, token0, token1, now_utc());
}

}  // namespace corvane::market::tables
