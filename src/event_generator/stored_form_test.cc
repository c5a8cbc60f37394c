/*
 * Tests the generator's stored form: exact tagged JSON output, a round trip through the engine's
 * generator family, reading rules for actions and events, and debug text. sample() builds a
 * two-event generator with the timed event listed first, so the tests can show that the given
 * order is kept. kRegistered runs registration during static initialisation, so tagged reading and
 * writing are available in each test.
 */
#include "event_generator/stored_form.h"

#include <gtest/gtest.h>

#include "engine/tagged_forms.h"
#include "logging/capture.h"
#include "micro_language/test_env.h"
#include "records/records.h"

namespace corvane::event_generator::stored_form_cases {
namespace {

// Runs before any test; the tests assert this result instead of registering again.
const bool kRegistered = register_stored_forms();

// The input uses an upper-case digit; the expected written wallet shows it in lower case.
ledger::EthAddr address() { return *ledger::EthAddr::from_str("0x00000000000000000000000000000000000000A1"); }

ActorAction make_action(std::string_view event, std::string_view name, std::optional<std::string> condition) {
  // Builds the text of an action config; the event and action names end up in the request source.
  // For example, event c with action a gives alice.c.a, as in kRequestA.
  std::string text = fmt::format(R"({{"action_name":"{}","protocol_id":"pool","name":"swap","args":{{"n":1}})", name);
  if (condition) text += fmt::format(R"(,"condition":"{}")", *condition);
  return *ActorAction::from_config("alice", event, *read_json<ActionConfig>(text + "}"), address());
}

// The timed event (block 120) comes before the continuous one (block 100), so a sort by execute_at
// would show up in the output.
std::shared_ptr<EventBasedTxGenerator> sample(std::optional<std::string> timed_condition = std::nullopt) {
  ActorEvent cont;
  cont.name = types::SharedStr("c");
  cont.execute_at = 100;
  cont.repeat = 10;
  cont.actions.push_back(make_action("c", "a", "1 > 0"));
  ActorEvent timed;
  timed.name = types::SharedStr("t");
  timed.execute_at = 120;
  timed.actions.push_back(make_action("t", "b", std::move(timed_condition)));
  return std::make_shared<EventBasedTxGenerator>(*types::Identifier::make("alice"), address(),
                                                 std::vector<ActorEvent>{std::move(timed), std::move(cont)});
}

// The written request for action a of event c, with the sender in lower case.
constexpr std::string_view kRequestA =
    R"({"protocol":"pool","source":"alice.c.a","sender":"0x00000000000000000000000000000000000000a1","order":0.0,)"
    R"("payload":{"GenericPayload":{"name":"swap","args":{"n":1}}}})";

TEST(EventStoredForm, WrittenTaggedWithConditionText) {
  ASSERT_TRUE(kRegistered);
  const engine::SharedGenerator g = sample();
  // Writing the shared generator wraps the untagged record in the tag.
  const std::string text = records::to_json(g);
  // For the unconditioned action, repeat is written as null, has_condition as false and condition
  // as null; expected_data is empty because nothing was initialised.
  const std::string expected =
      R"({"EventBasedTxGenerator":{"name":"alice","wallet":"0x00000000000000000000000000000000000000a1","events":[)"
      R"({"name":"t","execute_at":120,"repeat":null,"actions":[{"name":"b","has_condition":false,"condition":null,"request":)"
      R"({"protocol":"pool","source":"alice.t.b","sender":"0x00000000000000000000000000000000000000a1","order":0.0,)"
      R"("payload":{"GenericPayload":{"name":"swap","args":{"n":1}}}}}],"expected_data":[]},)"
      R"({"name":"c","execute_at":100,"repeat":10,"actions":[{"name":"a","has_condition":true,"condition":"1 > 0","request":)" +
      std::string(kRequestA) + R"(}],"expected_data":[]}]}})";
  EXPECT_EQ(text, expected);
}

TEST(EventStoredForm, ReadBackContinuesWithConditions) {
  const auto registry = micro_language::testing::sample_registry();
  auto original = sample("alice.all.pnl > 0 OR alice.all.total_fees > alice.all.pnl");
  // Initialising first gives the first event two observed fields from its condition, so the round
  // trip carries expected_data that is not empty.
  ASSERT_TRUE(original->initialize(registry, micro_language::testing::start_date()));
  ASSERT_EQ(original->events()[0].expected_data.size(), 2u);
  const engine::SharedGenerator g = original;
  const std::string text = records::to_json(g);
  auto back = records::from_json<engine::SharedGenerator>(text);
  ASSERT_TRUE(back) << back.error().to_string();
  auto* read = (*back)->downcast<EventBasedTxGenerator>();
  ASSERT_NE(read, nullptr);
  // Writing the read generator again gives identical text, so nothing is lost or reordered.
  EXPECT_EQ(records::to_json(*back), text);
  ASSERT_EQ(read->events().size(), 2u);  // as written: neither sorted nor initialised
  EXPECT_EQ(read->events()[0].name.as_str(), "t");
  EXPECT_EQ(read->events()[1].repeat, 10u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(read->events()[i].execute_at, original->events()[i].execute_at);
    EXPECT_EQ(read->events()[i].expected_data, original->events()[i].expected_data);
  }
  const auto& condition = read->events()[1].actions[0].condition;
  ASSERT_TRUE(condition);
  EXPECT_EQ(condition->raw().as_str(), "1 > 0");
  // Only the condition's text comes back; it stays uninitialised after reading.
  EXPECT_EQ(condition->initialized(), nullptr);
  // The condition decides again after reading: false now keeps the request back.
  auto guarded = records::from_json<engine::SharedGenerator>(
      std::string(text).replace(text.find("1 > 0"), 5, "1 > 2"));
  ASSERT_TRUE(guarded);
  micro_language::testing::TestEnvironment env;
  std::vector<ledger::TxRequest> out;
  // At block 100 only the continuous event is due (the timed one is at 120). Its false condition
  // holds back the request, and the returned block, 110, is 100 plus its repeat of 10.
  auto fired = (*guarded)->downcast<EventBasedTxGenerator>()->fire_due(100, EvalContext{registry, env}, out);
  ASSERT_TRUE(fired);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(*fired, 110u);
}

TEST(EventStoredForm, ActionWithoutConditionTextWarnsAndFires) {
  logging::CaptureSink sink;
  // Flag true with no condition text: the action still reads, without a condition, and exactly one
  // warning is logged.
  auto a = actor_action_from_json(std::string(R"({"name":"a","has_condition":true,"request":)") + std::string(kRequestA) + "}");
  ASSERT_TRUE(a) << a.error().to_string();
  EXPECT_FALSE(a->condition);
  EXPECT_EQ(sink.messages(kStoredFormLogTarget),
            std::vector<std::string>{"ActorAction had a condition but conditions cannot be deserialized; condition will be None"});
  // Keys may come in any order and the unknown key x is skipped; with neither flag nor text
  // nothing is logged, so the count stays at one.
  auto plain = actor_action_from_json(std::string(R"({"request":)") + std::string(kRequestA) + R"(,"name":"a","x":[1]})");
  ASSERT_TRUE(plain) << plain.error().to_string();
  EXPECT_FALSE(plain->condition);
  EXPECT_EQ(sink.messages(kStoredFormLogTarget).size(), 1u);  // no has_condition: false, no warning
}

TEST(EventStoredForm, EventReadingRules) {
  const std::string action = std::string(R"({"name":"a","request":)") + std::string(kRequestA) + "}";
  // An omitted repeat reads as none, and the unknown key y is ignored.
  auto no_repeat = actor_event_from_json(R"({"name":"e","execute_at":5,"actions":[)" + action + R"(],"expected_data":[],"y":0})");
  ASSERT_TRUE(no_repeat) << no_repeat.error().to_string();
  EXPECT_EQ(no_repeat->repeat, std::nullopt);
  EXPECT_EQ(no_repeat->actions.size(), 1u);
  // Each case must fail with this exact message: a missing required member, a sequence one element
  // short, a repeat of 0, a repeated key, and a value that is not a record.
  const std::pair<std::string, std::string> failures[] = {
      {R"({"name":"e","execute_at":5,"repeat":2,"actions":[]})", "missing field `expected_data`"},
      {R"(["e",5,null,[]])", "invalid length 4, expected struct ActorEvent with 5 elements"},
      {R"({"name":"e","execute_at":5,"repeat":0,"actions":[],"expected_data":[]})",
       "invalid value: integer `0`, expected a repeat of at least 1 block"},
      {R"({"name":"e","name":"f","execute_at":5,"actions":[],"expected_data":[]})", "duplicate field `name`"},
      {"7", "invalid type: integer `7`, expected struct ActorEvent"},
  };
  for (const auto& [text, message] : failures) {
    auto e = actor_event_from_json(text);
    ASSERT_FALSE(e) << text;
    EXPECT_EQ(e.error().message(), message) << text;
  }
  // Positional form in field order (name, execute_at, repeat, actions, expected_data); a repeat of
  // 3 passes the check.
  auto seq = actor_event_from_json(R"(["e",5,3,[],[]])");
  ASSERT_TRUE(seq) << seq.error().to_string();
  EXPECT_EQ(seq->repeat, 3u);
  // A whole generator reads positionally too, with positional events inside; id() returns the
  // stored name.
  auto as_seq = generator_from_json(R"(["alice","0x00000000000000000000000000000000000000a1",[["e",5,null,[],[]]]])");
  ASSERT_TRUE(as_seq) << as_seq.error().to_string();
  EXPECT_EQ((*as_seq)->events().size(), 1u);
  EXPECT_EQ((*as_seq)->id().as_str(), "alice");
  // Two elements where three are required is a length error, not a default.
  auto g = generator_from_json(R"(["alice","0x00000000000000000000000000000000000000a1"])");
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().message(), "invalid length 2, expected struct EventBasedTxGenerator with 3 elements");
}

TEST(EventStoredForm, DebugText) {
  auto g = sample();
  // After start_at(0), the debug text still lists the events in the given order and shows the
  // condition uninitialised.
  g->start_at(0);
  EXPECT_EQ(g->debug(),
            "EventBasedTxGenerator { name: SharedStr(\"alice\"), wallet: EthAddr(0x00000000000000000000000000000000000000a1), events: ["
            "ActorEvent { name: SharedStr(\"t\"), execute_at: BlockNumber(120), repeat: None, actions: [ActorAction { name: SharedStr(\"b\"), "
            "condition: None, request: " +
                g->events()[0].actions[0].request.debug() +
                " }], expected_data: [] }, "
                "ActorEvent { name: SharedStr(\"c\"), execute_at: BlockNumber(100), repeat: Some(10), actions: [ActorAction { name: "
                "SharedStr(\"a\"), condition: Some(ConfigCondition { raw: RawCondition(SharedStr(\"1 > 0\")), initialized: None }), request: " +
                g->events()[1].actions[0].request.debug() + " }], expected_data: [] }] }");
  // The request's debug text, which the previous check embeds through the same debug() call.
  EXPECT_EQ(g->events()[1].actions[0].request.debug(),
            "TxRequest { protocol: Identifier(Identifier(SharedStr(\"pool\"))), source: SharedStr(\"alice.c.a\"), sender: EthAddr(0x00000000000000000000000000000000000000a1), "
            "order: 0.0, payload: GenericPayload { name: Identifier(SharedStr(\"swap\")), "
            "args: {Identifier(SharedStr(\"n\")): Number(1)} } }");
}

}  // namespace
}  // namespace corvane::event_generator::stored_form_cases
