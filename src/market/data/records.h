#pragma once

// The market-data records: what the queries return and what the query cache stores. Each record
// is a plain struct; its two stored forms (MessagePack in the array form with addresses as raw
// bytes, JSON compact or pretty) and their readers come from the record framework. The codecs are
// compiled once, in record_codecs.cc; this header only declares the entry points, so including it
// stays cheap. Code that needs the codecs themselves (to embed a record in another record)
// includes record_forms.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/content.h"
#include "records/datetime.h"
#include "records/error.h"
#include "types/eth_address.h"

namespace corvane::records {
enum class MsgpackLayout : uint8_t;
enum class MsgpackMode : uint8_t;
enum class JsonStyle : uint8_t;
}  // namespace corvane::records

namespace corvane::market::data {

using types::AddressBytes;
using records::DateTime;

// A block number. Stored as the bare integer; read with saturation at 0 (a negative integer
// reads as 0), so it never fails for its value, only for its kind.
struct BlockNumber {
  std::uint64_t value = 0;
  friend bool operator==(const BlockNumber&, const BlockNumber&) = default;
  friend auto operator<=>(const BlockNumber&, const BlockNumber&) = default;
};

// One ERC-20 token as the known-tokens table describes it.
struct TokenInfo {
  AddressBytes address{};
  std::optional<std::string> name;
  std::optional<std::string> symbol;  // plain text, not validated
  std::uint8_t decimals = 0;
  bool verified = false;
  friend bool operator==(const TokenInfo&, const TokenInfo&) = default;
};

// One block of the chain.
struct BlockInfo {
  std::uint64_t number = 0;
  DateTime timestamp;
  friend bool operator==(const BlockInfo&, const BlockInfo&) = default;
};

// One Uniswap V3 pool (looked up by its address, which the record does not carry).
struct UniswapV3PoolInfo {
  AddressBytes token0{};
  AddressBytes token1{};
  std::optional<std::string> token0_symbol;
  std::optional<std::string> token1_symbol;
  std::uint8_t token0_decimals = 0;
  std::uint8_t token1_decimals = 0;
  DateTime created_at_timestamp;
  BlockNumber created_at_block;
  std::uint32_t fee_tier = 0;
  std::int64_t tick_spacing = 0;
  friend bool operator==(const UniswapV3PoolInfo&, const UniswapV3PoolInfo&) = default;

  // Position of the field named exactly `key` (case-sensitive), or kSkip for any other key.
  static constexpr int kSkip = 10;
  static int field_from_str(std::string_view key);
};

// A pool's exchange rate at one block. Any double is a valid rate; JSON writes NaN and the
// infinities as null, and the readers take that null back as NaN.
struct UniswapV3PoolExchangeRateRowData {
  DateTime timestamp;
  std::uint64_t block_number = 0;
  double exchange_rate = 0.0;
  // Bitwise on the rate, so that NaN rows compare equal to themselves after a round trip.
  friend bool operator==(const UniswapV3PoolExchangeRateRowData& a, const UniswapV3PoolExchangeRateRowData& b);
};

// One call made on the chain to a pool contract, with its arguments keyed by their parameter
// names in the pool's ABI, in their order (`data` is always a map; reading keeps a repeated
// key's first place with its last value).
struct UniswapV3PoolCallsRowData {
  DateTime timestamp;
  std::uint64_t block_number = 0;
  std::uint32_t trace_index = 0;
  std::string call_name;
  AddressBytes from{};
  records::Content data{records::Content::Map{}};
  friend bool operator==(const UniswapV3PoolCallsRowData&, const UniswapV3PoolCallsRowData&) = default;
};

// One liquidity position of a pool at a block.
struct UniswapV3PoolLiquidityPositionsRowData {
  std::optional<std::uint64_t> token_id;
  AddressBytes owner{};
  std::int32_t tick_lower = 0;
  std::int32_t tick_upper = 0;
  unsigned __int128 lp_amount = 0;
  friend bool operator==(const UniswapV3PoolLiquidityPositionsRowData&,
                         const UniswapV3PoolLiquidityPositionsRowData&) = default;
};

// One pool that trades a token pair, with its US-dollar figures at `evaluated_at`. As for the
// exchange rate, a non-finite figure is written to JSON as null and read back as NaN.
struct UniswapV3TokenPairPoolsRowData {
  AddressBytes pool_address{};
  DateTime created_at;
  AddressBytes token0_address{};
  std::optional<std::string> token0_symbol;
  std::uint8_t token0_decimals = 0;
  AddressBytes token1_address{};
  std::optional<std::string> token1_symbol;
  std::uint8_t token1_decimals = 0;
  std::uint32_t fee_tier = 0;
  DateTime evaluated_at;
  double total_value_locked_usd = 0.0;
  double volume_usd = 0.0;
  double fees_usd = 0.0;
  // Bitwise on the three figures.
  friend bool operator==(const UniswapV3TokenPairPoolsRowData& a, const UniswapV3TokenPairPoolsRowData& b);

