#pragma once

// The table of Uniswap V3 pools carried inside the module, keyed by pool address. Iteration
// follows the row order of the text (creation order in the module's table); a repeated pool
// address keeps its first place and takes the later row's values. Symbols are views into the
// text the table was parsed from.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "market/data/records.h"
#include "market/tables/known_tokens.h"
#include "records/datetime.h"
#include "records/ordered_map.h"

namespace corvane::market::tables {

using market::data::UniswapV3PoolInfo;

struct UniswapV3PoolEntry {
  AddressBytes pool{};
  AddressBytes token0{};
  std::optional<std::string_view> token0_symbol;  // absent when the column is empty
  std::uint8_t token0_decimals = 0;
  AddressBytes token1{};
  std::optional<std::string_view> token1_symbol;
  std::uint8_t token1_decimals = 0;
  std::uint32_t fee = 0;
  std::int64_t tick_spacing = 0;
  double tvl_usd = 0.0;
  std::uint64_t block_number = 0;
  records::DateTime date;
};

class UniswapV3PoolTable {
 public:
  using Map = records::OrderedMap<AddressBytes, UniswapV3PoolEntry, AddressHash>;

  // Reads the 18-column CSV text (header skipped unread; columns 10 to 15 and those after the
  // 18th are not read). The text must outlive the table. Fails with
  // "uniswap_v3_pools.csv:{line}: {reason}" at the first bad line.
  static tl::expected<UniswapV3PoolTable, std::string> parse(std::string_view text);
  // The entries would point into a string about to be destroyed.
  template <class S>
    requires std::same_as<S, std::string>
  static tl::expected<UniswapV3PoolTable, std::string> parse(S&& text) = delete;

  [[nodiscard]] const UniswapV3PoolEntry* find(const AddressBytes& pool) const { return pools_.find(pool); }
  [[nodiscard]] std::optional<UniswapV3PoolInfo> pool_info(const AddressBytes& pool) const;
  [[nodiscard]] const Map& entries() const { return pools_; }
  [[nodiscard]] std::size_t size() const { return pools_.size(); }

 private:
  Map pools_;
};

UniswapV3PoolInfo to_pool_info(const UniswapV3PoolEntry& entry);
// The row of the token-pair lookup: volume and fees 0.0.
market::data::UniswapV3TokenPairPoolsRowData to_token_pair_row(const UniswapV3PoolEntry& entry,
                                                               const records::DateTime& evaluated_at);

namespace uniswap_v3_pools {

// The module's table, built from the embedded text on first use. A failed build is reported to
// every caller with its message.
tl::expected<const UniswapV3PoolTable*, std::string> table();

}  // namespace uniswap_v3_pools

// The pool of an address in the module's table, or nothing.
tl::expected<std::optional<UniswapV3PoolInfo>, std::string> uniswap_v3_pool_info(const AddressBytes& pool);

}  // namespace corvane::market::tables
