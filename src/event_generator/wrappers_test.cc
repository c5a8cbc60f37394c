/*
 * Tests the event-generator records against the JSON and YAML text they read and write. It covers
 * the reader errors for malformed strategies, events, actions, custom variables, benchmarks,
 * custom spots and payloads, and the order in which the untagged event forms are tried. It also
 * covers how an action's extra keys become a request payload, and the conversions through
 * Strategy::from_config, Benchmark::from_config and to_wrappers. Each test reads text with
 * read_json or read_yaml, then checks the fields or the text write_json gives back.
 */
#include "event_generator/wrappers.h"

#include <gtest/gtest.h>

#include "clock/date_time.h"

namespace corvane::event_generator::wrapper_cases {
namespace {

// What a reader gives: "ok" or the message of its error (no position).
template <class T>
std::string outcome(std::string_view json) {
  // A success collapses to the literal "ok", so a row expecting "ok" checks only that reading
  // succeeded, not what was read.
  auto r = read_json<T>(json);
  return r ? "ok" : r.error().message();
}

// One row of ReaderOutcomes: a label printed on mismatch, the outcome computed when the table is
// built, and the message expected.
struct ReadCase {
  const char* what;
  std::string got;
  std::string expected;
};

TEST(EventWrappers, ReaderOutcomes) {
  // With both time keys, each event form leaves the other key in its rest map and is refused, so
  // the untagged enum fails as a whole, as it does for a stray key. A three-element benchmark
  // sequence fails with "trailing characters", while shorter sequences report the struct's
  // expected element count.
  const ReadCase cases[] = {
      {"strategy with an unknown key", outcome<Strategy>(R"({"foo":[]})"),
       "unknown field `foo`, expected one of `timed_events`, `continuous_events`, `custom_variables`"},
      {"timestamp form of a block-number event", outcome<AtTimestamp<Timed>>(R"({"block_number":3,"name":"e"})"),
       "missing field `timestamp`"},
      {"block-number form of it", outcome<AtBlock<Timed>>(R"({"block_number":3,"name":"e"})"), "ok"},
      {"both time keys", outcome<TimedEvent>(R"({"block_number":3,"timestamp":5,"name":"e"})"),
       "data did not match any variant of untagged enum Event"},
      {"both time keys, continuous", outcome<ContinuousEvent>(R"({"block_number":3,"timestamp":5,"name":"e","frequency":1})"),
       "data did not match any variant of untagged enum Event"},
      {"unknown key in an event", outcome<TimedEvent>(R"({"block_number":3,"name":"e","x":1})"),
       "data did not match any variant of untagged enum Event"},
      {"continuous event without frequency", outcome<ContinuousEvent>(R"({"block_number":3,"name":"e"})"),
       "data did not match any variant of untagged enum Event"},
      {"action without protocol_id", outcome<ActionConfig>(R"({"action_name":"swap"})"), "missing field `protocol_id`"},
      {"action_name twice", outcome<ActionConfig>(R"({"action_name":"a","action_name":"b","protocol_id":"p"})"),
       "duplicate field `action_name`"},
      {"custom variable of one element", outcome<CustomVariable>(R"(["x"])"),
       "invalid length 1, expected struct CustomVariable with 2 elements"},
      {"benchmark strategy with two keys", outcome<Benchmark>(R"({"strategy_name":{"hodl":null,"long_token":null}})"),
       "invalid value: map, expected map with a single key"},
      {"benchmark strategy as a number", outcome<Benchmark>(R"({"strategy_name":1})"),
       "invalid type: integer `1`, expected string or map"},
      {"empty benchmark sequence", outcome<Benchmark>("[]"), "invalid length 0, expected struct Benchmark with 2 elements"},
      {"benchmark sequence of three", outcome<Benchmark>(R"(["hodl",null,1])"), "trailing characters"},
      {"benchmark params sequence", outcome<BenchmarkParams>("[]"),
       "invalid length 0, expected struct BenchmarkParams with 1 element"},
      {"custom spot with an extra key", outcome<CustomSpot>(R"({"timestamps":[],"path":[],"x":1})"),
       "unknown field `x`, expected `timestamps` or `path`"},
      {"custom spot of one element", outcome<CustomSpot>("[[1]]"),
       "invalid length 1, expected struct CustomSpot with 2 elements"},
      {"payload of one element", outcome<ledger::GenericPayload>(R"(["swap"])"),
       "invalid length 1, expected struct GenericPayload with 2 elements"},
  };
  // EXPECT_EQ does not stop at a mismatch, so every row is checked and the label names each
  // failing one.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(EventWrappers, EmptyStrategyInBothShapes) {
  // An object and a sequence with no elements both read as a strategy with three empty lists,
  // since every field is defaulted. Writing it gives "{}" because empty lists are skipped.
  for (const char* text : {"{}", "[]"}) {
    auto s = read_json<Strategy>(text);
    ASSERT_TRUE(s) << text << ": " << s.error().to_string();
    EXPECT_TRUE(s->timed_events.empty() && s->continuous_events.empty() && s->custom_variables.empty()) << text;
    EXPECT_EQ(write_json(*s), "{}");
  }
}

TEST(EventWrappers, TimedEventReadsTimestampBeforeBlock) {
  // With only a timestamp key the instant form is taken, and a negative value is accepted: -1 is
  // one second before 1970.
  auto before_1970 = read_json<TimedEvent>(R"({"timestamp":-1,"name":"e"})");
  ASSERT_TRUE(before_1970);
  const auto& at = std::get<AtTimestamp<Timed>>(*before_1970);
  EXPECT_EQ(at.timestamp.value.to_rfc3339(), "1969-12-31T23:59:59Z");
  auto by_block = read_json<TimedEvent>(R"({"block_number":7,"name":"e"})");
  ASSERT_TRUE(by_block);
  EXPECT_EQ(std::get<AtBlock<Timed>>(*by_block).block_number.get(), 7u);
  // Actions are defaulted, so an event without them reads with an empty list.
  EXPECT_TRUE(std::get<AtBlock<Timed>>(*by_block).event.actions.empty());
  // A continuous event is tried by block first; both orders read the same values.
  auto continuous = read_json<ContinuousEvent>(R"({"timestamp":60,"name":"c","frequency":"1_0"})");
  ASSERT_TRUE(continuous);
  EXPECT_EQ(event_body(*continuous).frequency.get(), 10u);
  // The frequency given as the text "1_0" reads as 10 and is written back as a number, with the
  // time key first and the empty actions left out.
  EXPECT_EQ(write_json(*continuous), R"({"timestamp":60,"name":"c","frequency":10})");
}

TEST(EventWrappers, ActionKeepsExtraKeysInCall) {
  // Besides the action's own keys, name and args are kept in call in their text order; a null
  // condition reads as no condition, and custom_variables defaults to empty.
  auto a = read_json<ActionConfig>(
      R"({"name":"swap","action_name":"act","condition":null,"protocol_id":"pool","args":{"b":1,"a":-2.5}})");
  ASSERT_TRUE(a) << a.error().to_string();
  EXPECT_FALSE(a->condition);
  EXPECT_TRUE(a->custom_variables.empty());
  ASSERT_EQ(a->call.size(), 2u);
  EXPECT_EQ(a->call.at_index(0).first.text, "name");
  EXPECT_EQ(a->call.at_index(1).first.text, "args");
  // payload_from_call turns call into a GenericPayload whose args keep the order b then a, as the
  // debug text shows.
  auto payload = payload_from_call(a->call);
  ASSERT_TRUE(payload) << payload.error().alternate();
  EXPECT_EQ(payload->debug(),
            R"(GenericPayload { name: Identifier(SharedStr("swap")), args: {Identifier(SharedStr("b")): Number(1), )"
            R"(Identifier(SharedStr("a")): Number(-2.5)} })");
}

TEST(EventWrappers, CallThatIsNoPayloadFailsWithItsCause) {
  // Each action still reads, since name and args are only collected into call. The failure comes
  // when the payload is built: the fixed outer message, with the reader's error as its cause.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"action_name":"a","protocol_id":"p","name":"swap"})", "missing field `args`"},
      {R"({"action_name":"a","protocol_id":"p","name":"swap","args":[1]})", "invalid type: sequence, expected a map"},
  };
  for (const auto& [text, cause] : cases) {
    auto a = read_json<ActionConfig>(text);
    ASSERT_TRUE(a) << text;
    auto payload = payload_from_call(a->call);
    ASSERT_FALSE(payload) << text;
    EXPECT_EQ(payload.error().message(), "Generic request payload could not be parsed") << text;
    ASSERT_NE(payload.error().cause(), nullptr);
    EXPECT_EQ(payload.error().cause()->message(), cause) << text;
  }
}

TEST(EventWrappers, CustomVariableNonFiniteIsNull) {
  // YAML .inf is a non-finite number, so the value becomes null and is written as null.
  auto v = read_yaml<CustomVariable>("{name: x, value: .inf}");
  ASSERT_TRUE(v) << v.error().to_string();
  EXPECT_TRUE(v->value.value.is_null());
  EXPECT_EQ(write_json(*v), R"({"name":"x","value":null})");
}

TEST(EventWrappers, BenchmarkForms) {
  auto plain = read_json<Benchmark>(R"({"strategy_name":"hodl"})");
  // The text form and the one-key map form name the same strategy, and a null params equals an
  // absent one, so both read equal. Written out, the text form is used and params is left out.
  auto as_map = read_json<Benchmark>(R"({"strategy_name":{"hodl":null},"params":null})");
  ASSERT_TRUE(plain && as_map);
  EXPECT_EQ(*plain, *as_map);
  EXPECT_EQ(write_json(*plain), R"({"strategy_name":"hodl"})");
  // A long_token benchmark built from configuration keeps its params, and they appear in the
  // written form.
  auto long_token = Benchmark::from_config(config::BenchmarkConfig{
      config::BenchmarkStrategyConfig::LongToken, config::BenchmarkParamsConfig{*types::Identifier::make("WETH")}});
  ASSERT_TRUE(long_token);
  EXPECT_EQ(write_json(*long_token), R"({"strategy_name":"long_token","params":{"token":"WETH"}})");
}

TEST(EventWrappers, StrategyFromConfigRoundTrip) {
  // read_strategy reads the configuration from generic content. from_config writes it out and
  // reads it back, so a block_number event returns as AtBlock and a timestamp event as
  // AtTimestamp.
  auto cfg = config::read_strategy(*records::from_json<records::Content>(
      R"({"timed_events":[{"block_number":5,"name":"t","actions":[{"action_name":"a","protocol_id":"p","name":"n","args":{}}]}],)"
      R"("continuous_events":[{"timestamp":1700000000,"name":"c","frequency":3}],"custom_variables":[{"name":"v","value":[1]}]})"));
  ASSERT_TRUE(cfg) << cfg.error().to_string();
  auto s = Strategy::from_config(*cfg);
  ASSERT_TRUE(s) << s.error().alternate();
  ASSERT_EQ(s->timed_events.size(), 1u);
  EXPECT_EQ(std::get<AtBlock<Timed>>(s->timed_events[0]).block_number.get(), 5u);
  EXPECT_EQ(event_body(s->timed_events[0]).actions.size(), 1u);
  ASSERT_EQ(s->continuous_events.size(), 1u);
  EXPECT_EQ(std::get<AtTimestamp<Continuous>>(s->continuous_events[0]).timestamp.value.unix_seconds,
            1700000000);
  ASSERT_EQ(s->custom_variables.size(), 1u);
  EXPECT_EQ(s->custom_variables[0].name, "v");
  // A default configuration converts to a strategy with no events or variables, written as "{}".
  auto empty = Strategy::from_config(config::StrategyConfig{});
  ASSERT_TRUE(empty);
  EXPECT_EQ(write_json(*empty), "{}");
}

TEST(EventWrappers, ActorToWrappers) {
  // to_wrappers keeps the wallet entries in the order written (WETH before USDC) and carries both
  // benchmarks over. A strategy holding only custom variables reports no events.
  auto actors = config::read_actor_list(*records::from_json<records::Content>(
      R"([{"name":"alice","wallet":{"WETH":"0.5","USDC":1000},"benchmarks":[{"strategy_name":"hodl"},)"
      R"({"strategy_name":"long_token","params":{"token":"WETH"}}],"strategy":{"custom_variables":[{"name":"v","value":1}]}}])"));
  ASSERT_TRUE(actors) << actors.error().to_string();
  auto w = to_wrappers((*actors)[0]);
  ASSERT_TRUE(w) << w.error().alternate();
  EXPECT_EQ(w->name.as_str(), "alice");
  ASSERT_EQ(w->wallet.size(), 2u);
  EXPECT_EQ(w->wallet.at_index(0).first.as_str(), "WETH");  // as configured, in order
  EXPECT_EQ(w->wallet.at_index(1).first.as_str(), "USDC");
  ASSERT_EQ(w->benchmarks.size(), 2u);
  EXPECT_EQ(write_json(w->benchmarks[1]), R"({"strategy_name":"long_token","params":{"token":"WETH"}})");
  EXPECT_FALSE(w->strategy.has_events());
  EXPECT_EQ(write_json(w->strategy), R"({"custom_variables":[{"name":"v","value":1}]})");
}

}  // namespace
}  // namespace corvane::event_generator::wrapper_cases
