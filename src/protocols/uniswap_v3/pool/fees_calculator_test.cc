#include <gtest/gtest.h>

#include "protocols/uniswap_v3/pool/fees_calculator.h"
#include "protocols/uniswap_v3/pool/action_harness.h"
#include "protocols/uniswap_v3/math/swap_math.h"
#include "protocols/uniswap_v3/math/tick_math.h"

namespace corvane::uniswap_v3 {
namespace {

U160 price_at(TickIndex t) { return *math::tick_math::get_sqrt_ratio_at_tick(t); }

UniswapV3MetricsCollector collector(TickIndex tick, const U128& liquidity, TickIndex spacing = 1,
                                    std::uint32_t fee = 3000) {
  return UniswapV3MetricsCollector{
      .id = types::SharedStr("pool"),
      .fee = fee,
      .tick_spacing = spacing,
      .tokens = {*types::TokenSymbol::make("A"), *types::TokenSymbol::make("B")},
      .token_decimals = {18, 18},
      .last_tick = tick,
      .last_liquidity = liquidity,
      .last_sqrt_price_x96 = price_at(tick),
      .ticks_liquidity_net = {},
      .total_volume = {},
      .total_fee = {},
      .lvr = {},
      .positions = {},
      .labeled_positions = {},
      .position_index = {},
  };
}

// The fee of the steps between consecutive prices, each with its own liquidity, as the loop must
// take them; amounts flow from one step to the next like in the swap.
U256 fee_over(const std::vector<std::pair<U160, U128>>& legs, U160 start, I256 remaining, std::uint32_t fee) {
  U256 total;
  U160 price = start;
  for (const auto& [target, liquidity] : legs) {
    if (remaining.is_zero()) break;
    auto step = *math::swap_math::compute_swap_step(price, target, liquidity, remaining, fee);
    total += step.fee_amount;
    if (remaining.is_positive()) {
      remaining -= I256::from_bits(step.amount_in + step.fee_amount);
    } else {
      remaining += I256::from_bits(step.amount_out);
    }
    price = step.sqrt_ratio_next_x96;
  }
  return total;
}

TEST(FeesCalculator, NextInitializedTick) {
  const TicksLiquidityNet map{{-15361, I128(1)}, {-15360, I128(0)}, {-60, I128(2)}, {120, I128(3)}, {15359, I128(4)}};
  struct Case {
    TickIndex from;
    TickIndex spacing;
    bool lte;
    fees_calculator::NextTick expected;
  };
  const Case cases[] = {
      {-1, 60, true, {-60, true}},
      {-61, 60, true, {-15360, true}},       // a zero net still counts as initialized
      {0, 60, false, {120, true}},
      {120, 60, false, {15300, false}},      // end of the word holding compressed 3
      {-1, 1, true, {-60, true}},
      {-61, 1, true, {-256, false}},         // word start of compressed -61
      {-60, 1, false, {-1, false}},         // the search never leaves the word
      {-1, 1, false, {120, true}},
      {255, 1, false, {511, false}},
      {-15361, 60, true, {-15361, true}},    // the starting tick itself
  };
  for (const auto& c : cases) {
    auto r = fees_calculator::next_initialized_tick(map, c.from, c.spacing, c.lte);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, c.expected) << c.from << " " << c.spacing << (c.lte ? " lte" : " gt");
  }
  EXPECT_EQ(fees_calculator::next_initialized_tick(map, 0, 0, true).error().message(),
            "tick spacing must be between 1 and 8388607");
}

TEST(FeesCalculator, NothingToSwap) {
  const auto c = collector(0, U128(1'000'000'000u));
  EXPECT_EQ(*fees_calculator::simulate_swap_fees(c, true, I256(0), price_at(-100), {}), U256());
  EXPECT_EQ(*fees_calculator::simulate_swap_fees(c, true, I256(1000), c.last_sqrt_price_x96, {}), U256());
}

TEST(FeesCalculator, InvalidLimitIsRefused) {
  const auto c = collector(0, U128(1'000'000'000u));
  EXPECT_EQ(fees_calculator::simulate_swap_fees(c, true, I256(1000), price_at(100), {}).error().message(), "SPL");
  EXPECT_EQ(fees_calculator::simulate_swap_fees(c, false, I256(1000), MAX_SQRT_RATIO, {}).error().message(), "SPL");
}

TEST(FeesCalculator, SingleRangeMatchesOneStep) {
  const U128 l = U128::from_dec_or_throw("5000000000000000000");
  const auto c = collector(10, l, 1, 500);
  const I256 amount = I256::from_dec_or_throw("1000000000000000000000");
  // The limit lies inside the word, before any boundary: one step to the limit.
  const U160 limit = price_at(60);
  auto fee = fees_calculator::simulate_swap_fees(c, false, amount, limit, {});
  ASSERT_TRUE(fee.has_value());
  EXPECT_EQ(*fee, math::swap_math::compute_swap_step(c.last_sqrt_price_x96, limit, l, amount, 500)->fee_amount);
  EXPECT_FALSE(fee->is_zero());
}

TEST(FeesCalculator, EmptyMapStepsOverWordBoundaries) {
  const U128 l = U128::from_dec_or_throw("5000000000000000000");
  const auto c = collector(0, l);
  const I256 amount = I256::from_dec_or_throw("100000000000000000000");
  const U160 limit = price_at(-600);
  auto fee = fees_calculator::simulate_swap_fees(c, true, amount, limit, {});
  ASSERT_TRUE(fee.has_value());
  // Word boundaries at 0 (the start), -256, -512, then the limit; the liquidity never changes.
  const U256 expected = fee_over({{price_at(0), l}, {price_at(-256), l}, {price_at(-512), l}, {limit, l}},
                                 c.last_sqrt_price_x96, amount, 3000);
  EXPECT_EQ(*fee, expected);
}

TEST(FeesCalculator, CrossingInitializedTicksChangesLiquidity) {
  const U128 l1 = U128::from_dec_or_throw("5000000000000000000");
  const U128 l2 = U128::from_dec_or_throw("2000000000000000000");
  // A range [-100, 100) of l2 on top of l1 that spans everything.
  const TicksLiquidityNet map{{-100, I128::from_bits(l2)}, {100, -I128::from_bits(l2)}};
  const I256 amount = I256::from_dec_or_throw("100000000000000000000");
  {
    const auto c = collector(0, l1 + l2);
    const U160 limit = price_at(-200);
    const U256 expected = fee_over({{price_at(-100), l1 + l2}, {limit, l1}}, c.last_sqrt_price_x96, amount, 3000);
    EXPECT_EQ(*fees_calculator::simulate_swap_fees(c, true, amount, limit, map), expected);
  }
  {
    const auto c = collector(0, l1 + l2);
    const U160 limit = price_at(250);
    const U256 expected = fee_over({{price_at(100), l1 + l2}, {limit, l1}}, c.last_sqrt_price_x96, amount, 3000);
    EXPECT_EQ(*fees_calculator::simulate_swap_fees(c, false, amount, limit, map), expected);
  }
  {
    // Exact output: the same legs, ending when the output has been produced.
    const auto c = collector(0, l1 + l2);
    const I256 out = -I256::from_dec_or_throw("70000000000000000");
    const U160 limit = price_at(-1000);
    const U256 expected = fee_over({{price_at(-100), l1 + l2}, {price_at(-256), l1}, {price_at(-512), l1},
                                    {price_at(-768), l1}, {limit, l1}},
                                   c.last_sqrt_price_x96, out, 3000);
    auto fee = fees_calculator::simulate_swap_fees(c, true, out, limit, map);
    ASSERT_TRUE(fee.has_value());
    EXPECT_EQ(*fee, expected);
    EXPECT_FALSE(fee->is_zero());
  }
  {
    // A net liquidity larger than the active liquidity cannot be crossed.
    const auto c = collector(0, l2 - U128(1u));
    EXPECT_EQ(fees_calculator::simulate_swap_fees(c, false, amount, price_at(250), map).error().message(),
              "LiquidityUnderflow");
  }
}

// The collector takes the pool's fee total only when its own copy would take the pool's path; any
// difference in start, fee, spacing, tick found or net crossed sends it to its own run of the loop.
TEST(FeesCalculator, PoolPathIsTakenOnlyWhereTheCopyAgrees) {
  testing::ActionHarness h;
  h.wallets.add_wallet(testing::kAlice, {{"WETH", testing::u128("1000000000000000000000000")},
                                         {"USDC", testing::u128("1000000000000000000000000")}});
  ASSERT_TRUE(h.mint(testing::kAlice, -6000, 6000, testing::u128("10000000000000000000")));
  for (TickIndex lower : {-600, -300, -120}) {
    ASSERT_TRUE(h.mint(testing::kAlice, lower, lower + 900, testing::u128("3000000000000000000")));
  }
  const UniswapV3MetricsCollector before = h.state.metrics_collector;
  const I256 amount = I256::from_dec_or_throw("5000000000000000000");

  // Down across -120 and -300, up across 300, 600 and 780: each direction with a key added on its
  // path, the net changed at a tick it crosses, and a key added off its path.
  struct Direction {
    bool zero_for_one;
    TickIndex limit_tick;
    TickIndex on_path;
    TickIndex crossed;
    TickIndex off_path;
  };
  for (const Direction d : {Direction{true, -900, -60, -120, 6060}, Direction{false, 900, 60, 300, -6060}}) {
    UniswapV3State state = h.state;
    PoolChangeLog log;
    const U160 limit = price_at(d.limit_tick);
    SwapPath path;
    auto swapped = swap(h.pool, StateHandle{state, log}, PoolSwapArgs{d.zero_for_one, amount, limit}, h.now_seconds(),
                        &path);
    ASSERT_TRUE(swapped) << swapped.error().message();
    ASSERT_GE(path.stops.size(), 3u);  // two crossings at least, and the step to the limit

    struct Case {
      const char* what;
      std::function<void(UniswapV3MetricsCollector&)> change;
      bool same;
    };
    const std::vector<Case> cases{
        {"the collector as the pool", [](UniswapV3MetricsCollector&) {}, true},
        {"an extra key of no net on the path", [&](auto& c) { c.ticks_liquidity_net.emplace(d.on_path, I128()); },
         false},
        {"another net at a crossed tick",
         [&](auto& c) { c.ticks_liquidity_net[d.crossed] = c.ticks_liquidity_net[d.crossed] + I128(1); }, false},
        {"another liquidity", [](auto& c) { c.last_liquidity = c.last_liquidity + U128(1u); }, false},
        {"another fee", [](auto& c) { c.fee = 500; }, false},
        {"another spacing", [](auto& c) { c.tick_spacing = 10; }, false},
        {"a key off the path", [&](auto& c) { c.ticks_liquidity_net.emplace(d.off_path, I128(5)); }, true},
    };
    for (const Case& c : cases) {
      UniswapV3MetricsCollector copy = before;
      c.change(copy);
      EXPECT_EQ(fees_calculator::takes_same_path(copy, d.zero_for_one, copy.ticks_liquidity_net, path), c.same)
          << c.what << " " << d.zero_for_one;
      if (c.same) {
        EXPECT_EQ(*fees_calculator::simulate_swap_fees(copy, d.zero_for_one, amount, limit, copy.ticks_liquidity_net),
                  swapped->fee_total)
            << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3
