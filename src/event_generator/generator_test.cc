/*
 * Exercises the event generator through small helpers: action_config writes an action as JSON,
 * event and generator build events and a generator already passed through start_at, fire runs
 * fire_due at one block and collects request sources, the next-block hint and any error text, and
 * schedule reads back the event order. The cases cover construction from configuration, firing
 * order, moving events onto the start, re-arming and merging, zero intervals, condition
 * initialisation and its errors, the engine interfaces, the set-once condition cell and
 * select_due_actions.
 */
#include "event_generator/generator.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "engine/engine_test_support.h"
#include "micro_language/test_env.h"

namespace corvane::event_generator::generator_cases {
namespace {

using micro_language::testing::sample_registry;
using micro_language::testing::TestEnvironment;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

ledger::EthAddr alice_address() { return *ledger::EthAddr::from_str("0x00000000000000000000000000000000000000a1"); }

ActionConfig action_config(std::string_view name, std::optional<std::string> condition = std::nullopt) {
  // Braces are doubled for fmt; the object is left open so an optional condition can be appended,
  // e.g. action_config("a") gives
  // {"action_name":"a","protocol_id":"pool","name":"swap","args":{"n":1}}.
  std::string text = fmt::format(R"({{"action_name":"{}","protocol_id":"pool","name":"swap","args":{{"n":1}})", name);
  if (condition) text += fmt::format(R"(,"condition":"{}")", *condition);
  auto a = read_json<ActionConfig>(text + "}");
  // A fixture that does not parse throws, stopping the case.
  if (!a) throw std::runtime_error(a.error().to_string());
  return *a;
}

ActorAction action(std::string_view event, std::string_view name, std::optional<std::string> condition = std::nullopt) {
  return *ActorAction::from_config("alice", event, action_config(name, std::move(condition)), alice_address());
}

ActorEvent event(std::string_view name, std::uint64_t at, std::optional<std::uint64_t> repeat,
                 std::vector<ActorAction> actions = {}) {
  ActorEvent e;
  e.name = types::SharedStr(name);
  e.execute_at = at;
  e.repeat = repeat;
  // An event given no actions gets one named "a", so its request source is "alice.<event>.a".
  e.actions = actions.empty() ? std::vector<ActorAction>{action(name, "a")} : std::move(actions);
  return e;
}

// The default start 0 makes start_at only sort.
EventBasedTxGenerator generator(std::vector<ActorEvent> events, std::uint64_t start = 0) {
  EventBasedTxGenerator g(*types::Identifier::make("alice"), alice_address(), std::move(events));
  g.start_at(start);
  return g;
}

// Fires at `block` and gives the sources of the requests and the next block.
struct Fired {
  std::vector<std::string> sources;
  engine::BlockHint next;
  std::string error;
};

Fired fire(EventBasedTxGenerator& g, std::uint64_t block, TestEnvironment* with = nullptr) {
  TestEnvironment local;
  // A caller's environment carries observations; otherwise a fresh local one is used.
  TestEnvironment& env = with ? *with : local;
  env.block = block;
  const auto registry = sample_registry();
  std::vector<ledger::TxRequest> out;
  auto got = g.fire_due(block, EvalContext{registry, env}, out);
  Fired f;
  for (const auto& r : out) f.sources.emplace_back(r.source.as_str());
  // Exactly one of `next` and `error` is filled, by whether fire_due failed.
  if (got) f.next = *got;
  else f.error = got.error().alternate();
  return f;
}

std::vector<std::pair<std::string, std::uint64_t>> schedule(const EventBasedTxGenerator& g) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  for (const auto& e : g.events()) out.emplace_back(std::string(e.name.as_str()), e.execute_at);
  return out;
}

using Schedule = std::vector<std::pair<std::string, std::uint64_t>>;
using Sources = std::vector<std::string>;

TEST(EventGenerator, ActionRequestFromConfig) {
  auto a = ActorAction::from_config("alice", "ev", action_config("swap", "1 > 0"), alice_address());
  ASSERT_TRUE(a) << a.error().alternate();
  EXPECT_EQ(a->name.as_str(), "swap");
  EXPECT_EQ(a->request.source.as_str(), "alice.ev.swap");
  EXPECT_EQ(a->request.sender, alice_address());
  EXPECT_EQ(a->request.order, 0.0);
  EXPECT_EQ(a->request.protocol.as_str(), "pool");
  const auto* payload = a->request.payload->downcast<ledger::GenericPayload>();
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->name.as_str(), "swap");
  EXPECT_EQ(ledger::json_value_debug(*payload->args.find(*types::Identifier::make("n"))), "Number(1)");
  ASSERT_TRUE(a->condition);
  EXPECT_EQ(a->condition->raw().as_str(), "1 > 0");
  EXPECT_EQ(a->condition->initialized(), nullptr);
}

