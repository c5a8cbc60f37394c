/*
 * Tests the actor-driven generators against what callers rely on. CoreObservables hands out the
 * queued requests of actors whose queues are shared with ActorHandle objects, and asks for the
 * next block. It reports which observables the actors' metrics need, and describes its reserved
 * keys and aggregation fields. It computes wallet-based values and round-trips through tagged
 * JSON. The second group checks CoreObservationMemo and ObservationOrder against recomputation:
 * memo conversions, spot prices and merged observations must equal those made anew, and the order
 * derived from hashes must equal that of an Observations map built in sequence.
 */
#include "engine/actors.h"

#include <atomic>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"
#include "engine/tagged_forms.h"
#include "records/json.h"

namespace corvane::engine {
namespace {

using namespace testing;

// Builds a registry with USDC and WETH as common tokens and one observable registration listing
// the given actor ids; a build failure is recorded as a test failure.
fields::SimulatorRegistry registry_for(std::vector<std::string> actors) {
  fields::RegistryInputs in;
  in.common_tokens = {"USDC", "WETH"};
  fields::ObservableRegistration agents;
  agents.agent_ids = std::move(actors);
  in.generators.push_back(std::move(agents));
  auto built = fields::SimulatorRegistry::build(std::move(in));
  EXPECT_TRUE(built) << built.error().alternate();
  return std::move(*built);
}

// A clock over a block range that starts at 0 and has no end, positioned at the given block.
SimulationClock clock_at(std::uint64_t block) {
  return SimulationClock(std::make_shared<const clock::SimulationTime>(block_range(0, std::nullopt)), block);
}

// Each wallet is created in a new address book under its own name, and a failed creation is
// flagged; the state's registry is then replaced by one naming the given actors.
SharedState state_with(std::vector<std::pair<std::string, Wallet>> wallets, std::vector<std::string> actors) {
  AddressBook book;
  for (auto& [name, wallet] : wallets) EXPECT_TRUE(book.create_wallet(types::SharedStr(name), std::move(wallet)));
  SharedState state = make_state({}, std::move(book));
  state.registry = registry_for(std::move(actors));
  return state;
}

TEST(CoreObservables, DeliversQueuesInActorOrderAndAsksForTheNextBlock) {
  auto alice = Actor::make(types::SharedStr("alice"), AddressBook::address_of("alice"), {});
  auto bob = Actor::make(types::SharedStr("bob"), AddressBook::address_of("bob"), {});
  // The handles share the actors' pending_txs queues, so requests submitted through them are what
  // the core's copies of the actors see; the count dropping to 0 after next shows the queue is
  // drained through that sharing.
  ActorHandle ha(alice.name, alice.pending_txs), hb(bob.name, bob.pending_txs);
  // Bob submits first, yet his request comes out last: delivery follows the order of the actors
  // given to CoreObservables, not submission time.
  hb.submit_tx(request("p", "b1", -5.0));
  ha.submit_txs({request("p", "a1", 9.0), request("p", "a2", 1.0)});
  EXPECT_EQ(ha.pending_tx_count(), 2U);
  CoreObservables core({alice, bob});
  SharedState state = make_state({});
  ObserverOutputs none;
  std::vector<TxRequest> out;
  auto hint = core.next(clock_at(7), state, {}, none, out);
  ASSERT_TRUE(hint);
  // The hint is the clock's block plus one: block 7 gives 8.
  EXPECT_EQ(*hint, BlockHint{8});
  ASSERT_EQ(out.size(), 3U);
  EXPECT_EQ(out[0].source.as_str(), "a1");
  EXPECT_EQ(out[1].source.as_str(), "a2");
  EXPECT_EQ(out[2].source.as_str(), "b1");
  EXPECT_EQ(ha.pending_tx_count(), 0U);

  // Handed back after a failed generation: delivered again before newer submissions.
  core.return_unexecuted(std::move(out));
  ha.submit_tx(request("p", "a3", 0.0));
  std::vector<TxRequest> again;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // At the largest block the hint stays at that block instead of wrapping to 0.
  EXPECT_EQ(*core.next(clock_at(kMax), state, {}, none, again), BlockHint{kMax});
  ASSERT_EQ(again.size(), 4U);
  EXPECT_EQ(again[3].source.as_str(), "a3");

  CoreObservables empty;
  std::vector<TxRequest> nothing;
  // With no actors the hint is empty, meaning no next block is asked for.
  EXPECT_EQ(*empty.next(clock_at(7), state, {}, none, nothing), BlockHint{});
  EXPECT_EQ(core.id().as_str(), "__core__");
}

TEST(CoreObservables, MetricsOfActors) {
  const auto registry = registry_for({"alice", "bob"});
  auto good = Actor::make(types::SharedStr("alice"), AddressBook::address_of("alice"),
                          {"alice.all.net_position", "bob.all.net_position"});
  auto also = Actor::make(types::SharedStr("bob"), AddressBook::address_of("bob"), {"bob.all.net_position"});
  auto none = Actor::make(types::SharedStr("carol"), AddressBook::address_of("carol"), {});
  // An actor made without metric names has nothing to set up; one with names stays uninitialized
  // until initialize is called.
  EXPECT_EQ(none.metrics.debug(), "Empty");
  EXPECT_EQ(good.metrics.debug(), "Uninitialized(MetricsInitializer(..))");
  CoreObservables core({good, also, none});
  // Before initialize, no field is required even though metric names were given.
  EXPECT_TRUE(core.required_observables(registry, clock_at(100))->fields.empty());
  ASSERT_TRUE(core.initialize(registry, {}));
  auto required = core.required_observables(registry, clock_at(100));
  ASSERT_TRUE(required);
  // Three metric names across the actors name two distinct fields (bob's net position appears
  // twice), and two fields are required.
  EXPECT_EQ(required->fields.size(), 2U);
  // After initialize the next block is requested too: clock at 100 gives 101.
  EXPECT_EQ(required->next_block, BlockHint{101});

  // The metric name is misspelled, so parsing fails during initialize.
  auto bad = Actor::make(types::SharedStr("alice"), AddressBook::address_of("alice"), {"alice.all.net_positon"});
  auto failed = bad.initialize(registry);
  ASSERT_FALSE(failed);
  // rfind at position 0 returning 0 checks that the message starts with this prefix; the parser's
  // own reason follows it.
  EXPECT_EQ(failed.error().message().rfind("Failed to parse metric 'alice.all.net_positon': ", 0), 0U)
      << failed.error().message();
  // A failed initialize leaves the actor with no metrics rather than uninitialized ones.
  EXPECT_EQ(bad.metrics.debug(), "Empty");
}

// The simulator skips the consumer call of a generator that requires nothing: the answer must be
// what the call would give (no field, no next block), before and after the actors' metrics are set up.
TEST(CoreObservables, RequiresNothingExactlyWhenTheCallGivesNothing) {
  const auto registry = registry_for({"alice", "bob"});
  const auto actor = [](const char* name, std::vector<std::string> metrics) {
    return Actor::make(types::SharedStr(name), AddressBook::address_of(name), std::move(metrics));
  };
  struct Case {
    const char* name;
    std::vector<Actor> actors;
  };
  std::vector<Case> cases;
  cases.push_back({"no actor", {}});
  cases.push_back({"actors without metrics", {actor("alice", {}), actor("bob", {})}});
  cases.push_back({"one actor with metrics", {actor("alice", {}), actor("bob", {"bob.all.net_position"})}});
  for (auto& c : cases) {
    // Each case is checked both before and after the metrics are set up, since initialize changes
    // what is required.
    for (const bool initialized : {false, true}) {
      CoreObservables core(c.actors);
      if (initialized) {
        ASSERT_TRUE(core.initialize(registry, {})) << c.name;
      }
      auto required = core.required_observables(registry, clock_at(100));
      ASSERT_TRUE(required) << c.name;
      const bool gives_nothing = required->fields.empty() && !required->next_block;
      EXPECT_EQ(core.requires_nothing(), gives_nothing) << c.name << " initialized " << initialized;
      for (const Actor& one : c.actors) {
        // A single actor wrapped as its own generator must keep the same rule as the core.
        ActorGenerator alone(one);
        if (initialized) {
          ASSERT_TRUE(alone.initialize(registry, {})) << c.name;
        }
        auto its = alone.required_observables(registry, clock_at(100));
        ASSERT_TRUE(its) << c.name;
        EXPECT_EQ(alone.requires_nothing(), its->fields.empty() && !its->next_block) << c.name;
      }
    }
  }
}

TEST(CoreObservables, DescribesTheReservedKeysAndTotals) {
  const auto registry = registry_for({"alice"});
  CoreObservables core;
  auto d = core.describe(registry);
  ASSERT_TRUE(d) << d.error().alternate();
  // The reserved protocol ids come in this order: all, common, variables.
  ASSERT_EQ(d->protocol_ids.size(), 3U);
  EXPECT_EQ(d->protocol_ids[0].as_str(), "all");
  EXPECT_EQ(d->protocol_ids[1].as_str(), "common");
  EXPECT_EQ(d->protocol_ids[2].as_str(), "variables");
  ASSERT_EQ(d->aggregation_targets.size(), 2U);
  // Each target is per-actor, so expand gives one field per registry actor; with only alice
  // registered, index 0 is alice's.
  EXPECT_EQ(registry.field_name(d->aggregation_targets[0].field.expand(registry)[0]), "alice.all.total_fees");
  EXPECT_EQ(registry.field_name(d->aggregation_targets[1].field.expand(registry)[0]), "alice.all.total_holding");
  ASSERT_EQ(d->aggregation_outputs.size(), 1U);
  // The single output maps each actor's net position into its total holding.
  EXPECT_EQ(registry.field_name(d->aggregation_outputs[0].from.expand(registry)[0]), "alice.all.net_position");
  EXPECT_EQ(registry.field_name(d->aggregation_outputs[0].to.expand(registry)[0]), "alice.all.total_holding");
  auto reg = core.registration();
  ASSERT_TRUE(reg);
  // The core registers no agent ids of its own.
  EXPECT_TRUE(reg->agent_ids.empty());
}

TEST(CoreObservables, FieldValues) {
  struct Case {
    std::string_view name;
    // Each holding is token, amount in smallest units, and decimals; for example USDC 2500000 with
    // 6 decimals is 2500000 / 10^6 = 2.5 whole tokens.
    std::vector<std::tuple<std::string_view, std::string_view, int>> holdings;  // decimals < 0: no metadata
    std::string_view metric;
    std::optional<std::string_view> value;  // none: absent
    std::string_view error;
  };
  const Case cases[] = {
      {"empty wallet", {}, "alice.all.net_position", "0", ""},
      {"whole tokens from the smallest unit", {{"USDC", "2500000", 6}}, "alice.all.net_position", "2.5", ""},
      {"unpriced token left out", {{"USDC", "1000000", 6}, {"DAI", "5", 0}}, "alice.all.net_position", "1", ""},
      {"no metadata", {{"WETH", "5", -1}}, "alice.all.net_position", std::nullopt,
       "Token WETH metadata not initialized in actor alice wallet [cf issue #555]"},
      {"holdings", {{"USDC", "2500000", 6}}, "alice.all.wallet_holdings:{token=\"USDC\"}", "2.5", ""},
      {"totals are aggregated elsewhere", {{"USDC", "1", 6}}, "alice.all.total_holding", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Wallet wallet = make_wallet("alice", c.holdings);
    // A holding without metadata is kept only when set directly (the constructor drops it).
    SharedState state = state_with({{"alice", std::move(wallet)}}, {"alice"});
    auto field = state.registry.parse_metric_name(c.metric);
    ASSERT_TRUE(field) << field.error().alternate();
    CoreObservables core;
    FieldSet filter{*field};
    // The filter limits the observation to the one parsed field.
    auto got = core.observe(&filter, clock_at(1), state.view());
    // A case with an error text expects the whole observation to fail with exactly that message.
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().alternate();
    auto it = got->find(*field);
    // A case with no value expects the field to be missing from the result, not present with an
    // empty value.
    if (!c.value) {
      EXPECT_EQ(it, got->end());
      continue;
    }
    ASSERT_NE(it, got->end());
    ASSERT_TRUE(it->second.has_value());
    EXPECT_EQ(it->second->normalized().to_string(), *c.value);
  }
}

TEST(CoreObservables, ObservingEverythingListsNetPositions) {
  SharedState state = state_with({{"alice", make_wallet("alice", {})}}, {"alice"});
  CoreObservables core;
  // A null filter observes the default set, which includes each actor's net position.
  auto got = core.observe(nullptr, clock_at(1), state.view());
  ASSERT_TRUE(got) << got.error().alternate();
  auto net = state.registry.parse_metric_name("alice.all.net_position");
  ASSERT_TRUE(got->contains(*net));
}

TEST(ActorHandle, SubmissionsFromAnotherThreadAreNeverLost) {
  auto actor = Actor::make(types::SharedStr("alice"), AddressBook::address_of("alice"), {});
  CoreObservables core({actor});
  ActorHandle handle(actor.name, actor.pending_txs);
  constexpr int kCount = 20000;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    // Each request carries its index as its order, so the consumer can check that none is lost or
    // reordered.
    for (int i = 0; i < kCount; ++i) handle.submit_tx(request("p", "x", static_cast<double>(i)));
    done = true;
  });
  SharedState state = make_state({});
  ObserverOutputs none;
  std::vector<TxRequest> taken;
  std::uint64_t block = 0;
  // done is set only after every submission, so once it reads true and the queue is empty, every
  // request has been taken; one more pass runs if requests arrived after the last drain.
  while (!done.load() || handle.pending_tx_count() != 0) {
    auto hint = core.next(clock_at(block++), state, {}, none, taken);
    ASSERT_TRUE(hint);
  }
  producer.join();
  ASSERT_EQ(taken.size(), static_cast<std::size_t>(kCount));
  // All 20000 requests arrive in submission order.
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(taken[static_cast<std::size_t>(i)].order, static_cast<double>(i));
}

TEST(CoreObservables, StoredFormKeepsNamesAndAddresses) {
  auto actor = Actor::make(types::SharedStr("alice"), AddressBook::address_of("alice"), {"alice.all.net_position"});
  // The queued request and the metric names are not part of the stored form; after the round trip
  // the queue is empty and the metrics are Empty.
  actor.pending_txs->push(request("p", "x", 0.0));
  SharedGenerator generator = std::make_shared<CoreObservables>(std::vector<Actor>{actor});
  const std::string text = records::to_json(generator);
  EXPECT_EQ(text, fmt::format("{{\"CoreObservables\":{{\"actors\":[{{\"name\":\"alice\",\"wallet\":\"{}\"}}]}}}}",
                              records::to_json(actor.wallet).substr(1, 42)));
  auto back = records::from_json<SharedGenerator>(text);
  ASSERT_TRUE(back) << back.error().to_string();
  const auto* core = (*back)->downcast<CoreObservables>();
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(core->actors.size(), 1U);
  EXPECT_EQ(core->actors[0].name.as_str(), "alice");
  EXPECT_EQ(core->actors[0].wallet, actor.wallet);
  EXPECT_EQ(core->actors[0].metrics.debug(), "Empty");
  EXPECT_EQ(core->actors[0].pending_txs->size(), 0U);

  struct Bad {
    std::string_view text;
    std::string_view error;
  };
  // Each bad text fails to parse; only a substring of the error is checked: a missing wallet, an
  // actor written as a one-element array, and an empty array for the core.
  const Bad bad[] = {
      {R"({"CoreObservables":{"actors":[{"name":"alice"}]}})", "missing field `wallet`"},
      {R"({"CoreObservables":{"actors":[["alice"]]}})", "invalid length 1, expected struct Actor with 2 elements"},
      {R"({"CoreObservables":[]})", "invalid length 0, expected struct CoreObservables with 1 element"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    auto r = records::from_json<SharedGenerator>(b.text);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find(b.error), std::string::npos) << r.error().to_string();
  }
}

TEST(ActorGenerator, ReadFromItsTagAsksForTheNextBlock) {
  // The wallet is written before the name and an unknown extra key is present; both are accepted
  // on reading.
  const std::string text = "{\"Actor\":{\"wallet\":\"" + std::string(records::to_json(AddressBook::address_of("alice")).substr(1, 42)) +
                           "\",\"name\":\"alice\",\"extra\":1}}";
  auto generator = records::from_json<SharedGenerator>(text);
  ASSERT_TRUE(generator) << generator.error().to_string();
  // The actor generator's id is its name, and it is not an observable.
  EXPECT_EQ((*generator)->id().as_str(), "alice");
  EXPECT_EQ((*generator)->as_observable(), nullptr);
  SharedState state = make_state({});
  ObserverOutputs none;
  std::vector<TxRequest> out;
  // It asks for the next block (3 gives 4) and produces no requests.
  EXPECT_EQ(*(*generator)->next(clock_at(3), state, {}, none, out), BlockHint{4});
  EXPECT_TRUE(out.empty());
  // Written back, the name comes before the wallet and the extra key is gone.
  EXPECT_EQ(records::to_json(*generator),
            "{\"Actor\":{\"name\":\"alice\",\"wallet\":" + records::to_json(AddressBook::address_of("alice")) + "}}");
}

}  // namespace
}  // namespace corvane::engine

