/*
 * Checks the cache-key argument texts against fixed strings. It checks that a cleared shared slot
 * reports kNoClient. It checks that a context handle gives back the client put into it, that an
 * empty handle and a null client give null, and that pool_calls fails with kPoolCallsUnsupported
 * by default.
 */
#include "market/data/client.h"

#include <gtest/gtest.h>

namespace corvane::market::data {
namespace {

// Byte 0 is 0xAB, byte 19 is `last` and the rest are zero. The hex text is therefore "ab", then 36
// zeros, then the two digits of `last`, as in the expected strings below.
AddressBytes addr(std::uint8_t last) {
  AddressBytes a{};
  a[0] = 0xAB;
  a[19] = last;
  return a;
}

// Each case pairs a produced text with its expected text, so one loop checks every query kind.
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
       "contract = Asset { address: 0xab00000000000000000000000000000000000001 }, begin = BlockNumber(999), "
       "end = Some(BlockNumber(1050)), limit = None, offset = None"},
      {PoolCallsQuery{addr(2), 100, 50099, std::nullopt, 7}.args_text(),
       "contract = Asset { address: 0xab00000000000000000000000000000000000002 }, begin = BlockNumber(100), "
       "end = Some(BlockNumber(50099)), limit = None, offset = Some(7)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.want);
}

TEST(MarketDataQueries, SharedClientIsReportedMissingUntilInstalled) {
  // The slot is process-wide and outlives each test, so installing null first clears any client an
  // earlier test left there.
  install_shared_client(nullptr);
  auto none = shared_client();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), kNoClient);
}

// Overrides only the three pure virtual queries, so pool_calls keeps the base class default that
// the last test checks.
class NoCalls final : public MarketDataClient {
 public:
  tl::expected<std::vector<TokenPairPoolsRow>, errors::ChainedError> token_pair_pools(const TokenPairPoolsQuery&) override {
    return {};
  }
  tl::expected<std::optional<PoolInfo>, errors::ChainedError> pool_info(const PoolInfoQuery&) override {
    return std::nullopt;
  }
  tl::expected<std::optional<std::vector<ExchangeRateRow>>, errors::ChainedError> pool_exchange_rate(
      const ExchangeRateQuery&) override {
    return std::nullopt;
  }
};

TEST(MarketDataQueries, ContextHandleCarriesTheClientAndPoolCallsDefaultToUnsupported) {
  auto client = std::make_shared<NoCalls>();
  EXPECT_EQ(client_of(context_handle(client)), client);
  EXPECT_EQ(context_handle(nullptr), nullptr);
  EXPECT_EQ(client_of(nullptr), nullptr);
  // A default-built query is enough, because the default implementation ignores its argument.
  auto calls = client->pool_calls(PoolCallsQuery{});
  ASSERT_FALSE(calls);
  EXPECT_EQ(calls.error().message(), kPoolCallsUnsupported);
}

}  // namespace
}  // namespace corvane::market::data
