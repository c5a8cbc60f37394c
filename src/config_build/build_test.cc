/*
 * Tests the conversion and the whole build against offline services. blocks_config writes small
 * YAML documents that vary the block range, the common fields and the environment. convert runs
 * build_simulator alone, so the queued settings and step counts can be inspected. build_config
 * covers the full path: factories, actors, failure stages, seeding and the inert-field warning.
 * RecordingFactory appends to a shared call log, cleared per case, to show which factory received
 * which value.
 */
#include "config_build/build.h"

#include <gtest/gtest.h>

#include <string>

#include "config_build/build_test_support.h"
#include "config_build/conversions.h"
#include "event_generator/generator.h"
#include "logging/capture.h"

namespace corvane::config_build {
namespace {

using testing::RecordingFactory;
using testing::offline_services;

// On a parse failure the expectation fails and a default ConfigFile is returned, so the test can
// continue.
config::ConfigFile read(std::string_view yaml) {
  auto file = config::ConfigFile::deserialize_yaml(yaml);
  EXPECT_TRUE(file.has_value()) << yaml << (file ? "" : file.error().to_string());
  return file ? *file : config::ConfigFile{};
}

// range goes inside the inline common map after numeraire, env becomes the inline environment, and
// more is appended as further top-level lines.
std::string blocks_config(std::string_view range, std::string_view more = "", std::string_view env = "{}") {
  return "version: 1.0.0\ncommon: {numeraire: USDC, " + std::string(range) + "}\nsimulation_environment: " +
         std::string(env) + "\n" + std::string(more);
}

// Runs only the conversion, with no factories registered and one configuration as both sources;
// nothing is built.
tl::expected<DeferredSimulatorBuilder, ChainedError> convert(const config::ConfigFile& f) {
  return build_simulator(f.config(), f.config(), ProtocolSetup{&f.config(), {}}, offline_services());
}

TEST(BuildSimulator, EngineSettings) {
  struct Case {
    std::string range;
    std::uint64_t interval;
    bool collect_all;
  };
  // The interval follows default_observe_all_interval unless block_step_metrics is set: 0 to 500
  // gives 500 / 100 = 5, 100 to 350 gives 2, and 100 to 199 gives 0, which is raised to 1.
  const Case cases[] = {
      {"block_number_start: 0, block_number_end: 500", 5, true},
      {"block_number_start: 100, block_number_end: 350", 2, true},
      // Fewer than 100 blocks: at least every block, never "no observation block".
      {"block_number_start: 100, block_number_end: 199", 1, true},
      {"block_number_start: 100, block_number_end: 100", 1, true},
      {"block_number_start: 0, block_number_end: 500, block_step_metrics: 7", 7, true},
      {"block_number_start: 0, block_number_end: 50, collect_all_observables: false", 1, false},
      {"block_number_start: 0, block_number_end: 50, collect_all_observables: true", 1, true},
  };
  for (const auto& c : cases) {
    auto b = convert(read(blocks_config(c.range)));
    ASSERT_TRUE(b.has_value()) << c.range << ": " << b.error().alternate();
    EXPECT_EQ(b->builder().observe_all_interval(), c.interval) << c.range;
    EXPECT_EQ(b->builder().collect_all_observables(), c.collect_all) << c.range;
    // Each conversion queues one protocol step and one actor step, since use_arbitrageur is not
    // set.
    EXPECT_EQ(b->protocol_step_count(), 1u);
    EXPECT_EQ(b->actor_step_count(), 1u);
  }
}

TEST(BuildSimulator, SeedSeedsTheRun) {
  auto sim = build_config(read(blocks_config("block_number_start: 0, block_number_end: 5", "", "{seed: 7}")), {},
                          offline_services());
  ASSERT_TRUE(sim.has_value()) << sim.error().error.alternate();
  // The simulator's generator equals a fresh Pcg64 seeded with 7, so the environment seed reaches
  // the engine.
  EXPECT_TRUE(sim->rng() == random::Pcg64::seed_from_u64(7));
}

TEST(BuildSimulator, TimeFailuresAreReturned) {
  const std::string backtest =
      "version: 1.0.0\ncommon: {numeraire: USDC, timestamp_start: 1500000000, timestamp_end: 1500000600}\n"
      "backtest_environment: {}\n";
  auto b = convert(read(backtest));
  ASSERT_FALSE(b.has_value());
  // The offline block source cannot place these timestamps, and its error comes back from the
  // conversion with its context prefix.
  EXPECT_EQ(b.error().alternate(), "Cannot get the stop block: Cannot retrieve block info before first known block");
}

// Seeds from the environment's seed and the entry's position; the expected pairs are outputs of
// SplitMix64 worked out apart from this code (a few lines of Python over the published algorithm).
TEST(BuildProcesses, StochasticSourcesAreSeededBySeedAndPosition) {
  struct Case {
    std::uint64_t seed;
    std::size_t position;
    spot::SpotOracleBuilder::Seeds want;
  };
  const Case cases[] = {
      {0, 0, {0, 42}},  // the seeds of one-entry configurations before the derivation
      {0, 1, {16493577261632751840ULL, 10877080143251498034ULL}},
      {3, 0, {18386997563730182722ULL, 15942445678974258263ULL}},
      {3, 1, {9136467323569115310ULL, 8998186084526631953ULL}},
  };
  // entry_seeds is compared field by field with the table.
  for (const auto& c : cases) {
    const auto got = entry_seeds(c.seed, c.position);
    EXPECT_EQ(got.process, c.want.process) << "seed " << c.seed << " position " << c.position;
    EXPECT_EQ(got.noise, c.want.noise) << "seed " << c.seed << " position " << c.position;
  }
  // Through the conversion: two identical entries get the seeds of their positions.
  auto file = read(blocks_config("block_number_start: 10, block_number_end: 20",
                                 "spot: {spot_list: [{name: WETH/USDC, gbm: {s0: 2000, mu: 0.1, vol: 0.2}}, "
                                 "{name: WETH/USDC, gbm: {s0: 2000, mu: 0.1, vol: 0.2}}]}\n"));
  auto time = resolve_simulation_time(file.config(), *offline_services().blocks);
  ASSERT_TRUE(time.has_value());
  testing::AnyPool pools;
  spot::SpotOracleBuilder built(*types::TokenSymbol::make("USDC"));
  // Seed 3 is passed directly, so entries 0 and 1 must match the table's rows for seed 3 at
  // positions 0 and 1.
  ASSERT_TRUE(build_processes(*file.config().spot, 3, *time, pools, built).has_value());
  ASSERT_EQ(built.processes().size(), 2u);
  const auto pair = *types::TokenSymbolPair::from_str("WETH/USDC");
  for (std::size_t i = 0; i < 2; ++i) {
    spot::SpotOracleBuilder expected(*types::TokenSymbol::make("USDC"));
    // The expected oracle is built from the table's seeds with the same GBM parameters, so equal
    // normal processes show which seeds the conversion used.
    ASSERT_TRUE(expected.add_gbm_process(pools, cases[2 + i].want, *time, pair, 2000, 0.1, 0.2));
    const auto& got = std::get<spot::StochasticSpotOracle>(built.processes()[i]);
    const auto& want = std::get<spot::StochasticSpotOracle>(expected.processes()[0]);
    EXPECT_TRUE(got.normal_process() == want.normal_process()) << i;
  }
  // Identical parameters at different positions must give different processes.
  EXPECT_FALSE(std::get<spot::StochasticSpotOracle>(built.processes()[0]).normal_process() ==
               std::get<spot::StochasticSpotOracle>(built.processes()[1]).normal_process());
}

TEST(BuildConfig, ProtocolFactories) {
  const std::string range = "block_number_start: 0, block_number_end: 5";
  auto calls = std::make_shared<std::vector<std::string>>();
  auto a = std::make_shared<RecordingFactory>("a", calls);
  auto b = std::make_shared<RecordingFactory>("b", calls);
  struct Case {
    std::string env;
    std::vector<NamedFactory> factories;
    std::string outcome;
  };
  // Unknown kinds fail at Build. The default factory is reached only when no factory is added, and
  // adding "mine" removes uniswap_v3. Of two p factories the later one, b, receives the value as
  // JSON with its key order kept. q and p are called in the environment's key order.
  const Case cases[] = {
      {"{protocols_to_simulate: {foo: {}}}", {}, "build: Expected protocol kind foo which does not exist"},
      // The default factory reads the value (and refuses this one).
      {"{protocols_to_simulate: {uniswap_v3: {x: 1}}}", {}, "reached the native factory"},
      {"{protocols_to_simulate: {}}", {}, "ok"},
      {"{protocols_to_simulate: {uniswap_v3: {}}}", {{"mine", a}},
       "build: Expected protocol kind uniswap_v3 which does not exist"},
      {"{protocols_to_simulate: {p: {k: 2, j: 1}}}", {{"p", a}, {"p", b}}, "ok b:{\"k\":2,\"j\":1}"},
      {"{protocols_to_simulate: {q: 1, p: 2}}", {{"p", a}, {"q", b}}, "ok b:1 a:2"},
  };
  for (const auto& c : cases) {
    calls->clear();
    auto sim = build_config(read(blocks_config(range, "", c.env)), c.factories, offline_services());
    std::string got;
    if (sim) {
      got = "ok";
      for (const auto& call : *calls) got += " " + call;
    } else if (sim.error().stage == BuildStage::Build && c.outcome == "reached the native factory") {
      got = sim.error().error.alternate().find("Expected protocol kind") == std::string::npos ? c.outcome : "";
    } else {
      // Every other outcome is prefixed with its stage, so the table can name it.
      got = (sim.error().stage == BuildStage::Build ? "build: " : "builder: ") + sim.error().error.alternate();
    }
    EXPECT_EQ(got, c.outcome) << c.env;
  }
}

TEST(BuildConfig, ProtocolGeneratorsComeBeforeTheActors) {
  auto calls = std::make_shared<std::vector<std::string>>();
  auto file = read(blocks_config("block_number_start: 0, block_number_end: 5", "actors: [{name: alice, wallet: {USDC: 10}}]\n",
                                 "{protocols_to_simulate: {p: {}}}"));
  auto sim = build_config(file, {{"p", std::make_shared<RecordingFactory>("p", calls)}}, offline_services());
  ASSERT_TRUE(sim.has_value()) << sim.error().error.alternate();
  // The first generator is the one the recording factory made for p and the second is alice's
  // CoreObservables, so protocol steps run before actor steps.
  ASSERT_EQ(sim->generators().size(), 2u);
  EXPECT_EQ(sim->generators()[0]->debug(), "ScriptGenerator");
  EXPECT_EQ(sim->generators()[1]->type_name(), "CoreObservables");
  // The actor step also registers alice's address in the shared address book.
  EXPECT_EQ(sim->shared_state().address_book.actor_addrs.count(types::SharedStr("alice")), 1u);
}

TEST(BuildConfig, FailuresAndTheirStage) {
  const std::string range = "block_number_start: 0, block_number_end: 5";
  struct Case {
    std::string more;
    BuildStage stage;
    std::string message;
  };
  // The custom path shorter than its timestamps, the negative GBM vol and the white-noise
  // calibration fail at the Builder stage, during validation or spot conversion. The bad
  // condition, the missing args and the unknown wallet token fail only in the deferred build.
  const Case cases[] = {
      {"spot: {spot_list: [{name: WETH/USDC, custom: {timestamps: [0, 60], path: [1]}}]}\n", BuildStage::Builder,
       "Spot error"},
      {"spot: {spot_list: [{name: WETH/USDC, gbm: {s0: 1, vol: -1}}]}\n", BuildStage::Builder,
       "[0].spot.spot_list[0].gbm.vol: lower than 0\n"},
      {"actors: [{name: a, strategy: {timed_events: [{block_number: 1, name: e, actions: [{action_name: x, "
       "protocol_id: p, name: n, args: {}, condition: '1 +'}]}]}}]\n",
       BuildStage::Build, "error at 1:4: expected "},
      {"actors: [{name: a, strategy: {timed_events: [{block_number: 1, name: e, actions: [{action_name: x, "
       "protocol_id: p, name: n}]}]}}]\n",
       BuildStage::Build, "Generic request payload could not be parsed: missing field `args`"},
      {"actors: [{name: a, wallet: {NOPE: 1}}]\n", BuildStage::Build, "Unknown token symbol NOPE"},
      {"spot: {spot_list: [{name: WETH/USDC, wgn: {calibrate: true}}]}\n", BuildStage::Builder,
       "Generic error: white noise calibration from history is not supported: give s0, mean and vol"},
  };
  for (const auto& c : cases) {
    auto sim = build_config(read(blocks_config(range, c.more)), {}, offline_services());
    ASSERT_FALSE(sim.has_value()) << c.more;
    EXPECT_EQ(sim.error().stage, c.stage) << c.more;
    // Only the message prefix is compared, so the rest of the parser or lookup text may vary.
    EXPECT_EQ(sim.error().error.alternate().substr(0, c.message.size()), c.message) << c.more;
  }
}

TEST(BuildConfig, ActorsWithEventsGetOneGeneratorEach) {
  auto file = read(blocks_config(
      "block_number_start: 10, block_number_end: 40",
      "actors: [{name: alice, wallet: {USDC: 10}, strategy: {timed_events: [{block_number: 5, name: gone}, "
      "{block_number: 12, name: t}], continuous_events: [{block_number: 0, name: c, frequency: 20, actions: "
      "[{action_name: a, protocol_id: p, name: n, args: {}, condition: '1 > 0'}]}]}}, {name: bob}]\n"));
  auto sim = build_config(file, {}, offline_services());
  ASSERT_TRUE(sim.has_value()) << sim.error().error.alternate();
  std::vector<std::string> kinds;
  const event_generator::EventBasedTxGenerator* events = nullptr;
  for (const auto& g : sim->generators()) {
    kinds.emplace_back(g->type_name());
    if (auto* e = g->downcast<event_generator::EventBasedTxGenerator>()) events = e;
  }
  // The two actors give two CoreObservables; only alice, who has events, also gets an
  // EventBasedTxGenerator.
  EXPECT_EQ(kinds, (std::vector<std::string>{"CoreObservables", "CoreObservables", "EventBasedTxGenerator"}));
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(events->id().as_str(), "alice");
  EXPECT_EQ(events->wallet(), sim->shared_state().address_book.actor_addrs.at(types::SharedStr("alice")));
  // Positioned at the start block 10: the timed event at 5 is gone, the continuous one moved to 20.
  ASSERT_EQ(events->events().size(), 2u);
  EXPECT_EQ(events->events()[0].name.as_str(), "c");
  EXPECT_EQ(events->events()[0].execute_at, 20u);
  EXPECT_EQ(events->events()[1].name.as_str(), "t");
  EXPECT_EQ(events->events()[1].execute_at, 12u);
  // `initialize` ran while building: the condition is checked already.
  EXPECT_NE(events->events()[0].actions[0].condition->initialized(), nullptr);
}

TEST(BuildConfig, OneConfigurationBuildsTwice) {
  auto file = read(blocks_config("block_number_start: 0, block_number_end: 5", "actors: [{name: alice, wallet: {USDC: 10}}]\n"));
  auto first = build_config(file, {}, offline_services());
  auto second = build_config(file, {}, offline_services());
  ASSERT_TRUE(first.has_value() && second.has_value());
  // The environment names no protocols, so the shared state holds none.
  EXPECT_TRUE(first->shared_state().protocols.empty());
  // Each build makes its own generators, and running the first to its end leaves the second at
  // block 0.
  EXPECT_NE(first->generators()[0].get(), second->generators()[0].get());
  while (auto step = first->next()) ASSERT_TRUE(step->has_value());
  EXPECT_EQ(second->current_block(), 0u);
}

TEST(BuildConfig, InertFieldsAreNamedOnce) {
  logging::CaptureSink sink;
  auto file = read(blocks_config(
      "block_number_start: 0, block_number_end: 5, use_arbitrageur: true, arbitrage_block_frequency: 2, "
      "mandatory_tokens: [WETH]",
      "", "{tokens_info: {WETH: {decimals: 18}}}"));
  ASSERT_TRUE(build_config(file, {}, offline_services()).has_value());
  // use_arbitrageur and arbitrage_block_frequency are consulted, so they are not listed; the
  // warning is a single message naming tokens_info and mandatory_tokens.
  EXPECT_EQ(sink.messages("config::build"),
            std::vector<std::string>{"configuration fields read but not used by the simulation: tokens_info, "
                                     "mandatory_tokens"});
  // A fresh capture sink records no warning for a configuration that sets no inert field.
  logging::CaptureSink quiet;
  ASSERT_TRUE(build_config(read(blocks_config("block_number_start: 0, block_number_end: 5")), {}, offline_services()));
  EXPECT_TRUE(quiet.messages("config::build").empty());
}

}  // namespace
}  // namespace corvane::config_build
