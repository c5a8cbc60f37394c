/*
 * Runs the pool protocol inside the simulator. The fixture creates a pool at square-root price Q96
 * with no liquidity, sets up two wallets, and builds a simulator over ten blocks. run turns
 * {"name", "args"} JSON into a generic request from a given sender. The tests check that raw mint
 * and swap actions change the pool state and log the request, and that refused requests return
 * their cause and leave the state exactly as it was.
 */
#include "uniswap_v3_protocol/protocol.h"

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"
#include "engine/simulator.h"
#include "logging/capture.h"
#include "records/json.h"

namespace corvane::uniswap_v3_protocol {
namespace {

using engine::testing::make_wallet;

// The address is looked up once, on the first call, and reused after that.
const simulator::EthAddr& alice() {
  static const simulator::EthAddr a = simulator::AddressBook::address_of("alice");
  return a;
}
const simulator::EthAddr& bob() {
  static const simulator::EthAddr b = simulator::AddressBook::address_of("bob");
  return b;
}

class Protocol : public ::testing::Test {
 protected:
  Protocol() {
    const auto time = engine::testing::block_range(0, 10);
    // The pool's start time is the first block's timestamp, so the pool's clock lines up with the
    // simulation.
    const std::int64_t start = time.time_at(0)->unix_seconds;
    // A sqrt_price_x96 of Q96 means a price of 1, which is tick 0, so the mint range used below
    // contains the current price.
    auto pool = uniswap_v3::UniswapV3::create(uniswap_v3::UniswapV3::Params{
        .id = *types::IdentifierOrAddr::from_str("pool"),
        .token0 = *types::TokenSymbol::make("WETH"),
        .token1 = *types::TokenSymbol::make("USDC"),
        .decimals0 = 18,
        .decimals1 = 6,
        .fee = 3000,
        .tick_spacing = 60,
        .sqrt_price_x96 = uniswap_v3::Q96.resize<160>(),
        .liquidity = uniswap_v3::U128(),
        .ticks = {},
        .start_time = std::chrono::sys_seconds(std::chrono::seconds(start)),
        .lvr_start_block = 0,
    });
    protocol = std::make_shared<UniswapV3Native>(std::move(*pool));
    // The first wallet holds both tokens; the second holds only zero USDC and no WETH, so any
    // zero-for-one swap it sends cannot pay its input.
    simulator::AddressBook book;
    (void)book.create_wallet(types::SharedStr("alice"),
                             make_wallet("alice", {{"WETH", "1000000000000000000000", 18}, {"USDC", "1000000000000000000000", 6}}));
    (void)book.create_wallet(types::SharedStr("bob"), make_wallet("bob", {{"USDC", "0", 6}}));
    // The simulator's state holds only this protocol and these wallets.
    sim = std::make_unique<engine::Simulator>(time, engine::testing::make_state({protocol}, std::move(book)));
  }

  // The JSON must be an object with a string "name" and an object "args"; the fields are
  // dereferenced without checks.
  tl::expected<void, errors::ChainedError> run(const std::string& json, const simulator::EthAddr& sender) {
    auto value = records::from_json<records::Content>(json);
    EXPECT_TRUE(value);
    simulator::TxRequest r(protocol->id(), types::SharedStr("gen"), sender, 0.0, nullptr);
    const auto* m = value->get<records::Content::Map>();
    simulator::GenericArgs args;
    for (const auto& [k, v] : *value->find("args")->get<records::Content::Map>()) {
      args.insert_or_assign(*types::Identifier::make(*k.get<std::string>()), v);
    }
    (void)m;
    // The request carries a generic name and arguments, and the protocol reads them into an
    // action, as the error text in the "nope" case shows.
    r.payload = std::make_unique<simulator::GenericPayload>(*types::Identifier::make(*value->find("name")->get<std::string>()),
                                                            std::move(args));
    return sim->process_request(std::move(r), clock::SimulationClock(sim->time_handle(), 1));
  }
  const uniswap_v3::UniswapV3State& state() {
    // The state is read from the shared state on each call, so it reflects the latest processed
    // request.
    return sim->shared_state().get_protocol_state(*protocol).template downcast<PoolProtocolState>()->state();
  }

  std::shared_ptr<UniswapV3Native> protocol;
  std::unique_ptr<engine::Simulator> sim;
};

TEST_F(Protocol, GenericRawActionsRunAgainstTheWallets) {
  logging::CaptureSink capture;
  ASSERT_TRUE(run(R"({"name":"raw_mint","args":{"tick_lower":-600,"tick_upper":600,"amount":"1000000000000"}})", alice()));
  // Because tick 0 lies inside [-600, 600], the minted amount becomes active liquidity in full.
  EXPECT_EQ(state().liquidity, uniswap_v3::U128(1'000'000'000'000u));
  const auto lines = capture.messages(kLogTarget);
  // The mint logs exactly one line under the protocol's log target.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Execute TypedTxRequest { protocol: ")) << lines[0];

  auto swap = run(R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":"1000000"}})", alice());
  ASSERT_TRUE(swap) << swap.error().alternate();
  // Selling token0 pushes the price below its starting value.
  EXPECT_LT(state().slot0.sqrt_price_x96, uniswap_v3::Q96.resize<160>());
}

TEST_F(Protocol, RefusalsLeaveNoTrace) {
  ASSERT_TRUE(run(R"({"name":"raw_mint","args":{"tick_lower":-600,"tick_upper":600,"amount":"1000000000000"}})", alice()));
  // This snapshot, taken after the mint, is what each refusal must leave unchanged.
  const uniswap_v3::UniswapV3State before = state();
  struct Case {
    std::string json;
    simulator::EthAddr sender;
    std::string expected;  // alternate display
  };
  // A `from` naming a different address than the sender is refused. The second wallet's lack of
  // WETH is reported with the full swap amount as the shortfall. An unknown name fails both action
  // forms, and the error includes the value.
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
    // Equality with the snapshot shows that a refused request leaves no partial change behind.
    EXPECT_EQ(state(), before);
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3_protocol
