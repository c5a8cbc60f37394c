/*
 * Tests the pool CSV reader on rows built from one reference row with chosen columns replaced. The
 * cases cover reading every field, the exact error text for each kind of bad value, which columns
 * may hold anything, how a repeated pool address replaces an earlier row, how an empty symbol is
 * read, and a lookup in the embedded table.
 */
#include "market/tables/uniswap_v3_pools.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "market/tables/test_support.h"

namespace corvane::market::tables {
namespace {

using testing::addr;
using testing::bytes;
using testing::kWeth;

const std::string kPoolsHeader =
    "Pool,Token0,Token0Symbol,Token0Decimals,Token1,Token1Symbol,Token1Decimals,Fee,TickSpacing,Liquidity,"
    "LiquidityScaled,Balance0,Balance1,Price,AnchorValueUSD,TVL_USD,BlockNumber,Date\n";
const std::string kUniWeth = "0x1d42064fc4beb5f8aaf85f4617ae8b3b5b8bd801";
const std::string kUni = "0x1f9840a85d5af5bf1d1762f925bdaddc4201f984";

// One row of 18 columns; `change` replaces column i (0-based) with its text.
std::string row(const std::vector<std::pair<std::size_t, std::string>>& change = {}) {
  // The reference row: 18 columns in table order, with tick spacing 60 in column 8 and TVL in
  // column 15.
  std::vector<std::string> columns = {kUniWeth, kUni, "UNI", "18", kWeth, "WETH", "18", "3000", "60",
                                      "443381541177407626753190", "443381.5411774076", "3555705446414771989393383",
                                      "1479872093503360129419", "0.002034", "25513437.58", "25513437.58", "12369739",
                                      "2021-05-04 19:52:36"};
  for (const auto& [i, text] : change) columns[i] = text;
  std::string line;
  // Joins the columns with commas and no quoting.
  for (std::size_t i = 0; i < columns.size(); ++i) line += (i ? "," : "") + columns[i];
  return line + "\n";
}

TEST(UniswapV3Pools, ReadsARow) {
  const std::string text = kPoolsHeader + row();
  auto table = UniswapV3PoolTable::parse(text);
  ASSERT_TRUE(table) << table.error();
  UniswapV3PoolInfo want;
  want.token0 = bytes(kUni);
  want.token1 = bytes(kWeth);
  want.token0_symbol = "UNI";
  want.token1_symbol = "WETH";
  want.token0_decimals = 18;
  want.token1_decimals = 18;
  want.created_at_timestamp = records::DateTime::from_civil(2021, 5, 4, 19, 52, 36);
  want.created_at_block = market::data::BlockNumber{12369739};
  want.fee_tier = 3000;
  want.tick_spacing = 60;
  EXPECT_EQ(table->pool_info(bytes(kUniWeth)), want);
  // TVL is not part of the info record, so it is checked on the raw entry.
  EXPECT_EQ(table->find(bytes(kUniWeth))->tvl_usd, 25513437.58);
  // An address absent from the table gives no info rather than an error.
  EXPECT_EQ(table->pool_info(bytes(addr('7'))), std::nullopt);
}

TEST(UniswapV3Pools, BuildErrors) {
  struct Case {
    std::string row;
    std::string error;
  };
  const std::string at = "uniswap_v3_pools.csv:2: ";
  std::string short_row = row();
  // Cutting at the last comma drops the Date column, leaving 17 fields.
  short_row.erase(short_row.rfind(','));
  short_row += "\n";
  const Case cases[] = {
      {short_row, at + "expected 18 columns, got 17"},
      {"\n", at + "expected 18 columns, got 1"},
      {row({{0, "0X" + std::string(40, '1')}}),
       at + "invalid pool address '0X" + std::string(40, '1') + "': input string has an invalid prefix"},
      {row({{1, "0x12"}}), at + "invalid token0 address '0x12': input string has an invalid number of bytes"},
      {row({{4, "0xz" + std::string(39, '1')}}),
       at + "invalid token1 address '0xz" + std::string(39, '1') + "': Invalid byte z at position 0"},
      {row({{3, "256"}}), at + "invalid token0_decimals '256': number too large to fit in target type"},
      {row({{6, ""}}), at + "invalid token1_decimals '': cannot parse integer from empty string"},
      {row({{7, "-1"}}), at + "invalid fee '-1': invalid digit found in string"},
      {row({{7, "4294967296"}}), at + "invalid fee '4294967296': number too large to fit in target type"},
      {row({{8, "-9223372036854775809"}}),
       at + "invalid tick_spacing '-9223372036854775809': number too small to fit in target type"},
      {row({{15, "abc"}}), at + "invalid tvl_usd 'abc': invalid float literal"},
      {row({{15, ""}}), at + "invalid tvl_usd '': cannot parse float from empty string"},
      {row({{16, "1e3"}}), at + "invalid block_number '1e3': invalid digit found in string"},
      {row({{17, "2021-05-04 19:52:36.5"}}), at + "invalid date '2021-05-04 19:52:36.5': trailing input"},
      {row({{17, "2021-02-30 19:52:36"}}), at + "invalid date '2021-02-30 19:52:36': input is out of range"},
      // The first failing column in reading order decides.
      {row({{7, "x"}, {3, "x"}}), at + "invalid token0_decimals 'x': invalid digit found in string"},
      {row() + row({{16, ""}}), "uniswap_v3_pools.csv:3: invalid block_number '': cannot parse integer from empty string"},
  };
  for (const auto& c : cases) {
    const std::string text = kPoolsHeader + c.row;
    auto table = UniswapV3PoolTable::parse(text);
    ASSERT_FALSE(table) << c.row;
    EXPECT_EQ(table.error(), c.error) << c.row;
  }
}

// Checks that unread columns 9 to 14 may hold anything, that extra trailing columns are accepted,
// and that signed tick spacings such as "-60" and "+10" parse.
TEST(UniswapV3Pools, LenientColumns) {
  struct Case {
    std::string row;
    std::int64_t tick_spacing;
  };
  const Case cases[] = {
      {row(), 60},
      {row().substr(0, row().size() - 1) + ",extra column\n", 60},
      {row({{9, "not a number"}, {10, ""}, {11, "\"q\""}, {12, "-"}, {13, "x"}, {14, "1e999999"}}), 60},
      {row({{8, "-60"}}), -60},
      {row({{8, "+10"}}), 10},
  };
  for (const auto& c : cases) {
    const std::string text = kPoolsHeader + c.row;
    auto table = UniswapV3PoolTable::parse(text);
    ASSERT_TRUE(table) << c.row << table.error();
    EXPECT_EQ(table->find(bytes(kUniWeth))->tick_spacing, c.tick_spacing) << c.row;
  }
}

TEST(UniswapV3Pools, ALaterRowOfAPoolReplacesTheEarlierInItsPlace) {
  // Rows one and three share a pool address; row two adds a second pool.
  const std::string text = kPoolsHeader + row() + row({{0, addr('2')}}) + row({{7, "500"}, {8, "10"}});
  auto table = UniswapV3PoolTable::parse(text);
  ASSERT_TRUE(table) << table.error();
  ASSERT_EQ(table->size(), 2u);
  // The replaced pool keeps index 0, the place of its first row.
  EXPECT_EQ(table->entries().at_index(0).first, bytes(kUniWeth));
  EXPECT_EQ(table->pool_info(bytes(kUniWeth))->fee_tier, 500u);
  EXPECT_EQ(table->pool_info(bytes(kUniWeth))->tick_spacing, 10);
}

TEST(UniswapV3Pools, AnEmptySymbolIsAbsent) {
  const std::string text = kPoolsHeader + row({{2, ""}});
  auto table = UniswapV3PoolTable::parse(text);
  ASSERT_TRUE(table) << table.error();
  const auto info = table->pool_info(bytes(kUniWeth));
  EXPECT_EQ(info->token0_symbol, std::nullopt);
  EXPECT_EQ(info->token1_symbol, "WETH");
  // The token-pair row also reports the empty symbol column as absent.
  const auto pair_row = to_token_pair_row(*table->find(bytes(kUniWeth)), records::DateTime{});
  EXPECT_EQ(pair_row.token0_symbol, std::nullopt);
}

TEST(UniswapV3Pools, EmbeddedTablePoolInfo) {
  auto info = uniswap_v3_pool_info(bytes(kUniWeth));
  ASSERT_TRUE(info) << info.error();
  ASSERT_TRUE(*info);
  EXPECT_EQ((*info)->token0, bytes(kUni));
  EXPECT_EQ((*info)->token0_symbol, "UNI");
  EXPECT_EQ((*info)->token1, bytes(kWeth));
  EXPECT_EQ((*info)->token1_symbol, "WETH");
  EXPECT_EQ((*info)->token0_decimals, 18);
  EXPECT_EQ((*info)->token1_decimals, 18);
  EXPECT_EQ((*info)->fee_tier, 3000u);
  EXPECT_EQ((*info)->tick_spacing, 60);
  EXPECT_EQ((*info)->created_at_block.value, 12369739u);
  // The Date column is read as UTC and printed with a trailing Z.
  EXPECT_EQ(records::datetime_text((*info)->created_at_timestamp), "2021-05-04T19:52:36Z");
  EXPECT_EQ(uniswap_v3_pool_info(bytes(addr('7'))).value(), std::nullopt);
}

}  // namespace
}  // namespace corvane::market::tables
