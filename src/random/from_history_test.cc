#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "random/processes.h"

namespace corvane::random {
namespace {

TokenSymbolPair weth_usdc() { return *TokenSymbolPair::from_str("WETH/USDC"); }

// A year of 365 days over a day, the annualisation of a daily deviation.
const double kDayInYears = 86400.0 / 3.1536e7;

TEST(FromHistory, LevelAndVolatilityOfDailyPrices) {
  struct Case {
    std::vector<double> prices;
    double s0;
    double vol;  // NaN: expected NaN
  };
  const Case cases[] = {
      {{5.0, 5.0, 5.0}, 5.0, 0.0},
      // The deviation of 1 and 3 (sample: divisor 1) is sqrt(2); the last price does not enter.
      {{1.0, 3.0, 100.0}, 1.0, std::sqrt(2.0) / std::sqrt(kDayInYears)},
      // A window of one price has no deviation.
      {{2.0, 4.0}, 2.0, std::nan("")},
  };
  for (const auto& c : cases) {
    auto got = WGNProcessConfigCalibrated::from_history(weth_usdc(), c.prices);
    ASSERT_TRUE(got.has_value()) << c.prices.size() << " prices: " << got.error().display();
    EXPECT_EQ(got->pair, weth_usdc());
    EXPECT_EQ(got->s0, c.s0) << c.prices.size() << " prices";
    EXPECT_EQ(got->mean, c.s0) << c.prices.size() << " prices";
    if (std::isnan(c.vol)) {
      EXPECT_TRUE(std::isnan(got->vol)) << got->vol;
    } else {
      EXPECT_DOUBLE_EQ(got->vol, c.vol) << c.prices.size() << " prices";
    }
  }
}

TEST(FromHistory, TooFewPricesAreRefused) {
  const std::vector<double> one{7.0};
  auto single = WGNProcessConfigCalibrated::from_history(weth_usdc(), one);
  ASSERT_FALSE(single.has_value());
  // One day has no sampling period, which the volatility requires.
  EXPECT_EQ(single.error().display(), "MetricsError: Incompatible sampling");
  auto none = WGNProcessConfigCalibrated::from_history(weth_usdc(), {});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().display(), "CalibrationError: no volatility computed");
}

}  // namespace
}  // namespace corvane::random
