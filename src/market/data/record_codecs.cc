// The one place where the codecs of the market-data records are instantiated.
#include <cstring>

#include "market/data/record_forms.h"
#include "records/json.h"
#include "records/msgpack.h"

namespace corvane::market::data {

namespace {
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <size_t N>
int position_of(const std::string_view (&names)[N], std::string_view key, int skip) {
  for (size_t i = 0; i < N; ++i)
    if (names[i] == key) return static_cast<int>(i);
  return skip;
}
}  // namespace

bool operator==(const UniswapV3PoolExchangeRateRowData& a, const UniswapV3PoolExchangeRateRowData& b) {
  return a.timestamp == b.timestamp && a.block_number == b.block_number && same_bits(a.exchange_rate, b.exchange_rate);
}

bool operator==(const UniswapV3TokenPairPoolsRowData& a, const UniswapV3TokenPairPoolsRowData& b) {
  return a.pool_address == b.pool_address && a.created_at == b.created_at && a.token0_address == b.token0_address &&
         a.token0_symbol == b.token0_symbol && a.token0_decimals == b.token0_decimals &&
         a.token1_address == b.token1_address && a.token1_symbol == b.token1_symbol &&
         a.token1_decimals == b.token1_decimals && a.fee_tier == b.fee_tier && a.evaluated_at == b.evaluated_at &&
         same_bits(a.total_value_locked_usd, b.total_value_locked_usd) && same_bits(a.volume_usd, b.volume_usd) &&
         same_bits(a.fees_usd, b.fees_usd);
}

int UniswapV3PoolInfo::field_from_str(std::string_view key) {
  static constexpr std::string_view kNames[] = {"token0",          "token1",          "token0_symbol",
                                                "token1_symbol",   "token0_decimals", "token1_decimals",
                                                "created_at_timestamp", "created_at_block", "fee_tier",
                                                "tick_spacing"};
  return position_of(kNames, key, kSkip);
}

int UniswapV3TokenPairPoolsRowData::field_from_str(std::string_view key) {
  static constexpr std::string_view kNames[] = {
      "pool_address",    "created_at", "token0_address", "token0_symbol",          "token0_decimals",
      "token1_address",  "token1_symbol", "token1_decimals", "fee_tier",           "evaluated_at",
      "total_value_locked_usd", "volume_usd", "fees_usd"};
  return position_of(kNames, key, kSkip);
}

#define CORVANE_MARKET_DATA_FORMS(T)                                                                        \
  void write_msgpack(std::vector<std::uint8_t>& out, const T& value) { records::append_msgpack(out, value); } \
  void write_msgpack(std::vector<std::uint8_t>& out, const T& value, records::MsgpackLayout layout,        \
                     records::MsgpackMode mode) {                                                          \
    records::append_msgpack(out, value, layout, mode);                                                     \
  }                                                                                                        \
  records::Status read_msgpack(std::string_view bytes, T& out) {                                           \
    out = T{};                                                                                             \
    records::MsgpackReader r(bytes);                                                                       \
    return records::read_value(r, out);                                                                    \
  }                                                                                                        \
  void write_json(std::string& out, const T& value) { records::append_json(out, value); }                  \
  void write_json(std::string& out, const T& value, records::JsonStyle style) {                            \
    records::append_json(out, value, style);                                                               \
  }                                                                                                        \
  records::Status read_json(std::string_view text, T& out) {                                               \
    out = T{};                                                                                             \
    records::JsonReader r(text);                                                                           \
    if (auto st = records::read_value(r, out); !st) return st;                                             \
    return r.finish();                                                                                     \
  }

#define CORVANE_MARKET_DATA_RECORD_FORMS(R)   \
  CORVANE_MARKET_DATA_FORMS(R)                \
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

}  // namespace corvane::market::data
