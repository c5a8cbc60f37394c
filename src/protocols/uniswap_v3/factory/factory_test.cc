/*
 * Drives the factory against a fake market that serves both a replay generator's recorded calls
 * and the pool data of builds, with a fixed spot price for custom pools. The fixture registers the
 * stored-form readers once per process, offers three identical real pools, and starts builds at
 * block 100 with a stop block of 200. The tests build pools directly, through whole configurations
 * and through the engine's factory interfaces. They then run replayed calls in a Simulator and
 * check origin rights, error order, validation and that a serialized backtest resumes identically.
 */
#include "protocols/uniswap_v3/factory/factory.h"
#include "protocols/uniswap_v3/factory/validated_factory.h"

#include <gtest/gtest.h>
#include <thread>

#include "engine/engine_test_support.h"
#include "engine/origin_rights.h"
#include "engine/observation.h"
#include "engine/simulator.h"
#include "engine/simulator_forms.h"
#include "protocols/uniswap_v3/replay_generator/generator.h"
#include "protocols/uniswap_v3/replay_generator/testing.h"
#include "records/json.h"
#include "protocols/uniswap_v3/pool/pool.h"
#include "protocols/uniswap_v3/actions/action_payloads.h"
#include "protocols/uniswap_v3/actions/pool_state_serde.h"
#include "protocols/uniswap_v3/protocol/protocol.h"
#include "protocols/uniswap_v3/protocol/stored_forms.h"

namespace corvane::uniswap_v3::factory {
namespace {

using uniswap_v3::U128;
using uniswap_v3::U160;
using uniswap_v3::protocol::UniswapV3Native;

// Dereferences the parse result unchecked, so every name given here must be a valid identifier or
// address.
types::IdentifierOrAddr pid(std::string_view s) { return *types::IdentifierOrAddr::from_str(s); }
// A 20-byte address whose first byte is fixed and whose last byte is the tag. FakeMarket keys its
// pool data by that last byte alone.
types::AddressBytes addr(std::uint8_t last) {
  types::AddressBytes a{};
  a[0] = 0x8a;
  a[19] = last;
  return a;
}
// Hex text of the same address, for the JSON configurations below.
std::string addr_text(std::uint8_t last) { return market::data::address_hex(addr(last)); }

// Gives 2000 for every pair and block, so custom pools get fixed, predictable initial prices.
class FixedSpot final : public uniswap_v3::actions::FactorySpotPrices {
 public:
  tl::expected<double, GenericError> spot_price(const types::TokenSymbol&, const types::TokenSymbol&,
                                                std::uint64_t) override {
    return 2000.0;
  }
};

// Serves the replay (pool information, recorded calls) and the pool data of the factory.
class FakeMarket final : public uniswap_v3::replay_generator::testing::FakeMarketData, public uniswap_v3::actions::FactoryMarketData {
 public:
  // A WETH/USDC pool at tick 0 (sqrt price 2^96) holding liquidity 10^18 over the whole range.
  void add_real_pool(std::uint8_t last, bool token0_symbol = true) {
    // The replay side's view of the pool: fee 3000, decimals 18 and 6, matching the pool data
    // below.
    add_pool(addr(last), market::data::PoolInfo{3000, 18, 6});
    uniswap_v3::actions::UniswapV3PoolData d;
    // With token0_symbol left unset, building this pool fails with a "has no token0 symbol" error;
    // pool 4 in TheFirstErrorEndsTheBuild relies on this.
    if (token0_symbol) d.token0_symbol = "WETH";
    d.token1_symbol = "USDC";
    d.fee = 3000;
    d.tick_spacing = 60;
    d.decimals0 = 18;
    d.decimals1 = 6;
    d.sqrt_price_x96 = uniswap_v3::Q96.resize<160>();
    const U128 l(1'000'000'000'000'000'000u);
    d.liquidity = l;
    // The two ticks are the widest multiples of the spacing 60 inside the allowed range. Liquidity
    // net is +l at the lower tick and -l at the upper, so l applies across the whole range.
    d.ticks = {{-887220, l, uniswap_v3::I128::from_bits(l), {}}, {887220, l, -uniswap_v3::I128::from_bits(l), {}}};
    data_[last] = d;
  }
  tl::expected<uniswap_v3::actions::UniswapV3PoolData, GenericError> pool_data(const types::AddressBytes& pool,
                                                                      std::uint64_t) override {
    // Lookup by the address's last byte; an unknown pool fails with "Pool not found".
    auto it = data_.find(pool[19]);
    if (it == data_.end()) return tl::unexpected(GenericError("Pool not found"));
    return it->second;
  }
  // Only WETH (18) and USDC (6) are known; any other symbol is an error naming it.
  tl::expected<std::uint8_t, GenericError> token_decimals(const types::TokenSymbol& s) override {
    if (s.as_str() == "WETH") return 18;
    if (s.as_str() == "USDC") return 6;
    return tl::unexpected(GenericError("Token " + std::string(s.as_str()) + " not found"));
  }

