#include "protocols/uniswap_v3/pool/lvr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

namespace corvane::uniswap_v3::lvr {
namespace {

const clock::SimulationTime kTime;  // the synthetic chain from block 0

double years_between(std::uint64_t a, std::uint64_t b) {
  return static_cast<double>(kTime.time_at(b)->unix_seconds - kTime.time_at(a)->unix_seconds) / kSecondsPerYear;
}

TEST(Lvr, SecondUpdateInABlockKeepsThePriceBeforeAndTheVolatility) {
  ProtocolLvr lvr{10, 1.0, 1.0, 0.5, 0.25};
  ASSERT_TRUE(update_volatility(lvr, kTime, 11, 1.1));
  const ProtocolLvr first = lvr;
  ASSERT_TRUE(update_volatility(lvr, kTime, 11, 1.2));
  EXPECT_EQ(lvr.last_price, 1.2);
  EXPECT_EQ(lvr.last_price_before, first.last_price_before);
  EXPECT_EQ(lvr.volatility, first.volatility);
  EXPECT_EQ(lvr.last_block, 11U);
  const double move = 1.2 / 1.0 - 1.0;
  EXPECT_EQ(lvr.current_vol_delta, move * move / years_between(10, 11));
}

TEST(Lvr, VolatilityDecaysOverTheBlocksBetweenUpdates) {
  const double v = 0.3, c = 0.7;
  for (std::uint64_t k : {1U, 2U, 5U, 40U}) {
    ProtocolLvr lvr{100, 2.0, 2.0, c, v};
    ASSERT_TRUE(update_volatility(lvr, kTime, 100 + k, 2.0));
    EXPECT_EQ(lvr.volatility, (0.94 * v + 0.06000000000000005 * c) * powi(0.94, static_cast<std::int32_t>(k - 1)))
        << k;
    EXPECT_EQ(lvr.last_price_before, 2.0);
    EXPECT_EQ(lvr.current_vol_delta, 0.0);
  }
}

TEST(Lvr, BlockZeroLeavesTheRateFinite) {
  ProtocolLvr lvr{0, 1.0, 1.0, 0.0, 0.0};
  auto elapsed = update_volatility(lvr, kTime, 0, 1.5);
  ASSERT_TRUE(elapsed);
  EXPECT_EQ(elapsed->years, 0.0);
  EXPECT_EQ(lvr.current_vol_delta, 0.0);
  EXPECT_TRUE(std::isfinite(*integrated_variance(lvr, kTime, 10)));
}

TEST(Lvr, AccrualIntegratesUpToTheBlockBeforeAndObservationUpToTheBlock) {
  // volatility 1, rate 0: step i contributes years(i) * 0.94^(2(i+1)).
  const ProtocolLvr pool{100, 4.0, 4.0, 0.0, 1.0};
  const auto steps = [&](int n) {
    double sum = 0, v = 1.0;
    for (int i = 0; i < n; ++i) {
      v *= 0.94;
      sum += years_between(100 + i, 101 + i) * (v * v);
    }
    return sum;
  };
  PositionLvr position{2.0, 0.0, 1.0};
  const double observed = *lvr_at(position, pool, kTime, 103);
  EXPECT_DOUBLE_EQ(observed, 2.0 * steps(4) * 2.0 * 0.25 + 1.0);

  ASSERT_TRUE(accrue(position, pool, kTime, 103, 5.0));
  EXPECT_DOUBLE_EQ(position.lvr, 2.0 * steps(3) * 2.0 * 0.25 + 1.0);
  EXPECT_EQ(position.active_liquidity, 5.0);
}

TEST(Lvr, AccrualInTheSameBlockOnlyStoresTheLiquidity) {
  const ProtocolLvr pool{100, 4.0, 4.0, 0.5, 1.0};
  PositionLvr position{2.0, 0.0, 1.0};
  ASSERT_TRUE(accrue(position, pool, kTime, 100, 0.0));
  EXPECT_EQ(position, (PositionLvr{0.0, 0.0, 1.0}));
}

// Real blocks with irregular intervals (and two blocks at the same second) up to block 1010; the
// chain continues at 12 s from there.
clock::SimulationTime real_blocks() {
  std::vector<clock::KestrixBlockProvider::Entry> cache;
  std::int64_t t = 1'600'000'000;
  const int gaps[] = {13, 11, 0, 12, 30, 1, 12, 7, 25, 12};
  for (std::uint64_t b = 1000; b <= 1010; ++b) {
    cache.emplace_back(b, clock::DateTime{t, 500});
    t += gaps[(b - 1000) % 10];
  }
  return clock::SimulationTime(1000, std::nullopt, clock::BlockProvider(clock::KestrixBlockProvider(std::move(cache))));
}

// The look-ups kept for an action answer what the clock answers, over more blocks than are kept,
// for blocks asked again, and for blocks without a date-time.
TEST(Lvr, BlockTimesAnswerAsTheClock) {
  const clock::SimulationTime real = real_blocks();
  const BlockTimes times(real);
  const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t blocks[] = {1003, 1004, 1003, 999, 5, 1004, 1010, 2000, 1003, huge, huge};
  for (const std::uint64_t b : blocks) {
    const auto expected = real.time_at(b);
    const auto got = times.at(b);
    ASSERT_EQ(got.has_value(), expected.has_value()) << b;
    if (expected) {
      EXPECT_EQ(*got, *expected) << b;
    } else {
      EXPECT_EQ(got.error().display(), expected.error().display()) << b;
    }
  }
}

std::uint64_t bits(double x) {
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// On the synthetic chain the price update knows the seconds since the block before without asking
// the clock: the same updates, bit for bit, as over listed blocks at the same date-times (which
// are asked), through first updates, repeated blocks, gaps and block 0.
TEST(Lvr, UpdateOnTheSyntheticChainIsTheUpdateOverTheSameListedBlocks) {
  std::vector<clock::KestrixBlockProvider::Entry> cache;
  for (std::uint64_t b = 0; b <= 64; ++b) cache.emplace_back(b, *kTime.time_at(b));
  const clock::SimulationTime listed(0, std::nullopt, clock::BlockProvider(clock::KestrixBlockProvider(std::move(cache))));
  const std::uint64_t blocks[] = {0, 0, 1, 1, 2, 5, 5, 6, 20, 21, 21, 40, 63, 64};
  const double prices[] = {2000.0, 2001.5, 1999.25, 2000.0, 1800.0, 2100.0, 2100.0, 2099.0, 2500.0, 1.0, 3.0, 2000.0, 7.5, 2000.0};
  ProtocolLvr fast{0, 2000.0, 2000.0, 0.0, 0.0};
  ProtocolLvr asked = fast;
  for (std::size_t i = 0; i < std::size(blocks); ++i) {
    const auto a = update_volatility(fast, kTime, blocks[i], prices[i]);
    const auto b = update_volatility(asked, listed, blocks[i], prices[i]);
    ASSERT_TRUE(a && b) << blocks[i];
    EXPECT_EQ(bits(a->seconds), bits(b->seconds)) << blocks[i];
    EXPECT_EQ(bits(a->years), bits(b->years)) << blocks[i];
    EXPECT_EQ(std::memcmp(&fast, &asked, sizeof fast), 0) << blocks[i];
  }
  EXPECT_GT(fast.current_vol_delta, 0.0);  // the updates moved the rate
}

// The integration that skips the date look-ups over fixed 12-second blocks gives the float of the
// walk over every block when at most 16 such blocks are left, and a sum within a few units in
// the last place of it when more are left (summed as a geometric series); errors are the walk's.
TEST(Lvr, IntegratedVarianceIsTheWalkOverEveryBlock) {
  const clock::SimulationTime synthetic;
  const clock::SimulationTime real = real_blocks();
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Rates {
    double volatility, rate;
  };
  const Rates rates[] = {{0, 0},     {1.0, 0},     {0, 2.5},   {0.3, 0.7}, {1e-300, 1e-300}, {1e150, 3e150},
                         {-0.4, 0.1}, {0.2, inf}, {nan, 0.5}, {1e-12, 4e5}};
  struct Span {
    const clock::SimulationTime* time;
    std::uint64_t last_block, target;
    bool exact;  // at most 16 fixed-interval blocks to walk
  };
  const Span spans[] = {
      {&synthetic, 100, 100, true},
      {&synthetic, 100, 101, true},
      {&synthetic, 100, 103, true},
      {&synthetic, 100, 115, true},
      {&synthetic, 100, 116, false},
      {&synthetic, 100, 400, false},
      {&synthetic, 100, 610, false},  // the last length summed with its power, and the first at the limit
      {&synthetic, 100, 611, false},
      {&synthetic, 0, 100'000, false},
      {&synthetic, 5'000, 105'000, false},
      {&synthetic, 200, 100, false},  // a target before the last block integrates as many blocks forward
      {&real, 995, 1003, true},       // before the first listed block, inside the list, and past it
      {&real, 1001, 1009, true},
      {&real, 1004, 1500, false},
      {&real, 1010, 60'000, false},
      {&real, 1012, 1013, true},
  };
  double largest = 0;
  for (const auto& span : spans) {
    for (const auto& r : rates) {
      const ProtocolLvr pool{span.last_block, 4.0, 4.0, r.rate, r.volatility};
      auto fast = integrated_variance(pool, *span.time, span.target);
      auto slow = integrated_variance_by_block(pool, *span.time, span.target);
      ASSERT_TRUE(fast && slow);
      const auto where = [&] {
        std::ostringstream out;
        out.precision(17);
        out << span.last_block << " -> " << span.target << " v " << r.volatility << " c " << r.rate << ": " << *fast
            << " vs " << *slow;
        return out.str();
      };
      if (span.exact || !std::isfinite(*slow) || *slow == 0) {
        EXPECT_EQ(bits(*fast), bits(*slow)) << where();
        continue;
      }
      const double relative = std::abs(*fast - *slow) / *slow;
      largest = std::max(largest, relative);
      EXPECT_LE(relative, 1e-14) << where();
    }
  }
  std::ostringstream largest_text;
  largest_text << std::scientific << largest;
  RecordProperty("largest_relative_difference", largest_text.str());

  // Blocks without a date-time: the error of the first such block the walk meets.
  const std::uint64_t limit = clock::SimulationBlockProvider::kBlockLimit;
  const Span failing[] = {{&synthetic, limit - 5, limit + 1000, false},
                          {&synthetic, limit - 1, limit + 3, true},
                          {&synthetic, limit + 2, limit + 9, true},
                          {&real, limit + 1005, limit + 1020, true}};
  for (const auto& span : failing) {
    const ProtocolLvr pool{span.last_block, 4.0, 4.0, 0.5, 0.5};
    auto fast = integrated_variance(pool, *span.time, span.target);
    auto slow = integrated_variance_by_block(pool, *span.time, span.target);
    ASSERT_FALSE(fast);
    ASSERT_FALSE(slow);
    EXPECT_EQ(fast.error(), slow.error()) << fast.error().display() << " vs " << slow.error().display();
  }
}

// Past a few hundred blocks the sum has its limit: the variance's square decays by 0.94^2 per block.
TEST(Lvr, AccrualAfterALongGapIsTheSettledSum) {
  const ProtocolLvr pool{10, 9.0, 9.0, 0.8, 0.6};
  auto settled = integrated_variance(pool, kTime, 10 + 1'000);
  auto far = integrated_variance(pool, kTime, 10 + 1'000'000);
  ASSERT_TRUE(settled && far);
  EXPECT_EQ(*settled, *far);
  auto accrual = accrual_at(pool, kTime, 10 + 1'000'001);
  ASSERT_TRUE(accrual);
  EXPECT_TRUE(accrual->integrates);
  EXPECT_EQ(accrual->rate, 3.0 * *far);
  EXPECT_FALSE(accrual_at(pool, kTime, 10)->integrates);
}

}  // namespace
}  // namespace corvane::uniswap_v3::lvr
