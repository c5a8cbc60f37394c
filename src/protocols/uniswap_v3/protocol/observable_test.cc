/*
 * Tests the native pool as an engine observable. It checks the registration and description
 * against a registry built from them, observations inside a whole simulator and through direct
 * observe calls with filters, and the throw on a missing state. It also runs two equivalence
 * checks between ways of gathering a run. Helpers build a USDC/WETH pool, a registry and a
 * simulator around it, and edit alice's positions directly in the pool's metrics collector between
 * steps, so the observed names change without any transactions. The equivalence tests run
 * identical pools side by side and compare their outputs entry by entry as text.
 */
#include "protocols/uniswap_v3/protocol/observable.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/shared_state.h"
#include "engine/simulator_builder.h"
#include "engine/step_columns.h"
#include "fields/field_parser.h"
#include "fields/global_field.h"
#include "protocols/uniswap_v3/math/tick_math.h"
#include "protocols/uniswap_v3/actor_fields/actor_parser.h"
#include "protocols/uniswap_v3/fields/uniswap_v3_parser.h"
#include "protocols/uniswap_v3/protocol/protocol.h"

namespace corvane::uniswap_v3::protocol {
namespace {

using uniswap_v3::TickRange;
using uniswap_v3::U128;

constexpr std::int64_t kOrigin = 1438269973;  // date-time of block 0 of the synthetic chain

// Dereferences without a check, so every symbol used in these tests must be valid.
types::TokenSymbol sym(std::string_view text) { return *types::TokenSymbol::make(text); }

// A USDC (6 decimals) / WETH (18 decimals) pool at tick 200340: about 0.0005 WETH per USDC.
UniswapV3 usdc_weth_pool(std::string_view id, std::string_view token1 = "WETH") {
  // The price comes from tick 200340 alone and the pool has no liquidity or ticks of its own. Only
  // positions placed in its collector give alice's metrics values, and token1 can be set to USDC
  // to make a pool whose two symbols are equal.
  auto pool = UniswapV3::create(UniswapV3::Params{
      .id = *types::IdentifierOrAddr::from_str(id),
      .token0 = sym("USDC"),
      .token1 = sym(token1),
      .decimals0 = 6,
      .decimals1 = 18,
      .fee = 3000,
      .tick_spacing = 60,
      .sqrt_price_x96 = *uniswap_v3::math::tick_math::get_sqrt_ratio_at_tick(200340),
      .liquidity = U128(),
      .ticks = {},
      .start_time = std::chrono::sys_seconds(std::chrono::seconds(kOrigin)),
      .lvr_start_block = 0,
  });
  // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void.
  EXPECT_TRUE(pool);
  return std::move(*pool);
}

// Builds a registry with the pool's registration under its id plus a generator registering the
// actor alice, so both pool fields and alice's fields of this pool parse.
corvane::fields::SimulatorRegistry registry_with(const UniswapV3& pool) {
  corvane::fields::RegistryInputs in;
  in.common_tokens = {"USDC", "WETH"};
  auto registration = pool_registration(pool);
  EXPECT_TRUE(registration);
  in.protocols.emplace_back(std::string(pool.id.as_str()), std::move(*registration));
  corvane::fields::ObservableRegistration actors;
  actors.agent_ids = {"alice"};
  in.generators.push_back(std::move(actors));
  auto built = corvane::fields::SimulatorRegistry::build(std::move(in));
  EXPECT_TRUE(built) << built.error().alternate();
  return std::move(*built);
}

TEST(PoolObservable, RegistersItsTokensAndBothParsers) {
  const auto pool = usdc_weth_pool("pool_a");
  auto registration = pool_registration(pool);
  ASSERT_TRUE(registration);
  EXPECT_EQ(registration->common_tokens, (std::vector<std::string>{"USDC", "WETH"}));
  EXPECT_TRUE(registration->agent_ids.empty());
  ASSERT_EQ(registration->protocol_entries.size(), 1U);
  const auto& entry = registration->protocol_entries[0];
  EXPECT_EQ(entry.name, "pool_a");
  // parser_cast gives null for a parser of another type, which the ASSERT_NE lines below catch.
  const auto* parser = corvane::fields::parser_cast<uniswap_v3::fields::UniswapV3Parser>(*entry.protocol_parser);
  const auto* actor_parser = corvane::fields::parser_cast<uniswap_v3::actor_fields::ActorUniswapV3Parser>(*entry.actor_parser);
  ASSERT_NE(parser, nullptr);
  ASSERT_NE(actor_parser, nullptr);
  const std::vector<types::TokenSymbol> expected{sym("USDC"), sym("WETH")};
  EXPECT_EQ(parser->whitelist().symbols(), expected);
  EXPECT_EQ(actor_parser->whitelist().symbols(), expected);

  // A token option WETH names token1.
  const auto registry = registry_with(pool);
  auto field = registry.parse_metric_name("pool_a.total_fees:{token=\"WETH\"}");
  ASSERT_TRUE(field) << field.error().display();
  const auto* fees = field->field().as<uniswap_v3::fields::FieldUniswapV3>();
  ASSERT_NE(fees, nullptr);
  ASSERT_TRUE(fees->token());
  // Position 1 is the pool's second token: USDC is token0 at position 0 and WETH is token1 at
  // position 1.
  EXPECT_EQ(fees->token()->position, 1U);

  // Two equal symbols make a whitelist of one.
  auto same = pool_registration(usdc_weth_pool("pool_b", "USDC"));
  ASSERT_TRUE(same);
  EXPECT_EQ(corvane::fields::parser_cast<uniswap_v3::fields::UniswapV3Parser>(*same->protocol_entries[0].protocol_parser)
                ->whitelist()
                .symbols(),
            std::vector<types::TokenSymbol>{sym("USDC")});
}

TEST(PoolObservable, DescribesTheAggregationsOfItsActorFields) {
  const auto pool = usdc_weth_pool("pool_a");
  const auto registry = registry_with(pool);
  auto description = pool_describe(pool, registry);
  ASSERT_TRUE(description) << description.error().alternate();
  EXPECT_EQ(description->protocol_ids, std::vector<types::IdentifierOrAddr>{pool.id});
  EXPECT_TRUE(description->aggregation_targets.empty());
  ASSERT_EQ(description->aggregation_outputs.size(), 2U);
  const char* texts[] = {"*.pool_a.total_fees -> *.all.total_fees", "*.pool_a.net_position -> *.all.total_holding"};
  for (std::size_t i = 0; i < 2; ++i) {
    auto expected = engine::AggregationOutputInfo::parse(texts[i], registry);
    ASSERT_TRUE(expected) << expected.error().alternate();
    EXPECT_EQ(description->aggregation_outputs[i], *expected) << texts[i];
  }
  // Without the pool's parsers the first mapping fails, with the registry's error.
  auto plain = pool_describe(pool, corvane::fields::SimulatorRegistry::make_default());
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().alternate(), "Unknown protocol pool_a");
}

// A simulator over blocks 10..`last` with the pool and the actor alice, WETH at 2000 USDC, observed
// every `interval` blocks from block 10 (by default block 10 alone).
engine::Simulator pool_simulator(std::shared_ptr<UniswapV3Native> pool, std::vector<std::string> metrics = {},
                                 std::uint64_t last = 20, std::uint64_t interval = 100) {
  spot::SpotOracleBuilder spot(sym("USDC"));
  // WETH stays at 2000 USDC from the origin to far past any block these runs reach, so the spot
  // oracle has a price at every observation.
  EXPECT_TRUE(spot.add_custom_process(*types::TokenSymbolPair::make(sym("WETH"), sym("USDC")),
                                      {clock::DateTime{kOrigin, 0}, clock::DateTime{kOrigin + 100000000, 0}},
                                      {decimal::Decimal::from_i64(2000), decimal::Decimal::from_i64(2000)}));
  auto shared = engine::SharedStateBuilder::make(std::move(spot));
  EXPECT_TRUE(shared);
  engine::SimulatorBuilder builder(
      clock::SimulationTime(10, last, clock::BlockProvider(clock::SimulationBlockProvider{})), std::move(*shared));
  builder.add_protocol(std::move(pool)).set_observe_all_interval(interval);
  // With required metrics, only those (and what their aggregations need) are observed.
  builder.set_collect_all_observables(metrics.empty());
  // A token source that answers every symbol with no info.
  struct NoTokens final : ledger::TokenInfoSource {
    tl::expected<std::optional<ledger::TokenInfo>, errors::ChainedError> load_token_info(
        const types::TokenSymbol&) override {
      return std::optional<ledger::TokenInfo>{};
    }
  } tokens;
  // alice's required metrics go here; when the list is empty, collect-all is switched on instead.
  EXPECT_TRUE(builder.add_actor(engine::ActorSpec{"alice", {}, std::move(metrics)}, tokens));
  auto sim = std::move(builder).build();
  EXPECT_TRUE(sim) << sim.error().alternate();
  return std::move(*sim);
}

// Gives a mutable reference into the simulator's shared state, so tests change positions between
// steps without sending transactions.
uniswap_v3::UniswapV3MetricsCollector& collector_of(engine::Simulator& sim, const UniswapV3& pool) {
  auto& boxed = sim.shared_state().protocol_states.at(pool.id);
  return boxed->downcast<PoolProtocolState>()->state().metrics_collector;
}

// Alice's position "lp1" around the pool's price.
void add_alice_position(uniswap_v3::UniswapV3MetricsCollector& collector) {
  // Positions are keyed by alice's address bytes from the address book, the same addresses the
  // observation context receives.
  const auto alice = ledger::AddressBook::address_of("alice").bytes();
  // The range 200280..200400 contains the pool's tick 200340, so the position is in range and
  // in_range reads 1.
  const TickRange range{200280, 200400};
  // The position is created at the collector's last price with the pool's decimals, 6 for USDC and
  // 18 for WETH.
  auto position = uniswap_v3::PositionMetrics::create(clock::DateTime{kOrigin, 0}, collector.last_sqrt_price_x96,
                                                      range, 6, 18);
  position.liquidity = U128(std::uint64_t{1'000'000'000'000ULL});  // 10^12: one unit of scaled liquidity
  position.label = types::SharedStr("lp1");
  // Both maps are set: positions holds the metrics by range, and labeled_positions maps the label
  // to that range so fields filtered by position="lp1" find it.
  collector.positions[alice][range] = position;
  collector.labeled_positions[alice][types::SharedStr("lp1")] = range;
}

TEST(PoolObservable, ObservedByTheEngineWithItsAggregations) {
  auto protocol = std::make_shared<UniswapV3Native>(usdc_weth_pool("pool_a"));
  auto sim = pool_simulator(protocol);
  // The position is added after the build and before the first step, so the observation of block
  // 10 includes it.
  add_alice_position(collector_of(sim, protocol->pool()));
  auto step = sim.next();
  // The step is an optional holding an expected, so the message tells "no step" apart from a
  // failed step.
  ASSERT_TRUE(step && *step) << (step && !*step ? (*step).error().alternate() : "no step");
  const auto& observed = (**step).observables;
  const auto& registry = sim.shared_state().registry;
  // Looks a name up in the step's observations; a failed parse or a missing entry fails the test
  // and yields no value.
  auto at = [&](std::string_view name) -> engine::MetricValue {
    auto field = registry.parse_metric_name(name);
    EXPECT_TRUE(field) << name;
    if (!field) return std::nullopt;
    auto it = observed.find(*field);
    EXPECT_NE(it, observed.end()) << name;
    return it == observed.end() ? std::nullopt : it->second;
  };
  for (std::string_view name : {"pool_a.dex_spot", "pool_a.total_value_locked", "pool_a.total_fees",
                                "pool_a.total_fees:{token=\"USDC\"}", "pool_a.current_tick",
                                "alice.pool_a.liquidity:{position=\"lp1\"}", "alice.pool_a.in_range"}) {
    EXPECT_TRUE(at(name).has_value()) << name;
  }
  // 200340 is the tick the pool was created at, and nothing has moved the price since.
  EXPECT_EQ(at("pool_a.current_tick"), decimal::Decimal::from_i64(200340));
  EXPECT_EQ(at("alice.pool_a.in_range"), decimal::Decimal::try_from_f64(1.0));
  // The pool's net position of alice feeds her total holding (her wallet is empty).
  const auto net = at("alice.pool_a.net_position");
  ASSERT_TRUE(net.has_value());
  EXPECT_GT(net->to_f64(), 0.0);
  // The two are equal because the pool is alice's only holding, so the aggregation over all
  // protocols sums this pool's net position alone.
  EXPECT_EQ(at("alice.all.total_holding"), net);
  EXPECT_EQ(at("alice.all.total_fees"), at("alice.pool_a.total_fees"));
}

TEST(PoolObservable, RequiredMetricsOfAnActorThroughTheAggregation) {
  auto protocol = std::make_shared<UniswapV3Native>(usdc_weth_pool("pool_a"));
  // Only these two metrics are required, but total_holding needs alice.pool_a.net_position through
  // the aggregation, so that metric is observed too.
  auto sim = pool_simulator(protocol, {"alice.all.total_holding", "alice.pool_a.in_range"});
  add_alice_position(collector_of(sim, protocol->pool()));
  auto step = sim.next();
  ASSERT_TRUE(step && *step) << (step && !*step ? (*step).error().alternate() : "no step");
  const auto& observed = (**step).observables;
  const auto& registry = sim.shared_state().registry;
  // The parse result is dereferenced without a check, since every name used here is known to
  // parse.
  auto at = [&](std::string_view name) { return observed.find(*registry.parse_metric_name(name)); };
  ASSERT_NE(at("alice.pool_a.net_position"), observed.end());
  ASSERT_NE(at("alice.all.total_holding"), observed.end());
  EXPECT_EQ(at("alice.all.total_holding")->second, at("alice.pool_a.net_position")->second);
  ASSERT_NE(at("alice.pool_a.in_range"), observed.end());
  EXPECT_EQ(at("alice.pool_a.in_range")->second, decimal::Decimal::try_from_f64(1.0));
  // dex_spot is neither required nor needed by any aggregation, so it is not observed.
  EXPECT_EQ(at("pool_a.dex_spot"), observed.end());  // not required
}

TEST(PoolObservable, RequestedFields) {
  auto protocol = std::make_shared<UniswapV3Native>(usdc_weth_pool("pool_a"));
  auto sim = pool_simulator(protocol);
  const auto& registry = sim.shared_state().registry;
  // A clock of its own at block 10 of 10..20, used for direct observe calls outside the
  // simulator's steps.
  const clock::SimulationClock clock(std::make_shared<const clock::SimulationTime>(
                                         10, 20, clock::BlockProvider(clock::SimulationBlockProvider{})),
                                     10);
  auto field = [&](std::string_view name) { return *registry.parse_metric_name(name); };

  // An unknown label is skipped; the rest is observed.
  engine::FieldSet wanted{field("pool_a.dex_spot"), field("alice.pool_a.liquidity:{position=\"nope\"}")};
  auto out = protocol->observe(&wanted, clock, sim.shared_state().view());
  ASSERT_TRUE(out) << out.error().alternate();
  // The field with an unmatched label yields no entry at all, not an empty value.
  EXPECT_EQ(out->size(), 1U);
  EXPECT_TRUE(out->contains(field("pool_a.dex_spot")));

  // A field of another kind fails the whole observation, whatever else was asked for.
  const auto current_time =
      corvane::fields::SimulationField::base(corvane::fields::DynField::make<corvane::fields::GlobalField>(corvane::fields::GlobalField::Kind::CurrentTime));
  // current_time is a global field, neither a pool field nor an actor field, so the filter check
  // rejects it before anything is observed.
  engine::FieldSet foreign{field("pool_a.dex_spot"), current_time};
  auto failed = protocol->observe(&foreign, clock, sim.shared_state().view());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().alternate(), "Metric current_time is not supported by observer");

