#include "protocols/uniswap_v3/arbitrager/arbitrager.h"

#include <limits>

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"
#include "engine/observation.h"
#include "ledger/address_book_forms.h"
#include "logging/capture.h"
#include "records/json.h"
#include "protocols/uniswap_v3/arbitrager/arbitrager_test_support.h"

namespace corvane::uniswap_v3::arbitrager {
namespace {

using namespace testing;
using uniswap_v3::I256;
using uniswap_v3::U256;
using uniswap_v3::actions::RawSwap;
using uniswap_v3::actions::RawUniswapV3ActionPayload;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

class Arbitrager : public ::testing::Test {
 protected:
  Arbitrager() { register_forms(); }
};

// The fields the registry gives for the three names of a pool, in their order.
std::vector<corvane::fields::SimulationField> parsed(const corvane::fields::SimulatorRegistry& registry,
                                                     std::initializer_list<std::string_view> names) {
  std::vector<corvane::fields::SimulationField> out;
  for (auto name : names) {
    auto field = registry.parse_metric_name(name);
    EXPECT_TRUE(field) << name;
    if (field) out.push_back(*field);
  }
  return out;
}

TEST_F(Arbitrager, InitializeResolvesEachPoolsThreeNamesInOrder) {
  const auto registry = registry_of({native_pool(500, 2000)});
  const auto weth_usdc = parsed(registry, {"univ3_weth_usdc_500.dex_spot", R"(common.market_spot:{pair="WETH/USDC"})",
                                           "univ3_weth_usdc_500.liquidity"});
  ASSERT_EQ(weth_usdc.size(), 3u);

  struct Case {
    std::vector<UniswapV3Pool> pools;
    std::string error;         // the registry's text for the first name it refuses; empty: none
    std::size_t resolved = 0;  // triples in metric_cache afterwards
  };
  const Case cases[] = {
      {{pool_entry("WETH", "USDC", 500)}, "", 1},
      // The pool is unknown: its dex spot fails first; the pool before it stays resolved.
      {{pool_entry("WETH", "USDC", 500), pool_entry("WETH", "USDC", 3000)}, "Unknown protocol univ3_weth_usdc_3000", 1},
      {{pool_entry("WBTC", "USDC", 500), pool_entry("WETH", "USDC", 500)}, "Unknown protocol univ3_wbtc_usdc_500", 0},
  };
  for (const auto& c : cases) {
    auto arb = arbitrager(c.pools, 10);
    EXPECT_TRUE(arb.metric_cache().empty());
    auto done = arb.initialize(registry);
    if (c.error.empty()) {
      EXPECT_TRUE(done) << done.error().alternate();
    } else {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().alternate(), c.error);
    }
    ASSERT_EQ(arb.metric_cache().size(), c.resolved) << c.error;
    if (c.resolved == 1) {
      EXPECT_EQ(
          std::vector<corvane::fields::SimulationField>(arb.metric_cache()[0].begin(), arb.metric_cache()[0].end()),
          weth_usdc);
    }
    // A second initialize starts from empty.
    (void)arb.initialize(registry);
    EXPECT_EQ(arb.metric_cache().size(), c.resolved);
  }

