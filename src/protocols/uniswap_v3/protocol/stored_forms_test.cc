/*
 * Tests the stored forms of the native pool protocol and its state. It covers registration into
 * the engine's protocol and state families, writing a shared state or simulator to JSON and
 * reading it back, and refusing documents whose pool could not run. It also covers the replay
 * generator list written after the pool's fields, and the errors of malformed bodies. Registration
 * runs during static initialisation through kRegistered, before any test reads or writes a family.
 * Helpers build a funded simulator, run generic JSON actions on it, and find the pool's protocol
 * and state under the id "pool".
 */
#include "protocols/uniswap_v3/protocol/stored_forms.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"
#include "engine/simulator.h"
#include "engine/simulator_forms.h"
#include "engine/tagged_forms.h"
#include "records/json.h"
#include "protocols/uniswap_v3/pool/testing.h"
#include "protocols/uniswap_v3/actions/pool_state_serde.h"
#include "protocols/uniswap_v3/protocol/protocol.h"

// Its own namespace: the test program builds its files as one unit, and other files define
// fixtures of the same names.
namespace corvane::uniswap_v3::protocol::stored_forms_cases {
namespace {

// The families take registrations only before their first use anywhere in the process.
const bool kRegistered = register_stored_forms();

// The message of reading a tag no family member has: it lists every registered tag.
template <class Value, class Base>
std::string tags_listed_by(records::TaggedFamily<Value, Base>& family) {
  // Reading a tag that no family member has must fail; its message lists every registered tag,
  // which the first test counts.
  records::JsonReader r(R"({"NoSuchType":null})");
  auto t = r.next();
  Value out{};
  auto st = family.read(r, *t, out);
  // If the read unexpectedly succeeds, the empty string makes tag_count return 0, so the test
  // fails.
  return st ? std::string() : st.error().message();
}

// How often `tag` appears, as a whole tag in backquotes, in `text`.
int tag_count(const std::string& text, const std::string& tag) {
  // The backquotes keep a longer tag that starts with the same text from being counted.
  const std::string quoted = "`" + tag + "`";
  int n = 0;
  // Searching again from pos + 1 finds each later occurrence; a tag listed twice gives 2.
  for (auto pos = text.find(quoted); pos != std::string::npos; pos = text.find(quoted, pos + 1)) ++n;
  return n;
}

const ledger::EthAddr& alice() {
  static const ledger::EthAddr a = ledger::AddressBook::address_of("alice");
  return a;
}

// A simulator with one pool under the id "pool" and a funded alice, returned by value.
engine::Simulator pool_simulator() {
  const auto time = engine::testing::block_range(0, 10);
  auto pool = uniswap_v3::testing::weth_usdc_pool("pool", time.time_at(0)->unix_seconds, 0);
  ledger::AddressBook book;
  (void)book.create_wallet(
      types::SharedStr("alice"),
      engine::testing::make_wallet("alice", {{"WETH", "1000000000000000000000", 18}, {"USDC", "1000000000000000000000", 6}}));
  return engine::Simulator(time, engine::testing::make_state({std::make_shared<UniswapV3Native>(std::move(pool))},
                                                             std::move(book)));
}

// Reads name and args from JSON, sends the request from alice to "pool", and processes it at block
// 1.
tl::expected<void, errors::ChainedError> run(engine::Simulator& sim, const std::string& json) {
  auto value = records::from_json<records::Content>(json);
  EXPECT_TRUE(value);
  ledger::GenericArgs args;
  for (const auto& [k, v] : *value->find("args")->get<records::Content::Map>()) {
    args.insert_or_assign(*types::Identifier::make(*k.get<std::string>()), v);
  }
  ledger::TxRequest r(*types::IdentifierOrAddr::from_str("pool"), types::SharedStr("gen"), alice(), 0.0,
                         std::make_unique<ledger::GenericPayload>(
                             *types::Identifier::make(*value->find("name")->get<std::string>()), std::move(args)));
  return sim.process_request(std::move(r), clock::SimulationClock(sim.time_handle(), 1));
}

// `at` throws if no protocol is stored under "pool".
const engine::Protocol& pool_protocol(const engine::SharedState& state) {
  return *state.protocols.at(*types::IdentifierOrAddr::from_str("pool"));
}

const uniswap_v3::UniswapV3State& pool_state(const engine::SharedState& state) {
  return state.get_protocol_state(pool_protocol(state)).template downcast<PoolProtocolState>()->state();
}

TEST(StoredForms, RegisteredOnceBeforeFirstUse) {
  EXPECT_TRUE(kRegistered);
  // The second call repeats the first answer instead of registering again.
  EXPECT_TRUE(register_stored_forms());  // repeats the first answer
  // Each tag is in its family exactly once: a second registration would make it ambiguous (and
  // listed twice), a missing one unknown.
  EXPECT_EQ(tag_count(tags_listed_by(engine::protocol_family()), "UniswapV3Native"), 1);
  EXPECT_EQ(tag_count(tags_listed_by(engine::protocol_state_family()), "UniswapV3State"), 1);
  // A pool built apart from any simulator, used only to produce its own JSON forms.
  const auto pool = uniswap_v3::testing::weth_usdc_pool("pool", 1'700'000'000, 0);
  const std::string protocol_text = uniswap_v3::actions::protocol_to_json(pool);
  const std::string state_text = uniswap_v3::actions::state_to_json(pool.initial_state);
  {
    records::JsonReader r(protocol_text);
    auto t = r.next();
    engine::SharedProtocol read;
    // The pool's own protocol text is accepted by the family as a member.
    auto st = engine::protocol_family().read(r, *t, read);
    ASSERT_TRUE(st) << st.error().to_string();
    // The family builds the native protocol type, not just some Protocol.
    EXPECT_NE(dynamic_cast<const UniswapV3Native*>(read.get()), nullptr);
  }
  {
    records::JsonReader r(state_text);
    auto t = r.next();
    engine::BoxedState read;
    auto st = engine::protocol_state_family().read(r, *t, read);
    ASSERT_TRUE(st) << st.error().to_string();
    EXPECT_NE(dynamic_cast<const PoolProtocolState*>(read.get()), nullptr);
  }
}

TEST(StoredForms, SharedStateWithNativePoolRoundTrips) {
  engine::Simulator sim = pool_simulator();
  ASSERT_TRUE(run(sim, R"({"name":"raw_mint","args":{"tick_lower":-600,"tick_upper":600,"amount":"1000000000000"}})"));
  ASSERT_TRUE(run(sim, R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":"1000000"}})"));

  const auto& native = dynamic_cast<const UniswapV3Native&>(pool_protocol(sim.shared_state()));
  const std::string text = engine::shared_state_to_json(sim.shared_state());
  // The engine writes the pool's own forms, envelope included.
  EXPECT_NE(text.find(uniswap_v3::actions::protocol_to_json(native.pool())), std::string::npos) << text;
  EXPECT_NE(text.find(uniswap_v3::actions::state_to_json(pool_state(sim.shared_state()))), std::string::npos) << text;

  auto back = engine::shared_state_from_json(text);
  ASSERT_TRUE(back) << back.error().to_string();
  const auto* read_native = dynamic_cast<const UniswapV3Native*>(&pool_protocol(*back));
  ASSERT_NE(read_native, nullptr);
  EXPECT_EQ(uniswap_v3::actions::protocol_to_json(read_native->pool()), uniswap_v3::actions::protocol_to_json(native.pool()));
  EXPECT_EQ(uniswap_v3::actions::state_to_json(pool_state(*back)), uniswap_v3::actions::state_to_json(pool_state(sim.shared_state())));

  // The state read back executes like the original: the same swap gives the same pool.
  engine::Simulator resumed(sim.time(), std::move(*back));
  const char* swap = R"({"name":"raw_swap","args":{"zero_for_one":false,"amount_specified":"5000"}})";
  // The same swap runs on both simulators, so their pool states can be compared after it.
  ASSERT_TRUE(run(sim, swap));
  auto again = run(resumed, swap);
  ASSERT_TRUE(again) << again.error().alternate();
  EXPECT_EQ(uniswap_v3::actions::state_to_json(pool_state(resumed.shared_state())),
            uniswap_v3::actions::state_to_json(pool_state(sim.shared_state())));
}

std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again; replacing "a" by "aa" in "a" gives "aa" and stops.
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// A pool that could not run is refused where the simulator document (or a shared state) is read,
// not at its first action.
TEST(StoredForms, DocumentsWithAPoolThatCannotRunAreRefused) {
  engine::Simulator sim = pool_simulator();
  // The simulator document and the shared state are both written from the same unspoiled
  // simulator.
  const std::string simulator = engine::simulator_to_json(sim);
  const std::string shared = engine::shared_state_to_json(sim.shared_state());
  // The unspoiled document must read, so a failure below comes from the changed field.
  ASSERT_TRUE(engine::simulator_from_json(simulator));
  struct Case {
    const char* from;
    const char* to;
    const char* message;
  };
  // Each case swaps one field's written value for one the pool refuses, with the message expected.
  const Case cases[] = {
      {R"("fee":"0xbb8")", R"("fee":"0xf4240")", "fee must be below 1000000 pips"},
      {R"("tick_spacing":"60")", R"("tick_spacing":"0")", "tick spacing must be between 1 and 8388607"},
      {R"("observation_cardinality":"0x1")", R"("observation_cardinality":"0x0")",
       "observation cardinality must not be zero"},
  };
  for (const auto& c : cases) {
    const std::string spoiled = replaced_all(simulator, c.from, c.to);
    // Guards that the pattern occurs in the text; otherwise the case would test nothing.
    ASSERT_NE(spoiled, simulator) << c.from;
    auto read = engine::simulator_from_json(spoiled);
    ASSERT_FALSE(read) << c.from;
    // Both the simulator document and the shared state fail with the pool's own message.
    EXPECT_EQ(read.error().message(), c.message);
    auto state = engine::shared_state_from_json(replaced_all(shared, c.from, c.to));
    ASSERT_FALSE(state) << c.from;
    EXPECT_EQ(state.error().message(), c.message);
  }
}

// The ids of the generators replaying into a pool travel with it; a pool without any is written as
// the pool's own record.
TEST(StoredForms, ReplayGeneratorsAreStoredWithThePool) {
  engine::Simulator sim = pool_simulator();
  // The const_cast lets the test edit the live protocol's list in place, so the next write
  // includes it.
  auto* native = const_cast<UniswapV3Native*>(dynamic_cast<const UniswapV3Native*>(&pool_protocol(sim.shared_state())));
  ASSERT_NE(native, nullptr);
  const std::string plain = engine::shared_state_to_json(sim.shared_state());
  // With an empty list the key is not written at all.
  EXPECT_EQ(plain.find("replay_generators"), std::string::npos);

  native->replay_generators = {"backtest_pool", "other"};
  const std::string text = engine::shared_state_to_json(sim.shared_state());
  const std::string pool_record = uniswap_v3::actions::protocol_to_json(native->pool());
  // Drops the record's two closing braces, appends the list as its last field, and closes both
  // braces again.
  const std::string expected = pool_record.substr(0, pool_record.size() - 2) +
                               R"(,"replay_generators":["backtest_pool","other"]}})";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  auto back = engine::shared_state_from_json(text);
  ASSERT_TRUE(back) << back.error().to_string();
  const auto* read = dynamic_cast<const UniswapV3Native*>(&pool_protocol(*back));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->replay_generators, (std::vector<std::string>{"backtest_pool", "other"}));
  // Writing the read-back state reproduces the same text.
  EXPECT_NE(engine::shared_state_to_json(*back).find(expected), std::string::npos);

  auto read_plain = engine::shared_state_from_json(plain);
  ASSERT_TRUE(read_plain);
  // A record without the key reads back with an empty list.
  EXPECT_TRUE(dynamic_cast<const UniswapV3Native*>(&pool_protocol(*read_plain))->replay_generators.empty());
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
    // Text containing "Natives" goes to the protocol family; the rest goes to the state family.
    if (json.find("Natives") != std::string_view::npos) {
      auto r = records::from_json<engine::SharedProtocol>(json);
      ASSERT_FALSE(r) << c.json;
      error = r.error().to_string();
    } else {
      auto r = records::from_json<engine::BoxedState>(json);
      ASSERT_FALSE(r) << c.json;
      error = r.error().to_string();
    }
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3::protocol::stored_forms_cases
