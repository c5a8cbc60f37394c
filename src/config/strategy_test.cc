/*
 * Tests the strategy readers and writers. Each case is read with read_both from JSON and from
 * YAML. The tests then check the records that come back, the exact failure messages, and the
 * compact JSON and debug forms written from the records. The cases cover top-level strategy keys,
 * custom variables, how an event picks `Timestamp` or `BlockNumber`, the single message that any
 * bad event collapses to, action payload order and conditions, and which empty fields the written
 * form leaves out.
 */
#include "config/strategy.h"

#include <gtest/gtest.h>

#include <string>

#include "config/test_forms.h"
#include "records/json.h"

namespace corvane::config {
namespace {

using testing::message_of;
using testing::read_both;

// Whatever field inside an event is wrong, the reader reports only this text, so the event tests
// compare against it and not against per-field messages.
constexpr std::string_view kNoEvent = "data did not match any variant of untagged enum EventConfig";

// Each reader is wrapped as a callable so read_both can apply it to the JSON content and then to
// the YAML content.
auto strategy = [](const records::Content& c) { return read_strategy(c); };
auto variable = [](const records::Content& c) { return read_custom_variable(c); };
auto timed = [](const records::Content& c) { return read_timed_event(c); };
auto continuous = [](const records::Content& c) { return read_continuous_event(c); };
auto action = [](const records::Content& c) { return read_action(c); };

// An empty map or an empty sequence reads because all three fields are defaulted. A sequence is
// matched against the three fields by position, so four elements fail. Unknown keys fail because
// the record denies them. Null is not taken as an empty list.
TEST(StrategyConfig, Messages) {
  struct Case {
    std::string_view json;
    std::string message;
  };
  const Case cases[] = {
      {"{}", "ok"},
      {"[]", "ok"},
      {R"({"custom_variable":[]})",
       "unknown field `custom_variable`, expected one of `timed_events`, `continuous_events`, `custom_variables`"},
      {"[[],[],[],[]]", "invalid length 4, expected 3 elements in sequence"},
      {R"({"timed_events":null})", "invalid type: unit value, expected a sequence"},
  };
  // message_of turns a success into "ok", so accepted and refused inputs share one table; the JSON
  // text in the stream names the failing case.
  for (const auto& c : cases) EXPECT_EQ(message_of(read_both(strategy, c.json)), c.message) << c.json;
}

// This record does not deny unknown keys, so "description" is ignored. A two-element sequence
// reads by position, and an empty name or a null value is accepted.
TEST(CustomVariableConfig, Forms) {
  struct Case {
    std::string_view json;
    std::string_view yaml;
    std::string message;
  };
  const Case cases[] = {
      {R"({"name":"x","value":1,"description":"ignored"})", "", "ok"},
      {R"(["x"])", "", "invalid length 1, expected struct CustomVariableConfig with 2 elements"},
      {R"(["x",1])", "", "ok"},
      {R"({"name":"","value":null})", "", "ok"},
      {R"({"name":"x"})", "", "missing field `value`"},
      {R"({"name":"5","value":1})", "{name: '5', value: 1}", "ok"},
  };
  // The last case carries its own YAML text with '5' quoted. Unquoted, YAML reads 5 as an integer,
  // and the name then fails, as the direct YAML check just below shows.
  for (const auto& c : cases) EXPECT_EQ(message_of(read_both(variable, c.json, c.yaml)), c.message) << c.json;
  EXPECT_EQ(message_of(read_custom_variable(testing::yaml_content("{name: 5, value: 1}"))),
            "invalid type: integer `5`, expected a string");

  // The duplicate key "z" keeps the position of its first occurrence but takes the last value, so
  // the object is written back as {"z":2,"a":[...]}.
  auto nested = read_both(variable, R"({"name":"n","value":{"z":1,"a":[-1,1.5,"t",true,null],"z":2}})");
  ASSERT_TRUE(nested.has_value());
  EXPECT_EQ(records::to_json(nested->value), R"({"z":2,"a":[-1,1.5,"t",true,null]})");
  EXPECT_EQ(debug_string(*nested),
            "CustomVariableConfig { name: \"n\", value: Object {\"z\": Number(2), \"a\": Array [Number(-1), "
            "Number(1.5), String(\"t\"), Bool(true), Null]} }");
  // Read from YAML only, since JSON has no infinity literal. The value becomes null and is written
  // back as null.
  auto inf = read_custom_variable(testing::yaml_content("{name: x, value: .inf}"));
  ASSERT_TRUE(inf.has_value());
  EXPECT_TRUE(inf->value.value.is_null());
  EXPECT_EQ(custom_variable_to_json(*inf), R"({"name":"x","value":null})");
}

// Having a block_number key selects `BlockNumber` and having a timestamp key selects `Timestamp`.
// Omitted actions default to empty. The text "1_000" and the whole float 2.0 go through the
// UInt64Config forms and give 1000 and 2.
TEST(EventConfig, Reads) {
  auto block = read_both(timed, R"({"block_number":100,"name":"e","actions":[]})");
  ASSERT_TRUE(block.has_value());
  ASSERT_TRUE((std::holds_alternative<BlockNumberEvent<TimedConfig>>(*block)));
  EXPECT_EQ(std::get<BlockNumberEvent<TimedConfig>>(*block).block_number.get(), 100u);
  auto stamp = read_both(timed, R"({"timestamp":1700000000,"name":"e"})");
  ASSERT_TRUE((std::holds_alternative<TimestampEvent<TimedConfig>>(*stamp)));
  EXPECT_TRUE(body_of(*stamp).actions.empty());
  auto digits = read_both(timed, R"({"block_number":"1_000","name":""})");
  EXPECT_EQ(std::get<BlockNumberEvent<TimedConfig>>(*digits).block_number.get(), 1000u);
  auto every = read_both(continuous, R"({"block_number":1,"name":"e","frequency":2.0})");
  EXPECT_EQ(body_of(*every).frequency.get(), 2u);
}

// These cases fail in different places: both placement keys present, neither present, a key the
// body does not take (frequency on a timed event), a name that is not a string, null actions, an
// action given as a sequence, a missing protocol_id, a bad identifier, an RFC 3339 timestamp, an
// unknown key, and a whole event given as a sequence. All of them yield the one message.
TEST(EventConfig, EveryFailureIsTheOneMessage) {
  const std::string_view timed_cases[] = {
      R"({"block_number":1,"timestamp":1,"name":"e"})",
      R"({"name":"e"})",
      R"({"block_number":1,"name":"e","frequency":1})",
      R"({"block_number":1,"name":123})",
      R"({"block_number":1,"name":"e","actions":null})",
      R"({"block_number":1,"name":"e","actions":[["a","p"]]})",
      R"({"block_number":1,"name":"e","actions":[{"action_name":"a"}]})",
      R"({"block_number":1,"name":"e","actions":[{"action_name":"1x","protocol_id":"p"}]})",
      R"({"timestamp":"2023-01-01T00:00:00Z","name":"e"})",
      R"({"block_number":1,"name":"e","other":1})",
      R"([1,"e"])",
  };
  for (auto json : timed_cases) EXPECT_EQ(message_of(read_both(timed, json)), kNoEvent) << json;
  // A continuous event needs a frequency, and a fraction or a negative value fails it like any
  // other bad field.
  const std::string_view continuous_cases[] = {
      R"({"block_number":1,"name":"e"})",
      R"({"block_number":1,"name":"e","frequency":1.5})",
      R"({"block_number":1,"name":"e","frequency":-1})",
  };
  for (auto json : continuous_cases) EXPECT_EQ(message_of(read_both(continuous, json)), kNoEvent) << json;
  // Integer keys name no field of an action (its payload takes the other keys): they fail it.
  for (auto key : {"0", "7"}) {
    EXPECT_EQ(message_of(read_timed_event(testing::yaml_content(
                  "{block_number: 1, name: e, actions: [{action_name: a, protocol_id: p, " + std::string(key) + ": x}]}"))),
              kNoEvent)
        << key;
  }
  // When the action is read directly, the real cause is reported; inside an event, the untagged
  // reading hides it behind the one message.
  EXPECT_EQ(message_of(read_action(testing::yaml_content("{0: a, action_name: a, protocol_id: p}"))),
            "invalid type: integer `0`, expected a string");
}

// Keys that name no action field go into call in input order, so "name" comes before "args". The
// written form puts the named fields first, then the payload, and keeps the order inside the
// nested object ("b" before "a").
TEST(ActionConfig, CallAndCondition) {
  auto a = read_both(action, R"({"action_name":"mint","name":"m","protocol_id":"pool","args":{"b":1,"a":2}})");
  ASSERT_TRUE(a.has_value()) << a.error().to_string();
  ASSERT_EQ(a->call.size(), 2u);
  EXPECT_EQ(a->call.at_index(0).first.text, "name");
  EXPECT_EQ(a->call.at_index(1).first.text, "args");
  EXPECT_EQ(action_to_json(*a), R"({"action_name":"mint","protocol_id":"pool","name":"m","args":{"b":1,"a":2}})");

  // A repeated payload key keeps its first position and its last value, which gives "x":2 before
  // "y":0. A repeated named field is refused instead.
  auto twice = read_action(testing::json_content(R"({"action_name":"a","x":1,"protocol_id":"p","y":0,"x":2})"));
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(action_to_json(*twice), R"({"action_name":"a","protocol_id":"p","x":2,"y":0})");
  EXPECT_EQ(message_of(read_action(testing::json_content(R"({"action_name":"a","protocol_id":"p","action_name":"b"})"))),
            "duplicate field `action_name`");

  // A null condition reads as absent. An empty string is a present, empty condition, and it is
  // written back because only an absent condition is skipped.
  auto none = read_both(action, R"({"action_name":"a","protocol_id":"p","condition":null})");
  EXPECT_FALSE(none->condition.has_value());
  auto empty = read_both(action, R"({"action_name":"a","protocol_id":"p","condition":""})");
  ASSERT_TRUE(empty->condition.has_value());
  EXPECT_EQ(empty->condition->text.as_str(), "");
  EXPECT_EQ(action_to_json(*empty), R"({"action_name":"a","condition":"","protocol_id":"p"})");
  // The debug form prints the empty custom_variables as [], even though the JSON form omits it.
  EXPECT_EQ(debug_string(*none),
            "ActionConfig { action_name: Identifier(SharedStr(\"a\")), condition: None, protocol_id: "
            "Identifier(Identifier(SharedStr(\"p\"))), custom_variables: [], call: {} }");
}

// An empty strategy writes "{}" because every empty list is skipped. Key order follows the record
// fields and not the input: block_number moves before name, and the text "10" is written as the
// number 10. A timed event with no actions still writes "actions":[], since that field is never
// skipped.
TEST(StrategyConfig, Written) {
  EXPECT_EQ(strategy_to_json(StrategyConfig{}), "{}");
  auto only_vars = read_both(strategy, R"({"custom_variables":[{"name":"x","value":[1]}]})");
  EXPECT_EQ(strategy_to_json(*only_vars), R"({"custom_variables":[{"name":"x","value":[1]}]})");
  auto s = read_both(strategy,
                     R"({"timed_events":[{"timestamp":1700000000,"name":"t"}],)"
                     R"("continuous_events":[{"frequency":"10","name":"c","block_number":5,)"
                     R"("actions":[{"action_name":"a","protocol_id":"p"}]}]})");
  ASSERT_TRUE(s.has_value()) << s.error().to_string();
  EXPECT_EQ(strategy_to_json(*s),
            R"({"timed_events":[{"timestamp":1700000000,"name":"t","actions":[]}],)"
            R"("continuous_events":[{"block_number":5,"name":"c","frequency":10,)"
            R"("actions":[{"action_name":"a","protocol_id":"p"}]}]})");
}

}  // namespace
}  // namespace corvane::config