  // Symbols are named as written in the pair, lower-cased in the pool id.
  auto mixed = arbitrager({pool_entry("WETH", "USDC", 500)}, 10);
  ASSERT_TRUE(mixed.initialize(registry));
  EXPECT_EQ(registry.field_name(mixed.metric_cache()[0][1]), R"(common.market_spot:{pair="WETH/USDC"})");
}

TEST_F(Arbitrager, RequiredObservablesAreEveryResolvedFieldAndTheBlockAfterTheInterval) {
  const auto registry = registry_of({native_pool(500, 2000)});
  auto arb = arbitrager({pool_entry("WETH", "USDC", 500)}, 10);
  ASSERT_TRUE(arb.initialize(registry));
  const auto fields = parsed(registry, {"univ3_weth_usdc_500.dex_spot", R"(common.market_spot:{pair="WETH/USDC"})",
                                        "univ3_weth_usdc_500.liquidity"});
  const struct {
    std::uint64_t block;
    std::uint64_t next;
  } cases[] = {{0, 10}, {100, 110}, {kMax - 5, kMax}, {kMax, kMax}};
  for (const auto& c : cases) {
    const auto required = arb.required_at(c.block);
    EXPECT_EQ(required.fields, engine::FieldSet(fields.begin(), fields.end()));
    EXPECT_EQ(required.next_block, engine::BlockHint(c.next)) << c.block;
  }
}

// The observations of one block: the three metrics of the pool, each a value, no value, or left out.
struct Observed {
  std::optional<engine::MetricValue> dex;
  std::optional<engine::MetricValue> market;
  std::optional<engine::MetricValue> liquidity;
};
engine::ObserverOutputs outputs_of(const UniswapV3Arbitrager& arb, const Observed& o) {
  engine::SingleStepObservables step;
  step.block = 99;
  const std::optional<engine::MetricValue>* values[3] = {&o.dex, &o.market, &o.liquidity};
  for (int k = 0; k < 3; ++k) {
    if (*values[k]) step.observables.emplace(arb.metric_cache()[0][k], **values[k]);
  }
  // Something else observed, so that the map is never empty.
  step.observables.emplace(engine::testing::current_time(), dec("1"));
  return engine::ObserverOutputs::from_step(step);
}

TEST_F(Arbitrager, NextSwapsThePoolBackIntoTheFeeBand) {
  const auto registry = registry_of({native_pool(3000, 2000)});
  auto arb = arbitrager({pool_entry("WETH", "USDC", 3000)}, 10);
  ASSERT_TRUE(arb.initialize(registry));
  const auto none = engine::MetricValue{};
  struct Case {
    const char* what;
    Observed observed;
    std::optional<bool> zero_for_one;  // none: no request
    const char* amount;                // Python's decimal at 60 digits, floored
  };
  const Case cases[] = {
      // 10^4 × (1/√2000 − 1/√2010) × 10^18
      {"too high", {dec("2010"), dec("2000"), dec("10000")}, true, "556929377243704842"},
      {"inside the band", {dec("2004"), dec("2000"), dec("10000")}, std::nullopt, ""},
      // 10^4 × (√2000 − √1990) × 10^6
      {"too low", {dec("1990"), dec("2000"), dec("10000")}, false, "1119435036"},
      {"no liquidity", {dec("2010"), dec("2000"), dec("0")}, std::nullopt, ""},
      {"liquidity without a number", {dec("2010"), dec("2000"), none}, std::nullopt, ""},
      {"dex spot without a number", {none, dec("2000"), dec("10000")}, std::nullopt, ""},
      {"liquidity not observed", {dec("2010"), dec("2000"), std::nullopt}, std::nullopt, ""},
      {"market spot not observed", {dec("2010"), std::nullopt, dec("10000")}, std::nullopt, ""},
      {"market spot 0: no ratio", {dec("2010"), dec("0"), dec("10000")}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    std::vector<engine::TxRequest> out;
    const clock::SimulationClock clock(
        std::make_shared<const clock::SimulationTime>(engine::testing::block_range(0, {})), 100);
    engine::SharedState state = engine::testing::make_state({});
    auto next = arb.next(clock, state, {}, outputs_of(arb, c.observed), out);
    ASSERT_TRUE(next) << c.what;
    EXPECT_EQ(*next, engine::BlockHint(110)) << c.what;
    if (!c.zero_for_one) {
      EXPECT_TRUE(out.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(out.size(), 1u) << c.what;
    const engine::TxRequest& r = out[0];
    EXPECT_EQ(r.protocol, pid("univ3_weth_usdc_3000")) << c.what;
    EXPECT_EQ(r.source.as_str(), "Arb");
    EXPECT_EQ(r.sender.debug(), "EthAddr(0xaba8888888888888888888888888888888888888)");
    EXPECT_EQ(r.order, 2.0);
    const auto* payload = r.payload->downcast<RawUniswapV3ActionPayload>();
    ASSERT_NE(payload, nullptr);
    const auto& swap = std::get<RawSwap>(payload->action.value);
    EXPECT_FALSE(swap.from.has_value());
    EXPECT_EQ(swap.zero_for_one, *c.zero_for_one) << c.what;
    ASSERT_TRUE(swap.sqrt_price_limit_x96.has_value());
    // Within a relative 1e-20 of the exact amount.
    const I256 want = *I256::from_dec(c.amount);
    const I256 got = swap.amount_specified.value;
    const I256 diff = got > want ? got - want : want - got;
    EXPECT_LE(diff * *I256::from_dec("100000000000000000000"), want)
        << c.what << ": " << got.to_string() << " against " << c.amount;
  }
}

TEST_F(Arbitrager, SwapActionLimitIsTheRootOfTheRawMarketPrice) {
  // √(2000 × 10^-12) rounded at 28 digits is 0.0000447213595499957939281835; times 2^96, truncated
  // (Python: 447213595499957939281835 * 2**96 // 10**28).
  const U256 limit = *U256::from_dec("3543191142285914205922036");
  auto action = swap_action(dec("2.5"), true, 18, 6, dec("2000"));
  ASSERT_TRUE(action);
  const auto& swap = std::get<RawSwap>(action->value);
  ASSERT_TRUE(swap.sqrt_price_limit_x96.has_value());
  const U256 got = swap.sqrt_price_limit_x96->value.resize<256>();
  EXPECT_EQ(got, limit) << got.to_string();
  EXPECT_GE(got, *U256::from_dec("3543191142285914205922028"));
  EXPECT_LE(got, *U256::from_dec("3543191142285914205922036"));
  EXPECT_FALSE(swap.from.has_value());
  EXPECT_TRUE(swap.zero_for_one);
  EXPECT_EQ(swap.amount_specified.value, *I256::from_dec("2500000000000000000"));

  // The amount counts in the input token; without one it is 0, and one beyond 256 bits gives 0.
  struct Case {
    std::optional<Decimal> amount;
    bool zero_for_one;
    std::uint8_t decimals0;
    std::uint8_t decimals1;
    const char* want;
  };
  const Case cases[] = {
      {dec("2.5"), false, 18, 6, "2500000"},
      {dec("1.9999999"), false, 18, 6, "1999999"},
      {dec("-1.5"), true, 0, 6, "-1"},
      {std::nullopt, true, 18, 6, "0"},
      {dec("79228162514264337593543950335"), true, 60, 60, "0"},
  };
  for (const auto& c : cases) {
    auto a = swap_action(c.amount, c.zero_for_one, c.decimals0, c.decimals1, dec("2000"));
    ASSERT_TRUE(a);
    EXPECT_EQ(std::get<RawSwap>(a->value).amount_specified.value.to_string(), c.want);
  }
}

TEST_F(Arbitrager, SwapActionRefusesMarketSpotsWithoutALimit) {
  const struct {
    Decimal market;
    std::uint8_t decimals0;
    std::uint8_t decimals1;
    const char* message;
  } cases[] = {
      {Decimal::nan(), 18, 6, "price_limit must be a valid decimal"},
      {dec("-2000"), 18, 6, "sqrt of positive value"},
      {dec("100000000000000000000"), 6, 18, "Multiplication overflowed"},
      {dec("2000"), 0, 40, "Multiplication overflowed"},
  };
  for (const auto& c : cases) {
    auto a = swap_action(dec("1"), true, c.decimals0, c.decimals1, c.market);
    ASSERT_FALSE(a) << c.message;
    EXPECT_EQ(message(a.error()), c.message);
  }
}

// Faults of the step as first described, mended: a pool with no limit is skipped with one debug
// event; an amount that cannot be made sends nothing (not a swap of 0).
TEST_F(Arbitrager, NoLimitOrNoAmountSendsNothing) {
  const auto registry = registry_of({native_pool(3000, 2000)});
  auto arb = arbitrager({pool_entry("WETH", "USDC", 3000, 6, 18)}, 1);
  ASSERT_TRUE(arb.initialize(registry));
  const struct {
    const char* what;
    Observed observed;
    std::vector<std::string> events;
  } cases[] = {
      // 10^20 × 10^12 does not fit the decimal range.
      {"limit overflows",
       {dec("200000000000000000000"), dec("100000000000000000000"), dec("10000")},
       {"pool univ3_weth_usdc_3000 skipped at block 7: Multiplication overflowed"}},
      // Both prices negative: a ratio, but no roots and so no amount.
      {"no amount", {dec("-2010"), dec("-2000"), dec("10000")}, {}},
      // An amount so small that it truncates to no unit of token0.
      {"amount of 0", {dec("2000.0000000000000000001"), dec("1990"), dec("0.000000000001")}, {}},
  };
  for (const auto& c : cases) {
    logging::CaptureSink sink;
    std::vector<engine::TxRequest> out;
    arb.requests_at(7, outputs_of(arb, c.observed), out);
    EXPECT_TRUE(out.empty()) << c.what;
    EXPECT_EQ(sink.messages(kLogTarget), c.events) << c.what;
  }
}

TEST_F(Arbitrager, MakeRefusesAZeroIntervalAndAPoolWhoseIdIsNoIdentifier) {
  auto zero = UniswapV3Arbitrager::make(ident("arb"), {pool_entry("WETH", "USDC", 500)}, 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), "interval must be at least 1");
  auto dotted = UniswapV3Arbitrager::make(ident("arb"), {pool_entry("W.ETH", "USDC", 500)}, 1);
  ASSERT_FALSE(dotted);
  EXPECT_EQ(dotted.error(),
            "pool W.ETH/USDC at fee tier 500: " + types::Identifier::make("univ3_w.eth_usdc_500").error().display());
  EXPECT_EQ(pool_protocol_text(pool_entry("WETH", "usdc", 4294967295u)), "univ3_weth_usdc_4294967295");
}

// In one block a replayed call (order 0.0) runs before the arbitrager's swap (2.0), whatever the
// order of the generators' ids.
TEST_F(Arbitrager, ReplayedCallsOfTheBlockRunFirst) {
  auto pool = native_pool(3000, 2000);
  const auto registry = registry_of({pool});
  auto arb = std::make_shared<UniswapV3Arbitrager>(arbitrager({pool_entry("WETH", "USDC", 3000)}, 1, "a_arbitrager"));
  ASSERT_TRUE(arb->initialize(registry));
  auto replay = std::make_shared<engine::testing::QueueGenerator>("backtest_univ3_weth_usdc_3000");
  replay->queue.push_back(
      engine::testing::request("univ3_weth_usdc_3000", "0x8a00000000000000000000000000000000000001", 0.0));
  engine::Simulator sim(engine::testing::block_range(0, 10), engine::testing::make_state({pool}),
                        {.generators = {arb, replay}});
  const clock::SimulationClock clock(sim.time_handle(), 5);
  auto hint = sim.generate_transactions(clock, outputs_of(*arb, {dec("2010"), dec("2000"), dec("10000")}));
  ASSERT_TRUE(hint);
  ASSERT_EQ(sim.mem_pool().size(), 2u);
  EXPECT_EQ(sim.mem_pool()[0].order, 0.0);
  EXPECT_EQ(sim.mem_pool()[0].origin.as_str(), "backtest_univ3_weth_usdc_3000");
  EXPECT_EQ(sim.mem_pool()[1].order, 2.0);
  EXPECT_EQ(sim.mem_pool()[1].origin.as_str(), "a_arbitrager");
}

// A native pool at 0.3 % priced at 2010, the market moving from 2010 to 2000 at block 11, the
// arbitrager every block: one swap, executed although its sender has no wallet, brings the pool
// into the fee band of 2000; later steps send nothing and no wallet moves.
TEST_F(Arbitrager, EngineRunSwapsOnceWithoutAWallet) {
  auto arb = std::make_shared<UniswapV3Arbitrager>(arbitrager({pool_entry("WETH", "USDC", 3000)}, 1));
  auto sim = arbitrage_simulator(native_pool(3000, 2010), {arb});
  ASSERT_TRUE(sim) << sim.error().alternate();
  const auto* pool = sim->shared_state().protocols.at(pid("univ3_weth_usdc_3000"))->downcast<UniswapV3Native>();
  EXPECT_EQ(pool->replay_generators, std::vector<std::string>{"arbitrager"});

  const RunResult run = run_blocks(*sim, 15);
  ASSERT_EQ(run.dex_spot.size(), 6u);
  // Observed after each block: the swap runs at block 12 (it sees block 11's market price).
  for (const auto& [block, price] : run.dex_spot) {
    if (block < 12) {
      EXPECT_NEAR(price, 2010.0, 0.5) << block;
    } else {
      EXPECT_EQ(band_text(price), "inside") << block << ": " << price;
    }
  }
  EXPECT_EQ(run.dex_spot[2].second, run.dex_spot[5].second);
  // One request, and no request failed.
  ASSERT_EQ(run.attempted.size(), 1u);
  EXPECT_NE(run.attempted[0].find("sender: EthAddr(0xaba8888888888888888888888888888888888888)"), std::string::npos)
      << run.attempted[0];
  for (const auto& e : run.engine_events) EXPECT_EQ(e.find("skipped"), std::string::npos) << e;
  EXPECT_EQ(run.address_book_after, run.address_book_before);
}

// The right is the arbitrager's id: its request fails in a pool that does not list it, and the
// same request (sender, source and order) from another generator fails too.
TEST_F(Arbitrager, NeitherTheSenderNorTheSourceGrantTheRight) {
  const std::string no_wallet = "Address 0xaba8888888888888888888888888888888888888 has no wallet to trade with";
  {
    auto arb = std::make_shared<UniswapV3Arbitrager>(arbitrager({pool_entry("WETH", "USDC", 3000)}, 1));
    auto sim = arbitrage_simulator(native_pool(3000, 2010), {arb});
    ASSERT_TRUE(sim);
    sim->shared_state()
        .protocols.at(pid("univ3_weth_usdc_3000"))
        ->downcast<UniswapV3Native>()
        ->replay_generators.clear();
    const RunResult run = run_blocks(*sim, 13);
    EXPECT_EQ(run.attempted.size(), 2u);  // at blocks 12 and 13: the price stays out of the band
    EXPECT_TRUE(refused(run, no_wallet));
    EXPECT_NE(std::find(run.engine_events.begin(), run.engine_events.end(),
                        "1 transaction(s) skipped at block 12 (state divergence)"),
              run.engine_events.end());
    EXPECT_NEAR(run.dex_spot.back().second, 2010.0, 0.5);
  }
  {
    // A generator of its own id sends what the arbitrager would send at block 12.
    auto template_arb = arbitrager({pool_entry("WETH", "USDC", 3000)}, 1);
    const auto registry = registry_of({native_pool(3000, 2010)});
    ASSERT_TRUE(template_arb.initialize(registry));
    std::vector<engine::TxRequest> copied;
    template_arb.requests_at(12, outputs_of(template_arb, {dec("2010"), dec("2000"), dec("10000")}), copied);
    ASSERT_EQ(copied.size(), 1u);
    auto mimic = std::make_shared<engine::testing::ScriptGenerator>(
        "mimic",
        [request = std::make_shared<engine::TxRequest>(std::move(copied[0]))](
            std::uint64_t block, std::vector<engine::TxRequest>& out) -> engine::BlockHint {
          if (block == 12) out.push_back(*request);
          return block + 1;
        });
    auto sim = arbitrage_simulator(native_pool(3000, 2010), {mimic});
    ASSERT_TRUE(sim);
    const RunResult run = run_blocks(*sim, 13);
    EXPECT_EQ(run.attempted.size(), 1u);
    EXPECT_TRUE(refused(run, no_wallet));
    EXPECT_NE(std::find(run.engine_events.begin(), run.engine_events.end(),
                        "1 transaction(s) skipped at block 12 (state divergence)"),
              run.engine_events.end());
    EXPECT_NEAR(run.dex_spot.back().second, 2010.0, 0.5);
  }
  {
    // Nor does the arbitrager's id, taken by another generator: the simulator is not built.
    auto arb = std::make_shared<UniswapV3Arbitrager>(arbitrager({pool_entry("WETH", "USDC", 3000)}, 1));
    auto namesake = std::make_shared<engine::testing::ScriptGenerator>("arbitrager", nullptr);
    auto sim = arbitrage_simulator(native_pool(3000, 2010), {arb, namesake});
    ASSERT_FALSE(sim);
    EXPECT_EQ(sim.error().alternate(),
              "Generator id arbitrager is used by more than one generator, and its requests may act without a wallet "
              "in univ3_weth_usdc_3000");
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3::arbitrager