// Sorted to later@101, a@100, b@100, early@90; at block 100 due_start returns 1 and the tail fires
// in list order: a, b, early.
TEST(EventGenerator, DueEventsFireLatestBlockFirstThenByName) {
  auto g = generator({event("b", 100, std::nullopt), event("a", 100, std::nullopt), event("early", 90, std::nullopt),
                      event("later", 101, std::nullopt)});
  EXPECT_EQ(schedule(g), (Schedule{{"later", 101}, {"a", 100}, {"b", 100}, {"early", 90}}));
  auto f = fire(g, 100);
  EXPECT_EQ(f.sources, (Sources{"alice.a.a", "alice.b.a", "alice.early.a"}));
  EXPECT_EQ(f.next, 101u);  // one block later is not due yet
  EXPECT_EQ(fire(g, 101).sources, Sources{"alice.later.a"});
  // After block 101 the list is empty, so no next block.
  auto none = fire(g, 102);
  EXPECT_TRUE(none.sources.empty());
  EXPECT_EQ(none.next, std::nullopt);
}

// Start 50 checks against block 49: timed40 is dropped, cont30 becomes 30 + 3·7 = 51, at50 is not
// before the start and stays, and the two events at max - 5 stay, ordered by name.
TEST(EventGenerator, StartAtMovesEventsOntoTheStart) {
  auto g = generator({event("timed40", 40, std::nullopt), event("cont30", 30, 7), event("at50", 50, std::nullopt),
                      event("huge", kMax - 5, 10), event("late", kMax - 5, 10)},
                     50);
  EXPECT_EQ(schedule(g), (Schedule{{"huge", kMax - 5}, {"late", kMax - 5}, {"cont30", 51}, {"at50", 50}}));
  // Past the largest block the interval saturates onto it.
  auto far = generator({event("huge", kMax - 5, 10)}, kMax);
  EXPECT_EQ(schedule(far), (Schedule{{"huge", kMax}}));
}

TEST(EventGenerator, ContinuousEventRearmsPastTheCurrentBlock) {
  auto g = generator({event("c", 100, 10)});
  for (std::uint64_t b : {100u, 110u, 120u}) {
    auto f = fire(g, b);
    EXPECT_EQ(f.sources, Sources{"alice.c.a"}) << b;
    EXPECT_EQ(f.next, b + 10) << b;
  }
  // Behind by more than an interval, the event fires once and jumps to the first multiple past
  // 125.
  auto lagging = generator({event("c", 110, 10)});
  auto f = fire(lagging, 125);
  EXPECT_EQ(f.sources, Sources{"alice.c.a"});  // once, not once per missed interval
  EXPECT_EQ(f.next, 130u);
  EXPECT_EQ(schedule(lagging), (Schedule{{"c", 130}}));
  // k = 2 / 10 + 1 = 1; max - 3 + 10 saturates.
  EXPECT_EQ(rearmed_block(kMax - 3, 10, kMax - 1), kMax);
}

TEST(EventGenerator, RearmedEventsMergeIntoTheOrder) {
  // Few re-armed events (sorted in place) and many (sorted with a buffer), among pending ones.
  for (std::size_t count : {3u, 40u}) {
    std::vector<ActorEvent> events;
    for (std::size_t i = 0; i < count; ++i) {
      // Intervals 1 + (i·7) mod 5 lie in 1..5; every i divisible by 5 gets interval 1 and comes
      // back at 11.
      events.push_back(event(fmt::format("r{:02}", i), 10, 1 + (i * 7) % 5));
    }
    events.push_back(event("p13", 13, std::nullopt));
    events.push_back(event("p11", 11, std::nullopt));
    auto g = generator(std::move(events));
    // All r-events are due at 10; p11 and p13 are not and stay pending through the merge.
    ASSERT_EQ(fire(g, 10).sources.size(), count);
    const auto got = schedule(g);
    ASSERT_EQ(got.size(), count + 2);
    for (std::size_t i = 1; i < got.size(); ++i) {
      const bool ordered = got[i - 1].second > got[i].second ||
                           (got[i - 1].second == got[i].second && got[i - 1].first < got[i].first);
      EXPECT_TRUE(ordered) << count << ": " << got[i - 1].first << "@" << got[i - 1].second << " before "
                           << got[i].first << "@" << got[i].second;
    }
    // Due at 11: the pending "p11" and the events of interval 1, in name order.
    Schedule at_11{{"p11", 11}};
    for (std::size_t i = 0; i < count; i += 5) at_11.emplace_back(fmt::format("r{:02}", i), 11);
    EXPECT_EQ(Schedule(got.end() - static_cast<std::ptrdiff_t>(at_11.size()), got.end()), at_11) << count;
  }
}

