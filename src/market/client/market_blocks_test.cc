/*
 * Tests that the block provider, fed by a `MarketBlockSource` over an installed `RowsClient`,
 * yields blocks sorted by number with each number once and drops a block dated before the one
 * below it. They also test that a missing client and a failed query come back as the clock's
 * `Kestrix` and `Generic` errors. Each case installs its own client; the fixture's `TearDown`
 * uninstalls it so that no later test sees it.
 */
#include "market/client/market_blocks.h"

#include <gtest/gtest.h>

#include <memory>

#include "market/data/client.h"

namespace corvane::market::client {
namespace {

constexpr std::int64_t T = 1700000000;

// Answers every block query with the same rows, in the order given.
class RowsClient final : public market::data::MarketDataClient {
 public:
  explicit RowsClient(std::vector<market::data::BlockRow> rows) : rows_(std::move(rows)) {}
  tl::expected<std::vector<market::data::TokenPairPoolsRow>, errors::ChainedError> token_pair_pools(
      const market::data::TokenPairPoolsQuery&) override {
    return {};
  }
  tl::expected<std::optional<market::data::PoolInfo>, errors::ChainedError> pool_info(
      const market::data::PoolInfoQuery&) override {
    return std::nullopt;
  }
  tl::expected<std::optional<std::vector<market::data::ExchangeRateRow>>, errors::ChainedError> pool_exchange_rate(
      const market::data::ExchangeRateQuery&) override {
    return std::nullopt;
  }
  tl::expected<std::vector<market::data::BlockRow>, errors::ChainedError> blocks_by_number(
      std::uint64_t, std::optional<std::uint64_t>) override {
    return rows_;
  }

 private:
  std::vector<market::data::BlockRow> rows_;
};

market::data::BlockRow row(std::uint64_t number, std::int64_t seconds) {
  return {number, records::DateTime{seconds, 0}};
}

// Flattens the provider's block cache into (number, unix seconds) pairs in the cache's own order,
// so that a whole case can be compared with one `EXPECT_EQ`.
std::vector<std::pair<std::uint64_t, std::int64_t>> pairs(const clock::KestrixBlockProvider& provider) {
  std::vector<std::pair<std::uint64_t, std::int64_t>> out;
  for (const auto& [number, time] : provider.cache()) out.emplace_back(number, time.unix_seconds);
  return out;
}

class MarketBlocks : public ::testing::Test {
 protected:
  void TearDown() override { market::data::install_shared_client(nullptr); }
};

// In the "dated before the block below" case, block 3 at T + 24 is expected to be dropped because
// block 2 is dated T + 30. In the "equal dates kept" case, blocks 10 and 11 at the same time both
// stay.
TEST_F(MarketBlocks, RowsComeSortedByNumberEachBlockOnce) {
  struct Case {
    const char* name;
    std::vector<market::data::BlockRow> rows;
    std::vector<std::pair<std::uint64_t, std::int64_t>> want;
  };
  const Case cases[] = {
      {"reversed", {row(3, T + 24), row(2, T + 12), row(1, T)}, {{1, T}, {2, T + 12}, {3, T + 24}}},
      {"repeated: first received wins", {row(1, T), row(2, T + 12), row(1, T + 5), row(2, T + 12)},
       {{1, T}, {2, T + 12}}},
      {"dated before the block below", {row(1, T), row(2, T + 30), row(3, T + 24), row(4, T + 36)},
       {{1, T}, {2, T + 30}, {4, T + 36}}},
      {"equal dates kept", {row(11, T), row(10, T)}, {{10, T}, {11, T}}},
  };
  for (const auto& c : cases) {
    market::data::install_shared_client(std::make_shared<RowsClient>(c.rows));
    // The road a historical SimulationTime takes: the client's rows through the block provider.
    MarketBlockSource source;
    // From block 0 with no end, so the rows are taken just as the client returns them.
    auto got = clock::KestrixBlockProvider::fetch(source, std::uint64_t{0}, std::nullopt);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(pairs(*got), c.want) << c.name;
  }
}

TEST_F(MarketBlocks, ErrorsAreTheClocksKinds) {
  // With no client installed, `ready_client` fails before any query, which gives the `Kestrix`
  // kind.
  market::data::install_shared_client(nullptr);
  MarketBlockSource source;
  auto missing = source.blocks_by_number(0, 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Kestrix error: The market-data client is not available");
  // A client is present but does not serve timestamps, so the query's own failure is wrapped by
  // `to_block_infos` as the `Generic` kind.
  market::data::install_shared_client(std::make_shared<RowsClient>(std::vector<market::data::BlockRow>{}));
  auto unsupported = source.blocks_by_timestamp(clock::DateTime{T, 0}, std::nullopt);
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().display(), "Generic error: block queries are not served by this client");
}

}  // namespace
}  // namespace corvane::market::client