  // Position 0..12 of the field named exactly `key`, or kSkip (13) for any other key.
  static constexpr int kSkip = 13;
  static int field_from_str(std::string_view key);
};

// ---- stored forms ---------------------------------------------------------------------------
//
// For every record R, for std::optional<R> (absent: nil / null) and for std::vector<R>:
//   write_msgpack(out, value[, layout, mode])   appends; the stored form is the default
//                                                 (array form, addresses as raw bytes)
//   read_msgpack(bytes, out)                     the value at the start of the bytes; the rest
//                                                 is not looked at
//   write_json(out, value[, style])              appends compact or pretty (indent 2) text
//   read_json(text, out)                         the whole text holds exactly one value
// Readers return the first fault as one error (`to_string()` adds the JSON position).

#define CORVANE_MARKET_DATA_FORMS(T)                                                                          \
  void write_msgpack(std::vector<std::uint8_t>& out, const T& value);                                       \
  void write_msgpack(std::vector<std::uint8_t>& out, const T& value, records::MsgpackLayout layout,          \
                     records::MsgpackMode mode);                                                             \
  records::Status read_msgpack(std::string_view bytes, T& out);                                              \
  void write_json(std::string& out, const T& value);                                                        \
  void write_json(std::string& out, const T& value, records::JsonStyle style);                              \
  records::Status read_json(std::string_view text, T& out);

#define CORVANE_MARKET_DATA_RECORD_FORMS(R) \
  CORVANE_MARKET_DATA_FORMS(R)              \
  CORVANE_MARKET_DATA_FORMS(std::optional<R>) \
  CORVANE_MARKET_DATA_FORMS(std::vector<R>)

CORVANE_MARKET_DATA_RECORD_FORMS(TokenInfo)
CORVANE_MARKET_DATA_RECORD_FORMS(BlockInfo)
CORVANE_MARKET_DATA_RECORD_FORMS(UniswapV3PoolInfo)
CORVANE_MARKET_DATA_RECORD_FORMS(UniswapV3PoolExchangeRateRowData)
CORVANE_MARKET_DATA_RECORD_FORMS(UniswapV3PoolCallsRowData)
CORVANE_MARKET_DATA_RECORD_FORMS(UniswapV3PoolLiquidityPositionsRowData)
CORVANE_MARKET_DATA_RECORD_FORMS(UniswapV3TokenPairPoolsRowData)
// The exchange-rate query's result: absent, or the rows.
CORVANE_MARKET_DATA_FORMS(std::optional<std::vector<UniswapV3PoolExchangeRateRowData>>)

#undef CORVANE_MARKET_DATA_RECORD_FORMS
#undef CORVANE_MARKET_DATA_FORMS

}  // namespace corvane::market::data