TEST(EventGenerator, NoEventsNoRequestsNoNextBlock) {
  // With no events every call gives nothing and no next block.
  auto g = generator({});
  auto f = fire(g, 5);
  EXPECT_TRUE(f.sources.empty());
  EXPECT_EQ(f.next, std::nullopt);
}

TEST(EventGenerator, ZeroFrequencyIsRefused) {
  auto e = read_json<ContinuousEvent>(R"({"block_number":3,"name":"c","frequency":0})");
  ASSERT_TRUE(e);
  // The error comes from the zero check, before the event's start or actions are looked at.
  auto built = ActorEvent::from_continuous_config("alice", *e, engine::testing::block_range(0, 10), alice_address());
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message(), "Event c repeats every 0 blocks: the interval must be at least 1 block");
}

TEST(EventGenerator, EventStartFromConfig) {
  const auto time = engine::testing::block_range(0, 10);
  auto by_block = read_json<TimedEvent>(R"({"block_number":7,"name":"t","actions":[{"action_name":"a","protocol_id":"p","name":"n","args":{}}]})");
  auto built = ActorEvent::from_timed_config("alice", *by_block, time, alice_address());
  ASSERT_TRUE(built);
  EXPECT_EQ(built->execute_at, 7u);
  EXPECT_EQ(built->repeat, std::nullopt);
  ASSERT_EQ(built->actions.size(), 1u);
  EXPECT_EQ(built->actions[0].request.source.as_str(), "alice.t.a");
  // Without `args` the payload cannot be built, and the event fails with the payload's error.
  auto no_args = read_json<TimedEvent>(R"({"block_number":7,"name":"t","actions":[{"action_name":"a","protocol_id":"p","name":"n"}]})");
  auto refused = ActorEvent::from_timed_config("alice", *no_args, time, alice_address());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().alternate(), "Generic request payload could not be parsed: missing field `args`");
}

// Sorted, "later" (20) is index 0 and "due" (10) index 1; x reads pnl then fees, y pnl again and z
// nothing, so "due" collects pnl and fees once each, in first-use order.
TEST(EventGenerator, InitializeCollectsFieldsAndRequiredObservables) {
  const auto registry = sample_registry();
  auto g = generator({event("due", 10, 5,
                            {action("due", "x", "alice.all.pnl > 0 AND alice.all.total_fees > 1"),
                             action("due", "y", "alice.all.pnl < 5"), action("due", "z")}),
                      event("later", 20, std::nullopt, {action("later", "w", "alice.all.net_position > 0")})});
  ASSERT_TRUE(g.initialize(registry, micro_language::testing::start_date()));
  const auto pnl = *registry.parse_metric_name("alice.all.pnl");
  const auto fees = *registry.parse_metric_name("alice.all.total_fees");
  const auto position = *registry.parse_metric_name("alice.all.net_position");
  EXPECT_EQ(g.events()[1].expected_data, (std::vector<fields::SimulationField>{pnl, fees}));
  EXPECT_EQ(g.events()[0].expected_data, (std::vector<fields::SimulationField>{position}));
  auto at = [&](std::uint64_t b) {
    return *g.required_observables(registry, clock::SimulationClock(
                                                 std::make_shared<const clock::SimulationTime>(engine::testing::block_range(0, 100)), b));
  };
  // At 10 only "due" is due; the next block is later's 20.
  auto r10 = at(10);
  EXPECT_EQ(r10.fields, (engine::FieldSet{pnl, fees}));
  EXPECT_EQ(r10.next_block, 20u);
  // At 20 both are due and nothing comes after.
  EXPECT_EQ(at(20).fields, (engine::FieldSet{pnl, fees, position}));
  EXPECT_EQ(at(20).next_block, std::nullopt);
  // At 9 nothing is due, so no fields, and the next block is 10.
  EXPECT_TRUE(at(9).fields.empty());
  EXPECT_EQ(at(9).next_block, 10u);
}

