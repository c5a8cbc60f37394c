/*
 * Checks the known-token table on small CSV texts and on the embedded one. It covers each parse
 * error with its line number, which row of a symbol is kept, and exact-byte symbol lookups. It
 * also checks that address lookups see only kept rows and match a scan in row order, and that
 * all() follows row order.
 */
#include "market/tables/known_tokens.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "market/data/client.h"
#include "market/tables/test_support.h"

namespace corvane::market::tables {
namespace {

using testing::addr;
using testing::bytes;
using testing::kUsdc;
using testing::kWeth;

// parse skips this line unread, so its content doesn't matter.
const std::string kHeader = "symbol,address,name,decimals,verified\n";
const std::string kTusd = "0x0000000000085d4780b73119b644ae5ecd22b376";
const std::string kUsdc2 = "0x1e2425ee725aee6b9c7df72b4cadf64133f17e05";
const std::string kBkx = "0x45245bc59219eeaaf6cd3f382e078a461ff9de7b";
const std::string kShop = "0x64b78325d7495d6d4be92f234fa3f3b8d8964b8b";

// Verified rows first; a later row of a taken symbol is dropped whatever its flag.
const std::string kFixture = kHeader +
                             "TUSD," + kTusd + ",TrueUSD,18,True\n"
                             "USDC," + kUsdc + ",USD Coin,6,true\r\n"
                             "WETH," + kWeth + ",Wrapped Ether,18,TRUE\n"
                             "USDC," + kUsdc2 + ",USD Coin,6,False\n"
                             "BKX," + kBkx + ",\"\"\"BANKEX\"\" project utility token\",18,false\n"
                             " SHOP," + kShop + ",SHOP,+18,false\n"
                             "Rai," + addr('1') + ",Rai one,18,false\n"
                             "RAI," + addr('2') + ",Rai two,18,false\n"
                             "A/B," + addr('3') + ",,0,false,extra,columns\n"
                             "X," + addr('4') + ",unverified first,18,false\n"
                             "X," + addr('5') + ",verified later,18,true\n";

// In kFixture the verified column accepts any letter case, and a CRLF line still reads as true. A
// doubled quote inside quotes is one quote, and a leading space stays part of the symbol. +18
// reads as 18, and Rai and RAI are distinct. Extra columns are ignored, and the second USDC and
// second X rows are dropped.
KnownTokenTable fixture() {
  auto table = KnownTokenTable::parse(kFixture);
  EXPECT_TRUE(table) << table.error();
  return std::move(*table);
}

TEST(KnownTokens, BuildErrors) {
  struct Case {
    std::string rows;
    std::string error;
  };
  const std::string good = "TUSD," + kTusd + ",TrueUSD,18,true\n";
  const std::string prefix = "known_tokens.csv:2: ";
  const Case cases[] = {
      {good + "X," + addr('1') + ",x,18\n", "known_tokens.csv:3: expected 5 columns, got 4"},
      {good + "\n" + good, "known_tokens.csv:3: expected 5 columns, got 1"},
      {"," + addr('1') + ",x,18,true\n", prefix + "empty symbol"},
      {",0Xbad,x,x,x\n", prefix + "empty symbol"},
      {"X,0X" + std::string(40, '1') + ",x,18,true\n",
       prefix + "invalid address '0X" + std::string(40, '1') + "': input string has an invalid prefix"},
      {"X,,x,18,true\n", prefix + "invalid address '': input string has an invalid prefix"},
      {"X,0x" + std::string(41, '1') + ",x,18,true\n",
       prefix + "invalid address '0x" + std::string(41, '1') + "': input string has an invalid number of bytes"},
      {"X,0xg" + std::string(39, '1') + ",x,18,true\n",
       prefix + "invalid address '0xg" + std::string(39, '1') + "': Invalid byte g at position 0"},
      {"X," + addr('1') + ",x,256,true\n", prefix + "invalid decimals '256': number too large to fit in target type"},
      {"X," + addr('1') + ",x,,true\n", prefix + "invalid decimals '': cannot parse integer from empty string"},
      {"X," + addr('1') + ",x,-1,true\n", prefix + "invalid decimals '-1': invalid digit found in string"},
      {"X," + addr('1') + ",x,+,true\n", prefix + "invalid decimals '+': invalid digit found in string"},
      {"X," + addr('1') + ",x,18, true\n",
       prefix + "invalid verified value ' true', expected 'true' or 'false'"},
      {"X," + addr('1') + ",x,18,yes\n", prefix + "invalid verified value 'yes', expected 'true' or 'false'"},
      {"X," + addr('1') + ",x,18,true\nY," + addr('2') + ",y,18,true\nX," + addr('3') + ",x,18,TRUE\n",
       "known_tokens.csv:4: duplicate verified symbol 'X' (first at address " + addr('1') + ", duplicate at " +
           addr('3') + ")"},
  };
  for (const auto& c : cases) {
    const std::string text = kHeader + c.rows;
    // text is a named string, so it binds to the string_view overload; only an rvalue std::string
    // matches the deleted one.
    auto table = KnownTokenTable::parse(text);
    ASSERT_FALSE(table) << c.rows;
    EXPECT_EQ(table.error(), c.error) << c.rows;
  }
}

TEST(KnownTokens, HeaderIsSkippedUnreadAndMixedCaseAddressesAreAccepted) {
  // The header, even with an unmatched quote, is never parsed, and upper-case hex digits in the
  // address are accepted.
  auto table = KnownTokenTable::parse("anything at all,\"\n"
                                      "WETH,0xC02AAA39B223FE8D0A0E5C4F27EAD9083C756CC2,Wrapped Ether,18,false");
  ASSERT_TRUE(table) << table.error();
  ASSERT_TRUE(table->find_by_symbol("WETH"));
  EXPECT_EQ(table->find_by_symbol("WETH")->address, bytes(kWeth));
}

TEST(KnownTokens, LookupsBySymbol) {
  const auto table = fixture();
  struct Case {
    std::string symbol;
    std::optional<TokenInfo> want;
  };
  // Lookups compare exact bytes. "weth" and "SHOP" without its leading space miss, Rai and RAI are
  // separate entries, and an empty symbol finds nothing. X keeps its first, unverified row.
  const Case cases[] = {
      {"WETH", TokenInfo{bytes(kWeth), "Wrapped Ether", "WETH", 18, true}},
      {"weth", std::nullopt},
      {"USDC", TokenInfo{bytes(kUsdc), "USD Coin", "USDC", 6, true}},
      {"BKX", TokenInfo{bytes(kBkx), R"(""BANKEX"" project utility token)", "BKX", 18, false}},
      {" SHOP", TokenInfo{bytes(kShop), "SHOP", " SHOP", 18, false}},
      {"SHOP", std::nullopt},
      {"Rai", TokenInfo{bytes(addr('1')), "Rai one", "Rai", 18, false}},
      {"RAI", TokenInfo{bytes(addr('2')), "Rai two", "RAI", 18, false}},
      {"A/B", TokenInfo{bytes(addr('3')), "", "A/B", 0, false}},
      {"X", TokenInfo{bytes(addr('4')), "unverified first", "X", 18, false}},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(table.find_by_symbol(c.symbol), c.want) << "'" << c.symbol << "'";
}

TEST(KnownTokens, LookupsByAddressFindOnlyKeptRows) {
  const auto table = fixture();
  struct Case {
    std::string address;
    std::optional<std::string> symbol;
  };
  // The second USDC address and addr('5') belong to dropped rows, so nothing is found for them.
  const Case cases[] = {
      {kTusd, "TUSD"}, {kUsdc, "USDC"},      {kUsdc2, std::nullopt}, {kShop, " SHOP"},
      {addr('4'), "X"}, {addr('5'), std::nullopt}, {addr('9'), std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = table.find_by_address(bytes(c.address));
    EXPECT_EQ(found ? found->symbol : std::nullopt, c.symbol) << c.address;
  }
}

// The address index must answer as a scan of the entries in iteration order does, also when
// two symbols share an address.
TEST(KnownTokens, AddressIndexAgreesWithAScan) {
  const std::string text = kHeader + "B," + addr('1') + ",b,1,false\nA," + addr('1') + ",a,2,false\n";
  auto table = KnownTokenTable::parse(text);
  ASSERT_TRUE(table);
  // Two symbols share one address; the first row, B, answers even though A sorts first.
  EXPECT_EQ(table->find_by_address(bytes(addr('1')))->symbol, "B");
  const auto all = fixture();
  for (const auto& [symbol, entry] : all.entries()) {
    std::optional<TokenInfo> scanned;
    // The reference answer: the first entry in iteration order with the same address.
    for (const auto& [s, e] : all.entries())
      if (e.address == entry.address) {
        scanned = to_token_info(e);
        break;
      }
    EXPECT_EQ(all.find_by_address(entry.address), scanned);
  }
}

TEST(KnownTokens, AllHasOneEntryPerSymbolInRowOrder) {
  std::vector<std::string> symbols;
  for (const auto& info : fixture().all()) symbols.push_back(*info.symbol);
  // Order follows the rows, not the symbol bytes: " SHOP" sorts before "A/B" yet comes later.
  EXPECT_EQ(symbols, (std::vector<std::string>{"TUSD", "USDC", "WETH", "BKX", " SHOP", "Rai", "RAI", "A/B", "X"}));
}

TEST(KnownTokens, EmbeddedTableLookups) {
  auto weth = known_tokens::find_by_symbol("WETH");
  ASSERT_TRUE(weth) << weth.error();
  EXPECT_EQ(*weth, (TokenInfo{bytes(kWeth), "Wrapped Ether", "WETH", 18, true}));
  // The embedded table is case-exact too. The two addresses below are expected to be absent, which
  // gives an empty optional rather than an error.
  EXPECT_EQ(known_tokens::find_by_symbol("weth").value(), std::nullopt);
  EXPECT_EQ(known_tokens::find_by_address(bytes(kUsdc2)).value(), std::nullopt);
  EXPECT_EQ(known_tokens::find_by_address(bytes(addr('f'))).value(), std::nullopt);

  // token_info routes by descriptor kind: symbol text goes to find_by_symbol and address text to
  // find_by_address. An unknown address yields no token and no error.
  auto by_symbol = token_info(*market::data::TokenDescriptor::parse("USDC"));
  ASSERT_TRUE(by_symbol && *by_symbol);
  EXPECT_EQ((*by_symbol)->address, bytes(kUsdc));
  auto by_address = token_info(*market::data::TokenDescriptor::parse(kTusd));
  ASSERT_TRUE(by_address && *by_address);
  EXPECT_EQ((*by_address)->symbol, "TUSD");
  EXPECT_EQ(token_info(*market::data::TokenDescriptor::parse(addr('7'))).value(), std::nullopt);
}

}  // namespace
}  // namespace corvane::market::tables
