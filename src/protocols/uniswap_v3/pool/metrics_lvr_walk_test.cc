// The collector accrues LVR only for the positions whose range meets the span of the action's
// ticks. Here random mints, burns and swaps over 10 to 1,000 positions are checked, after every
// action, against the walk over every position that the collector no longer does: each position's
// LVR and in-range liquidity, and the fee accounts of each record against the pool's position.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "protocols/uniswap_v3/pool/action_harness.h"
#include "protocols/uniswap_v3/pool/lvr.h"

namespace corvane::uniswap_v3 {
namespace {

using testing::addr;
using testing::u128;

using Key = std::tuple<Owner, TickIndex, TickIndex>;

double relative_difference(double a, double b) {
  if (a == b) return 0;
  return std::abs(a - b) / std::max(std::abs(a), std::abs(b));
}

class LvrWalk : public ::testing::Test, protected testing::ActionHarness {
 protected:
  static constexpr int kOwners = 40;

  LvrWalk() {
    for (int i = 1; i <= kOwners; ++i) {
      wallets.add_wallet(addr(static_cast<std::uint8_t>(i)),
                         {{"WETH", u128("1000000000000000000000000000")}, {"USDC", u128("1000000000000000000000000000")}});
    }
  }

  // The walk over every record with the accrual of an action that ran on the pool's LVR `before`,
  // the variance integrated block by block with a date look-up for each.
  void walk(const ProtocolLvr& before) {
    const auto& c = state.metrics_collector;
    lvr::Accrual accrual;
    if (block != before.last_block) {
      auto variance = lvr::integrated_variance_by_block(before, time, block == 0 ? 0 : block - 1);
      ASSERT_TRUE(variance);
      accrual = lvr::Accrual{true, std::sqrt(before.last_price) * *variance};
    }
    const double scale = std::pow(10.0, (static_cast<double>(c.token_decimals.first) +
                                         static_cast<double>(c.token_decimals.second)) * -0.5);
    for (const auto& [owner, map] : c.positions) {
      for (const auto& [range, metrics] : map) {
        const double active = range.contains(c.last_tick) ? u128_to_float(metrics.liquidity) * scale : 0.0;
        lvr::apply(reference[Key{owner, range.lower, range.upper}], accrual, active);
      }
    }
  }

  // Compares every record with the walk and the pool; returns the largest relative difference.
  double compare(int action) {
    double largest = 0;
    std::size_t records = 0;
    for (const auto& [owner, map] : state.metrics_collector.positions) {
      for (const auto& [range, metrics] : map) {
        ++records;
        const PositionLvr& expected = reference[Key{owner, range.lower, range.upper}];
        const double lvr_diff = relative_difference(metrics.lvr.lvr, expected.lvr);
        const double active_diff = relative_difference(metrics.lvr.active_liquidity, expected.active_liquidity);
        EXPECT_LE(lvr_diff, 1e-12) << "action " << action;
        EXPECT_LE(active_diff, 1e-12) << "action " << action;
        largest = std::max({largest, lvr_diff, active_diff});
        const Position& pool_position = state.positions.at(owner).at(range);
        EXPECT_EQ(metrics.tokens_owed, pool_position.tokens_owed) << "action " << action;
        EXPECT_EQ(metrics.fee_growth_inside_last_x128, pool_position.fee_growth_inside_last_x128)
            << "action " << action;
      }
    }
    EXPECT_EQ(records, reference.size());
    return largest;
  }

  std::map<Key, PositionLvr> reference;
};

TEST_F(LvrWalk, EveryPositionsLvrMatchesTheWalkOverEveryPosition) {
  struct Case {
    std::uint32_t seed;
    int positions;
  };
  double largest = 0;
  for (const Case& c : {Case{1, 10}, Case{2, 100}, Case{3, 400}, Case{4, 1000}}) {
    state = pool.initial_state;
    log.clear();
    block = 2;
    reference.clear();
    std::mt19937_64 rng(c.seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<Key> minted;

    auto run = [&](int action, auto&& f) {
      const ProtocolLvr before = state.metrics_collector.lvr;
      if (f()) walk(before);
      largest = std::max(largest, compare(action));
    };
    auto mint_new = [&](int action) {
      const Owner who = addr(static_cast<std::uint8_t>(pick(1, kOwners)));
      const TickIndex lower = 60 * pick(-120, 110);
      const TickIndex upper = lower + 60 * pick(1, 60);
      const U128 amount(static_cast<std::uint64_t>(pick(1, 1'000'000)) * 1'000'000'000ULL);
      run(action, [&] { return static_cast<bool>(mint(who, lower, upper, amount)); });
      if (state.metrics_collector.find_position(who, {lower, upper}) != nullptr) minted.emplace_back(who, lower, upper);
    };

    for (int i = 0; i < c.positions; ++i) mint_new(-1);
    for (int action = 0; action < 1500; ++action) {
      // Mostly several actions per block, now and then a long idle gap.
      const int step = pick(0, 99);
      block += step < 40 ? 0 : step < 95 ? 1 : static_cast<std::uint64_t>(pick(2, 5000));
      const int kind = pick(0, 9);
      if (kind < 6) {
        const bool zero_for_one = pick(0, 1) == 0;
        const I256 amount(static_cast<std::int64_t>(pick(1, 1'000'000)) *
                          (zero_for_one ? 1'000'000'000'000LL : 1'000LL));
        run(action, [&] { return static_cast<bool>(swap(addr(1), zero_for_one, amount)); });
      } else if (kind < 8 || minted.empty()) {
        mint_new(action);
      } else {
        const auto& [who, lower, upper] = minted[static_cast<std::size_t>(pick(0, static_cast<int>(minted.size()) - 1))];
        const PositionMetrics* record = state.metrics_collector.find_position(who, {lower, upper});
        ASSERT_NE(record, nullptr);
        const U128 amount = record->liquidity.is_zero() ? U128(1u) : record->liquidity / U128(2u);
        run(action, [&] { return static_cast<bool>(burn(who, lower, upper, amount)); });
      }
    }
  }
  std::printf("largest relative difference from the walk: %g\n", largest);
}

// The index leads to the records of its own state: a state copied from one whose index is in use
// accrues its own records and leaves the other's alone, and a moved state keeps using its index.
TEST_F(LvrWalk, ACopiedOrMovedStateAccruesItsOwnRecords) {
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(mint(addr(static_cast<std::uint8_t>(1 + i % 3)), -600 - 60 * i, 600 + 60 * i, u128("1000000000000")));
  }
  ++block;
  ASSERT_TRUE(swap(addr(1), true, I256(1'000'000'000'000LL)));  // the index of `state` is built and in use
  const std::uint64_t swap_block = block + 1;
  const auto next_swap = [&] {
    block = swap_block;
    ASSERT_TRUE(swap(addr(1), false, I256(1'000'000LL)));
  };

  UniswapV3State source = std::move(state);
  state = source;
  const UniswapV3State source_before = source;
  next_swap();
  EXPECT_EQ(source, source_before);
  const UniswapV3State after_copy = state;
  EXPECT_NE(after_copy.metrics_collector, source_before.metrics_collector);  // the swap accrued LVR

  // The same swap from a state moved twice, its index still in use.
  UniswapV3State moved = std::move(source);
  state = std::move(moved);
  next_swap();
  EXPECT_EQ(state, after_copy);
}

}  // namespace
}  // namespace corvane::uniswap_v3
