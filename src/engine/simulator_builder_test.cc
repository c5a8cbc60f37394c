/*
 * Tests SimulatorBuilder through the Simulator it builds: the defaults and the seed expansion,
 * build failures and their messages, actors refused by name or by a failing runtime, the
 * aggregations and observable mapping made from the actors' own generators, and the order in which
 * build calls an observable's hooks. Declaring is a configurable observable generator that pushes
 * the name of each hook into a log shared with the test. NoTokenInfo is a token source that finds
 * nothing. new_builder gives a fresh builder over blocks 10 to 20 with a spot oracle in USDC.
 */
#include "engine/simulator_builder.h"

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"
#include "fields/protocol_config.h"
#include "protocols/uniswap_v3/metrics/catalogue.h"

namespace corvane::engine {
namespace {

using namespace testing;

using u128 = unsigned __int128;
// Reads decimal digits into an unsigned 128-bit value with no checks: a character other than a
// digit adds a wrong amount and overflow wraps modulo 2^128. For example, "123" goes 0, 1, 12,
// 123.
u128 u128_of(std::string_view digits) {
  u128 v = 0;
  for (char c : digits) v = v * 10 + static_cast<u128>(c - '0');
  return v;
}

// An observable generator that declares fixed texts and records the order of the engine's calls.
class Declaring final : public TxGenerator, public Observable, public ObservableConsumer {
 public:
  // ids become the description's protocol ids, while targets and outputs stay texts until describe
  // parses them against the registry. With registers_pool set, registration adds a pool protocol
  // named "pool", which gives "pool.liquidity"-style names something to resolve to.
  Declaring(std::vector<std::string> ids, std::vector<std::string> targets, std::vector<std::string> outputs,
            std::shared_ptr<std::vector<std::string>> log, bool registers_pool = false)
      : ids_(std::move(ids)), targets_(std::move(targets)), outputs_(std::move(outputs)), log_(std::move(log)),
        registers_pool_(registers_pool) {}

  // The copy shares the log pointer, so calls made on a clone are recorded in the same vector the
  // test reads.
  std::unique_ptr<TxGenerator> clone() const override { return std::make_unique<Declaring>(*this); }
  Observable* as_observable() noexcept override { return this; }
  ObservableConsumer* as_consumer() noexcept override { return this; }
  std::string debug() const override { return "Declaring"; }
  const types::Identifier& id() const noexcept override { return id_; }
  tl::expected<BlockHint, EngineError> next(const SimulationClock&, SharedState&, const std::vector<TxRequest>&,
                                            const ObserverOutputs&, std::vector<TxRequest>&) override {
    return BlockHint{};
  }
  std::string_view type_name() const noexcept override { return "Declaring"; }

  // Logs before it can fail, so a failed pool registration still appears in the log.
  tl::expected<fields::ObservableRegistration, ChainedError> registration() const override {
    log_->push_back("registration");
    fields::ObservableRegistration reg;
    if (registers_pool_ && !uniswap_v3::metrics::add_pool_protocol(reg, "pool", "USDC", "WETH")) {
      return tl::make_unexpected(ChainedError("pool"));
    }
    return reg;
  }
  // Each target becomes an entry of one field. The first text that fails to parse ends describe
  // with the parser's error.
  tl::expected<ObservableDescription, ChainedError> describe(const SimulatorRegistry& registry) const override {
    log_->push_back("describe");
    ObservableDescription d;
    for (const auto& id : ids_) d.protocol_ids.push_back(pid(id));
    for (const auto& t : targets_) {
      auto f = AggregationField::parse(t, registry);
      if (!f) return tl::make_unexpected(f.error());
      d.aggregation_targets.push_back({*f});
    }
    for (const auto& o : outputs_) {
      auto f = AggregationOutputInfo::parse(o, registry);
      if (!f) return tl::make_unexpected(f.error());
      d.aggregation_outputs.push_back(*f);
    }
    return d;
  }
  tl::expected<Observations, ChainedError> observe(const FieldSet*, const SimulationClock&,
                                                   const SharedStateRef&) override {
    return Observations{};
  }
  tl::expected<void, ChainedError> initialize(const SimulatorRegistry&, const clock::DateTime&) override {
    log_->push_back("initialize");
    return {};
  }
  tl::expected<RequiredObservables, ChainedError> required_observables(const SimulatorRegistry&,
                                                                       const SimulationClock&) override {
    return RequiredObservables{};
  }

