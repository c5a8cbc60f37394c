/*
 * Tests the native pool protocol through a simulator: JSON actions become generic payloads or
 * payloads built by the protocol, run at a chosen block, and are checked against the pool state,
 * its metrics collector, captured log lines and the error chain of refusals. The fixture gives
 * each test a fresh pool and two wallets: alice funded in WETH and USDC, and bob holding only zero
 * USDC. Every TEST_F reads the pool state back through the same downcast of the simulator's shared
 * state. Standalone tests cover a pool whose token1 has no numeraire price, the execution cost
 * model's rewriting of swaps, and a generic payload's value compared with the one read back from
 * its JSON text.
 */
#include "protocols/uniswap_v3/protocol/protocol.h"

#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"
#include "engine/simulator.h"
#include "logging/capture.h"
#include "records/json.h"
#include "protocols/uniswap_v3/pool/testing.h"
#include "protocols/uniswap_v3/actions/action_payloads.h"
#include "protocols/uniswap_v3/protocol/execution_cost_models.h"

namespace corvane::uniswap_v3::protocol {
namespace {

using engine::testing::make_wallet;

// Function-local statics compute each address once at first use, so every test and every request
// compares against the same value.
const ledger::EthAddr& alice() {
  static const ledger::EthAddr a = ledger::AddressBook::address_of("alice");
  return a;
}
const ledger::EthAddr& bob() {
  static const ledger::EthAddr b = ledger::AddressBook::address_of("bob");
  return b;
}

// The fixture is rebuilt for each TEST_F, so state changed by one test never reaches another.
class Protocol : public ::testing::Test {
 protected:
  Protocol() {
    // Blocks 0 to 10; the pool's start time is taken from block 0 so it matches the simulator's
    // clock.
    const auto time = engine::testing::block_range(0, 10);
    const std::int64_t start = time.time_at(0)->unix_seconds;
    auto pool = uniswap_v3::testing::weth_usdc_pool("pool", start, 0);
    // The simulator later gets this same shared_ptr, so `protocol->id()` and `state()` refer to
    // the instance the simulator runs.
    protocol = std::make_shared<UniswapV3Native>(std::move(pool));
    ledger::AddressBook book;
    (void)book.create_wallet(types::SharedStr("alice"),
                             make_wallet("alice", {{"WETH", "1000000000000000000000", 18}, {"USDC", "1000000000000000000000", 6}}));
    (void)book.create_wallet(types::SharedStr("bob"), make_wallet("bob", {{"USDC", "0", 6}}));
    sim = std::make_unique<engine::Simulator>(time, engine::testing::make_state({protocol}, std::move(book)));
  }

  // Builds a GenericPayload from `{"name":...,"args":{...}}` text, copying each arg under its key
  // as an Identifier. It then processes the request at block 1. The JSON must have a string "name"
  // and a map "args", since both are dereferenced without checks.
  tl::expected<void, errors::ChainedError> run(const std::string& json, const ledger::EthAddr& sender) {
    auto value = records::from_json<records::Content>(json);
    EXPECT_TRUE(value);
    // The payload starts null and is filled below, once the args have been collected.
    ledger::TxRequest r(protocol->id(), types::SharedStr("gen"), sender, 0.0, nullptr);
    const auto* m = value->get<records::Content::Map>();
    ledger::GenericArgs args;
    for (const auto& [k, v] : *value->find("args")->get<records::Content::Map>()) {
      args.insert_or_assign(*types::Identifier::make(*k.get<std::string>()), v);
    }
    (void)m;
    r.payload = std::make_unique<ledger::GenericPayload>(*types::Identifier::make(*value->find("name")->get<std::string>()),
                                                            std::move(args));
    // Every call uses block 1, so requests sent through this helper never move the collector's
    // block forward.
    return sim->process_request(std::move(r), clock::SimulationClock(sim->time_handle(), 1));
  }
  // Reads the live pool state held in the simulator's shared state, found through the protocol and
  // downcast to PoolProtocolState.
  const uniswap_v3::UniswapV3State& state() {
    return sim->shared_state().get_protocol_state(*protocol).template downcast<PoolProtocolState>()->state();
  }

