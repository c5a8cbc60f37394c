/*
 * Tests for the lookup of pools by one or two token descriptors, run against a small pool table
 * and known-token table built here and against the module's embedded tables. The six pools built
 * here cover a known token at its own address, another address using a known symbol, a symbol in
 * mixed case, an empty symbol and one token on both sides. pools_of turns each result into a
 * string of pool ids in the order returned, so each case checks both which pools match and their
 * order.
 */
#include "market/tables/token_pair_pools.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "market/data/client.h"
#include "market/tables/test_support.h"

namespace corvane::market::tables {
namespace {

using testing::bytes;
using testing::kUsdc;
using testing::kWeth;

const std::string kDai = "0x6b175474e89094c44da98b954eedeac495271d0f";
const std::string kFakeUsdc = "0x1e2425ee725aee6b9c7df72b4cadf64133f17e05";
// An address that belongs to no known token; pool 4 pairs it with DAI under the symbol UsDc.
const std::string kOther = "0x" + std::string(40, '9');

// Repeats one digit 40 times, so a pool's id can be read back from its address: pool('2') gives
// "0x222…2".
std::string pool(char digit) { return "0x" + std::string(40, digit); }

// Symbols here are upper case, so the cases' comments treat a lower-case descriptor such as "usdc"
// as naming no known token.
const std::string kTokens = "symbol,address,name,decimals,verified\n"
                            "USDC," + kUsdc + ",USD Coin,6,true\n"
                            "WETH," + kWeth + ",Wrapped Ether,18,true\n"
                            "DAI," + kDai + ",Dai,18,true\n";

std::string pool_row(char id, const std::string& t0, const std::string& s0, const std::string& t1,
                     const std::string& s1) {
  // Builds one 18-column row: decimals 18 on both sides, fee 3000, tick spacing 60, columns 9 to
  // 14 left empty, TVL 1.5 in column 15, block 100 and the creation date in column 17.
  return pool(id) + "," + t0 + "," + s0 + ",18," + t1 + "," + s1 + ",18,3000,60,,,,,,,1.5,100,2021-05-04 19:52:36\n";
}

// 1 DAI/USDC; 2 USDC/WETH; 3 a token that calls itself USDC at another address, with WETH;
// 4 a token spelt UsDc, with DAI; 5 USDC without symbol, with WETH; 6 WETH on both sides.
const std::string kPools =
    "Pool,Token0,Token0Symbol,Token0Decimals,Token1,Token1Symbol,Token1Decimals,Fee,TickSpacing,Liquidity,"
    "LiquidityScaled,Balance0,Balance1,Price,AnchorValueUSD,TVL_USD,BlockNumber,Date\n" +
    pool_row('1', kDai, "DAI", kUsdc, "USDC") + pool_row('2', kUsdc, "USDC", kWeth, "WETH") +
    pool_row('3', kFakeUsdc, "USDC", kWeth, "WETH") + pool_row('4', kOther, "UsDc", kDai, "DAI") +
    pool_row('5', kUsdc, "", kWeth, "WETH") + pool_row('6', kWeth, "WETH", kWeth, "WETH");

// Dereferences the parse result, so every text passed here must parse as a descriptor.
market::data::TokenDescriptor descriptor(const std::string& text) {
  return *market::data::TokenDescriptor::parse(text);
}

// Passes a default DateTime as the call time, since only pool addresses are compared.
std::string pools_of(const UniswapV3PoolTable& pools, const KnownTokenTable& known, const std::string& a,
                     const std::optional<std::string>& b) {
  std::optional<market::data::TokenDescriptor> second;
  if (b) second = descriptor(*b);
  std::string ids;
  for (const auto& row : token_pair_pools(pools, &known, descriptor(a), second, records::DateTime{}))
    ids += market::data::address_hex(row.pool_address)[2];
  return ids;
}

// Cases show that a known symbol matches only the known token's address (pool 3 is left out, pool
// 5 is kept although it has no symbol), that unknown text matches either symbol column in any
// case, and that pair order does not change the result.
TEST(TokenPairPools, Matching) {
  const auto pools = UniswapV3PoolTable::parse(kPools);
  const auto known = KnownTokenTable::parse(kTokens);
  ASSERT_TRUE(pools && known);
  struct Case {
    std::string token0;
    std::optional<std::string> token1;
    std::string pools;
  };
  const Case cases[] = {
      {"USDC", std::nullopt, "125"},  // the known token's address only, symbol column not looked at
      {"usdc", std::nullopt, "1234"},  // no known token: symbol columns in any case, never a side without
      {"uSDC", std::nullopt, "1234"},
      {kUsdc, std::nullopt, "125"},
      {kDai, std::nullopt, "14"},
      {"WETH", "USDC", "25"},
      {"USDC", "WETH", "25"},
      {kWeth, kUsdc, "25"},
      {"usdc", "DAI", "14"},
      {"DAI", "usdc", "14"},
      {"WETH", "WETH", "6"},
      {"usdc", "usdc", ""},
      {"NOPE", std::nullopt, ""},
      {"DAI", "WETH", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pools_of(*pools, *known, c.token0, c.token1), c.pools) << c.token0 << " " << c.token1.value_or("-");
}

TEST(TokenPairPools, RowsCarryTheEntryAndTheCallTime) {
  const auto pools = UniswapV3PoolTable::parse(kPools);
  const auto known = KnownTokenTable::parse(kTokens);
  ASSERT_TRUE(pools && known);
  const auto at = records::DateTime::from_civil(2025, 1, 2, 3, 4, 5);
  // WETH as a symbol and USDC as an address select pools 2 and 5, returned in table order.
  const auto rows = token_pair_pools(*pools, &*known, descriptor("WETH"), descriptor(kUsdc), at);
  ASSERT_EQ(rows.size(), 2u);
  market::data::UniswapV3TokenPairPoolsRowData want;
  want.pool_address = bytes(pool('2'));
  want.created_at = records::DateTime::from_civil(2021, 5, 4, 19, 52, 36);
  want.token0_address = bytes(kUsdc);
  want.token0_symbol = "USDC";
  want.token0_decimals = 18;
  want.token1_address = bytes(kWeth);
  want.token1_symbol = "WETH";
  want.token1_decimals = 18;
  want.fee_tier = 3000;
  want.evaluated_at = at;
  want.total_value_locked_usd = 1.5;
  // The lookup has no volume or fee data, so both fields are zero in every row.
  want.volume_usd = 0.0;
  want.fees_usd = 0.0;
  EXPECT_EQ(rows[0], want);
  // Pool 5's empty Token0Symbol column becomes an absent symbol, not an empty string.
  EXPECT_EQ(rows[1].token0_symbol, std::nullopt);
}

// Cases for one side: a known descriptor checks only the address; unknown text compares the whole
// symbol, folding ASCII letters only ("ÄB" does not match "äb", but "xÄB" matches "XÄB"); an
// address descriptor ignores the symbol.
TEST(TokenPairPools, SingleSideMatching) {
  const auto known = KnownTokenTable::parse(kTokens);
  ASSERT_TRUE(known);
  struct Case {
    std::string address;
    std::optional<std::string_view> symbol;
    std::string descriptor;
    bool match;
  };
  const Case cases[] = {
      {kUsdc, std::nullopt, "USDC", true},   {kFakeUsdc, "USDC", "USDC", false}, {kFakeUsdc, "USDC", "usdc", true},
      {kUsdc, std::nullopt, "usdc", false},  {kOther, "usdcx", "usdc", false},   {kOther, "ÄB", "äb", false},
      {kOther, "xÄB", "XÄB", true},          {kUsdc, "X", kUsdc, true},          {kOther, "USDC", kUsdc, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(token_matches_descriptor(bytes(c.address), c.symbol, descriptor(c.descriptor), &*known), c.match)
        << c.address << " " << c.symbol.value_or("-") << " " << c.descriptor;
}

// Against the embedded tables: one call stamps all rows with a single time, repeated calls return
// pools in the same order, and swapping the two descriptors returns the same list in the same
// order.
TEST(TokenPairPools, EmbeddedTablesAgreeOnEveryCall) {
  auto first = uniswap_v3_token_pair_pools(descriptor("WETH"), std::nullopt);
  ASSERT_TRUE(first) << first.error();
  ASSERT_GT(first->size(), 100u);
  for (const auto& row : *first) {
    EXPECT_EQ(row.evaluated_at, first->front().evaluated_at);
    EXPECT_EQ(row.volume_usd, 0.0);
    EXPECT_EQ(row.fees_usd, 0.0);
  }
  auto again = uniswap_v3_token_pair_pools(descriptor("WETH"), std::nullopt);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), first->size());
  for (std::size_t i = 0; i < first->size(); ++i) EXPECT_EQ((*again)[i].pool_address, (*first)[i].pool_address);

  auto ab = uniswap_v3_token_pair_pools(descriptor("UNI"), descriptor("WETH"));
  auto ba = uniswap_v3_token_pair_pools(descriptor("WETH"), descriptor("UNI"));
  ASSERT_TRUE(ab && ba);
  ASSERT_FALSE(ab->empty());
  ASSERT_EQ(ab->size(), ba->size());
  for (std::size_t i = 0; i < ab->size(); ++i) EXPECT_EQ((*ab)[i].pool_address, (*ba)[i].pool_address);
}

}  // namespace
}  // namespace corvane::market::tables
