/*
 * Reads the pool CSV text into an ordered map keyed by pool address and turns entries into
 * pool-info records or token-pair rows. parse splits each data line, reads the needed columns in a
 * fixed order and stops at the first bad field with a message naming the line, the field and the
 * parser's reason. Entries keep string views into the parsed text; the conversions copy those
 * symbols into owned strings. The module-wide table is built once from the embedded text through
 * OnceBuilt, and uniswap_v3_pool_info looks a pool up in it.
 */
#include "market/tables/uniswap_v3_pools.h"

#include <algorithm>

#include <fmt/format.h>

#include "market/tables/csv_utils.h"
#include "market/tables/embedded_data.h"
#include "market/tables/once_built.h"
#include "market/tables/text_values.h"

namespace corvane::market::tables {

namespace {

// Rows with fewer columns are rejected; any columns after these are ignored.
constexpr std::size_t kPoolColumns = 18;

// Column positions (0-based) of the fields the table reads.
enum Column : std::size_t {
  kPool = 0,
  kToken0 = 1,
  kToken0Symbol = 2,
  kToken0Decimals = 3,
  kToken1 = 4,
  kToken1Symbol = 5,
  kToken1Decimals = 6,
  kFee = 7,
  kTickSpacing = 8,
  // Columns 9 to 14 are skipped, so their contents are never checked.
  kTvlUsd = 15,
  kBlockNumber = 16,
  kDate = 17,
};

// An empty column means the symbol is absent; otherwise the view points into the parsed text.
std::optional<std::string_view> symbol_or_none(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// Copies the viewed symbol, so the result does not depend on the parsed text living on.
std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

// Reads one field with `parse`, or describes why not: "invalid {what} '{text}': {reason}".
template <class T, class Parse>
bool read_field(std::string_view text, std::string_view what, Parse&& parse, T& out, std::string& reason) {
  // Leaves `out` untouched on failure. The `if constexpr` allows parsers whose error is a
  // string_view, used as is, and parsers whose error type has to_string().
  auto v = parse(text);
  if (!v) {
    if constexpr (std::is_same_v<std::decay_t<decltype(v.error())>, std::string_view>)
      reason = fmt::format("invalid {} '{}': {}", what, text, v.error());
    else
      reason = fmt::format("invalid {} '{}': {}", what, text, v.error().to_string());
    return false;
  }
  out = *v;
  return true;
}

}  // namespace

// The pool address, TVL and block-independent fields other than these are not carried into the
// info record.
UniswapV3PoolInfo to_pool_info(const UniswapV3PoolEntry& e) {
  UniswapV3PoolInfo info;
  info.token0 = e.token0;
  info.token1 = e.token1;
  info.token0_symbol = owned(e.token0_symbol);
  info.token1_symbol = owned(e.token1_symbol);
  info.token0_decimals = e.token0_decimals;
  info.token1_decimals = e.token1_decimals;
  info.created_at_timestamp = e.date;
  info.created_at_block = market::data::BlockNumber{e.block_number};
  info.fee_tier = e.fee;
  info.tick_spacing = e.tick_spacing;
  return info;
}

// created_at comes from the Date column, while evaluated_at is the caller's time.
market::data::UniswapV3TokenPairPoolsRowData to_token_pair_row(const UniswapV3PoolEntry& e,
                                                               const records::DateTime& evaluated_at) {
  market::data::UniswapV3TokenPairPoolsRowData row;
  row.pool_address = e.pool;
  row.created_at = e.date;
  row.token0_address = e.token0;
  row.token0_symbol = owned(e.token0_symbol);
  row.token0_decimals = e.token0_decimals;
  row.token1_address = e.token1;
  row.token1_symbol = owned(e.token1_symbol);
  row.token1_decimals = e.token1_decimals;
  row.fee_tier = e.fee;
  row.evaluated_at = evaluated_at;
  row.total_value_locked_usd = e.tvl_usd;
  row.volume_usd = 0.0;
  row.fees_usd = 0.0;
  return row;
}

tl::expected<UniswapV3PoolTable, std::string> UniswapV3PoolTable::parse(std::string_view text) {
  UniswapV3PoolTable table;
  std::vector<std::string_view> fields;
  fields.reserve(kPoolColumns);
  // The newline count gives a capacity of at least the number of data rows, with the header
  // counted too.
  table.pools_.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  std::string error;
  // Wraps the address parser in a lambda so read_field can take it as a callable.
  const auto address = [](std::string_view t) { return market::data::parse_eth_address(t); };
  csv_utils::for_each_data_line(text, [&](std::string_view line, std::size_t n) {
    csv_utils::split_line(line, fields);
    std::string reason;
    UniswapV3PoolEntry e;
    // The `&&` chain stops at the first failure, so its order decides which error is reported:
    // token1's address (column 4) is read before token0's decimals (column 3). The column-count
    // check goes first so that no field index runs past `fields`, and its comma expression sets
    // the reason and then yields false. Example: a row of 17 fields gives "expected 18 columns,
    // got 17".
    const bool ok =
        (fields.size() >= kPoolColumns ||
         (reason = fmt::format("expected 18 columns, got {}", fields.size()), false)) &&
        read_field(fields[kPool], "pool address", address, e.pool, reason) &&
        read_field(fields[kToken0], "token0 address", address, e.token0, reason) &&
        read_field(fields[kToken1], "token1 address", address, e.token1, reason) &&
        read_field(fields[kToken0Decimals], "token0_decimals", parse_integer<std::uint8_t>, e.token0_decimals,
                   reason) &&
        read_field(fields[kToken1Decimals], "token1_decimals", parse_integer<std::uint8_t>, e.token1_decimals,
                   reason) &&
        read_field(fields[kFee], "fee", parse_integer<std::uint32_t>, e.fee, reason) &&
        read_field(fields[kTickSpacing], "tick_spacing", parse_integer<std::int64_t>, e.tick_spacing, reason) &&
        read_field(fields[kTvlUsd], "tvl_usd", parse_float, e.tvl_usd, reason) &&
        read_field(fields[kBlockNumber], "block_number", parse_integer<std::uint64_t>, e.block_number, reason) &&
        read_field(fields[kDate], "date", parse_naive_utc, e.date, reason);
    if (!ok) {
      error = fmt::format("uniswap_v3_pools.csv:{}: {}", n, reason);
      return false;
    }
    // Symbol columns are not validated, so any text, including an empty one, is accepted.
    e.token0_symbol = symbol_or_none(fields[kToken0Symbol]);
    e.token1_symbol = symbol_or_none(fields[kToken1Symbol]);
    // A repeated pool address keeps the map position of its first row and takes the later row's
    // values.
    table.pools_.insert_or_assign(e.pool, e);
    return true;
  });
  // Any failure leaves a non-empty message, so an empty string means every line was read.
  if (!error.empty()) return tl::unexpected(std::move(error));
  return table;
}

std::optional<UniswapV3PoolInfo> UniswapV3PoolTable::pool_info(const AddressBytes& pool) const {
  const UniswapV3PoolEntry* e = find(pool);
  if (e == nullptr) return std::nullopt;
  return to_pool_info(*e);
}

namespace uniswap_v3_pools {

// The function-local static gives one table per process, built from the embedded text on the first
// call.
tl::expected<const UniswapV3PoolTable*, std::string> table() {
  static OnceBuilt<UniswapV3PoolTable> once;
  return once.get_pointer([] { return UniswapV3PoolTable::parse(embedded::uniswap_v3_pools_csv()); });
}

}  // namespace uniswap_v3_pools

tl::expected<std::optional<UniswapV3PoolInfo>, std::string> uniswap_v3_pool_info(const AddressBytes& pool) {
  // A build error passes through unchanged; otherwise the lookup gives the pool's info or nothing.
  return uniswap_v3_pools::table().map([&](const UniswapV3PoolTable* t) { return t->pool_info(pool); });
}

}  // namespace corvane::market::tables