 private:
  types::Identifier id_ = ident("declaring");
  std::vector<std::string> ids_, targets_, outputs_;
  std::shared_ptr<std::vector<std::string>> log_;
  bool registers_pool_;
};

// Answers every symbol with "not found" rather than an error; the tests below show add_actor still
// succeeding with it.
class NoTokenInfo final : public ledger::TokenInfoSource {
 public:
  tl::expected<std::optional<ledger::TokenInfo>, ChainedError> load_token_info(const types::TokenSymbol&) override {
    return std::optional<ledger::TokenInfo>{};
  }
};

// The first block of this range, 10, is what Defaults expects as the built simulator's current
// block.
SimulatorBuilder new_builder() {
  auto shared = SharedStateBuilder::make(spot::SpotOracleBuilder(sym("USDC")));
  EXPECT_TRUE(shared);
  return SimulatorBuilder(block_range(10, 20), std::move(*shared));
}

ActorSpec spec(std::string name) { return ActorSpec{std::move(name), {}, {}}; }

// The first two rows carry the same words, so an unset seed expands as seed 0 does.
TEST(SimulatorBuilder, Defaults) {
  struct Case {
    std::optional<std::uint64_t> seed;
    std::string_view state;
    std::string_view increment;
  };
  // State and increment of the 64-bit seed expansion, computed outside this code base.
  const Case cases[] = {
      {std::nullopt, "177687447386564908386582564173133066434", "338275764078830645868311442796369400017"},
      {0, "177687447386564908386582564173133066434", "338275764078830645868311442796369400017"},
      {42, "181243933814318792801199074881494250742", "321843869570745815451036271073846397995"},
  };
  for (const auto& c : cases) {
    auto b = new_builder();
    EXPECT_EQ(b.observe_all_interval(), 100U);
    EXPECT_TRUE(b.collect_all_observables());
    if (c.seed) b.with_rng_seed(*c.seed);
    // build is callable only on an rvalue, so the builder is moved and not used afterwards.
    auto sim = std::move(b).build();
    ASSERT_TRUE(sim) << sim.error().alternate();
    EXPECT_EQ(sim->rng().state(), u128_of(c.state));
    EXPECT_EQ(sim->rng().increment(), u128_of(c.increment));
    EXPECT_EQ(sim->current_block(), 10U);
    EXPECT_EQ(sim->observe_all_interval(), 100U);
    EXPECT_TRUE(sim->collect_all_observables());
  }
}

// Each case checks only the start and the end of the message, because the middle holds the debug
// text of a description or field.
TEST(SimulatorBuilder, Failures) {
  auto log = std::make_shared<std::vector<std::string>>();
  struct Case {
    std::string_view name;
    std::function<void(SimulatorBuilder&)> setup;
    std::string_view prefix;
    std::string_view suffix;
  };
  const Case cases[] = {
      {"repeated protocol",
       [](SimulatorBuilder& b) {
         b.add_protocol(std::make_shared<ScriptProtocol>("p", nullptr));
         b.add_protocol(std::make_shared<ScriptProtocol>("p", nullptr));
       },
       "Protocol p already exists", ""},
      {"target outside own ids",
       [&](SimulatorBuilder& b) {
         // The target names protocol "pool" while the observable's only id is "all", so the target
         // is not owned by it.
         b.add_tx_generator(std::make_shared<Declaring>(std::vector<std::string>{"all"},
                                                        std::vector<std::string>{"pool.liquidity"},
                                                        std::vector<std::string>{}, log, true));
       },
       "ObservableDescription { protocol_ids: [Identifier(", " is invalid, aggregation targets must be owned by the observable"},
      {"output into undeclared target",
       [&](SimulatorBuilder& b) {
         // The output writes into pool.total_fees, but no target is declared, so resolving the
         // outputs finds nothing to append to.
         b.add_tx_generator(std::make_shared<Declaring>(std::vector<std::string>{"pool"}, std::vector<std::string>{},
                                                        std::vector<std::string>{"pool.liquidity -> pool.total_fees"}, log,
                                                        true));
       },
       "expected ProtocolField { field: ", " to exist as aggregation target"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = new_builder();
    c.setup(b);
    auto sim = std::move(b).build();
    ASSERT_FALSE(sim);
    const std::string message = sim.error().alternate();
    // rfind with position 0 can only match at the start, so a result of 0 means the message starts
    // with the prefix.
    EXPECT_EQ(message.rfind(c.prefix, 0), 0U) << message;
    EXPECT_TRUE(message.ends_with(c.suffix)) << message;
  }
}

// A second actor of one name is refused at once; the first one keeps its wallet and the run builds.
TEST(SimulatorBuilder, SecondActorOfOneNameRefused) {
  // The single generator left afterwards is alice's own generator from the first add_actor, and
  // her single holding is the USDC balance.
  auto b = new_builder();
  NoTokenInfo none;
  ActorSpec rich{"alice", {}, {}};
  rich.balances[sym("USDC")] = dec("5");
  ASSERT_TRUE(b.add_actor(rich, none));
  auto second = b.add_actor(spec("alice"), none);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().alternate(), "Actor already exists alice");
  EXPECT_EQ(b.generators().size(), 1U);
  const auto& book = b.shared_state().address_book;
  ASSERT_EQ(book.actor_addrs.size(), 1U);
  const auto* wallet = book.get_wallet(book.actor_addrs.begin()->second);
  ASSERT_NE(wallet, nullptr);
  EXPECT_EQ(wallet->holdings.size(), 1U);
  auto sim = std::move(b).build();
  EXPECT_TRUE(sim) << sim.error().alternate();
}

// Each actor contributes its own generator, and the expected count of six aggregations is two
// targets for each of the three actors.
TEST(SimulatorBuilder, WildcardTargetsOverActors) {
  auto b = new_builder();
  NoTokenInfo none;
  std::vector<ActorHandle> handles;
  for (const char* name : {"a", "b", "c"}) {
    auto h = b.add_actor(spec(name), none);
    ASSERT_TRUE(h) << h.error().alternate();
    handles.push_back(*h);
  }
  auto sim = std::move(b).build();
  ASSERT_TRUE(sim) << sim.error().alternate();
  // total_fees and total_holding of each of the three actors.
  EXPECT_EQ(sim->aggregations().size(), 6U);
  const auto& reg = sim->shared_state().registry;
  for (const char* name : {"a", "b", "c"}) {
    // The names put actor name, the "all" protocol and the metric together, so the lookup checks
    // that each actor's fields were registered under its name.
    auto holding = reg.parse_metric_name(fmt::format("{}.all.total_holding", name));
    auto net = reg.parse_metric_name(fmt::format("{}.all.net_position", name));
    ASSERT_TRUE(holding && net);
    auto it = sim->aggregations().find(*holding);
    ASSERT_NE(it, sim->aggregations().end());
    // Three generators declare the same output: the actor's net position counts once.
    EXPECT_EQ(it->second, std::vector<SimulationField>{*net});
  }
  ASSERT_EQ(sim->generators().size(), 3U);
  auto all = pid("all");
  ASSERT_TRUE(sim->observable_mapping().contains(all));
  EXPECT_EQ(sim->observable_mapping().at(all).size(), 3U);
  // Generators are numbered in the order they were added, so index 2 is the third actor's
  // generator.
  EXPECT_EQ(sim->observable_mapping().at(all)[2], ObservableRef::of_generator(2));
}

// The expected log shows a single registration and a single initialize, with initialize before
// both describe calls.
TEST(SimulatorBuilder, InitializeBeforeTwoDescriptions) {
  auto log = std::make_shared<std::vector<std::string>>();
  auto b = new_builder();
  b.add_tx_generator(std::make_shared<Declaring>(std::vector<std::string>{"x"}, std::vector<std::string>{},
                                                 std::vector<std::string>{}, log));
  auto sim = std::move(b).build();
  ASSERT_TRUE(sim) << sim.error().alternate();
  EXPECT_EQ(*log, (std::vector<std::string>{"registration", "initialize", "describe", "describe"}));
}

// The refused actor's runtime getter fails, and the builder keeps the protocol and generator added
// before: no generator and no address are left behind. Afterwards bob is accepted and adds his own
// generator next to q, giving two.
TEST(SimulatorBuilder, RefusedActorKeepsTheBuilder) {
  auto b = new_builder();
  b.add_protocol(std::make_shared<ScriptProtocol>("p", nullptr));
  b.add_tx_generator(std::make_shared<QueueGenerator>("q"));
  NoTokenInfo none;
  ActorSpec bad{"alice", {}, {}};
  bad.balances[sym("ZZZ")] = dec("1");
  auto refused = b.add_actor(bad, none, [] { return tl::expected<runtime::RuntimeHandle, std::string>(tl::unexpect, "no runtime"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(b.protocols().size(), 1U);
  EXPECT_EQ(b.generators().size(), 1U);
  EXPECT_TRUE(b.shared_state().address_book.actor_addrs.empty());
  auto good = b.add_actor(spec("bob"), none);
  ASSERT_TRUE(good);
  auto sim = std::move(b).build();
  ASSERT_TRUE(sim) << sim.error().alternate();
  EXPECT_EQ(sim->generators().size(), 2U);
  EXPECT_TRUE(sim->shared_state().protocols.contains(pid("p")));
}

}  // namespace
}  // namespace corvane::engine
