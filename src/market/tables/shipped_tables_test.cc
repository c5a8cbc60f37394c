// Checks of the tables shipped inside the module: they parse, hold the rows the documentation
// relies on, and follow the table rules. Behaviour is tested on small fixtures elsewhere.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "market/tables/csv_utils.h"
#include "market/tables/embedded_data.h"
#include "market/tables/known_tokens.h"
#include "market/tables/test_support.h"
#include "market/tables/uniswap_v3_pools.h"

namespace corvane::market::tables {
namespace {

using testing::bytes;

const KnownTokenTable& tokens() {
  auto table = known_tokens::table();
  if (!table) throw std::runtime_error(table.error());
  return **table;
}

const UniswapV3PoolTable& pools() {
  auto table = uniswap_v3_pools::table();
  if (!table) throw std::runtime_error(table.error());
  return **table;
}

TEST(ShippedTables, KnownTokensHoldTheCitedRows) {
  struct Case {
    std::string symbol;
    std::string address;
    std::string name;
    std::uint8_t decimals;
    bool verified;
  };
  const Case cases[] = {
      {"TUSD", "0x0000000000085d4780b73119b644ae5ecd22b376", "TrueUSD", 18, true},
      {"USDC", "0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48", "USD Coin", 6, true},
      {"WETH", "0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2", "Wrapped Ether", 18, true},
      {"BKX", "0x45245bc59219eeaaf6cd3f382e078a461ff9de7b", R"(""BANKEX"" project utility token)", 18, false},
      {" SHOP", "0x64b78325d7495d6d4be92f234fa3f3b8d8964b8b", "SHOP", 18, false},
  };
  for (const auto& c : cases) {
    const TokenInfo want{bytes(c.address), c.name, c.symbol, c.decimals, c.verified};
    EXPECT_EQ(tokens().find_by_symbol(c.symbol), want) << c.symbol;
    EXPECT_EQ(tokens().find_by_address(bytes(c.address)), want) << c.symbol;
  }
  // The second USDC row is in the text but dropped: its symbol was taken.
  EXPECT_NE(embedded::known_tokens_csv().find("USDC,0x1e2425ee725aee6b9c7df72b4cadf64133f17e05,"), std::string_view::npos);
  EXPECT_EQ(tokens().find_by_address(bytes("0x1e2425ee725aee6b9c7df72b4cadf64133f17e05")), std::nullopt);
  // " SHOP" keeps its space; this table also lists another token as "SHOP", so that a plain
  // "SHOP" finds nothing is shown on a fixture (KnownTokens.LookupsBySymbol).
}

TEST(ShippedTables, KnownTokensListEachSymbolOnceInRowOrder) {
  std::vector<std::string_view> first_seen;
  std::set<std::string_view> seen;
  std::vector<std::string_view> fields;
  ASSERT_TRUE(csv_utils::for_each_data_line(embedded::known_tokens_csv(), [&](std::string_view line, std::size_t) {
    csv_utils::split_line(line, fields);
    if (seen.insert(fields[0]).second) first_seen.push_back(fields[0]);
    return true;
  }));
  const auto all = tokens().all();
  ASSERT_EQ(all.size(), first_seen.size());
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(*all[i].symbol, first_seen[i]) << i;
}

TEST(ShippedTables, PoolsHoldTheCitedRowsAndFollowTheRules) {
  auto dai_usdc = pools().pool_info(bytes("0x6c6bc977e13df9b0de53b251522280bb72383700"));
  ASSERT_TRUE(dai_usdc);
  EXPECT_EQ(dai_usdc->token0, bytes("0x6b175474e89094c44da98b954eedeac495271d0f"));
  EXPECT_EQ(dai_usdc->token0_symbol, "DAI");
  EXPECT_EQ(dai_usdc->token1, bytes("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"));
  EXPECT_EQ(dai_usdc->token1_symbol, "USDC");
  EXPECT_EQ(dai_usdc->token1_decimals, 6);
  EXPECT_EQ(dai_usdc->fee_tier, 500u);
  EXPECT_EQ(dai_usdc->tick_spacing, 10);
  EXPECT_EQ(dai_usdc->created_at_block.value, 12369760u);
  EXPECT_EQ(records::datetime_text(dai_usdc->created_at_timestamp), "2021-05-04T19:58:13Z");

  const std::set<std::pair<std::uint32_t, std::int64_t>> tiers = {{100, 1}, {500, 10}, {3000, 60}, {10000, 200}};
  ASSERT_GT(pools().size(), 5000u);
  for (const auto& [address, entry] : pools().entries()) {
    EXPECT_TRUE(tiers.contains({entry.fee, entry.tick_spacing}));
    EXPECT_LT(entry.token0, entry.token1);
  }
}

}  // namespace
}  // namespace corvane::market::tables