namespace corvane::engine {
namespace {

using namespace testing;

// Scale and sign are included so that values equal in amount but differing in scale or in negative
// zero compare as different.
std::string exact_text(const MetricValue& value) {
  return value ? fmt::format("{} (scale {}, sign {})", value->to_string(), value->scale(), value->is_negative())
               : "none";
}

// An oracle in USDC with WETH/USDC moving between points every 10 blocks.
spot::SpotOracle moving_oracle() {
  spot::SpotOracleBuilder builder(sym("USDC"));
  std::vector<clock::DateTime> stamps;
  std::vector<std::optional<decimal::Decimal>> path;
  for (std::int64_t k = 0; k < 4; ++k) {
    // Four points 120 seconds apart, with prices 2000, 2037, 2074 and 2111 (2000 + 37k).
    stamps.push_back(clock::DateTime{1438269973 + 120 * k, 0});
    path.push_back(dec(std::to_string(2000 + 37 * k)));
  }
  EXPECT_TRUE(builder.add_custom_process(*types::TokenSymbolPair::make(sym("WETH"), sym("USDC")), stamps, path));
  return std::move(*spot::SpotOracle::compute_paths(std::move(builder)));
}

// The wallets and actors with the moving oracle.
SharedState moving_state(std::vector<std::pair<std::string, Wallet>> wallets, std::vector<std::string> actors) {
  SharedState state = state_with(std::move(wallets), std::move(actors));
  state.spot_oracle = moving_oracle();
  return state;
}

// The memo's conversions are the conversions made anew, for repeated values, values alternating
// with others and more distinct values than it keeps.
TEST(CoreObservationMemo, ConversionsAreThoseMadeAnew) {
  // Repeats, values alternating with others, -0.0 against 0.0, NaN, infinity and a very large
  // value; each memo answer must match a fresh conversion exactly, scale and sign included.
  const std::vector<double> floats = {2000.5, 2000.5, 2000.6, 1.0, 2000.5, -0.0, 0.0, -0.0,
                                      std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                      1e30, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.1, 2000.5, 1.0};
  CoreObservationMemo memo;
  for (double value : floats) {
    EXPECT_EQ(exact_text(memo.of_float(value)), exact_text(decimal::Decimal::try_from_f64(value))) << value;
  }
  // The reference is the amount divided by 10^decimals; for example "2500000" with 6 decimals
  // gives 2.5, and the same amount with 18 decimals must not reuse that answer.
  const std::vector<std::pair<std::string_view, std::uint8_t>> amounts = {
      {"2500000", 6}, {"2500000", 6}, {"2500000", 18}, {"2500000.0", 6}, {"-7", 0}, {"1", 1}, {"2", 2}, {"3", 3},
      {"4", 4},       {"5", 5},       {"6", 6},        {"7", 7},         {"2500000", 6}, {"2500000", 18}};
  for (const auto& [amount, decimals] : amounts) {
    EXPECT_EQ(exact_text(memo.whole(dec(amount), decimals)), exact_text(dec(amount).checked_div(decimal::Decimal::pow10(decimals))))
        << amount << " / 10^" << int(decimals);
  }
}

// The map's iteration order is kept, so comparing these lists checks order as well as contents.
std::vector<std::string> observed_in_order(const Observations& observed) {
  std::vector<std::string> out;
  for (const auto& [field, value] : observed) out.push_back(field.debug() + " = " + exact_text(value));
  return out;
}

// Observing the default set again and again with one CoreObservables gives, at every block and for
// every state, the observations (order included) of a new one.
TEST(CoreObservationMemo, KeptObservationsAreThoseOfANewObservable) {
  std::vector<SharedState> states;
  states.push_back(moving_state({{"alice", make_wallet("alice", {{"USDC", "2500000", 6}, {"WETH", "1500000000000000000", 18}})}},
                            {"alice"}));
  states.push_back(moving_state({{"alice", make_wallet("alice", {{"USDC", "2500000", 6}, {"WETH", "2", 18}})},
                             {"bob", make_wallet("bob", {{"WETH", "1", 0}})}},
                            {"alice", "bob"}));
  // The visits repeat a block, switch states, and go back to earlier blocks, so that any kept
  // result must be dropped when state or block changes.
  const std::vector<std::pair<std::size_t, std::uint64_t>> visits = {{0, 0}, {0, 1}, {0, 1}, {1, 5}, {1, 17},
                                                                     {0, 17}, {1, 3}, {0, 29}, {0, 2}};
  CoreObservables kept;
  for (const auto& [which, block] : visits) {
    SCOPED_TRACE(fmt::format("state {} block {}", which, block));
    auto again = kept.observe(nullptr, clock_at(block), states[which].view());
    CoreObservables fresh;
    auto anew = fresh.observe(nullptr, clock_at(block), states[which].view());
    ASSERT_TRUE(again && anew);
    EXPECT_EQ(observed_in_order(*again), observed_in_order(*anew));
    EXPECT_GE(again->size(), 3U);  // the net positions and both market spots
  }
}

// Within each observation the memo's spot prices are the oracle's answers at the clock's block,
// successes and failures alike, for pairs asked once or again, reversed, equal or without source,
// over observations at blocks where the price moves.
TEST(CoreObservationMemo, SpotsAreTheOraclesAnswers) {
  const spot::SpotOracle oracle = moving_oracle();
  // Stops here if building the oracle already failed.
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::vector<std::pair<std::string_view, std::string_view>> pairs = {
      {"WETH", "USDC"}, {"USDC", "WETH"}, {"WETH", "USDC"}, {"USDC", "USDC"}, {"DAI", "USDC"},
      {"DAI", "USDC"},  {"USDC", "WETH"}, {"WETH", "WETH"}, {"WETH", "DAI"},
  };
  auto text = [](const tl::expected<double, spot::SpotError>& price) {
    // Hexadecimal float text makes the comparison exact to the last bit; errors are compared by
    // their text.
    return price ? fmt::format("{:a}", *price) : "error: " + price.error().alternate();
  };
  CoreObservationMemo memo;
  for (std::uint64_t block : {0, 0, 5, 17, 3, 29, 29}) {
    // A new observation starts before each block, so prices kept from an earlier block must not be
    // answered at this one.
    memo.begin_observation();
    const SimulationClock clock = clock_at(block);
    for (const auto& [base, quote] : pairs) {
      EXPECT_EQ(text(memo.spot(oracle, sym(base), sym(quote), clock)),
                text(oracle.get_spot(sym(base), sym(quote), *clock.simulation_time(), block)))
          << base << "/" << quote << " at block " << block;
    }
  }
}

// The default set merged straight into a step's map gives the entries, the order and the errors
// that observing it and merging the result give, at every block and for every state, into a map
// that is empty, holds other fields, or holds one of the core fields with the same or another value.
TEST(CoreObservables, DefaultSetMergedIntoAMapIsTheMergedObservation) {
  std::vector<SharedState> states;
  states.push_back(moving_state({{"alice", make_wallet("alice", {{"USDC", "2500000", 6}, {"WETH", "1500000000000000000", 18}})}},
                            {"alice"}));
  states.push_back(moving_state({{"alice", make_wallet("alice", {{"USDC", "2500000", 6}, {"WETH", "2", 18}})},
                             {"bob", make_wallet("bob", {{"WETH", "1", 0}})},
                             {"carol", make_wallet("carol", {{"USDC", "5", 0}})}},
                            {"alice", "bob", "carol"}));
  // A field of the default set and its value at block 0 of the first state.
  CoreObservables probe;
  auto first = probe.observe(nullptr, clock_at(0), states[0].view());
  ASSERT_TRUE(first && !first->empty());
  // The first entry in iteration order serves as a core field whose value can be preset in the
  // target map.
  const SimulationField known = first->begin()->first;
  const MetricValue known_value = first->begin()->second;
  struct Start {
    std::string name;
    std::function<Observations()> make;
  };
  const std::vector<Start> starts = {
      {"empty", [] { return Observations{}; }},
      {"other fields",
       [] {
         Observations into;
         // Twenty unrelated pool fields fill the map before the merge.
         for (int k = 0; k < 20; ++k) into.emplace(pool_field("p" + std::to_string(k), fields::GlobalField::Kind::CurrentTime), dec("1"));
         return into;
       }},
      {"same value", [&] {
         Observations into;
         into.emplace(known, known_value);
         return into;
       }},
      {"other value", [&] {
         Observations into;
         // A conflicting preset value; whether the merge fails or not, both paths must agree, and
         // so must their error texts.
         into.emplace(known, dec("-1"));
         return into;
       }},
  };
  const std::vector<std::pair<std::size_t, std::uint64_t>> visits = {{0, 0}, {0, 0}, {0, 1}, {1, 5}, {1, 5},
                                                                     {1, 17}, {0, 17}, {0, 29}};
  for (const Start& start : starts) {
    CoreObservables old_path;
    CoreObservables new_path;
    for (const auto& [which, block] : visits) {
      SCOPED_TRACE(fmt::format("{}, state {} block {}", start.name, which, block));
      Observations old_into = start.make();
      auto observed = old_path.observe(nullptr, clock_at(block), states[which].view());
      ASSERT_TRUE(observed);
      auto old_merged = merge_observations(old_into, std::move(*observed));
      Observations new_into = start.make();
      // observe_all_into writes straight into the map, while the old path observes first and
      // merges afterwards.
      auto new_merged = new_path.observe_all_into(clock_at(block), states[which].view(), new_into);
      ASSERT_EQ(new_merged.has_value(), old_merged.has_value());
      if (!old_merged) {
        EXPECT_EQ(new_merged.error().alternate(), old_merged.error().alternate());
        continue;
      }
      EXPECT_EQ(observed_in_order(new_into), observed_in_order(old_into));
      // Bucket counts are compared too, since iteration order depends on how the map has grown.
      EXPECT_EQ(new_into.bucket_count(), old_into.bucket_count());
    }
  }
}

// The order worked out from the hashes is the order of the map made by inserting the names in
// sequence, reserved for all of them first or not, for sequences of every size up to well past
// several growths, asked once and again.
TEST(ObservationOrder, IsTheOrderOfTheMapMadeInSequence) {
  std::vector<SimulationField> names;
  for (int k = 0; k < 300; ++k) {
    // 300 distinct fields, alternating between two global kinds.
    names.push_back(pool_field("p" + std::to_string(k), k % 2 == 0 ? fields::GlobalField::Kind::CurrentTime
                                                                   : fields::GlobalField::Kind::LastUpdate));
  }
  ObservationOrder order;
  for (bool reserved : {false, true}) {
    // Sizes run from empty to all 300 names; 300 and 7 are repeated to check that asking the same
    // ObservationOrder again gives the same answer.
    for (std::size_t size : {0, 1, 2, 5, 13, 14, 29, 30, 59, 60, 100, 127, 128, 300, 300, 7, 7}) {
      SCOPED_TRACE(fmt::format("{} names, reserved: {}", size, reserved));
      Observations made;
      if (reserved) made.reserve(size);
      std::vector<std::uint64_t> hashes;
      // The names taken from the middle out, so that each size is a sequence of its own.
      for (std::size_t k = 0; k < size; ++k) {
        const SimulationField& name = names[(k * 7 + size) % names.size()];
        made.emplace(name, dec(std::to_string(k)));
        hashes.push_back(name.hash());
      }
      ASSERT_EQ(made.size(), size);
      std::vector<std::string> expected;
      for (const auto& [name, value] : made) expected.push_back(name.debug());
      std::vector<std::string> worked_out;
      // order.of returns positions in the hashes sequence; each position k is mapped back to its
      // name by the same formula used when inserting.
      for (std::uint32_t k : order.of(hashes, reserved)) worked_out.push_back(names[(k * 7 + size) % names.size()].debug());
      EXPECT_EQ(worked_out, expected);
    }
  }
}

}  // namespace
}  // namespace corvane::engine