  // An actor without an address is an error of the engine.
  const auto net = field("alice.pool_a.net_position");
  // The field and protocol are taken from a parsed actor field and paired with bob, an actor the
  // simulator never registered.
  const auto& named = std::get<corvane::fields::SimulationField::ActorProtocolField>(net.variant());
  engine::FieldSet unknown{
      corvane::fields::SimulationField::actor_protocol_field(named.field, named.protocol, *types::Identifier::make("bob"))};
  auto missing = protocol->observe(&unknown, clock, sim.shared_state().view());
  // The field's kind passes the filter check, so this failure comes from the observation itself,
  // because bob has no address.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().alternate(), "Unknown actor: bob");
}

TEST(PoolObservable, MissingStateIsABrokenInvariant) {
  auto protocol = std::make_shared<UniswapV3Native>(usdc_weth_pool("pool_a"));
  auto sim = pool_simulator(protocol);
  // Clearing every protocol state breaks the rule that pool_state_of relies on.
  sim.shared_state().protocol_states.clear();
  try {
    (void)pool_state_of(protocol->pool(), sim.shared_state().view());
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "protocols should always exist in shared state if they exist in the simulator");
  }
}

// ---- a run gathered by position ----

// Alice's position over `range`, with `label` (none: unlabelled), in place of any there.
void set_alice_position(uniswap_v3::UniswapV3MetricsCollector& collector, TickRange range, const char* label,
                        std::uint64_t liquidity) {
  const auto alice = ledger::AddressBook::address_of("alice").bytes();
  auto position = uniswap_v3::PositionMetrics::create(clock::DateTime{kOrigin, 0}, collector.last_sqrt_price_x96,
                                                      range, 6, 18);
  position.liquidity = U128(liquidity);
  // An unlabelled position is written only to positions, so no name is added for it.
  if (label != nullptr) {
    position.label = types::SharedStr(label);
    collector.labeled_positions[alice][types::SharedStr(label)] = range;
  }
  collector.positions[alice][range] = position;
}

