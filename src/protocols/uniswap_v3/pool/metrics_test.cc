/*
 * Tests for the collector that keeps per-position and pool-wide metrics beside the Uniswap V3
 * pool: position records and their liquidity tranches, collects, labels, swaps, position changes,
 * lookups and number conversions. Most tests change a state through a StateHandle that pairs it
 * with a PoolChangeLog. They then call revert_all and compare against a copy taken first, which
 * checks that every change went through the log. state_with_position and swap_state build the
 * starting states, and swap_state's numbers (tick 0, liquidity 1e18 on [-600, 600)) underlie the
 * swap and position-change tests.
 */
#include "protocols/uniswap_v3/pool/metrics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "protocols/uniswap_v3/pool/pool.h"
#include "protocols/uniswap_v3/pool/fees_calculator.h"
#include "protocols/uniswap_v3/math/tick_math.h"

namespace corvane::uniswap_v3 {
namespace {

// An owner with only byte 19 set, so it differs from the zero Owner{} used as an owner with
// nothing recorded.
const Owner kLp1 = [] {
  Owner o{};
  o[19] = 1;
  return o;
}();

// The same range swap_state gives its liquidity, used to reach that position.
const TickRange kWide{-600, 600};

// One record of kLp1 on `range`, made at sqrt price Q96 (a raw price of 1) with decimals 18 and 6;
// every other collector field keeps its default.
UniswapV3State state_with_position(const TickRange& range) {
  UniswapV3State s;
  s.metrics_collector.token_decimals = {18, 6};
  s.metrics_collector.positions[kLp1].emplace(
      range, PositionMetrics::create(clock::DateTime{}, Q96.resize<160>(), range, 18, 6));
  return s;
}

TEST(PositionMetricsRecord, CreateScalesPricesByTheDecimals) {
  struct Case {
    TickRange range;
    std::uint8_t d0, d1;
    double factor;
  };
  // The factor is 10^(d0 - d1): 18 and 6 give 1e12, 6 and 18 give 1e-12, and equal decimals give
  // 1. For example, tick -60 with 18/6 expects 1.0001^-60 * 1e12 as the lower price.
  const Case cases[] = {{{-60, 60}, 18, 6, 1e12}, {{-120, -60}, 6, 18, 1e-12}, {{0, 60}, 6, 6, 1.0}};
  for (const auto& c : cases) {
    const auto m = PositionMetrics::create(clock::DateTime{100, 0}, Q96.resize<160>(), c.range, c.d0, c.d1);
    EXPECT_DOUBLE_EQ(m.price_range.first, std::pow(1.0001, c.range.lower) * c.factor);
    EXPECT_DOUBLE_EQ(m.price_range.second, std::pow(1.0001, c.range.upper) * c.factor);
    EXPECT_LT(m.price_range.first, m.price_range.second);
    // Exact equality, unlike the other price checks: the sqrt bound must be the sqrt of the stored
    // lower price itself.
    EXPECT_EQ(m.sqrt_price_range.first, std::sqrt(m.price_range.first));
    // Q96 is a raw price of 1, so after decimal scaling the initial sqrt price is sqrt(factor).
    EXPECT_DOUBLE_EQ(m.initial_sqrt_price, std::sqrt(c.factor));
    EXPECT_EQ(m.last_lvr_update, (clock::DateTime{100, 0}));
    EXPECT_TRUE(m.il_open_positions.empty());
    EXPECT_EQ(m.lvr, PositionLvr{});
  }
}

TEST(PositionMetricsRecord, TranchesAreRemovedNewestFirst) {
  auto m = PositionMetrics::create(clock::DateTime{}, Q96.resize<160>(), {-60, 60}, 18, 18);
  // 100 is added with 1.0 and 50 with 2.0. Removing 120 takes all 50 of the newer tranche and 70
  // of the older, leaving 30 that still carry 1.0.
  ASSERT_TRUE(record_liquidity_change(m, I128(100), 18, 18, 1.0, 1.0));
  ASSERT_TRUE(record_liquidity_change(m, I128(50), 18, 18, 2.0, 1.0));
  ASSERT_TRUE(record_liquidity_change(m, I128(-120), 18, 18, 1.0, 1.0));
  ASSERT_EQ(m.il_open_positions.size(), 1U);
  EXPECT_EQ(m.il_open_positions[0], (ImpermanentLossOpenPosition{1.0, U128(30)}));

  // The price did not move since the first tranche's add: nothing realised on it.
  auto same = PositionMetrics::create(clock::DateTime{}, Q96.resize<160>(), {-60, 60}, 18, 18);
  ASSERT_TRUE(record_liquidity_change(same, I128(100), 18, 18, 1.0, 3.0));
  ASSERT_TRUE(record_liquidity_change(same, I128(-100), 18, 18, 1.0, 3.0));
  EXPECT_EQ(same.abs_pl_num, 0.0);

  // The last tranche is gone, so even a removal of 1 fails instead of going negative.
  auto r = record_liquidity_change(same, I128(-1), 18, 18, 1.0, 3.0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "expected liquidity position but was missing");
}

TEST(CollectorUpdates, CollectTakesPrincipalFirstAndFeesLast) {
  const TickRange range{-60, 60};
  UniswapV3State s = state_with_position(range);
  auto& m = s.metrics_collector.positions[kLp1][range];
  // Of the 100 owed, 30 are fees and 70 principal. Collecting 80 takes the 70 principal first,
  // then 10 of fees, leaving 20 fees owed and 20 tokens owed.
  m.tokens_owed = {U128(100), U128(0)};
  m.fees_owed = {U128(30), U128(0)};
  const UniswapV3State before = s;
  PoolChangeLog log;
  record_collect(StateHandle{s, log}, {U128(80), U128(0)}, range, kLp1);
  const auto& after = s.metrics_collector.positions[kLp1][range];
  EXPECT_EQ(after.tokens_collected, (Pair<U128>{U128(70), U128(0)}));
  EXPECT_EQ(after.fees_collected, (Pair<U128>{U128(10), U128(0)}));
  EXPECT_EQ(after.fees_owed, (Pair<U128>{U128(20), U128(0)}));
  EXPECT_EQ(after.tokens_owed, (Pair<U128>{U128(20), U128(0)}));
  // Restoring the exact copy shows the collect's changes were all logged.
  log.revert_all(s);
  EXPECT_EQ(s, before);

  // An unknown position is left alone.
  record_collect(StateHandle{s, log}, {U128(80), U128(0)}, {0, 60}, kLp1);
  // An empty log shows the unmatched range was neither changed nor recorded.
  EXPECT_EQ(log.size(), 0U);
  EXPECT_EQ(s, before);
}

TEST(CollectorUpdates, LabelsStayWithTheirFirstRange) {
  const TickRange range{-60, 60};
  const types::SharedStr lp1("lp1");
  struct Case {
    TickRange second;
    const char* error;  // null: success
  };
  // The first case registers the label again on the same range. The second inserts a record on
  // another range first, so the refusal comes from the label being bound to its first range, not
  // from a missing record.
  const Case cases[] = {
      {range, nullptr},
      {{-120, 60},
       "position lp1 already exists and is not identical: is TickRange { lower: -120, upper: 60 }, was TickRange { "
       "lower: -60, upper: 60 }"},
  };
  for (const auto& c : cases) {
    UniswapV3State s = state_with_position(range);
    s.metrics_collector.positions[kLp1].emplace(
        c.second, PositionMetrics::create(clock::DateTime{}, Q96.resize<160>(), c.second, 18, 6));
    const UniswapV3State before = s;
    PoolChangeLog log;
    const StateHandle h{s, log};
    // The first registration always succeeds, so only the second call differs between cases.
    ASSERT_TRUE(register_position_label(h, kLp1, lp1, range));
    auto r = register_position_label(h, kLp1, lp1, c.second);
    if (c.error == nullptr) {
      EXPECT_TRUE(r);
      EXPECT_EQ(s.metrics_collector.positions[kLp1][range].label, lp1);
      // The lookup yields a variant: index 0 holds a pair whose first member is the range; index 1
      // (see LabelWithoutRecordIsUnknown) holds the label when no record answers it.
      auto found = s.metrics_collector.find_labeled_position(kLp1, lp1);
      ASSERT_EQ(found.index(), 0U);
      EXPECT_EQ(std::get<0>(found).first, range);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
    log.revert_all(s);
    EXPECT_EQ(s, before);
  }
}

TEST(CollectorUpdates, LabelOfAnUnknownPositionIsRefused) {
  UniswapV3State s = state_with_position({-60, 60});
  PoolChangeLog log;
  auto r = register_position_label(StateHandle{s, log}, kLp1, types::SharedStr("lp1"), {0, 60});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "position lp1 cannot be registered on inexistent position ()");
  // A refused label leaves nothing in the log.
  EXPECT_EQ(log.size(), 0U);
}

// A collector at tick 0 with liquidity on [-600, 600), token decimals 18 and 6.
UniswapV3State swap_state() {
  UniswapV3State s;
  auto& c = s.metrics_collector;
  c.fee = 3000;
  c.tick_spacing = 60;
  c.token_decimals = {18, 6};
  c.last_tick = 0;
  c.last_sqrt_price_x96 = Q96.resize<160>();
  // Equals the +1e18 net at -600, so the active liquidity at tick 0 is exactly that of the wide
  // position.
  c.last_liquidity = U128(std::uint64_t{1000000000000000000});
  c.ticks_liquidity_net = {{-600, I128(std::int64_t{1000000000000000000})}, {600, -I128(std::int64_t{1000000000000000000})}};
  c.lvr = ProtocolLvr{10, 1e12, 1e12, 0, 0};
  c.positions[kLp1].emplace(kWide,
                            PositionMetrics::create(clock::DateTime{}, Q96.resize<160>(), {-600, 600}, 18, 6));
  // Only the wide position holds liquidity; the [60, 120) record stays at zero, which is why one
  // position is reported touched below.
  c.positions[kLp1][kWide].liquidity = U128(std::uint64_t{1000000000000000000});
  c.positions[kLp1].emplace(TickRange{60, 120}, PositionMetrics::create(clock::DateTime{}, Q96.resize<160>(), {60, 120}, 18, 6));
  return s;
}

TEST(CollectorSwaps, InputTokenTotalsOnlyInWholeTokens) {
  UniswapV3State s = swap_state();
  // Token0 in, 1e15 units (0.001 token at 18 decimals), with a limit just above the minimum so the
  // limit does not stop it.
  const SwapParams params{true, I256(std::int64_t{1000000000000000}), MIN_SQRT_RATIO + U160(1)};
  const auto fee = *fees_calculator::simulate_swap_fees(s.metrics_collector, true, params.amount_specified,
                                                       params.sqrt_price_limit_x96, s.metrics_collector.ticks_liquidity_net);
  const U160 after = *math::tick_math::get_sqrt_ratio_at_tick(-3);
  // The result is written by hand rather than taken from a pool: 1e15 in, 990 out, ending at tick
  // -3 with unchanged liquidity.
  const SwapResult result{I256(std::int64_t{1000000000000000}), -I256(std::int64_t{990}), after, U128(std::uint64_t{1000000000000000000}), -3};
  PoolChangeLog log;
  const clock::SimulationTime time;
  auto touched = record_swap(StateHandle{s, log}, params, result, time, 11);
  ASSERT_TRUE(touched) << touched.error().message();
  const auto& c = s.metrics_collector;
  EXPECT_FALSE(fee.is_zero());
  // Totals are in whole tokens: the raw fee divided by 1e18, token0's decimals. Volume is the
  // input less that fee.
  EXPECT_EQ(c.total_fee.first, u128_to_float(fee.resize<128>()) * 1e-18);
  EXPECT_EQ(c.total_volume.first, u128_to_float((U256(std::uint64_t{1000000000000000}) - fee).resize<128>()) * 1e-18);
  // Only the input token's totals move; token1's stay 0 though 990 of it went out.
  EXPECT_EQ(c.total_volume.second, 0.0);
  EXPECT_EQ(c.total_fee.second, 0.0);
  EXPECT_EQ(c.last_tick, -3);
  EXPECT_EQ(c.last_sqrt_price_x96, after);
  EXPECT_EQ(c.lvr.last_block, 11U);
  EXPECT_EQ(c.lvr.last_price, sqrt_price_x96_to_price(after, 18, 6));
  // Only the position with liquidity whose range meets [-3, 0].
  ASSERT_EQ(touched->size(), 1U);
  // Of the two records, only the wide one both has liquidity and spans the ticks passed, [-3, 0].
  EXPECT_EQ((*touched)[0].second, (kWide));
}

// The fee total booked comes from the pool's path when the collector's copy takes that path, and
// from the collector's own run of the swap loop when it does not. From tick 0 down to the limit at
// tick -3 the collector's search finds the word end 0 (not initialized, crossed at no cost), then
// -600 (initialized, not reached); a path claiming another net there does not agree. The pool's
// total is set apart from the simulated one to tell which was booked.
TEST(CollectorSwaps, FeeTotalIsThePoolsOnlyOnTheSamePath) {
  const SwapParams params{true, I256(std::int64_t{1000000000000000}), *math::tick_math::get_sqrt_ratio_at_tick(-3)};
  const UniswapV3State initial = swap_state();
  const auto& c0 = initial.metrics_collector;
  const U256 simulated = *fees_calculator::simulate_swap_fees(c0, true, params.amount_specified,
                                                              params.sqrt_price_limit_x96, c0.ticks_liquidity_net);
  // 1000 above the simulated fee, so the booked total shows which source was used.
  const U256 pool_total = simulated + U256(std::uint64_t{1000});
  SwapPath agreeing{SwapStart{c0.last_sqrt_price_x96, c0.last_tick, c0.last_liquidity}, c0.fee, c0.tick_spacing,
                    {SwapStop{0, 0, false, false, I128()}, SwapStop{-1, -600, true, false, I128()}}};
  SwapPath crossing = agreeing;
  // Marks -600 as crossed with a net of 1, which the collector's own search does not reach, so
  // this path disagrees.
  crossing.stops[1] = SwapStop{-1, -600, true, true, I128(1)};
  struct Case {
    const char* what;
    const SwapPath* path;
    U256 booked;
  };
  // Only the agreeing path books the pool's total; no path and a disagreeing path both fall back
  // to the simulation.
  const Case cases[] = {{"no path", nullptr, simulated}, {"the same path", &agreeing, pool_total},
                        {"another path", &crossing, simulated}};
  for (const Case& k : cases) {
    UniswapV3State s = initial;
    // The last two fields hand record_swap the pool's path and its fee total.
    SwapResult result{I256(std::int64_t{1000000000000000}), -I256(std::int64_t{990}), params.sqrt_price_limit_x96,
                      c0.last_liquidity, -3, k.path, pool_total};
    PoolChangeLog log;
    const clock::SimulationTime time;
    ASSERT_TRUE(record_swap(StateHandle{s, log}, params, result, time, 11)) << k.what;
    EXPECT_EQ(s.metrics_collector.total_fee.first, u128_to_float(k.booked.resize<128>()) * 1e-18) << k.what;
  }
}

TEST(CollectorSwaps, FailedSwapLeavesTheCollectorAsBefore) {
  UniswapV3State s = swap_state();
  const UniswapV3State before = s;
  const SwapParams params{false, I256(std::int64_t{1000}), MAX_SQRT_RATIO - U160(1)};
  // Both amounts are negative, which record_swap refuses with the error checked below.
  const SwapResult result{-I256(std::int64_t{1}), -I256(std::int64_t{5}), Q96.resize<160>(), U128(), 0};
  PoolChangeLog log;
  auto r = record_swap(StateHandle{s, log}, params, result, clock::SimulationTime{}, 11);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Initial amount must be positive");
  // Reverting after a failure still gives the starting state, so a failed record leaves nothing
  // unrevertable in the log.
  log.revert_all(s);
  EXPECT_EQ(s, before);

  // A swap that succeeds is undone as a whole too.
  const SwapParams ok{true, I256(std::int64_t{1000}), MIN_SQRT_RATIO + U160(1)};
  const SwapResult res{I256(std::int64_t{1000}), -I256(std::int64_t{1}), Q96.resize<160>(), U128(std::uint64_t{1000000000000000000}), 0};
  // Two swaps in blocks 12 and 15 go into one log; a single revert_all undoes both.
  ASSERT_TRUE(record_swap(StateHandle{s, log}, ok, res, clock::SimulationTime{}, 12));
  ASSERT_TRUE(record_swap(StateHandle{s, log}, ok, res, clock::SimulationTime{}, 15));
  log.revert_all(s);
  EXPECT_EQ(s, before);
}

TEST(CollectorSwaps, TwoSwapsInOneBlockAccruePositionLvrOnce) {
  UniswapV3State s = swap_state();
  // Nonzero LVR inputs and an active liquidity of 1.0 make the position's accrual positive, so a
  // second accrual would show.
  s.metrics_collector.lvr = ProtocolLvr{10, 1e12, 1e12, 0.5, 0.5};
  s.metrics_collector.positions[kLp1][kWide].lvr.active_liquidity = 1.0;
  const SwapParams p{true, I256(std::int64_t{1000}), MIN_SQRT_RATIO + U160(1)};
  const SwapResult r{I256(std::int64_t{1000}), -I256(std::int64_t{1}), Q96.resize<160>(), U128(std::uint64_t{1000000000000000000}), 0};
  PoolChangeLog log;
  ASSERT_TRUE(record_swap(StateHandle{s, log}, p, r, clock::SimulationTime{}, 12));
  const double once = s.metrics_collector.positions[kLp1][kWide].lvr.lvr;
  EXPECT_GT(once, 0.0);
  // A second swap in the same block 12 leaves the position's LVR as it was: it accrues once per
  // block.
  ASSERT_TRUE(record_swap(StateHandle{s, log}, p, r, clock::SimulationTime{}, 12));
  EXPECT_EQ(s.metrics_collector.positions[kLp1][kWide].lvr.lvr, once);
}

TEST(CollectorPositionChanges, MintsAndBurnTakeTranchesNewestFirst) {
  UniswapV3State s = swap_state();
  // No records at start, so the first add creates the kLp1 record.
  s.metrics_collector.positions.clear();
  const UniswapV3State before = s;
  // Oracle stub for the numeraire price, always 1.0.
  const auto one = [] { return tl::expected<double, std::string>(1.0); };
  const clock::SimulationTime time;
  PoolChangeLog log;
  const StateHandle h{s, log};
  Position pool_position;
  const TickRange range{-60, 60};
  // Same tranche sequence as TranchesAreRemovedNewestFirst: 100, then 50, then removing 120 leaves
  // 30.
  ASSERT_TRUE(record_position_change(h, {range, U128(100), kLp1}, Direction::Add, &pool_position,
                                     types::SharedStr("lp1"), time, 11, one));
  ASSERT_TRUE(record_position_change(h, {range, U128(50), kLp1}, Direction::Add, &pool_position, std::nullopt, time, 12, one));
  ASSERT_TRUE(record_position_change(h, {range, U128(120), kLp1}, Direction::Remove, &pool_position, std::nullopt, time,
                                     13, one));
  const auto& m = *s.metrics_collector.find_position(kLp1, range);
  EXPECT_EQ(m.liquidity, U128(30));
  ASSERT_EQ(m.il_open_positions.size(), 1U);
  EXPECT_EQ(m.il_open_positions[0].liquidity, U128(30));
  EXPECT_EQ(m.abs_pl_num, 0.0);  // the price never moved
  EXPECT_EQ(m.label, types::SharedStr("lp1"));
  // Neither -60 nor 60 was in the net map, so the ends hold just the remaining 30.
  EXPECT_EQ(s.metrics_collector.ticks_liquidity_net.at(-60), I128(30));
  EXPECT_EQ(s.metrics_collector.ticks_liquidity_net.at(60), I128(-30));
  // Tick 0 lies in [-60, 60), so the remaining 30 adds to the active liquidity.
  EXPECT_EQ(s.metrics_collector.last_liquidity, before.metrics_collector.last_liquidity + U128(30));

  // Without an owner: ticks, active liquidity and LVR only, the label ignored.
  ASSERT_TRUE(record_position_change(h, {{0, 60}, U128(7), std::nullopt}, Direction::Add, &pool_position,
                                     types::SharedStr("x"), time, 14, one));
  // No owner was given, so no record exists for that range.
  EXPECT_EQ(s.metrics_collector.find_position(kLp1, {0, 60}), nullptr);

  // The oracle cannot price token1.
  const auto none = [] { return tl::expected<double, std::string>(tl::unexpect, "no price"); };
  // Even a zero removal asks the oracle once an owner is given, and its error fails the call.
  auto r = record_position_change(h, {range, U128(0), kLp1}, Direction::Remove, &pool_position, std::nullopt, time, 15, none);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "numeraire price must be provided if sender is provided");
  log.revert_all(s);
  // The revert also undoes the three earlier changes and the ownerless add.
  EXPECT_EQ(s, before);
}

// A range's net liquidity lands on its own two ticks whatever lies between them: ends that are
// neighbours, ends with many ticks between, ends missing from the map, and a change of nothing that
// only creates the missing ends; the undo takes every entry back, created ones included.
TEST(CollectorPositionChanges, NetLiquidityReachesBothEndsOfAnyRange) {
  UniswapV3State s = swap_state();
  auto& net = s.metrics_collector.ticks_liquidity_net;
  // Net 1 on every multiple of 60 from -540 to 540, 19 entries, beside swap_state's -600 and 600.
  for (TickIndex t = -540; t < 600; t += 60) net.emplace(t, I128(1));
  const UniswapV3State before = s;
  const auto one = [] { return tl::expected<double, std::string>(1.0); };
  const clock::SimulationTime time;
  PoolChangeLog log;
  const StateHandle h{s, log};
  Position pool_position;
  struct Case {
    TickRange range;
    std::uint64_t liquidity;
    I128 lower_after;
    I128 upper_after;
  };
  const I128 wide(std::int64_t{1000000000000000000});
  // Each case builds on the net left by the ones before: -60 is 1 + 5 = 6 after the first case and
  // 6 + 4 = 10 after the second. 0 is 1 - 5 = -4, and 30, being new, is -4.
  const Case cases[] = {
      {{-60, 0}, 5, I128(6), I128(-4)},                  // neighbours
      {{-60, 30}, 4, I128(10), I128(-4)},                // the upper one missing, one entry between
      {{-540, 540}, 7, I128(8), I128(-6)},               // 17 entries between
      {{-570, 630}, 3, I128(3), I128(-3)},               // both ends missing
      {{-600, 660}, 2, wide + I128(2), I128(-2)},        // the lower one known, the upper one missing
      {{-1200, 1200}, 0, I128(0), I128(0)},              // nothing to add: the ends are created at 0
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(record_position_change(h, {c.range, U128(c.liquidity), std::nullopt}, Direction::Add, &pool_position,
                                       std::nullopt, time, 11, one));
    EXPECT_EQ(net.at(c.range.lower), c.lower_after) << c.range.lower;
    EXPECT_EQ(net.at(c.range.upper), c.upper_after) << c.range.upper;
  }
  // New entries: 30, -570, 630, 660, -1200 and 1200, six in all.
  EXPECT_EQ(net.size(), before.metrics_collector.ticks_liquidity_net.size() + 6);
  log.revert_all(s);
  EXPECT_EQ(s, before);
}

TEST(CollectorLookups, LabelWithoutRecordIsUnknown) {
  UniswapV3State s;
  const types::SharedStr lp1("lp1");
  // A label bound to a range with no record in positions.
  s.metrics_collector.labeled_positions[kLp1].emplace(lp1, TickRange{-60, 60});
  auto found = s.metrics_collector.find_labeled_position(kLp1, lp1);
  ASSERT_EQ(found.index(), 1U);
  EXPECT_EQ(std::get<1>(found), lp1);
  // An owner with no labels gives the same unknown answer.
  EXPECT_EQ(s.metrics_collector.find_labeled_position(Owner{}, lp1).index(), 1U);
  // Nothing was put in positions for kLp1, so it has no map at all, not an empty one.
  EXPECT_EQ(s.metrics_collector.positions_of(kLp1), nullptr);
}

TEST(CollectorConversions, SignedLiquidityDelta) {
  // The flag marks a negative value: true negates the magnitude, and zero stays zero.
  EXPECT_EQ(signed_u128_to_i128(true, U128(0)), I128(0));
  EXPECT_EQ(signed_u128_to_i128(true, U128(5)), I128(-5));
  EXPECT_EQ(signed_u128_to_i128(false, U128(5)), I128(5));
  // As a double the literal itself rounds to 2^64, so this checks that the high limb is weighted
  // by 2^64, not that the +3 survives.
  EXPECT_EQ(u128_to_float(U128::pow2(64) + U128(3)), 18446744073709551619.0);
}

}  // namespace
}  // namespace corvane::uniswap_v3
