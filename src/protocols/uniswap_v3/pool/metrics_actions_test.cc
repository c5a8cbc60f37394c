// The metrics collector as the pool's actions book it: mints, burns and swaps through execute_*,
// each request committed on success and undone on error.

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "protocols/uniswap_v3/math/tick_math.h"
#include "protocols/uniswap_v3/pool/action_harness.h"
#include "protocols/uniswap_v3/pool/lvr.h"
#include "protocols/uniswap_v3/pool/memory_wallets.h"
#include "protocols/uniswap_v3/pool/metrics.h"
#include "protocols/uniswap_v3/pool/pool_actions.h"

namespace corvane::uniswap_v3 {
namespace {

using testing::addr;
using testing::kAlice;
using testing::kBob;
using testing::kNobody;
using testing::u128;
const char* const kRich = "1000000000000000000000000";

class MetricsActions : public ::testing::Test, protected testing::ActionHarness {
 protected:
  MetricsActions() {
    wallets.add_wallet(kAlice, {{"WETH", u128(kRich)}, {"USDC", u128(kRich)}});
    wallets.add_wallet(kBob, {{"WETH", u128(kRich)}, {"USDC", u128(kRich)}});
    numeraire = [this]() -> NumerairePrice::Result {
      if (oracle_answers == 0) return tl::unexpected(std::string("No data source found for pair"));
      if (oracle_answers > 0) --oracle_answers;
      return 1.0;
    };
  }

  const PositionMetrics& metrics(const Owner& owner, const TickRange& range) {
    const PositionMetrics* m = state.metrics_collector.find_position(owner, range);
    if (m == nullptr) throw std::logic_error("no position record");
    return *m;
  }