 private:
  std::map<std::uint8_t, uniswap_v3::actions::UniswapV3PoolData> data_;
};

// Fee tier 0.003 becomes the pool fee 3000 checked in BuildOnePool. The balance is one whole
// token0, with decimals given explicitly.
UniswapV3CustomState custom_state() {
  UniswapV3CustomState c;
  c.symbol_token0 = *types::TokenSymbol::make("WETH");
  c.symbol_token1 = *types::TokenSymbol::make("USDC");
  c.fee_tier = *decimal::Decimal::parse("0.003");
  c.initial_balance = {*decimal::Decimal::parse("1"), BalanceUnit::Token0};
  c.decimals0 = 18;
  c.decimals1 = 6;
  return c;
}

template <class T>
Pool<T> pool(std::string_view name, T data) {
  return Pool<T>{pid(name), std::move(data)};
}

class Factory : public ::testing::Test {
 protected:
  // The static local runs the three registrations once per process, however many fixtures are
  // made. Their results are joined with &&, so a failure stops the later ones.
  Factory() {
    // Start-up: before any family of stored forms is first used.
    static const bool registered = uniswap_v3::actions::install_action_payload_readers() &&
                                   uniswap_v3::protocol::register_stored_forms() &&
                                   uniswap_v3::replay_generator::register_stored_forms();
    EXPECT_TRUE(registered);
    for (std::uint8_t p : {1, 2, 3}) market->add_real_pool(p);
    services.time = uniswap_v3::actions::FactoryTime{100, std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000))};
    services.stop_block = 200;
    services.market_data = market;
    services.spot = std::make_shared<FixedSpot>();
    // The same fake serves as the replay data client and as the factory's pool data, like a client
    // that implements both.
    services.client = market;
  }

  // Lists generator ids when generators is true, otherwise protocol ids, each in the order of the
  // parts.
  static std::vector<std::string> ids(const engine::ConfiguredParts& parts, bool generators) {
    std::vector<std::string> out;
    if (generators) {
      for (const auto& g : parts.generators) out.emplace_back(g->id().as_str());
    } else {
      for (const auto& p : parts.protocols) out.emplace_back(p->id().as_str());
    }
    return out;
  }

  std::shared_ptr<FakeMarket> market = std::make_shared<FakeMarket>();
  FactoryServices services;
};

