#include "market/queries/rate_times.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::market::queries {
namespace {

using market::data::BlockInfo;
using market::data::DateTime;
using market::data::UniswapV3PoolExchangeRateRowData;

UniswapV3PoolExchangeRateRowData row(std::uint64_t block, double rate, std::int64_t seconds = 0) {
  return {DateTime{seconds, 0}, block, rate};
}

std::vector<std::int64_t> seconds_of(const RateRows& rows) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r.timestamp.seconds);
  return out;
}

TEST(RateTimes, UndatedRowsTakeTheTimeOfTheirBlock) {
  constexpr std::int64_t t = 1'700'000'000;
  // Rows as the service sends them (in its order, one block twice) and one row with a time of its
  // own; the blocks in another order, block 20 listed twice (the first counts).
  RateRows rows{row(30, 3.0), row(10, 1.0), row(20, 2.0), row(20, 2.5), row(25, 9.0, 77)};
  const std::vector<BlockInfo> blocks{{20, DateTime{t + 120, 0}}, {10, DateTime{t, 0}},
                                      {30, DateTime{t + 240, 0}}, {20, DateTime{t + 999, 0}}};
  ASSERT_EQ(undated_block_span(rows), (std::pair<std::uint64_t, std::uint64_t>{10, 30}));
  ASSERT_TRUE(date_by_blocks(rows, blocks));
  EXPECT_THAT(seconds_of(rows), ::testing::ElementsAre(t + 240, t, t + 120, t + 120, 77));
  EXPECT_EQ(rows[3].exchange_rate, 2.5);
  EXPECT_EQ(rows[4].block_number, 25u);
  // Nothing is left to date: no span, and the blocks are not looked at again.
  EXPECT_EQ(undated_block_span(rows), std::nullopt);
  ASSERT_TRUE(date_by_blocks(rows, {}));
  EXPECT_THAT(seconds_of(rows), ::testing::ElementsAre(t + 240, t, t + 120, t + 120, 77));
}

TEST(RateTimes, AMissingBlockChangesNoRow) {
  RateRows rows{row(10, 1.0), row(11, 2.0), row(12, 3.0)};
  const std::vector<BlockInfo> blocks{{10, DateTime{100, 0}}, {12, DateTime{124, 0}}};
  const auto dated = date_by_blocks(rows, blocks);
  ASSERT_FALSE(dated);
  EXPECT_EQ(dated.error(), "Block not found: 11");
  EXPECT_THAT(seconds_of(rows), ::testing::ElementsAre(0, 0, 0));
  RateRows none;
  EXPECT_EQ(undated_block_span(none), std::nullopt);
  EXPECT_TRUE(date_by_blocks(none, blocks));
}

}  // namespace
}  // namespace corvane::market::queries