// Both events are due at 10: the true condition emits, the false one emits nothing yet still
// consumes its event, which comes back at 15.
TEST(EventGenerator, ConditionsDecideAndConsumeTheirEvent) {
  auto g = generator({event("yes", 10, std::nullopt, {action("yes", "a", "1 > 0")}),
                      event("no", 10, 5, {action("no", "a", "1 > 2")})});
  auto f = fire(g, 10);
  EXPECT_EQ(f.sources, Sources{"alice.yes.a"});
  EXPECT_EQ(schedule(g), (Schedule{{"no", 15}}));  // false: consumed, re-armed as it repeats
  // Evaluated without `initialize`: initialised on first use, and kept.
  EXPECT_NE(g.events()[0].actions[0].condition->initialized(), nullptr);
}

TEST(EventGenerator, ConditionThatDoesNotParseFailsInitialize) {
  const auto registry = sample_registry();
  // A hundred thousand nested parentheses around one number.
  const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')') + " > 0";
  std::string large = "1 > 0";
  while (large.size() < 4'000'000) large += " AND 1 > 0";
  const std::pair<std::string, std::string> cases[] = {
      {"1 +", "error at 1:4: expected "},
      {deep, "condition nested deeper than 256 levels"},
      {"nobody.all.pnl > 0", "Unknown actor nobody in 'nobody.all.pnl' starting at position 0"},
  };
  for (const auto& [text, message] : cases) {
    auto g = generator({event("e", 1, std::nullopt, {action("e", "a", text)})});
    auto st = g.initialize(registry, micro_language::testing::start_date());
    ASSERT_FALSE(st) << text.substr(0, 20);
    // Messages are compared by prefix, as the parser's "expected" list follows.
    EXPECT_EQ(st.error().message().substr(0, message.size()), message) << text.substr(0, 20);
  }
  // A text of megabytes is read in one pass and checked like any other.
  ConfigCondition big{types::SharedStr(large)};
  auto st = big.ensure_initialized(registry, micro_language::testing::start_date());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "condition nested deeper than 256 levels");
}

// Action a has no condition and fires, then b reads pnl that the environment has not observed, so
// the block fails.
TEST(EventGenerator, FailingEvaluationKeepsRepeatingEvents) {
  auto g = generator({event("cont", 10, 5, {action("cont", "a"), action("cont", "b", "alice.all.pnl > 0")}),
                      event("timed", 10, std::nullopt)});
  auto f = fire(g, 10);
  EXPECT_EQ(f.error, "Metric name alice.all.pnl does not exist in simulation");
  // a's request was selected before b failed and is taken back with the error.
  EXPECT_TRUE(f.sources.empty());  // nothing of the failed block is handed out
  // The repeating event comes back at 15; the timed one is consumed.
  EXPECT_EQ(schedule(g), (Schedule{{"cont", 15}}));
  TestEnvironment env;
  env.observe(*sample_registry().parse_metric_name("alice.all.pnl"), 14, micro_language::testing::num("1"));
  // With pnl observed at 14 the same condition holds, and both actions fire in order.
  EXPECT_EQ(fire(g, 15, &env).sources, (Sources{"alice.cont.a", "alice.cont.b"}));
}

TEST(EventGenerator, EvaluationErrorThroughTheEngineInterface) {
  // The condition was never initialised, so its parse error surfaces on the first evaluation
  // inside next.
  auto g = generator({event("e", 3, std::nullopt, {action("e", "a", "1 +")})});
  auto state = engine::testing::make_state({});
  const clock::SimulationClock clock(std::make_shared<const clock::SimulationTime>(engine::testing::block_range(0, 10)), 3);
  std::vector<ledger::TxRequest> out;
  auto got = g.next(clock, state, {}, engine::ObserverOutputs{}, out);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().display().substr(0, 30), "Generic error: error at 1:4: e");
  EXPECT_TRUE(out.empty());
}