TEST_F(Factory, BuildOnePool) {
  auto custom = build(pid("c1"), services, InitialState(custom_state()));
  ASSERT_TRUE(custom) << custom.error().message();
  EXPECT_TRUE(custom->generators.empty());
  const auto& pool = custom->protocol->downcast<UniswapV3Native>()->pool();
  EXPECT_EQ(pool.fee, 3000u);
  // These values agree with a raw price of 2000 × 10^6 / 10^18 = 2×10^-9. Then log base 1.0001 of
  // 2×10^-9 is about -200312. The sqrt price is √(2×10^-9) × 2^96 ≈ 3.543×10^24. Liquidity is
  // 10^18 × √(2×10^-9) ≈ 4.472×10^13.
  EXPECT_EQ(pool.initial_state.slot0.tick, -200312);
  EXPECT_EQ(pool.initial_state.slot0.sqrt_price_x96.to_string(), "3543049682531703600807385");
  EXPECT_EQ(pool.initial_state.liquidity.to_string(), "44721359549996");

  // A historical build yields one generator, whose id is the pool name prefixed with "backtest_",
  // and the pool lists that id.
  auto historical = build(pid("univ3_weth_usdc_3000"), services, InitialState(UniswapV3HistoricalState{addr(1)}));
  ASSERT_TRUE(historical) << historical.error().message();
  ASSERT_EQ(historical->generators.size(), 1u);
  EXPECT_EQ(historical->generators[0]->id().as_str(), "backtest_univ3_weth_usdc_3000");
  auto* native = historical->protocol->downcast<UniswapV3Native>();
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->id().as_str(), "univ3_weth_usdc_3000");
  EXPECT_EQ(native->replay_generators, std::vector<std::string>{"backtest_univ3_weth_usdc_3000"});
}

