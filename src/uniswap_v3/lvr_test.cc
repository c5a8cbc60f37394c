/*
 * Tests the volatility update and LVR accrual against hand-computed expectations. A synthetic
 * chain clock starting at block 0 turns block gaps into years.
 */
#include "uniswap_v3/lvr.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::uniswap_v3::lvr {
namespace {

const clock::SimulationTime kTime;  // the synthetic chain from block 0

double years_between(std::uint64_t a, std::uint64_t b) {
  // Converts a block gap to years as the clock's unix-second difference divided by
  // kSecondsPerYear; both blocks must resolve on the clock.
  return static_cast<double>(kTime.time_at(b)->unix_seconds - kTime.time_at(a)->unix_seconds) / kSecondsPerYear;
}

TEST(Lvr, SecondUpdateInABlockKeepsThePriceBeforeAndTheVolatility) {
  ProtocolLvr lvr{10, 1.0, 1.0, 0.5, 0.25};
  ASSERT_TRUE(update_volatility(lvr, kTime, 11, 1.1));
  const ProtocolLvr first = lvr;
  // The second update in block 11 measures its move from the earlier price 1.0, not from the first
  // update's 1.1. The expected delta is 0.2² divided by the years between blocks 10 and 11.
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
    // The expectation blends v and c once, then multiplies by 0.94 once per further block: k = 1
    // gets no extra factor and k = 40 gets 39. Because the price is unchanged, the delta stays
    // zero.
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
  // Observation at block 103 sums four steps while accrual sums three. Both add their term to the
  // stored lvr of 1.0, scaled by the active liquidity 2.0.
  const double observed = *lvr_at(position, pool, kTime, 103);
  EXPECT_DOUBLE_EQ(observed, 2.0 * steps(4) * 2.0 * 0.25 + 1.0);

  ASSERT_TRUE(accrue(position, pool, kTime, 103, 5.0));
  EXPECT_DOUBLE_EQ(position.lvr, 2.0 * steps(3) * 2.0 * 0.25 + 1.0);
  EXPECT_EQ(position.active_liquidity, 5.0);
}

TEST(Lvr, AccrualInTheSameBlockOnlyStoresTheLiquidity) {
  const ProtocolLvr pool{100, 4.0, 4.0, 0.5, 1.0};
  PositionLvr position{2.0, 0.0, 1.0};
  // The pool's last block equals the accrual block, so nothing accrues. Liquidity 2.0 becomes 0.0
  // and lvr stays 1.0.
  ASSERT_TRUE(accrue(position, pool, kTime, 100, 0.0));
  EXPECT_EQ(position, (PositionLvr{0.0, 0.0, 1.0}));
}

}  // namespace
}  // namespace corvane::uniswap_v3::lvr