void drop_alice_position(uniswap_v3::UniswapV3MetricsCollector& collector, TickRange range, const char* label) {
  const auto alice = ledger::AddressBook::address_of("alice").bytes();
  // operator[] creates an empty entry for alice if she has none, and the erase then does nothing.
  collector.positions[alice].erase(range);
  if (label != nullptr) collector.labeled_positions[alice].erase(types::SharedStr(label));
}

// What happens to alice's positions before an observation: a mint (an unlabelled position adds
// no name: it counts in alice's sums alone), a burn, a label given, the liquidity of lp1 changed
// (the names stay; the liquidity depends on the observation's index `k`), nothing.
enum class Change { None, MintLabelled, MintUnlabelled, Label, Burn, Liquidity };

void apply(Change change, uniswap_v3::UniswapV3MetricsCollector& collector, std::uint64_t k) {
  // Both ranges contain tick 200340; the second one is wider.
  const TickRange first{200280, 200400};
  const TickRange second{200100, 200580};
  switch (change) {
    case Change::None: break;
    case Change::MintLabelled: set_alice_position(collector, first, "lp1", 1'000'000'000'000ULL); break;
    case Change::MintUnlabelled: set_alice_position(collector, second, nullptr, 2'000'000'000'000ULL); break;
    // Re-sets the second range, whether or not it was minted, with label lp2 and the same
    // liquidity, giving a name to the position that MintUnlabelled left without one.
    case Change::Label: set_alice_position(collector, second, "lp2", 2'000'000'000'000ULL); break;
    case Change::Burn: drop_alice_position(collector, first, "lp1"); break;
    // k = 2 gives 5 * 10^12, so each Liquidity step at a new index changes lp1's values while its
    // names stay the same.
    case Change::Liquidity: set_alice_position(collector, first, "lp1", (k + 3) * 1'000'000'000'000ULL); break;
  }
}

