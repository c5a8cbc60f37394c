/*
 * Tests the JSON forms of Simulator and SharedState. A run read back continues with the same
 * observations as the original. Writing, reading and writing again gives the same bytes and the
 * same map orders. Non-finite floats written as null come back as NaN. Broken documents and each
 * ObservableRef form give the expected values or messages. built_simulator makes a small run with
 * two actors. stored_run makes a larger one with six protocols of a test type registered for
 * storage, six actors holding five tokens each and one stochastic price process. run steps a
 * simulator and turns each step into a sorted text row so that runs can be compared.
 */
#include "engine/simulator_forms.h"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"
#include "engine/simulator_builder.h"
#include "engine/tagged_forms.h"
#include "records/json.h"
#include "spot/pool_info.h"
#include "spot/stochastic.h"
#include "type_records/codecs.h"

// Its own namespace: the test program builds its files as one unit, and other files define
// fixtures of the same names.
namespace corvane::engine::simulator_forms_cases {
namespace {

using namespace testing;

// Finds no token; add_actor still accepts the actors' USDC balances with it.
class NoTokenInfo final : public ledger::TokenInfoSource {
 public:
  tl::expected<std::optional<ledger::TokenInfo>, ChainedError> load_token_info(const types::TokenSymbol&) override {
    return std::optional<ledger::TokenInfo>{};
  }
};

// Alice starts with 5 USDC and bob with 7.25. The run covers blocks 10 to 40 with an observe-all
// interval of 5 and seed 7.
Simulator built_simulator() {
  auto shared = SharedStateBuilder::make(spot::SpotOracleBuilder(sym("USDC")));
  EXPECT_TRUE(shared);
  SimulatorBuilder b(block_range(10, 40), std::move(*shared));
  NoTokenInfo none;
  for (const char* name : {"alice", "bob"}) {
    ActorSpec spec{name, {}, {}};
    spec.balances[sym("USDC")] = dec(name[0] == 'a' ? "5" : "7.25");
    EXPECT_TRUE(b.add_actor(spec, none));
  }
  b.set_observe_all_interval(5).set_collect_all_observables(true).with_rng_seed(7);
  auto sim = std::move(b).build();
  EXPECT_TRUE(sim) << sim.error().alternate();
  return std::move(*sim);
}

// Stops early at the first failed step, so callers compare the size of the result with the steps
// asked for. Sorting each step's rows makes the comparison independent of the order in which
// observables are listed, and a missing value shows as NaN.
std::vector<std::pair<std::uint64_t, std::string>> run(Simulator& sim, int steps) {
  std::vector<std::pair<std::uint64_t, std::string>> out;
  for (int i = 0; i < steps; ++i) {
    auto step = sim.next();
    if (!step) break;
    EXPECT_TRUE(*step);
    std::vector<std::string> rows;
    for (const auto& [field, value] : (*step)->observables) {
      rows.push_back(sim.shared_state().registry.field_name(field) + "=" + (value ? value->to_string() : "NaN"));
    }
    std::sort(rows.begin(), rows.end());
    std::string joined;
    for (const auto& r : rows) joined += r + ";";
    out.emplace_back((*step)->block, joined);
  }
  return out;
}

// rng is the last key, so cutting the text at it and appending a new rng object with the closing
// braces keeps the document whole. The state is 2^128 - 1 - 12345, as the assertion after the read
// spells out, which only the 128-bit number path can read.
TEST(SimulatorForms, RoundTripContinuesTheRun) {
  // A generator state beyond 64 bits, put in through the stored form (the last field of it).
  std::string seeded = simulator_to_json(built_simulator());
  seeded = seeded.substr(0, seeded.find("\"rng\":")) +
           R"("rng":{"state":340282366920938463463374607431768199110,"increment":99}})";
  auto read = simulator_from_json(seeded);
  ASSERT_TRUE(read) << read.error().to_string();
  Simulator sim = std::move(*read);
  ASSERT_EQ(sim.rng(), random::Pcg64(~static_cast<random::u128>(0) - 12345, 99));
  auto first = run(sim, 2);
  ASSERT_EQ(first.size(), 2U);
  // The test expects the same two words after the two steps, written back digit for digit as a
  // bare JSON number.
  const std::string text = simulator_to_json(sim);
  EXPECT_NE(text.find("\"rng\":{\"state\":340282366920938463463374607431768199110,\"increment\":99}"), std::string::npos)
      << text;
  auto back = simulator_from_json(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(back->current_block(), sim.current_block());
  EXPECT_EQ(back->observe_all_interval(), 5U);
  EXPECT_TRUE(back->collect_all_observables());
  EXPECT_EQ(back->rng().state(), sim.rng().state());
  EXPECT_EQ(back->rng().increment(), sim.rng().increment());
  // Neither kind of model is stored, so both maps come back empty.
  EXPECT_TRUE(back->fee_models().empty());
  EXPECT_TRUE(back->execution_cost_models().empty());
  ASSERT_EQ(back->generators().size(), sim.generators().size());
  for (std::size_t i = 0; i < sim.generators().size(); ++i) {
    // Only the first 60 characters of each generator's debug text are compared.
    EXPECT_EQ(back->generators()[i]->debug().substr(0, 60), sim.generators()[i]->debug().substr(0, 60));
  }
  EXPECT_EQ(back->aggregations().size(), sim.aggregations().size());
  // Both simulators take three further steps from the same block, and the rows must match step for
  // step.
  auto expected = run(sim, 3);
  auto continued = run(*back, 3);
  ASSERT_EQ(expected.size(), 3U);
  EXPECT_EQ(continued, expected);
}

// ---- a richer stored run: several protocols, wallets, holdings and aggregation targets ----

// A protocol whose stored form is its id alone.
class StoredProtocol final : public Protocol {
 public:
  explicit StoredProtocol(IdentifierOrAddr id) : id_(std::move(id)) {}
  std::unique_ptr<Protocol> clone() const override { return std::make_unique<StoredProtocol>(*this); }
  std::string debug() const override { return "StoredProtocol"; }
  const IdentifierOrAddr& id() const noexcept override { return id_; }
  BoxedState initial_state() const override { return std::make_unique<EmptyState>(); }
  tl::expected<void, ChainedError> execute_tx(const SimulationClock&, SharedStateCtx&, TxRequest&&) override {
    return {};
  }
  std::string_view type_name() const noexcept override { return "StoredProtocol"; }

 private:
  IdentifierOrAddr id_;
};

// Maps the "StoredProtocol" tag to the class: body gives the id to write, and make rebuilds a
// protocol from an id that was read.
struct StoredProtocolForm {
  static constexpr std::string_view tag = "StoredProtocol";
  using Concrete = StoredProtocol;
  using Body = IdentifierOrAddr;
  static SharedProtocol make(Body&& id) { return std::make_shared<StoredProtocol>(std::move(id)); }
  static Body body(const StoredProtocol& protocol) { return protocol.id(); }
};

// Registered before main, ahead of the first read or write of the family.
const bool kStoredProtocolRegistered =
    register_protocol_type(records::tagged_type<SharedProtocol, Protocol, StoredProtocolForm>());

// Every symbol is found, named by its own text and given 18 decimals.
class Decimals18 final : public ledger::TokenInfoSource {
 public:
  tl::expected<std::optional<ledger::TokenInfo>, ChainedError> load_token_info(const types::TokenSymbol& s) override {
    return std::optional<ledger::TokenInfo>(ledger::TokenInfo{std::string(s.as_str()), 18});
  }
};

// Gives the same pool data for any pair, enough for add_gbm_process to set up the price process.
class FixedPools final : public spot::PoolInfoSource {
 public:
  tl::expected<spot::HistoricalPoolInfo, spot::SpotError> fetch_pool_info(const types::TokenSymbolPair& p) override {
    return spot::HistoricalPoolInfo{p, {}, {}, {}, 500, 1e6, spot::PoolSelection::MaxTvl, false};
  }
};

// The protocol ids and actor names are added out of order, so matching orders after a read-back
// shows the sorting of the stored maps. gbm_start is a parameter so that a case can start the
// price process at NaN.
Simulator stored_run(double gbm_start = 2000.0) {
  EXPECT_TRUE(kStoredProtocolRegistered);
  spot::SpotOracleBuilder oracle(sym("USDC"));
  FixedPools pools;
  EXPECT_TRUE(oracle.add_gbm_process(pools, 3, block_range(10, 40), *types::TokenSymbolPair::from_str("WETH/USDC"),
                                     gbm_start, 0.0, 0.1));
  auto shared = SharedStateBuilder::make(std::move(oracle));
  EXPECT_TRUE(shared);
  SimulatorBuilder b(block_range(10, 40), std::move(*shared));
  for (const char* id : {"zeta", "0xabcdefabcdefabcdefabcdefabcdefabcdefabcd", "alpha", "mid", "beta", "omega"}) {
    b.add_protocol(std::make_shared<StoredProtocol>(pid(id)));
  }
  Decimals18 decimals;
  for (const char* name : {"erin", "alice", "dave", "bob", "carol", "frank"}) {
    ActorSpec spec{name, {}, {}};
    for (const char* token : {"WETH", "USDC", "DAI", "AAVE", "ZRX"}) spec.balances[sym(token)] = dec("2.5");
    EXPECT_TRUE(b.add_actor(spec, decimals));
  }
  b.set_observe_all_interval(5).with_rng_seed(11);
  auto sim = std::move(b).build();
  EXPECT_TRUE(sim) << sim.error().alternate();
  return std::move(*sim);
}

template <class Map>
std::vector<std::string> keys_of(const Map& map, const std::function<std::string(const typename Map::key_type&)>& text) {
  std::vector<std::string> out;
  for (const auto& [key, value] : map) out.push_back(text(key));
  return out;
}

// Target names in the order the aggregations map iterates, which the tests compare between a run
// and its read-back.
std::vector<std::string> target_order(const Simulator& sim) {
  std::vector<std::string> out;
  for (const auto& [target, terms] : sim.aggregations()) out.push_back(sim.shared_state().registry.field_name(target));
  return out;
}

// One step is taken first, so the stored text also holds state that changed during the run.
TEST(SimulatorForms, WriteReadWriteGivesTheSameBytesAndTheSameOrders) {
  Simulator sim = stored_run();
  ASSERT_EQ(run(sim, 1).size(), 1U);
  const std::string text = simulator_to_json(sim);
  auto back = simulator_from_json(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(simulator_to_json(*back), text);
  auto again = simulator_from_json(simulator_to_json(*back));
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(simulator_to_json(*again), text);

  const std::string state = shared_state_to_json(sim.shared_state());
  auto state_back = shared_state_from_json(state);
  ASSERT_TRUE(state_back) << state_back.error().to_string();
  EXPECT_EQ(shared_state_to_json(*state_back), state);

  // The read-back iterates as the run it was saved from.
  const auto id_text = [](const IdentifierOrAddr& id) { return std::string(id.as_str()); };
  const auto addr_text = [](const EthAddr& a) { return a.to_hex(); };
  // Twelve aggregations are two targets for each of the six actors.
  ASSERT_EQ(sim.aggregations().size(), 12U);
  EXPECT_EQ(target_order(*back), target_order(sim));
  EXPECT_EQ(keys_of(back->shared_state().protocols, id_text), keys_of(sim.shared_state().protocols, id_text));
  EXPECT_EQ(keys_of(back->shared_state().address_book.wallets, addr_text),
            keys_of(sim.shared_state().address_book.wallets, addr_text));
  // Protocols in id order: addresses first, then identifiers by their bytes.
  EXPECT_EQ(keys_of(sim.shared_state().protocols, id_text),
            (std::vector<std::string>{"0xabcdefabcdefabcdefabcdefabcdefabcdefabcd", "alpha", "beta", "mid", "omega",
                                      "zeta"}));
  EXPECT_EQ(run(*back, 3), run(sim, 3));
}

// What the writers put as null (a non-finite float) reads back as NaN in both documents.
TEST(SimulatorForms, NonFiniteFloatsReadBack) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const EthAddr alice = AddressBook::address_of("alice");
  struct Case {
    std::string name;
    double gbm_start;
    std::function<void(Simulator&)> change;
    std::function<bool(const Simulator&)> is_nan;
    bool in_shared_state;
  };
  const std::vector<Case> cases = {
      {"a position's fee growth", 2000.0,
       [&](Simulator& sim) {
         ledger::LPTokenUniv3 token;
         token.token_id = "1";
         token.pool_name = "pool";
         token.fee_growth_inside_0_last_x128 = nan;
         // Negative infinity is also written as null, so the check below accepts any non-finite
         // value for this field.
         token.fee_growth_inside_1_last_x128 = -std::numeric_limits<double>::infinity();
         sim.shared_state().address_book.get_wallet(alice)->mint_erc721(token);
       },
       [&](const Simulator& sim) {
         const auto& token = sim.shared_state().address_book.get_wallet(alice)->erc721_tokens.at(0);
         // The infinity is written as null too and comes back as NaN.
         return std::isnan(token.fee_growth_inside_0_last_x128) && !std::isfinite(token.fee_growth_inside_1_last_x128);
       },
       true},
      {"a price process's start price", nan, [](Simulator&) {},
       [](const Simulator& sim) {
         // The run has exactly one price process, so the first entry is the one started at
         // gbm_start.
         const auto& source = sim.shared_state().spot_oracle.processes().begin()->second;
         return std::isnan(std::get<spot::StochasticSpotOracle>(source).value());
       },
       true},
      {"a pending request's order", 2000.0,
       [](Simulator& sim) {
         std::vector<TxRequest> pending;
         // The request's order is NaN; the request sits in the mem pool, outside the shared state.
         pending.emplace_back(pid("alpha"), types::SharedStr("g"), EthAddr{}, std::numeric_limits<double>::quiet_NaN(),
                              std::make_unique<ledger::GenericPayload>(ident("swap"), ledger::GenericArgs{}));
         sim.set_mem_pool(std::move(pending));
       },
       [](const Simulator& sim) { return sim.mem_pool().size() == 1 && std::isnan(sim.mem_pool()[0].order); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Simulator sim = stored_run(c.gbm_start);
    c.change(sim);
    ASSERT_TRUE(c.is_nan(sim));
    const std::string text = simulator_to_json(sim);
    // Only checks that some value was written as null, not which one.
    EXPECT_NE(text.find("null"), std::string::npos);
    auto back = simulator_from_json(text);
    if (!back) {
      ADD_FAILURE() << back.error().to_string();
      continue;
    }
    EXPECT_TRUE(c.is_nan(*back));
    EXPECT_EQ(simulator_to_json(*back), text);
    // The pending-request case has nothing in the shared state, so only the full document is
    // checked for it.
    if (c.in_shared_state) {
      const std::string state = shared_state_to_json(sim.shared_state());
      auto state_back = shared_state_from_json(state);
      if (!state_back) {
        ADD_FAILURE() << state_back.error().to_string();
        continue;
      }
      EXPECT_EQ(shared_state_to_json(*state_back), state);
    }
  }
}

// Three broken documents: one with the rng key removed, one in array form with nine elements, and
// one with an unknown variant in the observable mapping.
TEST(SimulatorForms, ReadingFailures) {
  Simulator sim = built_simulator();
  const std::string text = simulator_to_json(sim);
  const auto rng_at = text.find(",\"rng\":");
  ASSERT_NE(rng_at, std::string::npos);
  // ",\"rng\":" is the last key of the document, so cutting there and closing the brace removes
  // only that field.
  const std::string without_rng = text.substr(0, rng_at) + "}";
  auto missing = simulator_from_json(without_rng);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string().rfind("missing field `rng`", 0), 0U) << missing.error().to_string();

  // Reading the text as generic content keeps the keys in written order, so the first nine values
  // are the first nine fields of the record.
  auto content = records::from_json<records::Content>(text);
  ASSERT_TRUE(content);
  const auto* map = content->get<records::Content::Map>();
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->size(), 10U);
  std::string nine = "[";
  for (std::size_t i = 0; i < 9; ++i) {
    if (i != 0) nine += ",";
    nine += records::to_json((*map)[i].second);
  }
  nine += "]";
  auto short_array = simulator_from_json(nine);
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error().to_string().rfind("invalid length 9, expected struct Simulator with 10 elements", 0), 0U)
      << short_array.error().to_string();

  // Replaces the first {"Generator":0} in the text, which is 15 characters long, with a variant
  // the reader does not know.
  auto bad_ref = simulator_from_json(
      std::string(text).replace(text.find("{\"Generator\":0}"), 15, "{\"Nothing\":0}"));
  ASSERT_FALSE(bad_ref);
}

// The elements of the observable mapping: a generator by its number, a protocol by its id, the
// base fields by name alone (read also from the name over null). The written form is the value
// read back.
TEST(SimulatorForms, ObservableSources) {
  const std::string address = "0xAbCdEf0000000000000000000000000000000001";
  const std::string u64 = ", expected u64";
  const std::string variants = "unknown variant `Other`, expected one of `Generator`, `Protocol`, `BaseField`";
  struct Case {
    std::string text;
    std::string result;  // the written form of the value read, or the reader's message
  };
  // Each row gives the text read and either the value written back or the reader's message. Unit
  // and newtype forms are checked in both directions, along with numbers out of range for u64 and
  // maps with no key or more than one.
  const std::vector<Case> cases = {
      {R"("BaseField")", R"("BaseField")"},
      {R"({"BaseField":null})", R"("BaseField")"},
      {R"({"Generator":3})", R"({"Generator":3})"},
      {R"({"Generator":18446744073709551615})", R"({"Generator":18446744073709551615})"},
      {R"({"Protocol":"pool"})", R"({"Protocol":"pool"})"},
      {R"({"Protocol":")" + address + R"("})", R"({"Protocol":")" + address + R"("})"},
      {R"("Generator")", "invalid type: unit variant, expected newtype variant"},
      {R"("Protocol")", "invalid type: unit variant, expected newtype variant"},
      {R"("Other")", variants},
      {R"({"Other":1})", variants},
      {R"({"Generator":-1})", "invalid value: integer `-1`" + u64},
      {R"({"Generator":1.5})", "invalid type: floating point `1.5`" + u64},
      {R"({"Generator":"1"})", "invalid type: string \"1\"" + u64},
      {R"({"Protocol":5})", "invalid type: integer `5`, expected a string"},
      {R"({"BaseField":1})", "invalid type: integer `1`, expected unit variant"},
      {R"({"BaseField":{}})", "invalid type: map, expected unit variant"},
      {R"({"Generator":1,"Protocol":"a"})", "invalid value: map, expected map with a single key"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"(5)", "invalid type: integer `5`, expected enum ObservableSource"},
      {R"(null)", "invalid type: null, expected enum ObservableSource"},
  };
  for (const auto& c : cases) {
    auto read = records::from_json<ObservableRef>(c.text);
    EXPECT_EQ(read ? records::to_json(*read) : read.error().message(), c.result) << c.text;
  }
  // An id that IdentifierOrAddr refuses fails with that parser's own message.
  auto id = records::from_json<ObservableRef>(R"({"Protocol":"1x"})");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message(), types::IdentifierOrAddr::from_str("1x").error().display());