TEST(EventGenerator, ConditionReadsTheMetricsTheEngineObserved) {
  const auto registry = sample_registry();
  const auto pnl = *registry.parse_metric_name("alice.all.pnl");
  auto state = engine::testing::make_state({});
  const auto time = std::make_shared<const clock::SimulationTime>(engine::testing::block_range(0, 100));
  // pnl 2 passes "> 1" and emits one request, 0.5 emits none; both cases re-arm to 15.
  const std::pair<const char*, std::size_t> cases[] = {{"2", 1}, {"0.5", 0}};
  for (const auto& [value, emitted] : cases) {
    auto g = generator({event("e", 5, 10, {action("e", "a", "alice.all.pnl > 1")})});
    ASSERT_TRUE(g.initialize(registry, micro_language::testing::start_date()));
    engine::SingleStepObservables step;
    step.block = 4;  // the engine observes the consumers' fields for the block before
    step.observables.emplace(pnl, micro_language::testing::num(value));
    std::vector<ledger::TxRequest> out;
    auto got = g.next(clock::SimulationClock(time, 5), state, {}, engine::ObserverOutputs::from_step(step), out);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(out.size(), emitted) << value;
    EXPECT_EQ(*got, 15u);
  }
}

TEST(EventGenerator, SetOnceCellKeepsTheFirstValue) {
  const auto registry = sample_registry();
  ConfigCondition c{types::SharedStr("1 > 0")};
  auto first = std::make_shared<const InitializedCondition>(
      *micro_language::initialize_condition("1 > 0", registry, micro_language::testing::start_date()));
  auto second = std::make_shared<const InitializedCondition>(
      *micro_language::initialize_condition("1 > 0", registry, micro_language::testing::start_date()));
  // The empty cell takes `first`; the second store returns `first` and leaves it.
  EXPECT_EQ(c.store_once(first), first);
  EXPECT_EQ(c.store_once(second), first);
  EXPECT_EQ(c.initialized(), first);
  // An initialised cell is not replaced by a new parse.
  ASSERT_TRUE(c.ensure_initialized(registry, micro_language::testing::start_date()));
  EXPECT_EQ(c.initialized(), first);
  ConfigCondition copy = c;  // a copy keeps the initialised state
  EXPECT_EQ(copy.initialized(), first);
  // Racing initialisations: every thread sees the one value that was stored first.
  ConfigCondition raced{types::SharedStr("1 > 0")};
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<const InitializedCondition>> seen(4);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Four threads may each parse, but all must read back the single stored value.
    threads.emplace_back([&, i] {
      (void)raced.ensure_initialized(registry, micro_language::testing::start_date());
      seen[i] = raced.initialized();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, raced.initialized());
}

TEST(EventGenerator, SelectDueActions) {
  const std::vector<ActorAction> actions = {action("e", "first"), action("e", "second", "fails"),
                                            action("e", "third", "x")};
  std::span<const ActorAction> remaining(actions);
  // The slot starts full to show that a failure replaces its contents.
  std::optional<ChainedError> slot = ChainedError("earlier");
  int evaluated = 0;
  // Counts evaluations; "fails" gives an error, "true" holds, any other text does not.
  auto evaluate = [&](const ConfigCondition& c) -> tl::expected<bool, ChainedError> {
    ++evaluated;
    if (c.raw().as_str() == "fails") return tl::make_unexpected(ChainedError("boom"));
    return c.raw().as_str() == "true";
  };
  // The first action has no condition: selected without calling evaluate.
  const auto* one = select_due_actions(remaining, evaluate, slot);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->source.as_str(), "alice.e.first");
  EXPECT_EQ(select_due_actions(remaining, evaluate, slot), nullptr);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->message(), "boom");  // replaces what the slot held
  EXPECT_EQ(evaluated, 1);             // the third is never evaluated
  // The failure emptied `remaining`, so a further call selects nothing and evaluates nothing.
  EXPECT_EQ(select_due_actions(remaining, evaluate, slot), nullptr);
  EXPECT_EQ(evaluated, 1);

  // A false condition is skipped, a true one and an action without condition are selected, and the
  // slot stays empty.
  const std::vector<ActorAction> skipping = {action("e", "no", "false"), action("e", "yes", "true"), action("e", "plain")};
  std::span<const ActorAction> rest(skipping);
  std::optional<ChainedError> clean;
  std::vector<std::string> picked;
  while (const auto* r = select_due_actions(rest, evaluate, clean)) picked.emplace_back(r->source.as_str());
  EXPECT_EQ(picked, (Sources{"alice.e.yes", "alice.e.plain"}));
  EXPECT_FALSE(clean);
  std::span<const ActorAction> none;
  // An empty span is the end straight away: null, with the slot untouched.
  EXPECT_EQ(select_due_actions(none, evaluate, clean), nullptr);
}

}  // namespace
}  // namespace corvane::event_generator::generator_cases