using Series = std::vector<std::pair<std::uint64_t, std::string>>;
using Listing = std::vector<std::pair<std::string, Series>>;

// Turns the name-keyed outputs into debug names with block and value texts, so the two ways of
// gathering compare as plain strings.
Listing listing(const engine::ObserverOutputs& outputs) {
  Listing out;
  for (const auto& [name, series] : outputs.values()) {
    out.emplace_back(name.debug(), Series{});
    for (const auto& [block, value] : series) out.back().second.emplace_back(block, engine::metric_value_text(value));
  }
  return out;
}

// Each column is stored as runs that each cover `count` consecutive entries of blocks(), so `at`
// walks the blocks in step with the expanded runs. For example, runs of counts 2 and 1 over blocks
// [10, 11, 12] list (10, v1), (11, v1), (12, v2).
Listing listing(const engine::StepColumns& columns) {
  Listing out;
  for (std::size_t index : columns.outputs_order()) {
    out.emplace_back(columns.fields()[index].debug(), Series{});
    std::size_t at = 0;
    for (const auto& run : columns.column(index)) {
      for (std::uint64_t k = 0; k < run.count; ++k) {
        out.back().second.emplace_back(columns.blocks()[at++], engine::metric_value_text(run.value));
      }
    }
  }
  return out;
}