TEST_F(Factory, BuildFromConfig) {
  const SimulationOrBacktest backtest = Pools<UniswapV3HistoricalState>{
      {pool("p1", UniswapV3HistoricalState{addr(1)}), pool("p2", UniswapV3HistoricalState{addr(2)})}};
  auto parts = build_from_config(services, backtest);
  ASSERT_TRUE(parts) << parts.error().message();
  EXPECT_EQ(ids(*parts, false), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(ids(*parts, true), (std::vector<std::string>{"backtest_p1", "backtest_p2"}));

  UniswapV3Protocol sim;
  sim.initial_state.historical_state = Pools<UniswapV3HistoricalState>{{pool("h1", UniswapV3HistoricalState{addr(3)})}};
  // Custom pools are set after the historical one here, yet come first in the result. The
  // historical pool of a simulation gets no generator.
  sim.initial_state.custom_state = Pools<UniswapV3CustomState>{{pool("c1", custom_state()), pool("c2", custom_state())}};
  auto simulated = build_from_config(services, SimulationOrBacktest(sim));
  ASSERT_TRUE(simulated) << simulated.error().message();
  EXPECT_EQ(ids(*simulated, false), (std::vector<std::string>{"c1", "c2", "h1"}));
  EXPECT_TRUE(simulated->generators.empty());
  EXPECT_TRUE(simulated->protocols[2]->downcast<UniswapV3Native>()->replay_generators.empty());

  // A default simulation holds no pool groups and builds to empty parts.
  auto empty = build_from_config(services, SimulationOrBacktest(UniswapV3Protocol{}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->protocols.empty());
}

TEST_F(Factory, TheFirstErrorEndsTheBuild) {
  // Pool 4 lacks its token0 symbol, so any build of it fails.
  market->add_real_pool(4, false);
  FactoryServices no_client = services;
  no_client.market_data = nullptr;
  no_client.client = nullptr;
  const SimulationOrBacktest three = Pools<UniswapV3HistoricalState>{{pool("p1", UniswapV3HistoricalState{addr(1)}),
                                                                      pool("p2", UniswapV3HistoricalState{addr(4)}),
                                                                      pool("p3", UniswapV3HistoricalState{addr(3)})}};
  UniswapV3Protocol sim;
  sim.initial_state.historical_state = Pools<UniswapV3HistoricalState>{{pool("h1", UniswapV3HistoricalState{addr(1)})}};
  struct Case {
    const FactoryServices* services;
    SimulationOrBacktest config;
    std::string want;
  };
  // Without a client, the first pool fails, in a backtest and in a simulation alike. With the full
  // services, p1 builds, but p2's error becomes the whole result, and p3 is never tried.
  const Case cases[] = {
      {&no_client, three, "Kestrix client is unavailable"},
      {&no_client, SimulationOrBacktest(sim), "Kestrix client is unavailable"},
      {&services, three, "Protocol p2 info has no token0 symbol"},
  };
  for (const auto& c : cases) {
    auto parts = build_from_config(*c.services, c.config);
    ASSERT_FALSE(parts) << c.want;
    EXPECT_EQ(parts.error().message(), c.want);
  }
  // A pool whose replay cannot be made is not returned either.
  FactoryServices no_replay = services;
  // Market data stays, so the pool itself builds; only the replay generator lacks its client, and
  // the build fails with the generator's error.
  no_replay.client = nullptr;
  auto one = build(pid("p1"), no_replay, InitialState(UniswapV3HistoricalState{addr(1)}));
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().message(), "Generic error: missing kestrix client");
}

TEST_F(Factory, ConfigurationReaders) {
  struct Case {
    std::string json;
    std::string want;  // "simulation N M" / "backtest N" / an error text
  };
  const std::string custom_entry =
      R"({"pool_name":"c1","symbol_token0":"WETH","symbol_token1":"USDC","fee_tier":"0.003","initial_balance":{"amount":1,"unit":"token0"},"note":1})";
  // Backtest pool entries accept unknown keys such as "x" and "note", while a top-level mix of
  // initial_state and pools is rejected. A null pools list is rejected too, and so is a pool
  // without a name.
  const Case cases[] = {
      {"{}", "backtest 0"},
      {R"({"pools":[{"pool_name":"p1","address":")" + addr_text(1) + R"(","x":1}]})", "backtest 1"},
      {R"({"initial_state":{}})", "simulation 0 0"},
      {R"({"initial_state":{"custom_state":{"pools":[)" + custom_entry + R"(]},"historical_state":null},"random_generation_params":null})",
       "simulation 1 0"},
      {R"({"initial_state":{},"pools":[]})", "data did not match any variant of untagged enum SimulationOrBacktest"},
      {R"({"pools":null})", "data did not match any variant of untagged enum SimulationOrBacktest"},
      {R"({"pools":[{"address":")" + addr_text(1) + R"("}]})",
       "data did not match any variant of untagged enum SimulationOrBacktest"},
  };
  for (const auto& c : cases) {
    auto content = records::from_json<records::Content>(c.json);
    ASSERT_TRUE(content) << c.json;
    auto read = read_simulation_or_backtest(*content);
    std::string got;
    if (!read) {
      // to_string of a top-level mismatch is the bare message, as the error rows of the table
      // show.
      got = read.error().to_string();
    } else if (const auto* b = std::get_if<Pools<UniswapV3HistoricalState>>(&*read)) {
      got = "backtest " + std::to_string(b->pools.size());
    } else {
      const auto& s = std::get<UniswapV3Protocol>(*read).initial_state;
      got = "simulation " + std::to_string(s.custom_state ? s.custom_state->pools.size() : 0) + " " +
            std::to_string(s.historical_state ? s.historical_state->pools.size() : 0);
    }
    EXPECT_EQ(got, c.want) << c.json;
  }

  // InitialState on its own is read with the variant's name as the key, Custom or Historical; any
  // other key is an unknown-variant error.
  auto initial = read_initial_state(*records::from_json<records::Content>(R"({"Historical":{"address":")" +
                                                                            addr_text(2) + R"("}})"));
  ASSERT_TRUE(initial) << initial.error().to_string();
  EXPECT_EQ(std::get<UniswapV3HistoricalState>(*initial).address, addr(2));
  auto unknown = read_initial_state(*records::from_json<records::Content>(R"({"Other":{}})"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().to_string(), "unknown variant `Other`, expected `Custom` or `Historical`");
}

