// The liquidity profile of a set of positions: tick rows, active liquidity and the refusals of
// positions no pool could hold.

#include "protocols/uniswap_v3/pool_data/liquidity_profile.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace corvane::uniswap_v3::pool_data {
namespace {

using u128 = unsigned __int128;

// Sets only the fields the profile reads; the token id stays unset, so refusal messages show no
// token id.
Position position(std::int32_t lower, std::int32_t upper, u128 amount) {
  Position p;
  p.tick_lower = lower;
  p.tick_upper = upper;
  p.lp_amount = amount;
  return p;
}

std::vector<Position> times(Position p, int n) { return std::vector<Position>(static_cast<std::size_t>(n), p); }

// A row reduced to its tick and the decimal text of both liquidities, so whole cases compare with
// ==.
struct Row {
  std::int32_t tick;
  std::string gross, net;
  friend bool operator==(const Row&, const Row&) = default;
};

std::vector<Row> rows_of(const std::vector<actions::PoolTickRow>& rows) {
  std::vector<Row> out;
  for (const auto& r : rows) {
    // Every row must have zero fee growth outside, because ticks_from_positions fills in only the
    // tick and the two liquidities.
    EXPECT_TRUE(r.fee_growth_outside.first == U256{} && r.fee_growth_outside.second == U256{});
    out.push_back({r.tick, r.liquidity_gross.to_string(), r.liquidity_net.to_string()});
  }
  return out;
}

TEST(LiquidityProfile, RowsAndActiveLiquidity) {
  struct Case {
    std::vector<Position> positions;
    std::vector<Row> rows;
    std::vector<std::pair<std::int32_t, std::string>> liquidity_at;
  };
  const std::vector<Position> two = {position(0, 60, 3), position(60, 120, 4)};
  // No positions; five equal positions, whose bounds sum to 5 and ±5; and two adjacent ranges,
  // which share tick 60 with gross 3 + 4 = 7 and net -3 + 4 = 1.
  const Case cases[] = {
      {{}, {}, {{0, "0"}, {-887272, "0"}}},
      {times(position(-60, 60, 1), 5), {{-60, "5", "5"}, {60, "5", "-5"}}, {{-60, "5"}, {0, "5"}, {60, "0"}, {-61, "0"}}},
      {two, {{0, "3", "3"}, {60, "7", "1"}, {120, "4", "-4"}}, {{60, "4"}, {0, "3"}, {119, "4"}, {120, "0"}}},
  };
  for (const auto& c : cases) {
    auto positions = c.positions;
    // Sorted by the same ordering next_permutation uses, so the loop below starts from the first
    // permutation and visits each distinct order once.
    std::sort(positions.begin(), positions.end(), [](const Position& a, const Position& b) {
      return std::tie(a.tick_lower, a.lp_amount) < std::tie(b.tick_lower, b.lp_amount);
    });
    do {  // the same answers whatever the order of the rows
      const auto rows = ticks_from_positions(positions);
      ASSERT_TRUE(rows) << rows.error();
      EXPECT_EQ(rows_of(*rows), c.rows);
      for (const auto& [tick, expected] : c.liquidity_at) {
        EXPECT_EQ(liquidity_at_tick(tick, positions)->to_string(), expected) << tick;
      }
    } while (std::next_permutation(positions.begin(), positions.end(), [](const Position& a, const Position& b) {
      return std::tie(a.tick_lower, a.lp_amount) < std::tie(b.tick_lower, b.lp_amount);
    }));
  }
}

TEST(LiquidityProfile, SumsBeyondTheirRangeAreRefused) {
  const u128 max = ~u128{0};
  const u128 max_signed = max >> 1;
  struct Case {
    std::vector<Position> positions;
    std::string error;
  };
  // Gross: max + 1 passes 2^128 - 1 at -60. Net: max_signed + 1 passes 2^127 - 1 at -60. A single
  // max_signed + 1 fits gross but fails add_net's size check. In the last case, tick 60's net is
  // -max_signed + max_signed = 0 and its gross 2^128 - 2 fits.
  const Case cases[] = {
      {{position(-60, 60, max), position(-60, 120, 1)}, "liquidity overflow at tick -60"},      // gross
      {{position(-60, 60, max_signed), position(-60, 120, 1)}, "liquidity overflow at tick -60"},  // net
      {{position(0, 60, max_signed + 1)}, "liquidity overflow at tick 0"},
      {{position(-60, 60, max_signed), position(60, 120, max_signed)}, "ok"},
  };
  for (const auto& c : cases) {
    const auto rows = ticks_from_positions(c.positions);
    EXPECT_EQ(rows ? "ok" : rows.error(), c.error);
  }
  // Both ranges contain tick 10, so max + 1 overflows there; only the first contains -10, which
  // yields the full 128-bit maximum.
  const std::vector<Position> in_range = {position(-60, 60, max), position(0, 120, 1)};
  EXPECT_EQ(liquidity_at_tick(10, in_range).error(), "liquidity overflow at tick 10");
  EXPECT_EQ(liquidity_at_tick(-10, in_range)->to_string(), "340282366920938463463374607431768211455");
}

TEST(LiquidityProfile, PositionsAPoolCouldNotHold) {
  Position with_id = position(60, 60, 1);
  with_id.token_id = 7;
  // Each case sits after a valid [0, 60) position, so the message names the case's own position;
  // the spacing is 60 throughout.
  const std::pair<Position, std::string> cases[] = {
      {with_id, "position [60, 60) (token id 7): lower tick not below upper tick"},
      {position(120, 60, 1), "position [120, 60): lower tick not below upper tick"},
      {position(-887280, 60, 1), "position [-887280, 60): tick outside [-887272, 887272]"},
      {position(0, 887280, 1), "position [0, 887280): tick outside [-887272, 887272]"},
      {position(-30, 60, 1), "position [-30, 60): tick not a multiple of the tick spacing 60"},
      {position(-60, 60, 1), "ok"},
  };
  for (const auto& [p, error] : cases) {
    const std::vector<Position> positions = {position(0, 60, 1), p};
    const auto checked = check_positions(positions, 60);
    EXPECT_EQ(checked ? "ok" : checked.error(), error);
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3::pool_data