// A run gathered by the simulator (next_gathered: a step that repeats the last one's names goes
// into the columns by position) lists the same series, in the same order, with the same blocks and
// values as each step's map gathered in turn (next, gather_step), while the steps' names change
// (positions minted, burned, labelled) or stay.
TEST(PoolObservable, RunGatheredByPositionAsByStepMaps) {
  struct Case {
    const char* what;
    std::vector<Change> changes;  // before the observation of blocks 10, 11, ...
    bool regular;                 // the run stays in the columns throughout
  };
  using C = Change;
  // In the second case the names change several times, so parts of the run leave the columns and
  // go to the outputs.
  const std::vector<Case> cases = {
      {"the same names throughout", {C::MintLabelled, C::None, C::Liquidity, C::None, C::Liquidity, C::Liquidity}, true},
      {"positions minted, labelled, burned",
       {C::None, C::None, C::MintLabelled, C::None, C::MintUnlabelled, C::None, C::Label, C::None, C::Liquidity,
        C::None, C::Burn, C::None, C::None},
       false},
  };
  for (const auto& c : cases) {
    // There is one observation per change at interval 1, so the first case's 6 changes give blocks
    // 10..15.
    const std::uint64_t last = 10 + c.changes.size() - 1;
    auto by_map_pool = std::make_shared<UniswapV3Native>(usdc_weth_pool("pool_a"));
    auto by_position_pool = std::make_shared<UniswapV3Native>(usdc_weth_pool("pool_a"));
    auto by_map = pool_simulator(by_map_pool, {}, last, 1);
    auto by_position = pool_simulator(by_position_pool, {}, last, 1);
    // The same run with its values dropped (as run() takes it) reaches the same blocks.
    auto dropped_pool = std::make_shared<UniswapV3Native>(usdc_weth_pool("pool_a"));
    auto dropped = pool_simulator(dropped_pool, {}, last, 1);
    engine::StepColumns map_columns;
    engine::ObserverOutputs map_outputs;
    engine::StepColumns position_columns;
    engine::ObserverOutputs position_outputs;
    for (std::size_t k = 0; k < c.changes.size(); ++k) {
      // Both collectors get the same change before each step, with the step's index k deciding the
      // liquidity.
      apply(c.changes[k], collector_of(by_map, by_map_pool->pool()), k);
      apply(c.changes[k], collector_of(by_position, by_position_pool->pool()), k);
      auto step = by_map.next();
      ASSERT_TRUE(step && *step) << c.what << " " << k;
      engine::gather_step(map_columns, map_outputs, **step);
      auto gathered = by_position.next_gathered(position_columns, position_outputs);
      ASSERT_TRUE(gathered && *gathered) << c.what << " " << k;
      // next_gathered yields the block it gathered, which must be the block of the map run's step.
      EXPECT_EQ(**gathered, (**step).block) << c.what << " " << k;
      apply(c.changes[k], collector_of(dropped, dropped_pool->pool()), k);
      auto reached = dropped.next_dropped();
      ASSERT_TRUE(reached && *reached) << c.what << " " << k;
      EXPECT_EQ(**reached, (**step).block) << c.what << " " << k;
    }
    // After the last block, every run reports that there is no further step.
    EXPECT_FALSE(dropped.next_dropped()) << c.what;
    EXPECT_FALSE(by_map.next()) << c.what;
    EXPECT_FALSE(by_position.next_gathered(position_columns, position_outputs)) << c.what;
    // A regular run stays entirely in the columns and leaves the outputs empty; an irregular one
    // puts something into the outputs.
    EXPECT_EQ(map_outputs.empty(), c.regular) << c.what;
    EXPECT_EQ(position_outputs.empty(), c.regular) << c.what;
    EXPECT_EQ(listing(position_columns), listing(map_columns)) << c.what;
    EXPECT_EQ(listing(position_outputs), listing(map_outputs)) << c.what;
    EXPECT_EQ(position_outputs.duplicates(), map_outputs.duplicates()) << c.what;
  }
}