// The replayed calls of a real pool run through the engine against the pool built for it.
TEST_F(Factory, ReplayedCallsExecuteThroughTheEngine) {
  const std::string recipient = "0x00000000000000000000000000000000000000aa";
  market->add_call(100, 0, "mint",
                   R"({"recipient":")" + recipient + R"(","tickLower":"-600","tickUpper":"600","amount":"1000000000000000"})");
  market->add_call(101, 0, "swap",
                   R"({"recipient":")" + recipient +
                       R"(","zeroForOne":true,"amountSpecified":"1000000000000","sqrtPriceLimitX96":"4295128740"})");
  market->add_call(102, 0, "burn", R"({"tickLower":"-600","tickUpper":"600","amount":"1000000000000000"})");
  market->add_call(103, 0, "collect",
                   R"({"recipient":")" + recipient +
                       R"(","tickLower":"-600","tickUpper":"600","amount0Requested":"1","amount1Requested":"1"})");
  auto built = build(pid("replayed"), services, InitialState(UniswapV3HistoricalState{addr(1)}));
  ASSERT_TRUE(built) << built.error().message();
  auto native = std::dynamic_pointer_cast<UniswapV3Native>(built->protocol);

  ledger::AddressBook book;
  (void)book.create_wallet(types::SharedStr("bob"), engine::testing::make_wallet("bob", {{"WETH", "1000", 18}}));
  engine::Simulator sim(engine::testing::block_range(100, 200), engine::testing::make_state({built->protocol}, std::move(book)),
                        {.generators = built->generators});
  // Re-reads the pool's state from the simulator's shared state on each call, so each check sees
  // the latest block's effect.
  auto state = [&]() -> const uniswap_v3::UniswapV3State& {
    return sim.shared_state().get_protocol_state(*native).downcast<uniswap_v3::protocol::PoolProtocolState>()->state();
  };
  const U128 start_liquidity = state().liquidity;
  const engine::ObserverOutputs outputs;
  struct Case {
    std::uint64_t block;
    std::string name;
  };
  // Each recorded call becomes exactly one request whose action name is the call name prefixed
  // with "raw_".
  const Case steps[] = {{100, "raw_mint"}, {101, "raw_swap"}, {102, "raw_burn"}, {103, "raw_collect"}};
  for (const auto& c : steps) {
    // For each block: generate, take the memory pool, and process its single request at that
    // block's clock.
    const clock::SimulationClock clock(sim.time_handle(), c.block);
    auto hint = sim.generate_transactions(clock, outputs);
    ASSERT_TRUE(hint) << hint.error().display();
    std::vector<ledger::TxRequest> requests = sim.mem_pool();
    ASSERT_EQ(requests.size(), 1u) << c.block;
    const auto* payload = requests[0].payload->downcast<uniswap_v3::actions::RawUniswapV3ActionPayload>();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->action.name(), c.name);
    auto done = sim.process_request(std::move(requests[0]), clock);
    ASSERT_TRUE(done) << c.block << ": " << done.error().alternate();
    if (c.block == 100) {
      EXPECT_GT(state().liquidity, start_liquidity);
    }
    if (c.block == 101) {
      EXPECT_LT(state().slot0.sqrt_price_x96, uniswap_v3::Q96.resize<160>());
    }
  }
  EXPECT_EQ(state().liquidity, start_liquidity);

  // Acting for another account than the sender: only requests that the replay generator produced,
  // whatever source another generator writes.
  auto act_for_recipient = [&](std::string_view origin) {
    auto action = uniswap_v3::actions::raw_action_from_json(
        R"({"name":"raw_swap","args":{"from":")" + recipient + R"(","zero_for_one":false,"amount_specified":"1000"}})");
    EXPECT_TRUE(action);
    ledger::TxRequest r(native->id(), types::SharedStr(addr_text(1)), ledger::AddressBook::address_of("bob"), 0.0,
                           std::make_unique<uniswap_v3::actions::RawUniswapV3ActionPayload>(*action));
    r.origin = types::SharedStr(origin);
    return sim.process_request(std::move(r), clock::SimulationClock(sim.time_handle(), 104));
  };
  EXPECT_TRUE(act_for_recipient(built->generators[0]->id().as_str()));
  auto refused = act_for_recipient("forger");
  ASSERT_FALSE(refused);
  ASSERT_NE(refused.error().cause(), nullptr);
  EXPECT_EQ(refused.error().cause()->alternate(), "the action's `from` differs from the request's sender");
}