  auto base = records::from_json<ObservableRef>(R"({"BaseField":null})");
  ASSERT_TRUE(base);
  EXPECT_EQ(*base, ObservableRef::base_field());
  EXPECT_EQ(base->debug(), "BaseField");
  EXPECT_EQ(records::from_json<ObservableRef>(R"({"Generator":3})")->debug(), "Generator(3)");
}

// A simulator whose mapping names the base fields in either form reads, and is written with the
// name alone.
TEST(SimulatorForms, BaseFieldsInTheObservableMapping) {
  Simulator sim = built_simulator();
  const std::string text = simulator_to_json(sim);
  const std::string key = "\"observable_mapping\":{";
  const auto at = text.find(key);
  ASSERT_NE(at, std::string::npos);
  for (std::string_view element : {R"({"BaseField":null})", R"("BaseField")"}) {
    std::string edited = text;
    edited.insert(at + key.size(), "\"_base\":[" + std::string(element) + "],");
    auto back = simulator_from_json(edited);
    ASSERT_TRUE(back) << element << ": " << back.error().to_string();
    EXPECT_EQ(back->observable_mapping().at(*types::IdentifierOrAddr::from_str("_base")),
              std::vector<ObservableRef>{ObservableRef::base_field()});
    std::string written = text;
    written.insert(at + key.size(), R"("_base":["BaseField"],)");
    EXPECT_EQ(simulator_to_json(*back), written) << element;
  }
}

}  // namespace
}  // namespace corvane::engine::simulator_forms_cases
