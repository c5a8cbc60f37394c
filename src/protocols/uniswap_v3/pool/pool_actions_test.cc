#include "protocols/uniswap_v3/pool/pool_actions.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "protocols/uniswap_v3/pool/memory_wallets.h"
#include "protocols/uniswap_v3/pool/action_harness.h"
#include "protocols/uniswap_v3/math/tick_math.h"
#include "protocols/uniswap_v3/pool/ticks.h"

namespace corvane::uniswap_v3 {
namespace {

using testing::addr;
using testing::kAlice;
using testing::kBob;
using testing::kNobody;
using testing::u128;

U160 sqrt_at(TickIndex t) { return *math::tick_math::get_sqrt_ratio_at_tick(t); }

class PoolActions : public ::testing::Test, protected testing::ActionHarness {
 protected:
  PoolActions() {
    wallets.add_wallet(kAlice, {{"WETH", u128("1000000000000000000000000")}, {"USDC", u128("1000000000000000000000000")}});
  }
  // The date-time the actions see at the fixture's block.
  const std::int64_t kNow = now_seconds();
};

TEST_F(PoolActions, MintTakesTheTokensOfItsSide) {
  struct Case {
    TickIndex lower, upper;
    bool takes0, takes1, writes_observation;
  };
  const Case cases[] = {
      {60, 120, true, false, false},
      {-120, -60, false, true, false},
      {-60, 60, true, true, true},
  };
  for (const auto& c : cases) {
    SetUp();
    state = pool.initial_state;
    const U128 w0 = wallets.get(kAlice, "WETH");
    const U128 w1 = wallets.get(kAlice, "USDC");
    ASSERT_TRUE(mint(kAlice, c.lower, c.upper, U128(1'000'000'000u)));
    EXPECT_EQ(w0 != wallets.get(kAlice, "WETH"), c.takes0) << c.lower;
    EXPECT_EQ(w1 != wallets.get(kAlice, "USDC"), c.takes1) << c.lower;
    EXPECT_EQ(state.observations.at(0).block_timestamp == kNow, c.writes_observation) << c.lower;
    EXPECT_EQ(state.liquidity, c.writes_observation ? U128(1'000'000'000u) : U128());
    const Position& p = state.positions.at(kAlice).at(TickRange{c.lower, c.upper});
    EXPECT_EQ(p.liquidity, U128(1'000'000'000u));
  }
}

TEST_F(PoolActions, UnpayableMintIsUndoneAndNamesTheFirstShortToken) {
  struct Case {
    MemoryWallets::Holdings holdings;
    std::string expected;
  };
  // Around tick 0 with L = 10^9 the mint needs 2995355 of each token (L (1 - 1.0001^-30), rounded up).
  const Case cases[] = {
      {{{"WETH", u128("10000000")}}, "Wallet 0x00000000000000000000000000000000000000b0 (USDC) is depleted, needed 2995355 more !"},
      {{{"WETH", u128("1000")}, {"USDC", u128("5")}},
       "Wallet 0x00000000000000000000000000000000000000b0 (WETH) is depleted, needed 2994355 more !"},
  };
  for (const auto& c : cases) {
    wallets.add_wallet(kBob, c.holdings);
    const UniswapV3State before = state;
    const auto wallets_before = wallets.wallets();
    auto r = mint(kBob, -60, 60, U128(1'000'000'000u));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.expected);
    EXPECT_EQ(state, before);
    EXPECT_EQ(wallets.wallets(), wallets_before);
  }
}

TEST_F(PoolActions, NoEffectMintsAndAmountLimits) {
  const UniswapV3State before = state;
  ASSERT_TRUE(mint(kAlice, 60, 60, U128(5u)));
  ASSERT_TRUE(mint(kAlice, -60, 60, U128()));
  EXPECT_EQ(state, before);
  struct Case {
    TickIndex lower, upper;
    U128 amount;
    const char* expected;
  };
  const Case cases[] = {
      {-60, 60, U128::pow2(127), "Cannot convert u128 to i128"},
      {-887280, 60, U128(1u), "TLM"},
      {-60, 887280, U128(1u), "TUM"},
      {-60, 8388608, U128(1u), "TUM"},  // never narrowed onto tick 0
      {-61, 60, U128(1u), "Condition failed: `tick % tick_spacing == Signed::ZERO` (-1 vs 0)"},
  };
  for (const auto& c : cases) {
    auto r = mint(kAlice, c.lower, c.upper, c.amount);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.expected);
    EXPECT_EQ(state, before);
  }
  // A burn may remove up to 2^127 (its negation still fits 128 signed bits), a mint less than
  // 2^127: beyond that the conversion refuses; at 2^127 the liquidity itself is short.
  EXPECT_EQ(burn(kAlice, -60, 60, U128::pow2(127)).error().message(), "LiquidityUnderflow");
  EXPECT_EQ(burn(kAlice, -60, 60, U128::pow2(127) + U128(1u)).error().message(), "Cannot convert u128 to i128");
  EXPECT_EQ(state, before);
  auto far = request([&] {
    auto cx = ctx(kAlice);
    cx.now_seconds = std::int64_t{1} << 32;
    return execute_mint(cx, MintArgs{std::nullopt, -60, 60, U128(1u), std::nullopt});
  });
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().message(), kTimestampOutOfRange);
}

TEST_F(PoolActions, SwapRefreshesThePositionsItWentThrough) {
  ASSERT_TRUE(mint(kAlice, -600, 600, u128("1000000000000")));
  const TickRange range{-600, 600};
  // A swap refreshes the positions it went through: their fees show in tokens_owed at once.
  // 0.3 % of 10^9, less one unit of rounding down in the fee growth.
  ASSERT_TRUE(swap(kAlice, true, I256(1'000'000'000)));
  EXPECT_EQ(state.positions.at(kAlice).at(range).tokens_owed, (Pair<U128>{U128(2'999'999u), U128()}));
  EXPECT_EQ(state.metrics_collector.find_position(kAlice, range)->fees_owed, (Pair<U128>{U128(2'999'999u), U128()}));
  // A burn of nothing refreshes again (nothing new here) and is still recorded.
  ASSERT_TRUE(execute_burn(ctx(kAlice), BurnArgs{std::nullopt, -600, 600, U128()}));
  EXPECT_GT(log.size(), 0U);
  log.clear();
  EXPECT_EQ(state.positions.at(kAlice).at(range).tokens_owed, (Pair<U128>{U128(2'999'999u), U128()}));
}

// Each swap's refresh floors the position's share of that swap's fees on its own, so what is owed
// after several swaps is the sum of those floors: one unit short, per swap, of the floor of the
// whole growth since the mint. Settling the position only once, later, would owe more.
TEST_F(PoolActions, EachSwapsRefreshRoundsItsOwnFees) {
  ASSERT_TRUE(mint(kAlice, -600, 600, u128("1000000000000")));
  const TickRange range{-600, 600};
  // Two swaps of 10^9 token0, each with a fee of 3 * 10^6 and a growth of
  // floor(3 * 10^6 * 2^128 / 10^12) per unit of liquidity.
  const U256 growth = U256::from_dec_or_throw("1020847100762815390390123822295304");
  ASSERT_TRUE(swap(kAlice, true, I256(1'000'000'000)));
  ASSERT_TRUE(swap(kAlice, true, I256(1'000'000'000)));
  EXPECT_EQ(state.fee_growth_global_x128.first, growth + growth);
  // Each refresh owes floor(10^12 * growth / 2^128) = 2999999; the whole growth would owe 5999999.
  EXPECT_EQ(state.positions.at(kAlice).at(range).tokens_owed, (Pair<U128>{U128(5'999'998u), U128()}));
  EXPECT_EQ(state.metrics_collector.find_position(kAlice, range)->fees_owed, (Pair<U128>{U128(5'999'998u), U128()}));
}

TEST_F(PoolActions, BurnZeroMovesAccruedFeesAndCollectPaysWhatIsOwed) {
  ASSERT_TRUE(mint(kAlice, -600, 600, u128("1000000000000")));
  const TickRange range{-600, 600};
  // Fees that grew inside the range without any action refreshing the position: 2^128 / 10^6 and
  // 2^128 / 10^3 per unit of liquidity (floored). Both ticks were initialized with zero growth
  // outside, so the growth inside the range is the global growth.
  state.fee_growth_global_x128 = {U256::from_dec_or_throw("340282366920938463463374607431768"),
                                  U256::from_dec_or_throw("340282366920938463463374607431768211")};
  ASSERT_EQ(state.positions.at(kAlice).at(range).tokens_owed, (Pair<U128>{}));
  ASSERT_TRUE(burn(kAlice, -600, 600, U128()));
  // floor(10^12 * floor(2^128 / 10^6) / 2^128) and floor(10^12 * floor(2^128 / 10^3) / 2^128).
  const Pair<U128> owed{U128(999'999u), U128(999'999'999u)};
  EXPECT_EQ(state.positions.at(kAlice).at(range).tokens_owed, owed);
  EXPECT_EQ(state.positions.at(kAlice).at(range).fee_growth_inside_last_x128, state.fee_growth_global_x128);
  EXPECT_EQ(state.metrics_collector.find_position(kAlice, range)->fees_owed, owed);

  const U128 w0 = wallets.get(kAlice, "WETH");
  auto collect = [&] {
    return request([&] {
      return execute_collect(ctx(kAlice), CollectArgs{std::nullopt, -600, 600, u128("99999999999"), u128("99999999999")});
    });
  };
  ASSERT_TRUE(collect());
  EXPECT_EQ(wallets.get(kAlice, "WETH") - w0, owed.first);
  EXPECT_EQ(state.positions.at(kAlice).at(range).tokens_owed, (Pair<U128>{}));
  ASSERT_TRUE(collect());
  EXPECT_EQ(wallets.get(kAlice, "WETH") - w0, owed.first);

  // Burning the whole position clears both ticks and their bits.
  ASSERT_TRUE(request([&] { return execute_burn(ctx(kAlice), BurnArgs{std::nullopt, -600, 600, u128("1000000000000")}); }));
  EXPECT_FALSE(state.ticks.contains(-600));
  EXPECT_FALSE(state.ticks.contains(600));
  for (const auto& [word, bits] : state.tick_bitmap) EXPECT_TRUE(bits.is_zero()) << word;
  EXPECT_GT(state.positions.at(kAlice).at(range).tokens_owed.first, U128());
}

// The ticks a burn removes leave their map nodes for the next ticks added: those start as fresh
// records, whatever the removed ones held, and a failed mint takes its new tick out again.
TEST_F(PoolActions, TicksAddedAfterABurnStartFresh) {
  ASSERT_TRUE(mint(kAlice, -600, 600, u128("1000000000000")));
  for (TickIndex t : {-600, 600}) {
    Tick& dirty = state.ticks.at(t);
    dirty.fee_growth_outside_x128 = {U256(7u), U256(9u)};
    dirty.seconds_per_liquidity_outside_x128 = U160(5u);
    dirty.tick_cumulative_outside = 3;
    dirty.seconds_outside = 11;
  }
  ASSERT_TRUE(burn(kAlice, -600, 600, u128("1000000000000")));
  ASSERT_TRUE(state.ticks.empty());

  // Above the current tick a new bound holds nothing outside it.
  const U128 liquidity = u128("2000");
  ASSERT_TRUE(mint(kAlice, 600, 1200, liquidity));
  Tick expected;
  expected.liquidity_gross = liquidity;
  expected.initialized = true;
  expected.liquidity_net = I128::from_bits(liquidity);
  EXPECT_EQ(state.ticks.at(600), expected);
  expected.liquidity_net = -I128::from_bits(liquidity);
  EXPECT_EQ(state.ticks.at(1200), expected);

  // A bound refused for its liquidity is taken out again; the next one added still starts fresh.
  const UniswapV3State before = state;
  auto refused = mint(kAlice, 1800, 2400, pool.max_liquidity_per_tick + U128(1u));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "LO");
  EXPECT_EQ(state, before);
  ASSERT_TRUE(mint(kAlice, 1800, 2400, liquidity));
  EXPECT_EQ(state.ticks.at(2400), expected);
}

// Owed tokens wrap modulo 2^128 on every path that credits them, as on the chain: the action goes
// on, and each wrap is reported by a warning event.
class OwedTokensWrap : public PoolActions {
 protected:
  static constexpr const char* kMax128 = "340282366920938463463374607431768211455";
  const TickRange range{-600, 600};

  void SetUp() override {
    ASSERT_TRUE(mint(kAlice, -600, 600, u128("1000000000000")));
    state.positions.at(kAlice).at(range).tokens_owed = {U128::max(), U128()};
  }
  // The fields of the captured wrap warnings, one map per event.
  static std::vector<std::map<std::string, std::string>> wraps(const logging::CaptureSink& sink) {
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& c : sink.events()) {
      if (c.event.message != "tokens owed wrapped modulo 2^128") continue;
      EXPECT_EQ(c.event.level, logging::Level::Warn);
      EXPECT_EQ(c.event.target, "uniswap_v3_native::protocol");
      std::map<std::string, std::string> fields;
      for (const auto& f : c.event.fields) fields[f.name] = f.value;
      out.push_back(std::move(fields));
    }
    return out;
  }
  static std::map<std::string, std::string> wrap_of(const char* owed, const char* credit, const char* lower = "-600",
                                                    const char* upper = "600") {
    return {{"owner", "0x00000000000000000000000000000000000000a1"},
            {"tick_lower", lower},
            {"tick_upper", upper},
            {"token", "0"},
            {"owed", owed},
            {"credit", credit}};
  }
};

TEST_F(OwedTokensWrap, OnThePositionUpdate) {
  state.fee_growth_global_x128.first = U256::pow2(128);  // one token0 per unit of liquidity
  logging::CaptureSink sink;
  ASSERT_TRUE(mint(kAlice, -600, 600, U128(1u)));
  // (2^128 - 1 + 10^12) mod 2^128
  EXPECT_EQ(state.positions.at(kAlice).at(range).tokens_owed, (Pair<U128>{u128("999999999999"), U128()}));
  EXPECT_EQ(wraps(sink), (std::vector{wrap_of(kMax128, "1000000000000")}));
}

TEST_F(OwedTokensWrap, OnTheRefreshAfterASwap) {
  logging::CaptureSink sink;
  // The swap's fee of 2999999 (see SwapRefreshesThePositionsItWentThrough) lands on 2^128 - 1.
  ASSERT_TRUE(swap(kAlice, true, I256(1'000'000'000)));
  EXPECT_EQ(state.positions.at(kAlice).at(range).tokens_owed, (Pair<U128>{U128(2'999'998u), U128()}));
  EXPECT_EQ(wraps(sink), (std::vector{wrap_of(kMax128, "2999999")}));
}

TEST_F(OwedTokensWrap, OnTheBurntAmounts) {
  logging::CaptureSink sink;
  ASSERT_TRUE(burn(kAlice, -600, 600, u128("1000000000000")));
  const auto seen = wraps(sink);
  ASSERT_EQ(seen.size(), 1u);
  // The principal of token0 joins the 2^128 - 1 already owed and wraps past it.
  const U256 credit = U256::from_dec_or_throw(seen[0].at("credit"));
  EXPECT_GT(credit, U256());
  EXPECT_EQ(seen[0], wrap_of(kMax128, seen[0].at("credit").c_str()));
  EXPECT_EQ(state.positions.at(kAlice).at(range).tokens_owed.first, (credit - U256(1u)).resize<128>());
  EXPECT_GT(state.positions.at(kAlice).at(range).tokens_owed.second, U128());
}

// A swap of someone else never fails for a position it refreshes: 2^150 of token0 into a thin
// range at the bottom of the price scale earns that position more than 2^128 of fees at once.
TEST_F(PoolActions, ASwapCrossingAPositionOwedMoreThan128BitsWrapsItsFees) {
  ASSERT_TRUE(mint(kAlice, -887220, -887100, u128("1000000000000000000000000000")));
  logging::CaptureSink sink;
  auto r = request([&] {
    return execute_swap(ctx(kNobody, true), SwapArgs{std::nullopt, true, I256::from_bits(U256::pow2(150)), std::nullopt});
  });
  ASSERT_TRUE(r) << r.error().message();
  std::vector<std::string> credits;
  for (const auto& c : sink.events()) {
    if (c.event.message != "tokens owed wrapped modulo 2^128") continue;
    for (const auto& f : c.event.fields) {
      if (f.name == "credit") credits.push_back(f.value);
    }
  }
  ASSERT_EQ(credits.size(), 1u);
  const U256 fees = U256::from_dec_or_throw(credits[0]);
  EXPECT_GT(fees, U128::max().resize<256>());
  EXPECT_EQ(state.positions.at(kAlice).at(TickRange{-887220, -887100}).tokens_owed.first, fees.resize<128>());
}

// 2^96 and more is beyond what a wallet holds: said so, not called a shortfall.
TEST_F(PoolActions, AmountsBeyondTheWalletRange) {
  const std::string beyond = "Wallet 0x00000000000000000000000000000000000000b0 (WETH): amount "
                             "79228162514264337593543950336 exceeds the wallet's range";
  wallets.add_wallet(kBob, {{"WETH", U128::pow2(100)}, {"USDC", U128::pow2(100)}});
  auto paid = transfer_with_wallet(pool, wallets, kBob, U128::pow2(96), U128());
  ASSERT_FALSE(paid);
  EXPECT_EQ(paid.error().message(), beyond);
  EXPECT_EQ(wallets.get(kBob, "WETH"), U128::pow2(100));
  auto credited = collect_to_wallet(pool, wallets, kBob, Pair<U128>{U128::pow2(96), U128()});
  ASSERT_FALSE(credited);
  EXPECT_EQ(credited.error().message(), beyond);
  EXPECT_TRUE(transfer_with_wallet(pool, wallets, kBob, U128::pow2(96) - U128(1u), U128()));

  // A mint whose token0 side needs more than 2^96: 2^110 of liquidity just above the price needs
  // about 2^110 (1.0001^-30 - 1.0001^-60) = 3.8765465136753003083347026932e30.
  auto r = mint(kAlice, 60, 120, U128::pow2(110));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Wallet 0x00000000000000000000000000000000000000a1 (WETH): amount "
                                 "3876546513675300308334702689482 exceeds the wallet's range");
}

TEST_F(PoolActions, CollectIsBookedOnTheCollectorsPositionRecord) {
  ASSERT_TRUE(mint(kAlice, -600, 600, u128("1000000000000")));
  const TickRange range{-600, 600};
  // The collector's record as the mint would leave it, owing (100, 0) of which 30 are fees.
  PositionMetrics metrics = PositionMetrics::create(clock::DateTime{}, state.slot0.sqrt_price_x96, range, 18, 6);
  metrics.tokens_owed = {U128(100), U128()};
  metrics.fees_owed = {U128(30), U128()};
  state.metrics_collector.positions[kAlice].insert_or_assign(range, metrics);
  state.positions.at(kAlice).at(range).tokens_owed = {U128(100), U128()};
  ASSERT_TRUE(request([&] { return execute_collect(ctx(kAlice), CollectArgs{std::nullopt, -600, 600, U128(80), U128()}); }));
  const auto& booked = state.metrics_collector.positions.at(kAlice).at(range);
  EXPECT_EQ(booked.tokens_collected, (Pair<U128>{U128(70), U128()}));
  EXPECT_EQ(booked.fees_collected, (Pair<U128>{U128(10), U128()}));
  EXPECT_EQ(booked.fees_owed, (Pair<U128>{U128(20), U128()}));
}

TEST_F(PoolActions, SwapChecksAndLimits) {
  ASSERT_TRUE(mint(kAlice, -600, 600, u128("1000000000000")));
  const U160 price = state.slot0.sqrt_price_x96;
  struct Case {
    bool zero_for_one;
    I256 amount;
    std::optional<U160> limit;
    const char* expected;
  };
  const Case cases[] = {
      {true, I256(1000), price, "SPL"},
      {false, I256(1000), price, "SPL"},
      {true, I256(1000), MIN_SQRT_RATIO, "SPL"},
      {false, I256(1000), MAX_SQRT_RATIO, "SPL"},
      {true, I256(), std::nullopt, "AS"},
  };
  const UniswapV3State before = state;
  for (const auto& c : cases) {
    auto r = swap(kAlice, c.zero_for_one, c.amount, c.limit);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.expected);
    EXPECT_EQ(state, before);
  }
  state.slot0.unlocked = false;
  EXPECT_EQ(swap(kAlice, true, I256(1)).error().message(), "LOK");
  state.slot0.unlocked = true;
}

TEST_F(PoolActions, SwapWithoutLimitRunsToTheEndOfTheCurve) {
  struct Case {
    bool zero_for_one;
    const char* expected_price;
  };
  const Case cases[] = {{true, "4295128740"}, {false, "1461446703485210103287273052203988822378723970341"}};
  for (const auto& c : cases) {
    state = pool.initial_state;
    ASSERT_TRUE(mint(kAlice, -600, 600, u128("1000000")));
    auto r = swap(kAlice, c.zero_for_one, I256::from_dec_or_throw("100000000000000000000"));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(state.slot0.sqrt_price_x96.to_string(), c.expected_price);
    EXPECT_EQ(state.liquidity, U128());
    EXPECT_TRUE(state.slot0.unlocked);
  }
}

TEST_F(PoolActions, LeftwardSwapEndingOnABoundaryLeavesTheTickBelowIt) {
  ASSERT_TRUE(mint(kAlice, -60, 60, u128("1000000000000")));
  ASSERT_TRUE(mint(kAlice, -600, 600, u128("1000000000000")));
  ASSERT_TRUE(swap(kAlice, true, I256::from_dec_or_throw("100000000000000000000"), sqrt_at(-60)));
  EXPECT_EQ(state.slot0.sqrt_price_x96, sqrt_at(-60));
  EXPECT_EQ(state.slot0.tick, -61);
  EXPECT_EQ(state.liquidity, u128("1000000000000"));
  ASSERT_TRUE(swap(kAlice, false, I256::from_dec_or_throw("100000000000000000000"), sqrt_at(60)));
  EXPECT_EQ(state.slot0.tick, 60);
  EXPECT_EQ(state.liquidity, u128("1000000000000"));
}

TEST_F(PoolActions, ProtocolFeeShareByDirection) {
  struct Case {
    bool zero_for_one;
    unsigned divisor;
  };
  for (const Case c : {Case{true, 4}, Case{false, 5}}) {
    state = pool.initial_state;
    state.slot0.fee_protocol = 0x54;
    ASSERT_TRUE(mint(kAlice, -600, 600, u128("1000000000000")));
    auto r = swap(kAlice, c.zero_for_one, I256(1'000'000'000));
    ASSERT_TRUE(r);
    const U128 expected = (r->fee_total / U256(std::uint64_t{c.divisor})).resize<128>();
    EXPECT_EQ(c.zero_for_one ? state.protocol_fees.first : state.protocol_fees.second, expected);
    EXPECT_EQ(c.zero_for_one ? state.protocol_fees.second : state.protocol_fees.first, U128());
    EXPECT_EQ(r->fee_total, U256(3'000'000u));
  }
}

TEST_F(PoolActions, SwapperWhoCannotPayGetsNothing) {
  ASSERT_TRUE(mint(kAlice, -600, 600, u128("1000000000000")));
  wallets.add_wallet(kBob, {{"WETH", U128(10u)}});
  const UniswapV3State before = state;
  const auto wallets_before = wallets.wallets();
  auto r = swap(kBob, true, I256(1'000'000));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Wallet 0x00000000000000000000000000000000000000b0 (WETH) is depleted, needed 999990 more !");
  EXPECT_EQ(state, before);
  EXPECT_EQ(wallets.wallets(), wallets_before);  // the USDC credit is gone too
}

TEST_F(PoolActions, OnlyTheReplayGeneratorActsForOthersOrWithoutWallet) {
  struct Case {
    Owner sender;
    std::optional<Owner> from;
    bool replay;
    std::string expected;  // empty: succeeds
  };
  const Case cases[] = {
      {kBob, kAlice, false, kFromIsNotSender},
      {kNobody, std::nullopt, false, "Address 0x00000000000000000000000000000000000000ee has no wallet to trade with"},
      {kAlice, kAlice, false, ""},
      {kBob, kAlice, true, ""},
      {kNobody, std::nullopt, true, ""},
  };
  for (const auto& c : cases) {
    state = pool.initial_state;
    auto m = request([&] { return execute_mint(ctx(c.sender, c.replay), MintArgs{c.from, -60, 60, U128(1000u), std::nullopt}); });
    auto s = request([&] {
      return execute_swap(ctx(c.sender, c.replay), SwapArgs{c.from, true, I256(10), std::nullopt});
    });
    auto b = request([&] { return execute_burn(ctx(c.sender, c.replay), BurnArgs{c.from, -60, 60, U128()}); });
    if (c.expected.empty()) {
      EXPECT_TRUE(m && s && b);
    } else {
      ASSERT_FALSE(m);
      EXPECT_EQ(m.error().message(), c.expected);
      EXPECT_EQ(s.error().message(), c.expected);
      EXPECT_EQ(b.error().message(), c.expected);
    }
  }
  // Replayed without a wallet: the pool moves, nothing is paid and no position is tracked.
  state = pool.initial_state;
  ASSERT_TRUE(request([&] { return execute_mint(ctx(kNobody, true), MintArgs{std::nullopt, -60, 60, U128(1000u), std::nullopt}); }));
  EXPECT_EQ(state.liquidity, U128(1000u));
  EXPECT_TRUE(state.positions.empty());
}

}  // namespace
}  // namespace corvane::uniswap_v3