// Through the engine's protocol-factory interface: market data from the builder's context, the
// spot price of custom pools from the builder's spot settings.
TEST_F(Factory, NativeFactoryTakesItsServicesFromTheBuilder) {
  // USDC is the numeraire, and one custom WETH/USDC process gives 2000 from time 0, the same rate
  // as FixedSpot.
  spot::SpotOracleBuilder prices(*types::TokenSymbol::make("USDC"));
  ASSERT_TRUE(prices.add_custom_process(
      *types::TokenSymbolPair::make(*types::TokenSymbol::make("WETH"), *types::TokenSymbol::make("USDC")),
      {clock::DateTime{0, 0}}, {*decimal::Decimal::parse("2000")}));
  // The market-data context hands the fake to the builder. Since the fake also implements
  // FactoryMarketData, pool_data_of returns it as is.
  auto shared = engine::SharedStateBuilder::make(std::move(prices), market::data::context_handle(market));
  ASSERT_TRUE(shared) << shared.error().alternate();
  const engine::ProtocolFactories factories{{"uniswap_v3_native", std::make_shared<NativeProtocolFactory>()}};
  const auto time = engine::testing::block_range(100, 200);
  const std::string custom =
      R"({"pool_name":"c1","symbol_token0":"WETH","symbol_token1":"USDC","fee_tier":"0.003","initial_balance":{"amount":"1","unit":"token0"},"decimals0":18,"decimals1":6})";
  const std::string backtest = R"({"pools":[{"pool_name":"p1","address":")" + addr_text(1) + R"("}]})";
  // A custom-only simulation, then a backtest. The parts of the two entries are joined in entry
  // order, giving c1 then p1.
  std::vector<engine::ProtocolEntry> entries = {
      {"uniswap_v3_native", *records::from_json<records::Content>(R"({"initial_state":{"custom_state":{"pools":[)" +
                                                                  custom + "]}}}")},
      {"uniswap_v3_native", *records::from_json<records::Content>(backtest)},
  };
  auto parts = engine::build_configured_protocols(entries, factories, time, *shared);
  ASSERT_TRUE(parts) << parts.error().alternate();
  EXPECT_EQ(ids(*parts, false), (std::vector<std::string>{"c1", "p1"}));
  EXPECT_EQ(ids(*parts, true), (std::vector<std::string>{"backtest_p1"}));
  // The builder's oracle prices WETH at 2000, so the custom pool gets the same tick as with
  // FixedSpot.
  EXPECT_EQ(parts->protocols[0]->downcast<UniswapV3Native>()->pool().initial_state.slot0.tick, -200312);

  // Without a market-data context the historical pool cannot be built.
  auto bare = engine::SharedStateBuilder::make(spot::SpotOracleBuilder(*types::TokenSymbol::make("USDC")));
  ASSERT_TRUE(bare);
  auto failed = engine::build_configured_protocols({entries[1]}, factories, time, *bare);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Kestrix client is unavailable");
  auto unreadable = engine::build_configured_protocols(
      {{"uniswap_v3_native", *records::from_json<records::Content>(R"({"pools":3})")}}, factories, time, *bare);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message(), "data did not match any variant of untagged enum SimulationOrBacktest");
}