// The pool's entries put into a sink that follows the last observation's names: the entries,
// values and order of observe_all_into's map (of a second pool, changed alike), followed while the
// names repeat (whatever the values; from the third such observation on the pool writes the values
// by position itself), through the map when they change.
TEST(PoolObservable, EntriesPutIntoAFollowingSinkAsIntoAMap) {
  // Two identical pools in separate simulators: `protocol` writes into the sink, and `by_map`
  // writes into maps that serve as the reference.
  auto protocol = std::make_shared<UniswapV3Native>(usdc_weth_pool("pool_a"));
  auto by_map = std::make_shared<UniswapV3Native>(usdc_weth_pool("pool_a"));
  auto sim = pool_simulator(protocol);
  auto by_map_sim = pool_simulator(by_map);
  auto& collector = collector_of(sim, protocol->pool());
  auto& by_map_collector = collector_of(by_map_sim, by_map->pool());
  const clock::SimulationClock clock(std::make_shared<const clock::SimulationTime>(
                                         10, 20, clock::BlockProvider(clock::SimulationBlockProvider{})),
                                     10);
  using C = Change;
  // Each pair is a change and whether the sink should follow the previous names. The first
  // observation has nothing to follow, minting a labelled position and labelling add a name, and a
  // burn removes one. An unlabelled mint and liquidity changes keep the names.
  const std::vector<std::pair<Change, bool>> steps = {
      {C::None, false},          {C::None, true},      {C::None, true},      {C::MintLabelled, false},
      {C::None, true},           {C::Liquidity, true}, {C::Liquidity, true}, {C::MintUnlabelled, true},
      {C::Label, false},         {C::Liquidity, true}, {C::None, true},      {C::Burn, false},
      {C::None, true},           {C::None, true},
  };
  engine::ObservationSink sink;
  std::size_t k = 0;
  for (const auto& [change, followed] : steps) {
    apply(change, collector, k);
    apply(change, by_map_collector, k);
    engine::Observations into;
    ASSERT_TRUE(by_map->observe_all_into(clock, by_map_sim.shared_state().view(), into)) << k;
    // begin and end bracket one observation, and end reports whether the entries followed the
    // previous observation's layout.
    sink.begin();
    ASSERT_TRUE(protocol->observe_all_to(clock, sim.shared_state().view(), sink)) << k;
    const bool was_followed = sink.end();
    EXPECT_EQ(was_followed, followed) << k;
    // A followed observation holds its values by position and is turned back into a map through
    // the layout; otherwise the sink built a map itself.
    const engine::Observations made = was_followed ? sink.layout()->map_of(sink.values()) : sink.map();
    std::vector<std::pair<std::string, std::string>> expected;
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& [field, value] : into) expected.emplace_back(field.debug(), engine::metric_value_text(value));
    for (const auto& [field, value] : made) got.emplace_back(field.debug(), engine::metric_value_text(value));
    EXPECT_EQ(got, expected) << k;
    ++k;
  }
  // A copy of the sink, made before the pool's last values went into the sink, takes them all.
  engine::ObservationSink copy(sink);
  for (engine::ObservationSink* into : {&sink, &copy}) {
    // The liquidity is set before the sink's turn, so the copy's later turn observes the same
    // changed state through its own copy of the layout.
    if (into == &sink) {  // lp2's liquidity changed (lp1 is burned)
      set_alice_position(collector, TickRange{200100, 200580}, "lp2", 7'000'000'000'000ULL);
      set_alice_position(by_map_collector, TickRange{200100, 200580}, "lp2", 7'000'000'000'000ULL);
    }
    engine::Observations expected_map;
    ASSERT_TRUE(by_map->observe_all_into(clock, by_map_sim.shared_state().view(), expected_map));
    into->begin();
    ASSERT_TRUE(protocol->observe_all_to(clock, sim.shared_state().view(), *into));
    // The names are unchanged from the last step, so both the sink and its copy must follow.
    ASSERT_TRUE(into->end());
    std::vector<std::pair<std::string, std::string>> expected;
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& [field, value] : expected_map) expected.emplace_back(field.debug(), engine::metric_value_text(value));
    for (const auto& [field, value] : into->layout()->map_of(into->values())) {
      got.emplace_back(field.debug(), engine::metric_value_text(value));
    }
    EXPECT_EQ(got, expected) << (into == &sink ? "sink" : "copy");
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3::protocol
