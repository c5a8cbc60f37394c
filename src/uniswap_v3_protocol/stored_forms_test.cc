/*
 * Checks that the stored forms let engine shared state holding a native Uniswap V3 pool be written
 * to JSON and read back, and that bodies failing to parse report the pool forms' own errors.
 * Registration runs during static initialisation through kRegistered. pool_simulator builds a
 * simulator over one pool and a funded wallet. run turns a small JSON request into a generic
 * payload sent to that pool from alice. pool_protocol and pool_state look the pool up again in any
 * shared state, so the original and the read-back states can be compared side by side.
 */
#include "uniswap_v3_protocol/stored_forms.h"

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"
#include "engine/simulator.h"
#include "engine/simulator_forms.h"
#include "engine/tagged_forms.h"
#include "records/json.h"
#include "uniswap_v3/testing.h"
#include "uniswap_v3_actions/pool_state_serde.h"
#include "uniswap_v3_protocol/protocol.h"

namespace corvane::uniswap_v3_protocol {
namespace {

// The families take registrations only before their first use anywhere in the process.
const bool kRegistered = register_stored_forms();

// The address is looked up once per process and then reused on every call.
const simulator::EthAddr& alice() {
  static const simulator::EthAddr a = simulator::AddressBook::address_of("alice");
  return a;
}

// Blocks 0 to 10; the pool is created at the time of block 0, and alice is the only wallet.
engine::Simulator pool_simulator() {
  const auto time = engine::testing::block_range(0, 10);
  auto pool = uniswap_v3::testing::weth_usdc_pool("pool", time.time_at(0)->unix_seconds, 0);
  simulator::AddressBook book;
  (void)book.create_wallet(
      types::SharedStr("alice"),
      engine::testing::make_wallet("alice", {{"WETH", "1000000000000000000000", 18}, {"USDC", "1000000000000000000000", 6}}));
  return engine::Simulator(time, engine::testing::make_state({std::make_shared<UniswapV3Native>(std::move(pool))},
                                                             std::move(book)));
}

// The JSON must hold a string "name" and an object "args" whose keys are valid identifiers; each
// argument value is passed through unchanged. The request is processed at clock step 1 of the
// simulator's time handle.
tl::expected<void, errors::ChainedError> run(engine::Simulator& sim, const std::string& json) {
  auto value = records::from_json<records::Content>(json);
  EXPECT_TRUE(value);
  simulator::GenericArgs args;
  for (const auto& [k, v] : *value->find("args")->get<records::Content::Map>()) {
    args.insert_or_assign(*types::Identifier::make(*k.get<std::string>()), v);
  }
  simulator::TxRequest r(*types::IdentifierOrAddr::from_str("pool"), types::SharedStr("gen"), alice(), 0.0,
                         std::make_unique<simulator::GenericPayload>(
                             *types::Identifier::make(*value->find("name")->get<std::string>()), std::move(args)));
  return sim.process_request(std::move(r), clock::SimulationClock(sim.time_handle(), 1));
}

const engine::Protocol& pool_protocol(const engine::SharedState& state) {
  return *state.protocols.at(*types::IdentifierOrAddr::from_str("pool"));
}

const uniswap_v3::UniswapV3State& pool_state(const engine::SharedState& state) {
  // The downcast assumes the pool's state is a PoolProtocolState.
  return state.get_protocol_state(pool_protocol(state)).template downcast<PoolProtocolState>()->state();
}

TEST(StoredForms, RegisteredOnceBeforeFirstUse) {
  EXPECT_TRUE(kRegistered);
  // A repeated call does no new registration but still returns true.
  EXPECT_TRUE(register_stored_forms());  // repeats the first answer
}

TEST(StoredForms, SharedStateWithNativePoolRoundTrips) {
  engine::Simulator sim = pool_simulator();
  // The mint over ticks -600..600 and the swap leave liquidity, price and fee values off their
  // defaults, so the round trip is checked on non-trivial state.
  ASSERT_TRUE(run(sim, R"({"name":"raw_mint","args":{"tick_lower":-600,"tick_upper":600,"amount":"1000000000000"}})"));
  ASSERT_TRUE(run(sim, R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":"1000000"}})"));

  const auto& native = dynamic_cast<const UniswapV3Native&>(pool_protocol(sim.shared_state()));
  const std::string text = engine::shared_state_to_json(sim.shared_state());
  // The engine writes the pool's own forms, envelope included.
  EXPECT_NE(text.find(uniswap_v3::protocol_to_json(native.pool())), std::string::npos) << text;
  EXPECT_NE(text.find(uniswap_v3::state_to_json(pool_state(sim.shared_state()))), std::string::npos) << text;

  // Both pool forms are compared below as JSON text rather than field by field.
  auto back = engine::shared_state_from_json(text);
  ASSERT_TRUE(back) << back.error().to_string();
  const auto* read_native = dynamic_cast<const UniswapV3Native*>(&pool_protocol(*back));
  ASSERT_NE(read_native, nullptr);
  EXPECT_EQ(uniswap_v3::protocol_to_json(read_native->pool()), uniswap_v3::protocol_to_json(native.pool()));
  EXPECT_EQ(uniswap_v3::state_to_json(pool_state(*back)), uniswap_v3::state_to_json(pool_state(sim.shared_state())));

  // The state read back executes like the original: the same swap gives the same pool.
  engine::Simulator resumed(sim.time(), std::move(*back));
  const char* swap = R"({"name":"raw_swap","args":{"zero_for_one":false,"amount_specified":"5000"}})";
  ASSERT_TRUE(run(sim, swap));
  auto again = run(resumed, swap);
  ASSERT_TRUE(again) << again.error().alternate();
  EXPECT_EQ(uniswap_v3::state_to_json(pool_state(resumed.shared_state())),
            uniswap_v3::state_to_json(pool_state(sim.shared_state())));
}

TEST(StoredForms, BodiesFailWithThePoolFormsErrors) {
  struct Case {
    const char* json;
    const char* error_part;
  };
  const Case cases[] = {
      {R"({"UniswapV3State":{"liquidity":"0x1"}})", "missing field `fee_growth_global_x128`"},
      {R"({"UniswapV3State":{"liquidity":"0x1","liquidity":"0x2"}})", "duplicate field `liquidity`"},
      {R"({"UniswapV3Natives":{}})", "unknown variant `UniswapV3Natives`"},
  };
  for (const auto& c : cases) {
    const std::string_view json(c.json);
    std::string error;
    // Only the unknown-variant case names "Natives"; it is parsed as a protocol, and the others as
    // a boxed state.
    if (json.find("Natives") != std::string_view::npos) {
      auto r = records::from_json<engine::SharedProtocol>(json);
      ASSERT_FALSE(r) << c.json;
      error = r.error().to_string();
    } else {
      auto r = records::from_json<engine::BoxedState>(json);
      ASSERT_FALSE(r) << c.json;
      error = r.error().to_string();
    }
    // Only a part of the message is matched, so added context around it does not fail the test.
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3_protocol