// The validated factory: the checked entry, the cached road of its thread, the field checks.
TEST_F(Factory, ValidatedFactoryChecksBeforeItBuilds) {
  spot::SpotOracleBuilder prices(*types::TokenSymbol::make("USDC"));
  ASSERT_TRUE(prices.add_custom_process(
      *types::TokenSymbolPair::make(*types::TokenSymbol::make("WETH"), *types::TokenSymbol::make("USDC")),
      {clock::DateTime{0, 0}}, {*decimal::Decimal::parse("2000")}));
  auto shared = engine::SharedStateBuilder::make(std::move(prices), market::data::context_handle(market));
  ASSERT_TRUE(shared) << shared.error().alternate();
  const auto time = engine::testing::block_range(100, 200);
  // Builds a one-pool custom configuration whose fee_tier is inserted raw, so it may be a quoted
  // decimal or a bare number. extra must begin with a comma and lands at the top level.
  auto entry = [](std::string_view fee, std::string_view extra = "") {
    return *records::from_json<records::Content>(
        R"({"initial_state":{"custom_state":{"pools":[{"pool_name":"c1","symbol_token0":"WETH","symbol_token1":"USDC","fee_tier":)" +
        std::string(fee) + R"(,"initial_balance":{"amount":"1","unit":"token0"},"decimals0":18,"decimals1":6}]}})" +
        std::string(extra) + "}");
  };
  UniswapV3Factory factory(*types::Identifier::make("uniswap_v3"));
  // A fresh thread starts with no schema compilations counted. The first build compiles once; the
  // second build, with another fee, reuses the thread's cache, so the count stays at 1.
  std::thread([&] {
    ASSERT_EQ(config_validation::compilations_on_this_thread(), 0u);
    auto first = factory.build_from_json(time, *shared, entry(R"("0.003")"));
    ASSERT_TRUE(first) << first.error().alternate();
    EXPECT_EQ(ids(*first, false), (std::vector<std::string>{"c1"}));
    EXPECT_EQ(config_validation::compilations_on_this_thread(), 1u);
    auto second = factory.build_from_json(time, *shared, entry(R"("0.0005")"));
    ASSERT_TRUE(second) << second.error().alternate();
    // The checked entry compiles a schema of its own; the cache is not asked again.
    auto checked = factory.validated_config(time, *shared, entry(R"("0.0005")"));
    ASSERT_TRUE(checked) << checked.error().alternate();
    EXPECT_EQ(config_validation::compilations_on_this_thread(), 1u);
  }).join();

  // The top-level "extra" key fails validation. The error is a fixed message naming the factory,
  // and its cause holds the validator's report.
  auto invalid = factory.validated_config(time, *shared, entry("0", R"(,"extra":1)"));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(), "Protocol provided an invalid config for uniswap_v3");
  ASSERT_NE(invalid.error().cause(), nullptr);
  EXPECT_EQ(invalid.error().cause()->message().rfind("> error properties Property conditions are not met  \n", 0), 0u);

  const engine::ProtocolFactories factories{{"uniswap_v3", validated_factory("uniswap_v3")}};
  // Obtained by name, the validated factory rejects a negative fee. The error gives the path from
  // the entry index down to data.fee_tier.
  auto negative = engine::build_configured_protocols({{"uniswap_v3", entry("-0.0005")}}, factories, time, *shared);
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().alternate(), "[0].initial_state.custom_state.pools[0].data.fee_tier: lower than 0\n");
  // A name that is not a valid identifier yields no factory at all.
  EXPECT_EQ(validated_factory("not an id"), nullptr);
}

