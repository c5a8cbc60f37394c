/*
 * Tests for the Uniswap V3 pool state: tick ranges, the tick bitmap and its word search, the
 * observation ring, tick and position records, the change log that undoes state changes, and pool
 * creation with its checks. Most tests build a state with fresh_state and pair it with a
 * PoolChangeLog through a StateHandle. Each change made through the handle pushes a record.
 * revert_all then undoes the records newest first, and the test compares the result with a copy
 * taken before. Bitmap and observation functions are also called directly on bare containers, with
 * a callback that receives each change record.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "logging/capture.h"
#include "protocols/uniswap_v3/math/liquidity_math.h"
#include "protocols/uniswap_v3/pool/observations.h"
#include "protocols/uniswap_v3/pool/pool.h"
#include "protocols/uniswap_v3/pool/pool_state.h"
#include "protocols/uniswap_v3/math/sqrt_price_math.h"
#include "protocols/uniswap_v3/pool/tick_bitmap.h"
#include "protocols/uniswap_v3/math/tick_math.h"
#include "protocols/uniswap_v3/pool/ticks.h"

namespace corvane::uniswap_v3 {
namespace {

// Unwraps the result of make directly, so it only suits the fixed literals the tests pass.
types::TokenSymbol symbol(const char* s) { return *types::TokenSymbol::make(s); }
types::IdentifierOrAddr pool_id(const char* s) { return *types::IdentifierOrAddr::from_str(s); }

// Start time in seconds, within the 32-bit block timestamp range. FreshPool expects the first
// observation at this timestamp, and later writes use kStart plus a few seconds.
constexpr std::uint32_t kStart = 1'700'000'000;

// Baseline parameters: a sqrt price of exactly Q96, which FreshPool shows as tick 0, a fee of 3000
// pips and tick spacing 60. Tests vary these through the optional ticks argument or the `with`
// helper in Refusals.
UniswapV3::Params params(TicksMap ticks = {}) {
  return UniswapV3::Params{
      .id = pool_id("pool_1"),
      .token0 = symbol("WETH"),
      .token1 = symbol("USDC"),
      .decimals0 = 18,
      .decimals1 = 6,
      .fee = 3000,
      .tick_spacing = 60,
      .sqrt_price_x96 = Q96.resize<160>(),
      .liquidity = U128(1'000'000u),
      .ticks = std::move(ticks),
      .start_time = std::chrono::sys_seconds(std::chrono::seconds(kStart)),
      .lvr_start_block = 100,
  };
}

// Each call builds a new pool, so each test gets its own state to mutate and compare with after an
// undo.
UniswapV3State fresh_state() { return UniswapV3::create(params())->initial_state; }

// ---- records ----

TEST(PoolRecords, TickRangeContains) {
  struct Case {
    TickRange range;
    TickIndex tick;
    bool inside;
  };
  // Ranges are half-open: the lower bound is inside and the upper is not. So {60, 60} holds no
  // tick, and the inverted {60, -60} holds none either, not even 0.
  const Case cases[] = {
      {{-60, 60}, -60, true}, {{-60, 60}, 59, true}, {{-60, 60}, 60, false},
      {{-60, 60}, -61, false}, {{60, 60}, 60, false}, {{60, -60}, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.range.contains(c.tick), c.inside) << c.range.lower << " " << c.tick;
}

// Lookups of absent keys give a default record rather than an error, and a position lookup without
// an owner gives nullptr.
TEST(PoolRecords, AbsentEntriesReadAsZero) {
  const TicksMap ticks;
  EXPECT_EQ(ticks::get(ticks, 120), Tick{});
  EXPECT_FALSE(ticks::get(ticks, 120).initialized);
  const ObservationArray observations;
  EXPECT_EQ(observations::at(observations, 3), Observation{});
  EXPECT_EQ(positions::get(Positions{}, std::nullopt, TickRange{-60, 60}), nullptr);
}

// ---- tick bitmap ----

TEST(TickBitmap, SearchesWithinOneWord) {
  TickBitmap bitmap;
  // With spacing 1 a compressed tick equals the tick, and a word holds 256 of them. -200, -55 and
  // -4 fall in word -1, 70 to 240 in word 0, and 535 in word 2.
  for (TickIndex t : {-200, -55, -4, 70, 78, 84, 139, 240, 535}) {
    ASSERT_TRUE(tick_bitmap::flip_tick(bitmap, t, 1, [](TickBitmapChange&&) {}));
  }
  struct Case {
    TickIndex from;
    bool lte;
    tick_bitmap::NextTick expected;
  };
  // A search upward starts at from + 1 and stays in that word, for example 255 looks in 256..511.
  // A search downward includes `from` itself. With no set bit, the result is the word's last tick
  // going up or its first tick going down, with false: 535 up gives 767, -257 down gives -512
  // (word -2), and 1023 down gives 768.
  const Case cases[] = {
      {78, false, {84, true}},     {-55, false, {-4, true}},    {255, false, {511, false}},
      {77, false, {78, true}},     {-56, false, {-55, true}},   {535, false, {767, false}},
      {78, true, {78, true}},      {258, true, {256, false}},   {-257, true, {-512, false}},
      {79, true, {78, true}},      {-55, true, {-55, true}},    {1023, true, {768, false}},
  };
  for (const auto& c : cases) {
    // Only an invalid spacing makes this an error, so every case here expects a value.
    auto r = tick_bitmap::next_initialized_tick_within_one_word(bitmap, c.from, 1, c.lte);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, c.expected) << c.from << (c.lte ? " lte" : " gt");
  }
}

TEST(TickBitmap, EdgesOfWords) {
  struct Case {
    std::vector<TickIndex> set;
    TickIndex spacing;
    TickIndex from;
    bool lte;
    tick_bitmap::NextTick expected;
  };
  // Compression divides by the spacing rounding toward minus infinity, and the answer is the
  // compressed tick times the spacing. With spacing 60 and from -1, the compressed tick is -1,
  // word -1 spans compressed -256..-1, and the empty word yields -256 * 60 = -15360.
  const Case cases[] = {
      {{78}, 1, 78, true, {78, true}},          // the starting tick itself counts to the left
      {{78}, 1, 78, false, {255, false}},       // but not to the right
      {{}, 1, -1, false, {255, false}},         // -1 continues in word 0
      {{-1}, 1, -1, true, {-1, true}},          // -1 is bit 255 of word -1
      {{255}, 1, 0, false, {255, true}},        // 255 is bit 255 of word 0
      {{256}, 1, 255, false, {256, true}},      // 256 is bit 0 of word 1
      {{}, 60, -1, true, {-15360, false}},      // -1 compresses to -1 with spacing 60
      {{-60}, 60, -1, true, {-60, true}},       // -60 also compresses to -1
      {{-120}, 60, -61, true, {-120, true}},    // -61 compresses to -2
      {{}, 1, 1000, true, {768, false}},        // absent word to the left
  };
  for (const auto& c : cases) {
    TickBitmap bitmap;
    // Each case starts from an empty bitmap, so only its own ticks are set.
    for (TickIndex t : c.set) ASSERT_TRUE(tick_bitmap::flip_tick(bitmap, t, c.spacing, [](TickBitmapChange&&) {}));
    auto r = tick_bitmap::next_initialized_tick_within_one_word(bitmap, c.from, c.spacing, c.lte);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, c.expected) << c.from << (c.lte ? " lte" : " gt");
  }
}

TEST(TickBitmap, MisalignedAndInvalidFlipsAreRefused) {
  struct Case {
    TickIndex tick;
    TickIndex spacing;
    const char* message;
  };
  // The remainder in the message keeps its sign, so -7 % 10 is reported as -7. A spacing of 0
  // fails the spacing range check. The last three ticks are aligned but outside the tick domain,
  // and are refused with "T".
  const Case cases[] = {
      {7, 10, "Condition failed: `tick % tick_spacing == Signed::ZERO` (7 vs 0)"},
      {-7, 10, "Condition failed: `tick % tick_spacing == Signed::ZERO` (-7 vs 0)"},
      {70, 0, "tick spacing must be between 1 and 8388607"},
      {8388608, 1, "T"},
      {887273, 1, "T"},
      {-887280, 10, "T"},
  };
  // Every refusal happens before any change: the bitmap stays empty and the callback never runs.
  for (const auto& c : cases) {
    TickBitmap bitmap;
    int records = 0;
    auto r = tick_bitmap::flip_tick(bitmap, c.tick, c.spacing, [&](TickBitmapChange&&) { ++records; });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_TRUE(bitmap.empty());
    EXPECT_EQ(records, 0);
  }
  // The search checks the spacing too, whatever the bitmap holds.
  TickBitmap bitmap;
  EXPECT_TRUE(tick_bitmap::flip_tick(bitmap, 70, 10, [](TickBitmapChange&&) {}));
  EXPECT_EQ(tick_bitmap::next_initialized_tick_within_one_word(bitmap, 0, 0, true).error().message(),
            "tick spacing must be between 1 and 8388607");
}

TEST(TickBitmap, FlipsAreRecordedAndUndoneNewestFirst) {
  UniswapV3State state = fresh_state();
  const UniswapV3State before = state;
  PoolChangeLog log;
  // The handle ties the state to the log, so every change made through it leaves a record that can
  // be undone.
  const StateHandle h{state, log};
  ASSERT_TRUE(tick_bitmap::flip_tick(h, 120, 60));
  EXPECT_EQ(log.size(), 2u);  // key added, then value changed
  // The second flip clears the bit again. The word key already exists, so only its value change is
  // recorded.
  ASSERT_TRUE(tick_bitmap::flip_tick(h, 120, 60));
  EXPECT_EQ(log.size(), 3u);
  ASSERT_EQ(state.tick_bitmap.size(), 1u);
  EXPECT_EQ(state.tick_bitmap.at(0), U256());  // cleared word stays
  // Undoing newest first ends with removing the added key, which leaves the bitmap empty as in
  // `before`.
  log.revert_all(state);
  EXPECT_TRUE(state.tick_bitmap.empty());
  EXPECT_EQ(state, before);
}

TEST(TickBitmap, PairFlipsBothBoundsOnceAWordAndChecksBothFirst) {
  struct Case {
    TickIndex first, second;
    std::size_t records;  // key added and value changed per word
  };
  // Spacing 60: a word holds 256 compressed ticks, from word 0 up and word -1 down.
  for (const Case& c : {Case{60, 120, 2}, Case{-120, 120, 4}}) {
    UniswapV3State state = fresh_state();
    const UniswapV3State before = state;
    PoolChangeLog log;
    const StateHandle h{state, log};
    // 60 and 120 compress to 1 and 2, both in word 0, so two records. -120 compresses to -2 in
    // word -1 while 120 is in word 0, so four records.
    ASSERT_TRUE(tick_bitmap::flip_tick_pair(h, c.first, c.second, 60));
    EXPECT_EQ(log.size(), c.records);
    // Two single flips on a separate state give the expected bitmap. Their records go into the
    // same log, but only the bitmaps are compared.
    UniswapV3State single = fresh_state();
    const StateHandle hs{single, log};
    ASSERT_TRUE(tick_bitmap::flip_tick(hs, c.first, 60));
    ASSERT_TRUE(tick_bitmap::flip_tick(hs, c.second, 60));
    EXPECT_EQ(state.tick_bitmap, single.tick_bitmap);
    PoolChangeLog undo;
    const StateHandle hu{state, undo};
    // The pair is flipped again under a fresh log. Undoing that log returns the bitmap to its
    // state after the first pair.
    ASSERT_TRUE(tick_bitmap::flip_tick_pair(hu, c.first, c.second, 60));
    undo.revert_all(state);
    EXPECT_EQ(state.tick_bitmap, single.tick_bitmap);
    // The first pair's records are never undone, so the state still differs from the start.
    EXPECT_NE(state, before);
  }
  // The second bound's error comes before any change; the first's before the second's.
  TickBitmap bitmap;
  int records = 0;
  auto count = [&](TickBitmapChange&&) { ++records; };
  // 120 is valid, yet the pair fails on 130 without setting 120's bit.
  EXPECT_EQ(tick_bitmap::flip_tick_pair(bitmap, 120, 130, 60, count).error().message(),
            "Condition failed: `tick % tick_spacing == Signed::ZERO` (10 vs 0)");
  // The first bound's range error is reported although the second is also misaligned.
  EXPECT_EQ(tick_bitmap::flip_tick_pair(bitmap, 8388608, 130, 60, count).error().message(), "T");
  EXPECT_TRUE(bitmap.empty());
  EXPECT_EQ(records, 0);
}

// ---- observations ----

TEST(Observations, WriteFollowsTheRing) {
  struct Case {
    std::uint16_t index;
    std::uint16_t cardinality;
    std::uint16_t cardinality_next;
    observations::WriteResult expected;
  };
  // The index moves to index + 1 modulo the cardinality. The cardinality grows to cardinality_next
  // only when writing from the last slot (index == cardinality - 1): {4, 5, 10} grows to 10 and
  // lands on 5, and {3, 5, 10} stays at 5. {65534, 65535} wraps to slot 0.
  const Case cases[] = {
      {0, 1, 1, {0, 1}},
      {4, 5, 10, {5, 10}},
      {3, 5, 10, {4, 5}},
      {65534, 65535, 65535, {0, 65535}},
  };
  for (const auto& c : cases) {
    ObservationArray ring;
    ring.emplace(c.index, Observation{100, 0, U160(), true});
    std::vector<ObservationsChange> records;
    // Writing at time 160 with tick 10 and liquidity 5 after the stored time 100 gives a delta of
    // 60: tick_cumulative 0 + 10 * 60 = 600, seconds-per-liquidity (60 << 128) / 5.
    auto r = observations::write(ring, c.index, 160, 10, U128(5u), c.cardinality, c.cardinality_next,
                                 [&](ObservationsChange&& ch) { records.push_back(std::move(ch)); });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, c.expected) << c.index;
    // Each write that stores something leaves exactly one record.
    EXPECT_EQ(records.size(), 1u);
    const Observation& written = ring.at(c.expected.index);
    EXPECT_EQ(written.block_timestamp, 160u);
    EXPECT_EQ(written.tick_cumulative, 600);
    EXPECT_EQ(written.seconds_per_liquidity_cumulative_x128, ((U256(60u) << 128) / U256(5u)).resize<160>());
  }
}

TEST(Observations, SameBlockWritesNothingAndZeroCardinalityIsRefused) {
  ObservationArray ring;
  ring.emplace(0, Observation{100, 7, U160(), true});
  int records = 0;
  // Time 100 equals the stored timestamp, so the index and cardinality come back unchanged,
  // nothing is recorded and the slot keeps its 7.
  auto same = observations::write(ring, 0, 100, 10, U128(5u), 1, 1, [&](ObservationsChange&&) { ++records; });
  EXPECT_EQ(*same, (observations::WriteResult{0, 1}));
  EXPECT_EQ(records, 0);
  EXPECT_EQ(ring.at(0).tick_cumulative, 7);
  auto zero = observations::write(ring, 0, 200, 10, U128(5u), 0, 0, [&](ObservationsChange&&) { ++records; });
  EXPECT_EQ(zero.error().message(), "observation cardinality must not be zero");
  // Reading with a zero cardinality is refused with the same message as writing.
  EXPECT_EQ(observations::observe_single(ring, 200, 10, 0, 0, U128(), 0).error().message(),
            "observation cardinality must not be zero");
}

TEST(Observations, PresentIsTheLastOfThisBlockOrTheNextStep) {
  ObservationArray ring;
  ring.emplace(0, Observation{100, 7, U160(), true});
  // At the stored timestamp the stored observation itself is returned, marked as written.
  const auto same = observations::present(ring, 100, 10, 0, U128(5u));
  EXPECT_TRUE(same.written);
  EXPECT_EQ(same.observation, ring.at(0));
  // At a later time the newest observation is carried forward by transform and marked as not
  // written.
  const auto later = observations::present(ring, 103, 10, 0, U128(5u));
  EXPECT_FALSE(later.written);
  EXPECT_EQ(later.observation, observations::transform(ring.at(0), 103, 10, U128(5u)));
  // A write from that reading stores what a write reading the ring itself stores.
  ObservationArray read_again = ring;
  // This overload takes the reading from present instead of recomputing it. From index 0 with
  // cardinality 2 both writes land on slot 1.
  auto from_reading = observations::write(ring, 0, later, 2, 2, [](ObservationsChange&&) {});
  auto reading_itself = observations::write(read_again, 0, 103, 10, U128(5u), 2, 2, [](ObservationsChange&&) {});
  EXPECT_EQ(*from_reading, *reading_itself);
  EXPECT_EQ(ring, read_again);
}

TEST(Observations, Transform) {
  const Observation last{100, 0, U160(), true};
  // Zero liquidity divides by one.
  EXPECT_EQ(observations::transform(last, 103, 0, U128()).seconds_per_liquidity_cumulative_x128,
            (U256(3u) << 128).resize<160>());
  // The tick sum grows by tick times seconds: -887272 * 3.
  EXPECT_EQ(observations::transform(last, 103, -887272, U128()).tick_cumulative, -887272 * 3);
  // Below -2^55 the sum wraps to the top of the 56-bit range.
  const Observation low{100, -(std::int64_t{1} << 55), U160(), true};
  // -2^55 plus one second at tick -1 is -2^55 - 1, which wraps to 2^55 - 1.
  EXPECT_EQ(observations::transform(low, 101, -1, U128()).tick_cumulative, (std::int64_t{1} << 55) - 1);
  // (delta << 128) / liquidity over one- and two-limb liquidities (quotients from Python's integers).
  struct Case {
    std::uint32_t delta;
    const char* liquidity;
    const char* quotient;
  };
  // The liquidities lie on both sides of 2^64 (2^64 - 1 and 2^64 are both here), so the division
  // runs over one and two 64-bit limbs. One delta is the largest 32-bit value.
  for (const Case& c : {Case{3, "100000000000000000000", "10208471007628153903"},
                        Case{12, "170141183460469231731687303715884118073", "23"},
                        Case{4294967295, "3", "487167212330206850427582123084302804074721443840"},
                        Case{7, "18446744073709551615", "129127208515966861319"},
                        Case{7, "18446744073709551616", "129127208515966861312"}}) {
    const Observation start{0, 0, U160(), true};
    EXPECT_EQ(observations::transform(start, c.delta, 0, U128::from_dec_or_throw(c.liquidity))
                  .seconds_per_liquidity_cumulative_x128,
              U160::from_dec_or_throw(c.quotient))
        << c.liquidity;
  }
  // The seconds-per-liquidity sum wraps at 160 bits.
  const Observation high{100, 0, U160::max(), true};
  // U160::max plus (1 << 128) / 1 wraps to 2^128 - 1.
  EXPECT_EQ(observations::transform(high, 101, 0, U128(1u)).seconds_per_liquidity_cumulative_x128,
            (U160(1u) << 128) - U160(1u));
}

// The last quotient is remembered per thread: a division asked again (right after itself), one
// differing from the last only in the seconds or only in the liquidity, and a zero liquidity after
// a liquidity of 1 each give their own quotient (from Python's integers).
TEST(Observations, TransformRepeatedDivisions) {
  struct Case {
    std::uint32_t delta;
    const char* liquidity;
    const char* quotient;
  };
  // Step 1 repeats step 0, step 2 changes only the seconds, step 3 only the liquidity, and step 4
  // returns to the first division. Steps 5 and 6 show that liquidity 0 gives the same quotient as
  // liquidity 1. The last two repeat a division by a two-limb liquidity.
  const Case sequence[] = {
      {12, "44721359549995792", "91307340477569309112142"},
      {12, "44721359549995792", "91307340477569309112142"},
      {24, "44721359549995792", "182614680955138618224285"},
      {24, "4472135954999579", "1826146809551386263910622"},
      {12, "44721359549995792", "91307340477569309112142"},
      {3, "1", "1020847100762815390390123822295304634368"},
      {3, "0", "1020847100762815390390123822295304634368"},
      {12, "170141183460469231731687303715884118073", "23"},
      {12, "170141183460469231731687303715884118073", "23"},
  };
  const Observation start{0, 0, U160(), true};
  // The steps must run in this order, because each division is compared against the one remembered
  // from the step before.
  for (std::size_t i = 0; i < std::size(sequence); ++i) {
    const Case& c = sequence[i];
    EXPECT_EQ(observations::transform(start, c.delta, 0, U128::from_dec_or_throw(c.liquidity))
                  .seconds_per_liquidity_cumulative_x128,
              U160::from_dec_or_throw(c.quotient))
        << "step " << i;
  }
}

TEST(Observations, ObserveSingle) {
  ObservationArray ring;
  // seconds_ago = 0 on an absent slot counts from a zero observation at time 0.
  auto now = observations::observe_single(ring, 50, 0, 7, 0, U128(2u), 1);
  EXPECT_EQ(now->tick_cumulative, 350);
  EXPECT_EQ(now->seconds_per_liquidity_cumulative_x128, ((U256(50u) << 128) / U256(2u)).resize<160>());
  // Reading never inserts a slot into the ring.
  EXPECT_TRUE(ring.empty());
  // A ring of three: interpolation between neighbours, exact hits, the newest, and "OLD".
  ring.emplace(0, Observation{100, 1000, U160(1000u), true});
  ring.emplace(1, Observation{110, 1100, U160(2000u), true});
  ring.emplace(2, Observation{130, 1500, U160(2200u), true});
  struct Case {
    std::uint32_t seconds_ago;
    std::int64_t tick_cumulative;
    std::uint64_t spl;
  };
  // With newest index 2 and cardinality 3, slot 0 is the oldest. 35 seconds before 140 is 105,
  // halfway from 100 to 110: 1000 + 100 * 5 / 10 = 1050 and 1000 + 1000 * 5 / 10 = 1500. 20
  // seconds ago is 120: 1100 + 400 * 10 / 20 = 1300 and 2000 + 200 * 10 / 20 = 2100. Now adds 20 *
  // 10 to 1500.
  const Case cases[] = {
      {40, 1000, 1000},  // at the oldest
      {35, 1050, 1500},  // between 100 and 110
      {30, 1100, 2000},  // exact hit
      {20, 1300, 2100},  // between 110 and 130
      {10, 1500, 2200},  // the newest
      {0, 1700, 0},      // now: the newest carried forward with the current tick
  };
  for (const auto& c : cases) {
    // Liquidity is zero in every case. That only affects the carried-forward value, whose
    // seconds-per-liquidity is not checked below.
    auto r = observations::observe_single(ring, 140, c.seconds_ago, 20, 2, U128(0u), 3);
    ASSERT_TRUE(r.has_value()) << c.seconds_ago;
    EXPECT_EQ(r->tick_cumulative, c.tick_cumulative) << c.seconds_ago;
    if (c.seconds_ago > 0) {
      EXPECT_EQ(r->seconds_per_liquidity_cumulative_x128, U160(c.spl)) << c.seconds_ago;
    }
  }
  // 41 seconds ago is time 99, before the oldest observation at 100.
  EXPECT_EQ(observations::observe_single(ring, 140, 41, 20, 2, U128(), 3).error().message(), "OLD");
}

TEST(Observations, UndoOfWrites) {
  UniswapV3State state = fresh_state();
  const UniswapV3State before = state;
  // The fresh pool has one slot. A cardinality_next of 3 makes a write from index 0, the last
  // slot, grow the ring.
  state.slot0.observation_cardinality_next = 3;
  state.slot0.observation_cardinality = 1;
  const UniswapV3State grown = state;
  PoolChangeLog log;
  const StateHandle h{state, log};
  // Slot 0 exists; growing writes slot 1 (absent) and its undo removes it again.
  auto r = observations::write(h, 0, kStart + 12, 0, state.liquidity, 1, 3);
  ASSERT_EQ(*r, (observations::WriteResult{1, 3}));
  EXPECT_EQ(state.observations.size(), 2u);
  // Undoing the write removes slot 1, which did not exist before, and the result matches `grown`
  // exactly.
  log.revert_all(state);
  EXPECT_EQ(state, grown);
  // A write over an old observation restores it.
  state = before;
  // With cardinality 1 the index wraps back to 0, so slot 0 is overwritten and its old value is
  // recorded.
  auto over = observations::write(h, 0, kStart + 12, 5, state.liquidity, 1, 1);
  ASSERT_EQ(*over, (observations::WriteResult{0, 1}));
  EXPECT_NE(state.observations.at(0), before.observations.at(0));
  log.revert_all(state);
  EXPECT_EQ(state, before);
}

// ---- ticks and positions ----

TEST(Ticks, UpdateInitialisesAndFlips) {
  UniswapV3State state = fresh_state();
  PoolChangeLog log;
  const StateHandle h{state, log};
  const Pair<U256> growth{U256(11u), U256(22u)};
  // Cap on gross liquidity per tick for spacing 60. It is unwrapped directly since 60 is valid.
  const U128 cap = *math::tick_spacing_to_max_liquidity_per_tick(60);
  // Above the current tick: outside values stay 0.
  EXPECT_TRUE(ticks::update(h, 120, 0, I128(50), growth, U160(33u), 44, 55, false, cap)->flipped);
  EXPECT_EQ(state.ticks.at(120).fee_growth_outside_x128, (Pair<U256>{U256(), U256()}));
  EXPECT_TRUE(state.ticks.at(120).initialized);
  EXPECT_EQ(state.ticks.at(120).liquidity_net, I128(50));
  // At or below: outside values take the globals.
  EXPECT_TRUE(ticks::update(h, -120, 0, I128(50), growth, U160(33u), 44, 55, true, cap)->flipped);
  const Tick& low = state.ticks.at(-120);
  EXPECT_EQ(low.fee_growth_outside_x128, growth);
  EXPECT_EQ(low.seconds_per_liquidity_outside_x128, U160(33u));
  EXPECT_EQ(low.tick_cumulative_outside, 44);
  EXPECT_EQ(low.seconds_outside, 55u);
  EXPECT_EQ(low.liquidity_net, I128(-50));
  // 0 -> L -> 0 flips twice; a partial change does not flip.
  EXPECT_FALSE(ticks::update(h, 120, 0, I128(10), growth, U160(), 0, 0, false, cap)->flipped);
  EXPECT_TRUE(ticks::update(h, 120, 0, I128(-60), growth, U160(), 0, 0, false, cap)->flipped);
  // Errors leave the tick unchanged.
  const Tick kept = state.ticks.at(-120);
  // Gross liquidity 50 minus 51 underflows.
  EXPECT_EQ(ticks::update(h, -120, 0, I128(-51), growth, U160(), 0, 0, true, cap).error().message(),
            "LiquidityUnderflow");
  // 50 + 100 = 150 exceeds the cap of 149.
  EXPECT_EQ(ticks::update(h, -120, 0, I128(100), growth, U160(), 0, 0, true, U128(149u)).error().message(), "LO");
  EXPECT_EQ(state.ticks.at(-120), kept);
  // A refused update of an absent tick leaves it absent; an accepted one answers its record.
  EXPECT_EQ(ticks::update(h, 600, 0, I128(200), growth, U160(), 0, 0, false, U128(149u)).error().message(), "LO");
  EXPECT_FALSE(state.ticks.contains(600));
  auto added = ticks::update(h, 600, 0, I128(20), growth, U160(), 0, 0, false, cap);
  ASSERT_TRUE(added.has_value());
  // The answer points at the map entry itself, not at a copy.
  EXPECT_EQ(&added->tick->second, &state.ticks.at(600));
}

TEST(Ticks, FeeGrowthInside) {
  TicksMap ticks;
  ticks[-60].fee_growth_outside_x128 = {U256(10u), U256(1u)};
  ticks[60].fee_growth_outside_x128 = {U256(20u), U256(2u)};
  const Pair<U256> global{U256(100u), U256(10u)};
  struct Case {
    TickIndex current;
    Pair<U256> inside;
    TickRange range{-60, 60};
  };
  // Below the range is the lower tick's outside value when the current tick is at or above lower,
  // otherwise the global minus it. Above is the upper tick's outside value when the current tick
  // is below upper, otherwise the global minus it. Inside is global minus below minus above. At
  // 60: below 10, above 100 - 20 = 80, inside 100 - 10 - 80 = 10.
  const Case cases[] = {
      {0, {U256(70u), U256(7u)}},                    // in range: global - below - above
      {-60, {U256(70u), U256(7u)}},                  // at the lower bound: lower outside counts as below
      {60, {U256(10u), U256(1u)}},                   // at the upper bound: above = global - upper outside
      {-61, {U256(10u) - U256(20u), U256(1u) - U256(2u)}},  // below the range (wrapping)
      // An inverted range with the tick between its ends: both outside values are taken from the
      // global one, (20 + 10 - 100, 2 + 1 - 10) modulo 2^256.
      {0, {U256(0u) - U256(70u), U256(0u) - U256(7u)}, {60, -60}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ticks::get_fee_growth_inside(ticks, c.range, c.current, global), c.inside) << c.current;
  }
}

TEST(Ticks, CrossAndClearAreUndone) {
  UniswapV3State state = fresh_state();
  // Seeded with a record so the cross has outside values to subtract.
  state.ticks[60] = Tick{U128(5u), I128(5), {U256(3u), U256(4u)}, 10, U160(7u), 9, true};
  const UniswapV3State before = state;
  PoolChangeLog log;
  const StateHandle h{state, log};
  // Crossing replaces each outside value with global minus outside and returns the tick's
  // liquidity_net. Fee 10 - 3 = 7, seconds-per-liquidity 8 - 7 = 1, tick cumulative 4 - 10 = -6,
  // seconds 20 - 9 = 11.
  EXPECT_EQ(ticks::cross(h, 60, {U256(10u), U256(1u)}, U160(8u), 4, 20), I128(5));
  const Tick& crossed = state.ticks.at(60);
  EXPECT_EQ(crossed.fee_growth_outside_x128, (Pair<U256>{U256(7u), U256(1u) - U256(4u)}));
  EXPECT_EQ(crossed.seconds_per_liquidity_outside_x128, U160(1u));
  EXPECT_EQ(crossed.tick_cumulative_outside, -6);
  EXPECT_EQ(crossed.seconds_outside, 11u);
  // Clearing removes the entry rather than zeroing it.
  ticks::clear(h, 60);
  EXPECT_FALSE(state.ticks.contains(60));
  // A tick without a record is crossed from the zero record, and taken out again by the undo.
  EXPECT_EQ(ticks::cross(h, 120, {U256(10u), U256(1u)}, U160(8u), 4, 20), I128(0));
  EXPECT_EQ(state.ticks.at(120).seconds_outside, 20u);
  // Undo restores tick 60 and removes tick 120, which the cross had created.
  log.revert_all(state);
  EXPECT_EQ(state, before);
}

TEST(Positions, ZeroDeltaOnEmptyPositionRecordsOneChange) {
  UniswapV3State state = fresh_state();
  PoolChangeLog log;
  const StateHandle h{state, log};
  // Without an owner there is no position, and nothing is recorded.
  EXPECT_FALSE(positions::get_or_create(h, std::nullopt, TickRange{-60, 60}).has_value());
  EXPECT_EQ(log.size(), 0u);
  const Owner owner{1, 2, 3};
  auto p = positions::get_or_create(h, owner, TickRange{-60, 60});
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(log.size(), 2u);  // owner map, then position
  const Pair<U256> inside{U256(5u), U256(6u)};
  // A zero delta on a position with zero liquidity still stores the new inside growth. It owes
  // nothing, because owed fees are liquidity times growth.
  ASSERT_TRUE(positions::update(*p, I128(0), inside));
  EXPECT_EQ(log.size(), 3u);  // the whole position before the update
  EXPECT_EQ(*positions::get(state.positions, owner, TickRange{-60, 60}),
            (Position{U128(), inside, {U128(), U128()}}));
  log.revert_all(state);
  // Undoing the owner map and position records removes the position entirely.
  EXPECT_EQ(state, fresh_state());
}

TEST(Positions, FeesAccrueWithWrappingGrowth) {
  UniswapV3State state = fresh_state();
  PoolChangeLog log;
  const StateHandle h{state, log};
  const Owner owner{9};
  auto p = positions::get_or_create(h, owner, TickRange{-60, 60});
  // Created when growth was just below 2^256; after wrapping past zero it is 2^128 * 3 further on.
  const U256 start = U256::max() - (U256(1u) << 128) + U256(1u);
  ASSERT_TRUE(positions::update(*p, I128(1000), {start, U256()}));
  // Owed fees use the liquidity held before this update, 1000. The growth moved by 3 * 2^128
  // (wrapping past zero) gives 3000, and 2^127 gives 500. Liquidity becomes 1000 - 400 = 600.
  ASSERT_TRUE(positions::update(*p, I128(-400), {start + (U256(3u) << 128), U256(1u) << 127}));
  const Position& pos = *positions::get(state.positions, owner, TickRange{-60, 60});
  EXPECT_EQ(pos.liquidity, U128(600u));
  EXPECT_EQ(pos.tokens_owed, (Pair<U128>{U128(3000u), U128(500u)}));
  // An underflow fails without changing the position.
  const Position kept = pos;
  // 600 - 601 underflows and the stored position stays as it was.
  EXPECT_EQ(positions::update(*p, I128(-601), pos.fee_growth_inside_last_x128).error().message(),
            "LiquidityUnderflow");
  EXPECT_EQ(*positions::get(state.positions, owner, TickRange{-60, 60}), kept);
  // Fees beyond 128 bits keep their low 128 bits and wrap what is owed, as on the chain: 600 times
  // (2^255 - 1) / 2^128 is 300 * 2^128 - 1, so 3000 becomes 2999; a warning names the position.
  logging::CaptureSink sink;
  ASSERT_TRUE(positions::update(*p, I128(0), {pos.fee_growth_inside_last_x128.first + U256::max() / U256(2u),
                                              pos.fee_growth_inside_last_x128.second}));
  EXPECT_EQ(pos.tokens_owed, (Pair<U128>{U128(2999u), U128(500u)}));
  EXPECT_EQ(pos.liquidity, U128(600u));
  ASSERT_EQ(sink.messages("uniswap_v3_native::protocol"), std::vector<std::string>{"tokens owed wrapped modulo 2^128"});
  const auto events = sink.events();
  EXPECT_EQ(events[0].event.level, logging::Level::Warn);
  std::vector<std::string> fields;
  // Fields are compared as name=value in the order they were emitted. The owner is printed as a
  // 20-byte hex address and the credit at full width before wrapping.
  for (const auto& f : events[0].event.fields) fields.push_back(f.name + "=" + f.value);
  EXPECT_EQ(fields, (std::vector<std::string>{"owner=0x0900000000000000000000000000000000000000", "tick_lower=-60",
                                              "tick_upper=60", "token=0", "owed=3000",
                                              "credit=102084710076281539039012382229530463436799"}));
}

// ---- change log ----

// The state changes of a mint into a fresh range, in the order the mint makes them, followed by
// a failure: undoing newest first leaves everything as it was, absent keys included.
TEST(ChangeLog, FailedMintLeavesNoTrace) {
  UniswapV3State state = fresh_state();
  const UniswapV3State before = state;
  PoolChangeLog log;
  const StateHandle h{state, log};
  const TickRange range{-120, 180};
  const I128 delta(123456789);
  const std::uint32_t time = kStart + 15;
  const U128 cap = *math::tick_spacing_to_max_liquidity_per_tick(60);

  // A reading 0 seconds ago gives the cumulative values at `time`, which become the new ticks'
  // outside values.
  auto obs = observations::observe_single(state.observations, time, 0, state.slot0.tick, state.slot0.observation_index,
                                          state.liquidity, state.slot0.observation_cardinality);
  ASSERT_TRUE(obs.has_value());
  // Lower bound first, then upper. Both ticks are new, so each update flips and its bitmap bit is
  // set.
  for (bool upper : {false, true}) {
    const TickIndex t = upper ? range.upper : range.lower;
    auto flipped = ticks::update(h, t, state.slot0.tick, delta, state.fee_growth_global_x128,
                                 obs->seconds_per_liquidity_cumulative_x128, obs->tick_cumulative, time, upper, cap);
    ASSERT_TRUE(flipped.has_value());
    ASSERT_TRUE(flipped->flipped);
    ASSERT_TRUE(tick_bitmap::flip_tick(h, t, 60));
  }
  // Read after both ticks exist, so their outside values enter the growth inside.
  auto inside = ticks::get_fee_growth_inside(state.ticks, range, state.slot0.tick, state.fee_growth_global_x128);
  auto position = positions::get_or_create(h, Owner{7}, range);
  ASSERT_TRUE(positions::update(*position, delta, inside));
  auto written = observations::write(h, state.slot0.observation_index, time, state.slot0.tick, state.liquidity,
                                     state.slot0.observation_cardinality, state.slot0.observation_cardinality_next);
  ASSERT_TRUE(written.has_value());
  // Each field setter records only that field's old value.
  set_slot0_field<slot0_field::observation_index>(h, written->index);
  set_slot0_field<slot0_field::observation_cardinality>(h, written->cardinality);
  set_liquidity(h, *math::liquidity_add_delta(state.liquidity, delta));
  set_fee_growth_global_x128(h, {U256(1u), U256(2u)});
  set_protocol_fees(h, {U128(3u), U128(4u)});
  ASSERT_NE(state, before);

  // One undo covers ticks, bitmap, position, observation, slot0 and globals. The position map ends
  // empty, not with an empty owner entry.
  log.revert_all(state);
  EXPECT_EQ(state.ticks, before.ticks);
  EXPECT_EQ(state.tick_bitmap, before.tick_bitmap);
  EXPECT_TRUE(state.positions.empty());
  EXPECT_EQ(state.observations, before.observations);
  EXPECT_EQ(state.slot0, before.slot0);
  EXPECT_EQ(state.liquidity, before.liquidity);
  EXPECT_EQ(state, before);
}

TEST(ChangeLog, EveryKindIsUndone) {
  UniswapV3State state = fresh_state();
  // Seeded entries give the field-level records something existing to restore.
  state.ticks[60] = Tick{U128(5u), I128(5), {}, 0, U160(), 0, true};
  state.observations[1] = Observation{5, 6, U160(7u), true};
  state.metrics_collector.ticks_liquidity_net[60] = I128(5);
  const UniswapV3State before = state;
  PoolChangeLog log;
  // Wraps each kind in a change and pushes it, so the log receives records directly, without going
  // through a handle.
  auto push = [&](UniswapV3StateChange::Kind&& kind) { log.push(UniswapV3StateChange{std::move(kind)}); };
  using C = UniswapV3StateChange;

  // Pushed first, so undone last, holding a copy of the state as it is here, equal to `before`.
  push(C::State{std::make_unique<UniswapV3State>(state)});
  state.liquidity = U128(1u);
  push(C::Liquidity{before.liquidity});
  state.slot0.tick = 99;
  // The index selects the Slot0 field, and the value is the old one to restore.
  push(C::Slot0{RecordChange<Slot0>(std::in_place_index<2>, before.slot0.tick)});
  state.slot0.unlocked = false;
  push(C::SetSlot0{before.slot0});
  // The growth passed is paired with the flag as used here: false with the second growth, true
  // with the first. The entry holds slot 1's old observation.
  push(C::SwapEnd{state.slot0, state.fee_growth_global_x128.second, false,
                  ObservationsChange::Entry{1, state.observations.at(1)}});
  state.slot0.sqrt_price_x96 = U160(12u);
  state.fee_growth_global_x128.second = U256(13u);
  state.observations[1] = Observation{8, 9, U160(10u), true};
  // An entry with no observation means slot 2 was absent, so its undo removes slot 2.
  push(C::SwapEnd{state.slot0, state.fee_growth_global_x128.first, true, ObservationsChange::Entry{2, std::nullopt}});
  state.slot0.tick = 7;
  state.fee_growth_global_x128.first = U256(14u);
  state.observations[2] = Observation{11, 12, U160(13u), true};
  state.ticks[60].seconds_outside = 77;
  push(C::Ticks{TicksChange{TicksChange::Field{60, RecordChange<Tick>(std::in_place_index<6>, 0u)}}});
  // SetTicks, SetObservations, SetTickBitmap, SetPositions and SetMetricsCollector each hold a
  // whole container to put back.
  state.ticks.clear();
  push(C::SetTicks{std::make_unique<TicksMap>(before.ticks)});
  state.observations[1].initialized = false;
  push(C::Observations{ObservationsChange{ObservationsChange::Field{1, RecordChange<Observation>(std::in_place_index<4>, true)}}});
  state.observations.clear();
  push(C::SetObservations{std::make_unique<ObservationArray>(before.observations)});
  state.tick_bitmap[3] = U256(8u);
  // Undoing KeyAdded removes word 3.
  push(C::TickBitmap{TickBitmapChange{TickBitmapChange::KeyAdded{3}}});
  state.tick_bitmap.clear();
  // Undone first, this restores {3: 8}. KeyAdded, undone next, then removes word 3, leaving the
  // bitmap empty as before.
  push(C::SetTickBitmap{std::make_unique<TickBitmap>(TickBitmap{{3, U256(8u)}})});
  // Indexing the map creates an owner entry, which the empty map below restores away.
  state.positions[Owner{1}];
  push(C::SetPositions{std::make_unique<Positions>()});
  state.metrics_collector.last_tick = 5;
  push(C::MetricsCollector{MetricsCollectorChange{MetricsCollectorChange::Field{
      RecordFieldChange<UniswapV3MetricsCollector>(std::in_place_index<5>, before.metrics_collector.last_tick)}}});
  // The entry undo puts tick 60's net back after its erase.
  state.metrics_collector.ticks_liquidity_net.erase(60);
  push(C::MetricsCollector{MetricsCollectorChange{MetricsCollectorChange::TickLiquidityNetEntry{60, I128(5)}}});
  state.metrics_collector.total_fee.first = 1.5;
  push(C::SetMetricsCollector{std::make_unique<UniswapV3MetricsCollector>(before.metrics_collector)});
  // These two changes have no records of their own. During the undo, the Liquidity and SetSlot0
  // records and the full State copy overwrite them.
  state.liquidity = U128(42u);
  state.slot0.tick = -5;
  ASSERT_NE(state, before);

  log.revert_all(state);
  EXPECT_EQ(state, before);
}

TEST(ChangeLog, UndoOfAMissingEntryIsABrokenInvariant) {
  UniswapV3State state = fresh_state();
  // The field record names tick 600, which has no entry, so undoing it throws instead of creating
  // the tick.
  UniswapV3StateChange change{UniswapV3StateChange::Ticks{
      TicksChange{TicksChange::Field{600, RecordChange<Tick>(std::in_place_index<1>, U128())}}}};
  EXPECT_THROW(revert_change(state, std::move(change)), std::logic_error);
}

// ---- pool creation ----

TEST(PoolCreation, FreshPool) {
  auto pool = UniswapV3::create(params());
  ASSERT_TRUE(pool.has_value());
  const UniswapV3State& s = pool->initial_state;
  EXPECT_TRUE(s.tick_bitmap.empty());
  EXPECT_EQ(s.liquidity, U128(1'000'000u));
  // A new pool holds one observation at the start time, with zero sums.
  EXPECT_EQ(s.observations.size(), 1u);
  EXPECT_EQ(s.observations.at(0), (Observation{kStart, 0, U160(), true}));
  EXPECT_EQ(s.slot0, (Slot0{Q96.resize<160>(), 0, 0, 1, 1, 0, true}));
  // 887272 / 60 rounds down to 14787, so spacing 60 allows 2 * 14787 + 1 usable ticks, and the cap
  // divides the largest liquidity by that count.
  EXPECT_EQ(pool->max_liquidity_per_tick, U128::max() / U128(2u * 14787u + 1u));
  EXPECT_EQ(s.metrics_collector.id.as_str(), "pool_1");
  // The LVR metrics start at lvr_start_block, with the same price before and after.
  EXPECT_EQ(s.metrics_collector.lvr.last_block, 100u);
  EXPECT_EQ(s.metrics_collector.lvr.last_price, s.metrics_collector.lvr.last_price_before);
  EXPECT_DOUBLE_EQ(s.metrics_collector.lvr.last_price, 1e12);  // 10^(18 - 6) at sqrt price 1
  // The freshly created pool passes validation.
  EXPECT_TRUE(validate_pool(*pool).has_value());
}

TEST(PoolCreation, GivenTicksGetBitsWhenReferenced) {
  TicksMap ticks;
  ticks[-120] = Tick{U128(10u), I128(10), {}, 0, U160(), 0, true};
  ticks[120] = Tick{U128(10u), I128(-10), {}, 0, U160(), 0, true};
  ticks[600] = Tick{};  // no gross liquidity: kept, but no bit
  auto pool = UniswapV3::create(params(ticks));
  ASSERT_TRUE(pool.has_value());
  const UniswapV3State& s = pool->initial_state;
  EXPECT_EQ(s.ticks.size(), 3u);
  // 0 upward finds 120. -1 downward stays in word -1 and finds -120.
  EXPECT_EQ(*tick_bitmap::next_initialized_tick_within_one_word(s.tick_bitmap, 0, 60, false),
            (tick_bitmap::NextTick{120, true}));
  EXPECT_EQ(*tick_bitmap::next_initialized_tick_within_one_word(s.tick_bitmap, -1, 60, true),
            (tick_bitmap::NextTick{-120, true}));
  // 600 is tick 10 in compressed terms and has no bit, so the search upward from 120 ends at
  // compressed 255, giving 255 * 60 = 15300.
  EXPECT_EQ(*tick_bitmap::next_initialized_tick_within_one_word(s.tick_bitmap, 120, 60, false),
            (tick_bitmap::NextTick{15300, false}));
  // The metrics hold liquidity_net for every given tick, including the one without a bit.
  EXPECT_EQ(s.metrics_collector.ticks_liquidity_net,
            (TicksLiquidityNet{{-120, I128(10)}, {120, I128(-10)}, {600, I128()}}));
}

TEST(PoolCreation, Refusals) {
  struct Case {
    const char* name;
    UniswapV3::Params params;
    const char* message;
  };
  // Copies the baseline parameters and applies one change to them.
  auto with = [](auto change) {
    UniswapV3::Params p = params();
    change(p);
    return p;
  };
  TicksMap misaligned;
  // 7 is not a multiple of 60, so the given ticks are checked at creation.
  misaligned[7] = Tick{U128(1u), I128(1), {}, 0, U160(), 0, true};
  const Case cases[] = {
      {"price below the domain", with([](auto& p) { p.sqrt_price_x96 = MIN_SQRT_RATIO - U160(1u); }), "R"},
      {"price at the top", with([](auto& p) { p.sqrt_price_x96 = MAX_SQRT_RATIO; }), "R"},
      // 100 % divides by zero in the fee of every swap step.
      {"fee of 100%", with([](auto& p) { p.fee = 1'000'000; }), "fee must be below 1000000 pips"},
      {"fee above 100%", with([](auto& p) { p.fee = 1'000'001; }), "fee must be below 1000000 pips"},
      {"zero spacing", with([](auto& p) { p.tick_spacing = 0; }), "tick spacing must be between 1 and 8388607"},
      {"negative spacing", with([](auto& p) { p.tick_spacing = -10; }), "tick spacing must be between 1 and 8388607"},
      {"misaligned tick", params(misaligned), "Condition failed: `tick % tick_spacing == Signed::ZERO` (7 vs 0)"},
      {"time before 1970",
       with([](auto& p) { p.start_time = std::chrono::sys_seconds(std::chrono::seconds(-1)); }),
       "start time outside the range of 32-bit block timestamps"},
      {"time after 2106",
       with([](auto& p) { p.start_time = std::chrono::sys_seconds(std::chrono::seconds(std::int64_t{1} << 32)); }),
       "start time outside the range of 32-bit block timestamps"},
  };
  // Every refusal names the parameter's rule in its message.
  for (const auto& c : cases) {
    auto pool = UniswapV3::create(c.params);
    ASSERT_FALSE(pool.has_value()) << c.name;
    EXPECT_EQ(pool.error().message(), c.message) << c.name;
  }
  // 999999 is the largest fee accepted, so the limit excludes 1000000.
  EXPECT_TRUE(UniswapV3::create(with([](auto& p) { p.fee = 999'999; })).has_value());
}

// The texts of a liquidity error: its variant name as the error of an action (and its debug form),
// the published pool's code as its display form.
TEST(PoolCreation, LiquidityErrorTexts) {
  struct Case {
    math::LiquidityError error;
    const char* name;
    const char* code;
  };
  const Case cases[] = {
      {math::LiquidityError::LiquidityUnderflow, "LiquidityUnderflow", "LS"},
      {math::LiquidityError::LiquidityOverflow, "LiquidityOverflow", "LA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_generic(c.error).message(), c.name);
    EXPECT_EQ(debug(c.error), c.name);
    EXPECT_EQ(display(c.error), c.code);
  }
  // 5 - 6 underflows, and the largest value plus 1 overflows.
  EXPECT_EQ(math::liquidity_add_delta(U128(5u), I128(-6)).error(), math::LiquidityError::LiquidityUnderflow);
  EXPECT_EQ(math::liquidity_add_delta(U128::max(), I128(1)).error(), math::LiquidityError::LiquidityOverflow);
}

TEST(PoolCreation, SqrtPriceToPrice) {
  const U160 one = Q96.resize<160>();
  // At a sqrt price of 1 the price is scaled by 10^(6 - 18).
  EXPECT_DOUBLE_EQ(sqrt_price_x96_to_price(one, 6, 18), 1e-12);
  EXPECT_DOUBLE_EQ(sqrt_price_x96_to_price(one, 18, 18), 1.0);
  // Doubling the sqrt price quadruples the price.
  EXPECT_DOUBLE_EQ(sqrt_price_x96_to_price(one << 1, 18, 18), 4.0);
  // Decimals 18 and 16 scale the price by 10^2, so the sqrt price becomes 10.
  EXPECT_DOUBLE_EQ(sqrt_price_x96_to_scaled_sqrt_price(one, 18, 16), 10.0);
}

}  // namespace
}  // namespace corvane::uniswap_v3