  std::shared_ptr<UniswapV3Native> protocol;
  std::unique_ptr<engine::Simulator> sim;
};

// The request's block and the shared state's spot oracle reach the metrics collector.
TEST_F(Protocol, ActionsBookTheCollectorAtTheRequestsBlock) {
  // Unlike `run`, this goes through the protocol's own build_tx_payload and takes the block, so
  // the collector's last block can be seen moving from 1 to 3.
  const auto at_block = [&](const std::string& json, std::uint64_t block) {
    auto value = records::from_json<records::Content>(json);
    EXPECT_TRUE(value);
    auto request = protocol->build_tx_payload(protocol->id(), types::SharedStr("gen"), alice(), *value);
    EXPECT_TRUE(request);
    return sim->process_request(std::move(*request), clock::SimulationClock(sim->time_handle(), block));
  };
  ASSERT_TRUE(at_block(
      R"({"name":"raw_mint","args":{"tick_lower":-600,"tick_upper":600,"amount":"1000000000000","token_id":"lp1"}})", 1));
  // Positions in the collector are keyed by the owner's address bytes and the tick range.
  const uniswap_v3::Owner owner = alice().bytes();
  const uniswap_v3::TickRange range{-600, 600};
  const auto& c = state().metrics_collector;
  ASSERT_NE(c.find_position(owner, range), nullptr);
  EXPECT_EQ(c.find_position(owner, range)->label, types::SharedStr("lp1"));
  EXPECT_EQ(c.find_position(owner, range)->il_open_positions.size(), 1U);
  // The LVR tracker records the request's block, which is 1 here.
  EXPECT_EQ(c.lvr.last_block, 1U);

  // A zero_for_one swap at block 3 pays in token0, so only the first side of total volume may
  // grow.
  auto swap = at_block(R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":"1000000000"}})", 3);
  ASSERT_TRUE(swap) << swap.error().alternate();
  EXPECT_EQ(c.lvr.last_block, 3U);
  EXPECT_GT(c.total_volume.first, 0.0);
  EXPECT_EQ(c.total_volume.second, 0.0);
  EXPECT_EQ(c.last_sqrt_price_x96, state().slot0.sqrt_price_x96);
  // The token0 fee credited to the only position in range for this swap.
  EXPECT_EQ(c.find_position(owner, range)->fees_owed.first, uniswap_v3::U128(2'999'999u));
}

// A position of an owner needs the numeraire price of token1; the oracle's error is the cause.
TEST(ProtocolNumeraire, AnUnpricedToken1FailsTheMintWithTheOraclesErrorAsCause) {
  // This standalone setup pairs WETH with DAI, so token1 has no price source in the spot oracle.
  const auto time = engine::testing::block_range(0, 10);
  auto pool = uniswap_v3::UniswapV3::create(uniswap_v3::UniswapV3::Params{
      .id = *types::IdentifierOrAddr::from_str("pool"),
      .token0 = *types::TokenSymbol::make("WETH"),
      .token1 = *types::TokenSymbol::make("DAI"),
      .decimals0 = 18,
      .decimals1 = 18,
      .fee = 3000,
      .tick_spacing = 60,
      .sqrt_price_x96 = uniswap_v3::Q96.resize<160>(),
      .liquidity = uniswap_v3::U128(),
      .ticks = {},
      .start_time = std::chrono::sys_seconds(std::chrono::seconds(time.time_at(0)->unix_seconds)),
      .lvr_start_block = 0,
  });
  ASSERT_TRUE(pool);
  auto protocol = std::make_shared<UniswapV3Native>(std::move(*pool));
  ledger::AddressBook book;
  (void)book.create_wallet(types::SharedStr("alice"),
                           make_wallet("alice", {{"WETH", "1000000000000000000000", 18}, {"DAI", "1000000000000000000000", 18}}));
  engine::Simulator sim(time, engine::testing::make_state({protocol}, std::move(book)));
  auto value = records::from_json<records::Content>(
      R"({"name":"raw_mint","args":{"tick_lower":-600,"tick_upper":600,"amount":"1000000000000"}})");
  ASSERT_TRUE(value);
  auto request = protocol->build_tx_payload(protocol->id(), types::SharedStr("gen"), alice(), *value);
  ASSERT_TRUE(request);
  auto r = sim.process_request(std::move(*request), clock::SimulationClock(sim.time_handle(), 1));
  // The mint is refused; the cause holds the protocol's message, and the alternate display chains
  // the spot oracle's error after it.
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_EQ(r.error().cause()->message(), "numeraire price must be provided if sender is provided");
  EXPECT_TRUE(r.error().alternate().ends_with(
      ": numeraire price must be provided if sender is provided: Spot error: No data source found for pair DAI/USDC"))
      << r.error().alternate();
}

TEST_F(Protocol, GenericRawActionsRunAgainstTheWallets) {
  // The sink collects log messages only while it is in scope.
  logging::CaptureSink capture;
  ASSERT_TRUE(run(R"({"name":"raw_mint","args":{"tick_lower":-600,"tick_upper":600,"amount":"1000000000000"}})", alice()));
  EXPECT_EQ(state().liquidity, uniswap_v3::U128(1'000'000'000'000u));
  const auto lines = capture.messages(kLogTarget);
  // A mint logs exactly one line under kLogTarget.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Execute TypedTxRequest { protocol: ")) << lines[0];

  auto swap = run(R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":"1000000"}})", alice());
  ASSERT_TRUE(swap) << swap.error().alternate();
  const auto after_swap = capture.messages(kLogTarget);
  // The swap adds two lines, its execute line and the wallet collect line, for three in total.
  ASSERT_EQ(after_swap.size(), 3u);
  EXPECT_TRUE(after_swap[1].starts_with("Execute TypedTxRequest { "));
  EXPECT_TRUE(after_swap[2].starts_with("UniswapV3::do_collect_wallet, amount: Pair(0, ")) << after_swap[2];
  // Selling token0 lowers the sqrt price, so it ends below Q96.
  EXPECT_LT(state().slot0.sqrt_price_x96, uniswap_v3::Q96.resize<160>());

  // The user form is converted against the current state: the same range, liquidity added.
  const uniswap_v3::U128 before = state().liquidity;
  // The user form with a plain amount is converted against the current pool into a raw mint on the
  // same range.
  auto user = run(R"({"name":"mint","args":{"tick_lower":-600,"tick_upper":600,"amount":1}})", alice());
  ASSERT_TRUE(user) << user.error().alternate();
  EXPECT_GT(state().liquidity, before);
  EXPECT_TRUE(state().positions.at(alice().bytes()).contains(uniswap_v3::TickRange{-600, 600}));
}

TEST_F(Protocol, RefusalsLeaveNoTrace) {
  ASSERT_TRUE(run(R"({"name":"raw_mint","args":{"tick_lower":-600,"tick_upper":600,"amount":"1000000000000"}})", alice()));
  // A copy, not a reference, so later states can be compared against it.
  const uniswap_v3::UniswapV3State before = state();
  struct Case {
    std::string json;
    ledger::EthAddr sender;
    std::string expected;  // alternate display
  };
  // Three refusals: a `from` that differs from the sender, bob swapping WETH he does not hold, and
  // a name that fits neither the user nor the raw form.
  const Case cases[] = {
      {R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":"1000000","from":")" + alice().display() + R"("}})",
       bob(), "the action's `from` differs from the request's sender"},
      {R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":"1000000"}})", bob(),
       "Wallet " + bob().display() + " (WETH) is depleted, needed 1000000 more !"},
      {R"({"name":"nope","args":{}})", alice(),
       R"(value: {"name":"nope","args":{}}: data did not match any variant of untagged enum UserOrRaw)"},
  };
  for (const auto& c : cases) {
    auto r = run(c.json, c.sender);
    ASSERT_FALSE(r) << c.json;
    ASSERT_NE(r.error().cause(), nullptr);
    EXPECT_EQ(r.error().cause()->alternate(), c.expected);
    // This is checked after each case, not only at the end, so a refusal that left partial changes
    // shows up at the case that made it.
    EXPECT_EQ(state(), before);
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3::protocol

namespace corvane::uniswap_v3::protocol {
namespace {

TEST_F(Protocol, ExecutionCostModelWritesTheLimitIntoUnprotectedSwaps) {
  // The estimator's settings fix the deviation it gives.
  auto naive = std::make_unique<execution_cost::NaiveSlippageEstimator>();
  naive->volatility = 0.02;
  naive->sigma_weight = 0.1;
  naive->spread_factor = 0.5;
  naive->min_deviation = 0.0001;
  // With no noise, the expected limit is a single exact value.
  naive->noise_sigma = 0.0;
  const engine::ExecutionCostModel model{std::make_shared<Estimator>(std::move(naive)),
                                         std::make_shared<NativeTxTransformer>(uniswap_v3::actions::UniswapV3NativeTxTransformer(true))};
  const auto clock = clock::SimulationClock(sim->time_handle(), 1);
  // A fixed seed keeps the run reproducible.
  auto rng = random::Pcg64::seed_from_u64(5);

  ledger::TxRequest swap(protocol->id(), types::SharedStr("gen"), alice(), 0.0,
                            std::make_unique<uniswap_v3::actions::RawUniswapV3ActionPayload>(uniswap_v3::actions::RawUniswapV3Action(
                                uniswap_v3::actions::RawSwap{std::nullopt, true, {uniswap_v3::I256(10)}, std::nullopt})));
  auto out = model.apply(std::move(swap), clock, sim->shared_state().view(), rng);
  const auto& raw = std::get<uniswap_v3::actions::RawSwap>(out.payload->downcast<uniswap_v3::actions::RawUniswapV3ActionPayload>()->action.value);
  ASSERT_TRUE(raw.sqrt_price_limit_x96);
  // The limit is Q96 moved in the swap's direction by the deviation the estimator yields for these
  // settings.
  EXPECT_EQ(raw.sqrt_price_limit_x96->value,
            uniswap_v3::actions::price_limit_from_deviation(uniswap_v3::Q96.resize<160>(), true, 0.002125));

  // A mint passes unchanged and draws nothing.
  const auto before = rng;
  ledger::TxRequest mint(protocol->id(), types::SharedStr("gen"), alice(), 0.0,
                            std::make_unique<uniswap_v3::actions::RawUniswapV3ActionPayload>(
                                uniswap_v3::actions::RawUniswapV3Action(uniswap_v3::actions::RawMint{})));
  auto same = model.apply(std::move(mint), clock, sim->shared_state().view(), rng);
  // An unchanged generator shows the model drew no random numbers for a mint.
  EXPECT_EQ(rng, before);
  EXPECT_TRUE(std::holds_alternative<uniswap_v3::actions::RawMint>(
      same.payload->downcast<uniswap_v3::actions::RawUniswapV3ActionPayload>()->action.value));
}

}  // namespace
}  // namespace corvane::uniswap_v3::protocol

namespace corvane::uniswap_v3::protocol {
namespace {

// The pool reads a generic payload's value built without its JSON text when every argument reads
// back unchanged from it; in every case it is the value read back from the text.
TEST(GenericPayloadValue, EqualsTheValueReadBackFromItsJsonText) {
  using records::Content;
  // A value carrying a document position, which the result must drop.
  Content with_place("2000");
  with_place.position = records::Position{3, 7};
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, Content>>>> cases = {
      {"swap", {{"amount0_in", Content("0.01")}}},
      {"mint", {{"price_lower", Content("1500")}, {"price_upper", Content("2600")}, {"token_id", Content("lp1")}}},
      {"raw_swap", {{"zero_for_one", Content(true)}, {"amount_specified", Content(std::uint64_t{1000})}}},
      {"raw_swap", {{"amount_specified", Content(std::int64_t{-5})}, {"sqrt_price_limit_x96", Content()}}},
      {"swap", {{"amount1_in", Content(20.0)}}},                   // a float: through the text
      {"swap", {{"amount1_in", Content(std::nan(""))}}},           // written as null
      {"swap", {{"nested", Content(Content::Seq{Content("a")})}}},  // through the text
      {"swap", {{"amount0_in", with_place}}},                      // a place in a document is not kept
      {"collect", {}},
  };
  for (const auto& [name, args] : cases) {
    ledger::GenericArgs generic;
    for (const auto& [key, value] : args) generic.insert_or_assign(*types::Identifier::make(key), value);
    const ledger::GenericPayload payload(*types::Identifier::make(name), std::move(generic));
    // The reference value is the payload's own JSON value.
    const Content expected = payload.to_json_value();
    const Content got = generic_payload_value(payload);
    EXPECT_EQ(got, expected) << name << " " << payload.debug();
    EXPECT_EQ(records::to_json(got), records::to_json(expected)) << name;
    const auto* got_args = got.find("args");
    ASSERT_NE(got_args, nullptr) << name;
    // No argument in the result keeps a document position, including the one built with position
    // {3, 7}.
    for (const auto& [key, value] : *got_args->get<Content::Map>()) EXPECT_FALSE(value.position) << name << " " << key.get<std::string>();
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3::protocol