// A back-test written and read back in the middle of its run goes on exactly as the original: the
// replayed calls of other accounts still execute.
TEST_F(Factory, ABacktestContinuesIdenticallyAfterARoundTrip) {
  // A generator read back from JSON finds its data through the process-wide shared client, so the
  // fake is installed here and removed at the end.
  market::data::install_shared_client(market);  // the data source of a replay generator read back
  const std::string recipient = "0x00000000000000000000000000000000000000aa";
  // Calls at blocks 100, 102, 103 and 104, none at 101. The first run therefore executes one
  // request, and the later runs three each within blocks 102 to 110.
  market->add_call(100, 0, "swap",
                   R"({"recipient":")" + recipient +
                       R"(","zeroForOne":false,"amountSpecified":"1000000","sqrtPriceLimitX96":"1461446703485210103287273052203988822378723970341"})");
  market->add_call(102, 0, "mint",
                   R"({"recipient":")" + recipient + R"(","tickLower":"-600","tickUpper":"600","amount":"1000000000000000"})");
  market->add_call(103, 0, "swap",
                   R"({"recipient":")" + recipient +
                       R"(","zeroForOne":true,"amountSpecified":"1000000000000","sqrtPriceLimitX96":"4295128740"})");
  market->add_call(104, 0, "burn", R"({"tickLower":"-600","tickUpper":"600","amount":"400000000000000"})");
  auto built = build(pid("replayed"), services, InitialState(UniswapV3HistoricalState{addr(1)}));
  ASSERT_TRUE(built) << built.error().message();
  engine::Simulator sim(engine::testing::block_range(100, 200), engine::testing::make_state({built->protocol}),
                        {.generators = built->generators});

  const engine::ObserverOutputs outputs;
  // Runs the blocks: every replayed request must execute.
  auto run = [&](engine::Simulator& s, std::uint64_t from, std::uint64_t to) {
    std::size_t executed = 0;
    for (std::uint64_t b = from; b <= to; ++b) {
      const clock::SimulationClock clock(s.time_handle(), b);
      auto hint = s.generate_transactions(clock, outputs);
      EXPECT_TRUE(hint) << b;
      std::vector<ledger::TxRequest> requests = s.mem_pool();
      s.set_mem_pool({});
      for (auto& r : requests) {
        auto done = s.process_request(std::move(r), clock);
        EXPECT_TRUE(done) << "block " << b << ": " << (done ? "" : done.error().alternate());
        ++executed;
      }
      s.set_current_block(b + 1);
    }
    return executed;
  };
  // The pool's state as JSON, looked up by its id "replayed" so that the original and the
  // read-back simulators can be compared.
  auto pool_json = [](const engine::Simulator& s) {
    const auto& protocol = *s.shared_state().protocols.at(pid("replayed"));
    return uniswap_v3::actions::state_to_json(
        s.shared_state().get_protocol_state(protocol).downcast<uniswap_v3::protocol::PoolProtocolState>()->state());
  };
  EXPECT_EQ(run(sim, 100, 101), 1u);

  // Serialized after block 101, in the middle of the run. The read-back pool keeps its list of
  // replay generators, so the replayed calls of the recipient still pass the origin check.
  const std::string text = engine::simulator_to_json(sim);
  auto back = engine::simulator_from_json(text);
  ASSERT_TRUE(back) << back.error().to_string();
  const auto* read_pool = back->shared_state().protocols.at(pid("replayed"))->downcast<UniswapV3Native>();
  ASSERT_NE(read_pool, nullptr);
  EXPECT_EQ(read_pool->replay_generators, std::vector<std::string>{"backtest_replayed"});
  EXPECT_EQ(pool_json(*back), pool_json(sim));

  // Both simulators run the same remaining blocks and must end in identical pool states.
  EXPECT_EQ(run(sim, 102, 110), 3u);
  EXPECT_EQ(run(*back, 102, 110), 3u);
  EXPECT_EQ(pool_json(*back), pool_json(sim));
  market::data::install_shared_client(nullptr);
}

TEST_F(Factory, ReplayGeneratorsAreLinkedAgainAfterAReadBack) {
  auto built = build(pid("p1"), services, InitialState(UniswapV3HistoricalState{addr(1)}));
  ASSERT_TRUE(built);
  // What a pool read back without its list looks like; granting twice lists the generator once.
  engine::Protocols protocols;
  // A fresh UniswapV3Native from the same pool starts with an empty replay_generators list, as a
  // pool read back without its list would.
  protocols.emplace(pid("p1"), std::make_shared<UniswapV3Native>(built->protocol->downcast<UniswapV3Native>()->pool()));
  ASSERT_TRUE(engine::grant_origin_rights(built->generators, protocols));
  // A second grant adds no duplicate, so the list holds the id once.
  ASSERT_TRUE(engine::grant_origin_rights(built->generators, protocols));
  EXPECT_EQ(protocols.at(pid("p1"))->downcast<UniswapV3Native>()->replay_generators,
            std::vector<std::string>{"backtest_p1"});
  // A pool object that someone else still holds is copied, and only the copy gets the right.
  const engine::SharedProtocol held = std::make_shared<UniswapV3Native>(built->protocol->downcast<UniswapV3Native>()->pool());
  protocols.insert_or_assign(pid("p1"), held);
  ASSERT_TRUE(engine::grant_origin_rights(built->generators, protocols));
  EXPECT_NE(protocols.at(pid("p1")), held);
  EXPECT_TRUE(held->downcast<UniswapV3Native>()->replay_generators.empty());
  EXPECT_EQ(protocols.at(pid("p1"))->downcast<UniswapV3Native>()->replay_generators,
            std::vector<std::string>{"backtest_p1"});
}

}  // namespace
}  // namespace corvane::uniswap_v3::factory
