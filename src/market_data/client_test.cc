/*
 * Checks the argument texts of three query types against fixed strings, and that the shared client
 * is reported missing once the slot is emptied.
 */
#include "market_data/client.h"

#include <gtest/gtest.h>

namespace corvane::market_data {
namespace {

// Setting the first and last bytes shows the byte order in the printed hex: addr(0x0F) gives
// "0xab…0f".
AddressBytes addr(std::uint8_t last) {
  AddressBytes a{};
  a[0] = 0xAB;
  a[19] = last;
  return a;
}

TEST(MarketDataQueries, ArgumentTexts) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {TokenPairPoolsQuery{"WETH", "USDC"}.args_text(), "token0 = WETH, token1 = Some(USDC)"},
      {TokenPairPoolsQuery{"WETH", std::nullopt}.args_text(), "token0 = WETH, token1 = None"},
      {PoolInfoQuery{addr(0x0F)}.args_text(), "contract = Asset { address: 0xab0000000000000000000000000000000000000f }"},
      {ExchangeRateQuery{addr(1), 999, 1050, std::nullopt, std::nullopt}.args_text(),
       "contract = Asset { address: 0xab00000000000000000000000000000000000001 }, begin = Some(BlockNumber(999)), "
       "end = Some(BlockNumber(1050)), limit = None, offset = None"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.want);
}

TEST(MarketDataQueries, SharedClientIsReportedMissingUntilInstalled) {
  // Emptying the slot first makes this test independent of anything installed earlier in the
  // process.
  install_shared_client(nullptr);
  auto none = shared_client();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), kNoClient);
}

}  // namespace
}  // namespace corvane::market_data