  int oracle_answers = -1;  // how many more times the oracle prices token1; negative: always
};

TEST_F(MetricsActions, SwapAddsToTheInputTokensTotalsInWholeTokens) {
  struct Case {
    bool zero_for_one;
    int decimals;  // of the input token
  };
  for (const Case& c : {Case{true, 18}, Case{false, 6}}) {
    SetUp();
    state = pool.initial_state;
    ASSERT_TRUE(mint(kAlice, -600, 600, u128("1000000000000")));
    auto r = swap(kBob, c.zero_for_one, I256(1'000'000'000));
    ASSERT_TRUE(r) << r.error().message();
    const auto& m = state.metrics_collector;
    const double scale = std::pow(10.0, -static_cast<double>(c.decimals));
    const std::uint64_t fee_units = r->fee_total.limbs()[0];
    const double fee = static_cast<double>(fee_units) * scale;
    const double volume = static_cast<double>(1'000'000'000 - fee_units) * scale;
    const Pair<double> fees = c.zero_for_one ? Pair<double>{fee, 0.0} : Pair<double>{0.0, fee};
    const Pair<double> volumes = c.zero_for_one ? Pair<double>{volume, 0.0} : Pair<double>{0.0, volume};
    EXPECT_EQ(m.total_fee, fees);
    EXPECT_EQ(m.total_volume, volumes);
    EXPECT_EQ(r->fee_total, U256(3'000'000u));
    // The shadow copy follows the pool.
    EXPECT_EQ(m.last_tick, state.slot0.tick);
    EXPECT_EQ(m.last_sqrt_price_x96, state.slot0.sqrt_price_x96);
    EXPECT_EQ(m.last_liquidity, state.liquidity);
    EXPECT_EQ(m.lvr.last_block, block);
    EXPECT_EQ(m.lvr.last_price, sqrt_price_x96_to_price(state.slot0.sqrt_price_x96, 18, 6));
    // The swap went through alice's range: her fees show in the pool position and the record.
    const Pair<U128> owed = state.positions.at(kAlice).at({-600, 600}).tokens_owed;
    EXPECT_EQ(c.zero_for_one ? owed.first : owed.second, U128(2'999'999u));
    EXPECT_EQ(metrics(kAlice, {-600, 600}).fees_owed, owed);
    EXPECT_EQ(metrics(kAlice, {-600, 600}).tokens_owed, owed);
  }
}

TEST_F(MetricsActions, MintsAndABurnTakeTheNewestTrancheFirst) {
  const TickRange range{-600, 600};
  ASSERT_TRUE(mint(kBob, -6000, 6000, u128("1000000000000000")));
  ASSERT_TRUE(mint(kAlice, range.lower, range.upper, U128(100u), types::SharedStr("lp1")));
  const double first_price = state.metrics_collector.positions.at(kAlice).at(range).il_open_positions.at(0).price;
  ++block;
  ASSERT_TRUE(swap(kBob, false, I256(std::int64_t{1'000'000'000'000})));
  ++block;
  ASSERT_TRUE(mint(kAlice, range.lower, range.upper, U128(50u)));
  ++block;
  ASSERT_TRUE(burn(kAlice, range.lower, range.upper, U128(120u)));

  const PositionMetrics& m = metrics(kAlice, range);
  EXPECT_EQ(m.liquidity, U128(30u));
  EXPECT_EQ(state.positions.at(kAlice).at(range).liquidity, U128(30u));
  ASSERT_EQ(m.il_open_positions.size(), 1U);
  EXPECT_EQ(m.il_open_positions[0], (ImpermanentLossOpenPosition{first_price, U128(30u)}));
  EXPECT_NE(m.abs_pl_num, 0.0);  // 70 of the first tranche left after the price moved
  EXPECT_EQ(m.label, types::SharedStr("lp1"));
  auto labelled = state.metrics_collector.find_labeled_position(kAlice, types::SharedStr("lp1"));
  ASSERT_EQ(labelled.index(), 0U);
  EXPECT_EQ(std::get<0>(labelled).first, range);
  EXPECT_EQ(state.metrics_collector.ticks_liquidity_net.at(-600), I128(30));
  EXPECT_EQ(state.metrics_collector.ticks_liquidity_net.at(600), I128(-30));
}

TEST_F(MetricsActions, ALabelStaysWithItsFirstRange) {
  ASSERT_TRUE(mint(kAlice, -60, 60, U128(1000u), types::SharedStr("lp1")));
  ASSERT_TRUE(mint(kAlice, -60, 60, U128(1000u), types::SharedStr("lp1")));
  const UniswapV3State before = state;
  const auto wallets_before = wallets.wallets();
  auto r = mint(kAlice, -120, 60, U128(1000u), types::SharedStr("lp1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "position lp1 already exists and is not identical: is TickRange { lower: -120, upper: 60 }, was TickRange "
            "{ lower: -60, upper: 60 }");
  EXPECT_EQ(state, before);
  EXPECT_EQ(wallets.wallets(), wallets_before);

  // Without a wallet (a replayed mint) no position is tracked and the label is ignored.
  ASSERT_TRUE(mint(kNobody, -120, 60, U128(1000u), types::SharedStr("lp1"), true));
  EXPECT_EQ(state.metrics_collector.positions_of(kNobody), nullptr);
  EXPECT_EQ(state.metrics_collector.ticks_liquidity_net.at(-120), I128(1000));
}

// Each failure comes after the collector has booked the swap; the undo takes it all back.
TEST_F(MetricsActions, AFailedSwapLeavesTheCollectorAsBefore) {
  struct Case {
    const char* name;
    bool payer_is_poor;
    int oracle_answers;
    std::string error;
  };
  const Case cases[] = {
      {"unpayable input", true, -1,
       "Wallet 0x00000000000000000000000000000000000000ee (WETH) is depleted, needed 999990 more !"},
      {"first refresh without a numeraire price", false, 0, "numeraire price must be provided if sender is provided"},
      {"second refresh without a numeraire price", false, 1, "numeraire price must be provided if sender is provided"},
  };
  for (const auto& c : cases) {
    SetUp();
    state = pool.initial_state;
    oracle_answers = -1;
    ASSERT_TRUE(mint(kAlice, -600, 600, u128("1000000000000")));
    ASSERT_TRUE(mint(kBob, -1200, 1200, u128("1000000000000")));
    ++block;
    wallets.add_wallet(kNobody, {{"WETH", U128(c.payer_is_poor ? 10u : 10'000'000u)}});
    wallets.commit();
    oracle_answers = c.oracle_answers;
    const UniswapV3State before = state;
    const auto wallets_before = wallets.wallets();
    auto r = swap(kNobody, true, I256(1'000'000));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.error) << c.name;
    EXPECT_EQ(r.error().cause(), c.oracle_answers < 0 ? "" : "No data source found for pair") << c.name;
    EXPECT_EQ(state.metrics_collector, before.metrics_collector) << c.name;
    EXPECT_EQ(state, before) << c.name;
    EXPECT_EQ(wallets.wallets(), wallets_before) << c.name;
  }
}

TEST_F(MetricsActions, PositionLvrAccruesAtTheFirstActionOfABlock) {
  const TickRange range{-600, 600};
  ASSERT_TRUE(mint(kAlice, range.lower, range.upper, u128("1000000000000")));
  block = 10;
  ASSERT_TRUE(swap(kBob, true, I256(1'000'000'000)));
  block = 11;
  ASSERT_TRUE(swap(kBob, false, I256(3'000'000'000)));
  const double active = metrics(kAlice, range).lvr.active_liquidity;
  EXPECT_EQ(active, u128_to_float(u128("1000000000000")) * std::pow(10.0, -12.0));

  // k blocks later: one accrual over the blocks since the pool's last update, then none for a
  // second swap in the same block.
  for (std::uint64_t k : {1U, 4U, 100'000U}) {
    const ProtocolLvr pool_before = state.metrics_collector.lvr;
    const double lvr_before = metrics(kAlice, range).lvr.lvr;
    block = pool_before.last_block + k;
    ASSERT_TRUE(swap(kBob, true, I256(2'000'000'000)));
    auto variance = lvr::integrated_variance_by_block(pool_before, time, block - 1);
    ASSERT_TRUE(variance);
    const double expected = ((std::sqrt(pool_before.last_price) * *variance) * active) * 0.25 + lvr_before;
    // Past 16 idle blocks the variance is summed in closed form, within a few units in the last place.
    const double accrued = metrics(kAlice, range).lvr.lvr;
    EXPECT_NEAR(accrued, expected, k < 16 ? 0.0 : 1e-14 * expected) << k;
    EXPECT_GT(expected, lvr_before) << k;
    ASSERT_TRUE(swap(kBob, false, I256(1'000'000'000)));
    EXPECT_EQ(metrics(kAlice, range).lvr.lvr, accrued) << k;
    EXPECT_EQ(state.metrics_collector.lvr.last_block, block);
  }
}

// The refreshes after a swap leave out the pass over all positions: the swap's own pass has just
// brought every position to the block and tick, so another one finds nothing to change.
TEST_F(MetricsActions, AfterASwapAnotherLvrPassChangesNothing) {
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(mint(i % 2 == 0 ? kAlice : kBob, -600 - 60 * i, 600 + 60 * i, u128("1000000000000")));
  }
  ASSERT_TRUE(mint(kAlice, 6000, 6060, u128("1000000000000")));  // out of the swap's way
  for (std::uint64_t b : {3U, 4U, 40U}) {
    block = b;
    auto r = execute_swap(ctx(kBob), SwapArgs{std::nullopt, b % 2 == 0, I256(1'000'000'000), std::nullopt});
    ASSERT_TRUE(r) << r.error().message();
    // The swap and the refreshes of the six positions it went through, each one record of the pool's
    // position and of the collector's (in step with it).
    const auto refreshes = std::count_if(log.changes().begin(), log.changes().end(), [](const UniswapV3StateChange& c) {
      return std::holds_alternative<UniswapV3StateChange::PositionRefresh>(c.kind);
    });
    EXPECT_EQ(refreshes, 6) << b;
    EXPECT_GT(log.size(), 6U);
    const UniswapV3State after = state;
    const std::size_t changes = log.size();
    ASSERT_TRUE(update_positions_lvr(StateHandle{state, log}, state.metrics_collector.lvr, time, block,
                                     state.metrics_collector.last_tick, 18, 6));
    EXPECT_EQ(log.size(), changes) << b;
    EXPECT_EQ(state, after) << b;
    log.clear();
    wallets.commit();
  }
}

// Every mint and burn, undone right after it ran, leaves the pool, its collector and the wallets
// exactly as they were: fresh and shared bounds, a new record and one with tranches, a partial
// burn, one that takes several tranches, one that empties the range and clears its bounds, and a
// burn of what is not there, and a mint and a burn of a known record that fail half-way for want of
// a numeraire price.
TEST_F(MetricsActions, UndoingAMintOrBurnRestoresEverything) {
  struct Step {
    bool is_mint;
    const Owner* who;
    TickRange range;
    const char* amount;
    bool ok;
    bool priced = true;
  };
  const Step steps[] = {
      {true, &kAlice, {-600, 600}, "1000000000000", true},   // fresh bounds, new record
      {true, &kBob, {-600, 1200}, "500000000000", true},     // one shared bound
      {true, &kAlice, {-600, 600}, "300000000000", true},    // a second tranche
      {true, &kAlice, {-600, 600}, "5", false, false},       // no numeraire price
      {false, &kAlice, {-600, 600}, "5", false, false},
      {false, &kAlice, {-600, 600}, "100000000000", true},   // part of the newest tranche
      {false, &kAlice, {-600, 600}, "700000000000", true},   // the rest of it and part of the first
      {false, &kBob, {-600, 1200}, "500000000000", true},    // empties the range: 1200 cleared
      {false, &kAlice, {-600, 600}, "500000000000", true},   // empties the last range: -600, 600 cleared
      {false, &kBob, {-600, 1200}, "1", false},              // nothing left to burn
      {true, &kAlice, {-600, 600}, "42", true},              // a known record minted again
  };
  for (const Step& s : steps) {
    const std::string name = std::string(s.is_mint ? "mint " : "burn ") + s.amount;
    const auto run = [&] {
      const auto [lower, upper] = s.range;
      return s.is_mint ? execute_mint(ctx(*s.who), MintArgs{std::nullopt, lower, upper, u128(s.amount), std::nullopt})
                       : execute_burn(ctx(*s.who), BurnArgs{std::nullopt, lower, upper, u128(s.amount)});
    };
    const UniswapV3State before = state;
    const auto wallets_before = wallets.wallets();
    oracle_answers = s.priced ? -1 : 0;
    EXPECT_EQ(static_cast<bool>(run()), s.ok) << name;
    log.revert_all(state);
    wallets.revert_all();
    EXPECT_EQ(state, before) << name;
    EXPECT_EQ(wallets.wallets(), wallets_before) << name;
    EXPECT_EQ(static_cast<bool>(request(run)), s.ok) << name;
    ++block;
  }
  EXPECT_EQ(state.ticks.count(1200), 0U);
  EXPECT_EQ(metrics(kAlice, {-600, 600}).liquidity, U128(42u));
}

// A swap undone after its refreshes leaves the pool, its collector and the wallets exactly as they
// were, in both directions, with few positions (walked) and many (reached through the index): the
// refreshes of collector records in step with the pool's, recorded together with it, and of one
// record that is not (its owed tokens moved aside), recorded on its own.
TEST_F(MetricsActions, UndoingASwapRestoresEverything) {
  using C = UniswapV3StateChange;
  const auto refreshes_in_one = [&] {
    return std::count_if(log.changes().begin(), log.changes().end(),
                         [](const C& c) { return std::holds_alternative<C::PositionRefresh>(c.kind); });
  };
  const auto collector_accounts = [&] {
    return std::count_if(log.changes().begin(), log.changes().end(), [](const C& c) {
      const auto* m = std::get_if<C::MetricsCollector>(&c.kind);
      return m != nullptr && std::holds_alternative<MetricsCollectorChange::PositionAccountsEntry>(m->change.kind);
    });
  };
  for (int count : {6, 20}) {
    state = pool.initial_state;
    for (int i = 1; i <= count; ++i) ASSERT_TRUE(mint(i % 2 == 0 ? kAlice : kBob, -60 * i, 60 * i, u128("1000000000000")));
    ++block;
    PositionMetrics& aside = state.metrics_collector.positions.at(kBob).at(TickRange{-180, 180});
    aside.tokens_owed.first = aside.tokens_owed.first + U128(1u);
    const UniswapV3State before = state;
    const auto wallets_before = wallets.wallets();
    for (const bool zero_for_one : {true, false}) {
      const U160 limit = *math::tick_math::get_sqrt_ratio_at_tick(zero_for_one ? -300 : 300);
      auto r = execute_swap(ctx(kAlice),
                            SwapArgs{std::nullopt, zero_for_one, I256::from_dec_or_throw("1000000000000000000"), limit});
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_GT(refreshes_in_one(), 0) << count;
      EXPECT_EQ(collector_accounts(), 1) << count;
      log.revert_all(state);
      wallets.revert_all();
      EXPECT_EQ(state, before) << count << " " << zero_for_one;
      EXPECT_EQ(wallets.wallets(), wallets_before) << count << " " << zero_for_one;
    }
  }
}

// A swap's refreshes reach the pool's records through pointers the collector's index keeps between
// swaps. The same actions run on a state whose index is made stale before each action (a copy, so
// that everything is looked up) must leave the same state: across a mint that rehashes the maps,
// a failed request that is undone, the undo of a replaced map of positions, and a collector moved in
// from another state.
TEST_F(MetricsActions, RefreshesReachThePoolsOwnRecordsAfterTheyMoveOrGo) {
  enum class Step { Swap, SwapUnpriced, MintMany, PositionsUndone, CollectorFromCopy };
  const Step steps[] = {Step::Swap, Step::Swap, Step::MintMany, Step::Swap, Step::SwapUnpriced, Step::Swap,
                        Step::PositionsUndone, Step::Swap, Step::CollectorFromCopy, Step::Swap, Step::Swap};
  const auto need = [](bool ok) {
    if (!ok) throw std::runtime_error("an action that must succeed failed");
  };
  // The state after each step (the fees a refresh misses are credited by the next one, so only
  // the states in between show a refresh that wrote elsewhere).
  const auto run = [&](bool cached) -> std::vector<UniswapV3State> {
    std::vector<UniswapV3State> after;
    ActionHarness h;
    h.wallets = wallets;
    h.numeraire = numeraire;
    UniswapV3State other;  // a state whose collector is moved into `h`'s
    need(static_cast<bool>(h.mint(kAlice, -60000, 60000, u128("100000000000000000000"))));
    for (int i = -12; i <= 12; ++i) need(static_cast<bool>(h.mint(kAlice, i * 60, i * 60 + 60, u128("1000000000000000"))));
    bool zero_for_one = true;
    for (const Step step : steps) {
      if (!cached) h.state = UniswapV3State(h.state);  // a copied index starts stale
      ++h.block;
      switch (step) {
        case Step::Swap:
        case Step::SwapUnpriced: {
          oracle_answers = step == Step::Swap ? -1 : 0;
          const auto limit = *math::tick_math::get_sqrt_ratio_at_tick(zero_for_one ? -600 : 600);
          const bool ok = static_cast<bool>(h.swap(kBob, zero_for_one, I256::from_dec_or_throw("1000000000000000000000"), limit));
          EXPECT_EQ(ok, step == Step::Swap);
          oracle_answers = -1;
          if (ok) zero_for_one = !zero_for_one;
          break;
        }
        case Step::MintMany:
          for (int i = 0; i < 200; ++i) need(static_cast<bool>(h.mint(kAlice, -960 - 60 * i, 960 + 60 * i, u128("1000"))));
          break;
        case Step::PositionsUndone:
          // The undo of a replacement puts back a copy: every pool record is a new node.
          h.log.push(UniswapV3StateChange{UniswapV3StateChange::SetPositions{std::make_unique<Positions>(h.state.positions)}});
          h.log.revert_all(h.state);
          break;
        case Step::CollectorFromCopy: {
          // A copy of the state swaps on its own, so that its index points at its own pool records;
          // its collector then replaces ours, while the copy (and its records) lives on.
          other = h.state;
          PoolChangeLog other_log;
          MemoryWallets other_wallets = h.wallets;
          const ActionContext c{h.pool, StateHandle{other, other_log}, other_wallets, kBob, h.now_seconds(),
                                false, h.time, h.block, h.numeraire};
          need(static_cast<bool>(execute_swap(c, SwapArgs{std::nullopt, zero_for_one, I256(1'000'000), std::nullopt})));
          h.state.metrics_collector = std::move(other.metrics_collector);
          break;
        }
      }
      after.push_back(h.state);
    }
    return after;
  };
  const std::vector<UniswapV3State> cached = run(true);
  const std::vector<UniswapV3State> looked_up = run(false);
  ASSERT_EQ(cached.size(), looked_up.size());
  for (std::size_t i = 0; i < cached.size(); ++i) {
    EXPECT_EQ(cached[i].positions, looked_up[i].positions) << "step " << i;
    EXPECT_EQ(cached[i], looked_up[i]) << "step " << i;
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3
