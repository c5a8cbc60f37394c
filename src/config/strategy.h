#pragma once

// An actor's strategy: timed and continuous events, each with its actions, and custom variables.
//
//   strategy:
//     timed_events:
//       - {block_number: 100, name: open, actions: [{action_name: mint, protocol_id: pool, name: mint, args: {}}]}
//     continuous_events:
//       - {timestamp: 1700000000, name: rebalance, frequency: 10}
//     custom_variables:
//       - {name: target, value: {low: 0.9, high: 1.1}}
//
// An event is `Timestamp` or `BlockNumber` (untagged, tried in this order) with its body's keys
// in the same map; any failure inside an event gives the one message "data did not match any
// variant of untagged enum EventConfig". An action takes its named keys; every other key goes,
// in order, into its `call` payload.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/json_value.h"
#include "config/value_forms.h"
#include "records/ordered_map.h"
#include "records/record.h"
#include "type_records/codecs.h"
#include "types/identifier.h"
#include "types/shared_str.h"

namespace corvane::config {

struct CustomVariableConfig {
  std::string name;
  JsonValue value;
  friend bool operator==(const CustomVariableConfig&, const CustomVariableConfig&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    using C = CustomVariableConfig;
    return record<C>("CustomVariableConfig", field("name", &C::name), field("value", &C::value));
  }
};

// A condition in the metric expression language, kept as written; parsed when the event
// generator starts.
struct RawConditionConfig {
  types::SharedStr text;
  friend bool operator==(const RawConditionConfig&, const RawConditionConfig&) = default;
};

template <class T>
bool is_empty_list(const std::vector<T>& v) {
  return v.empty();
}

struct ActionConfig {
  types::Identifier action_name;
  std::optional<RawConditionConfig> condition;
  types::IdentifierOrAddr protocol_id;
  std::vector<CustomVariableConfig> custom_variables;
  records::OrderedMap<TextKey, JsonValue> call;
  friend bool operator==(const ActionConfig&, const ActionConfig&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    using A = ActionConfig;
    return record<A>("ActionConfig", field("action_name", &A::action_name),
                     field("condition", &A::condition).skip_if_none(), field("protocol_id", &A::protocol_id),
                     field("custom_variables", &A::custom_variables)
                         .defaulted()
                         .skip_serializing_if(&is_empty_list<CustomVariableConfig>),
                     field("call", &A::call).flatten());
  }
};

struct TimedConfig {
  types::SharedStr name;
  std::vector<ActionConfig> actions;
  friend bool operator==(const TimedConfig&, const TimedConfig&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<TimedConfig>("TimedConfig", field("name", &TimedConfig::name),
                               field("actions", &TimedConfig::actions).defaulted());
  }
};

struct ContinuousConfig {
  types::SharedStr name;
  UInt64Config frequency;
  std::vector<ActionConfig> actions;
  friend bool operator==(const ContinuousConfig&, const ContinuousConfig&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    using C = ContinuousConfig;
    return record<C>("ContinuousConfig", field("name", &C::name), field("frequency", &C::frequency),
                     field("actions", &C::actions).defaulted());
  }
};

// The variant `Timestamp`: placed at an instant.
template <class B>
struct TimestampEvent {
  TimestampConfig timestamp;
  B event;
  friend bool operator==(const TimestampEvent&, const TimestampEvent&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<TimestampEvent>("Timestamp", field("timestamp", &TimestampEvent::timestamp),
                                  field("event", &TimestampEvent::event).flatten())
        .deny_unknown_fields();
  }
};

// The variant `BlockNumber`: placed at a block.
template <class B>
struct BlockNumberEvent {
  UInt64Config block_number;
  B event;
  friend bool operator==(const BlockNumberEvent&, const BlockNumberEvent&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<BlockNumberEvent>("BlockNumber", field("block_number", &BlockNumberEvent::block_number),
                                    field("event", &BlockNumberEvent::event).flatten())
        .deny_unknown_fields();
  }
};

template <class B>
using EventConfig = std::variant<TimestampEvent<B>, BlockNumberEvent<B>>;

template <class B>
const B& body_of(const EventConfig<B>& e) {
  return std::visit([](const auto& v) -> const B& { return v.event; }, e);
}

struct StrategyConfig {
  std::vector<EventConfig<TimedConfig>> timed_events;
  std::vector<EventConfig<ContinuousConfig>> continuous_events;
  std::vector<CustomVariableConfig> custom_variables;
  friend bool operator==(const StrategyConfig&, const StrategyConfig&) = default;
  bool has_events() const { return !timed_events.empty() || !continuous_events.empty(); }
  static constexpr auto describe() {
    using namespace corvane::records;
    using S = StrategyConfig;
    return record<S>("StrategyConfig",
                     field("timed_events", &S::timed_events)
                         .defaulted()
                         .skip_serializing_if(&is_empty_list<EventConfig<TimedConfig>>),
                     field("continuous_events", &S::continuous_events)
                         .defaulted()
                         .skip_serializing_if(&is_empty_list<EventConfig<ContinuousConfig>>),
                     field("custom_variables", &S::custom_variables)
                         .defaulted()
                         .skip_serializing_if(&is_empty_list<CustomVariableConfig>))
        .deny_unknown_fields();
  }
};

// Readers of single records from buffered content, and the written forms (compact JSON).
records::Result<StrategyConfig> read_strategy(const records::Content& value);
records::Result<CustomVariableConfig> read_custom_variable(const records::Content& value);
records::Result<ActionConfig> read_action(const records::Content& value);
records::Result<EventConfig<TimedConfig>> read_timed_event(const records::Content& value);
records::Result<EventConfig<ContinuousConfig>> read_continuous_event(const records::Content& value);
std::string strategy_to_json(const StrategyConfig& s);
std::string custom_variable_to_json(const CustomVariableConfig& c);
std::string action_to_json(const ActionConfig& a);
std::string timed_event_to_json(const EventConfig<TimedConfig>& e);
std::string continuous_event_to_json(const EventConfig<ContinuousConfig>& e);

std::string debug_string(const CustomVariableConfig& c);
std::string debug_string(const ActionConfig& a);
std::string debug_string(const EventConfig<TimedConfig>& e);
std::string debug_string(const EventConfig<ContinuousConfig>& e);
std::string debug_string(const StrategyConfig& s);

}  // namespace corvane::config

namespace corvane::records {

template <>
struct Codec<config::RawConditionConfig> {
  template <class W>
  static void write(W& w, const config::RawConditionConfig& c) { Codec<types::SharedStr>::write(w, c.text); }
  template <class R>
  static Status read(R& r, Token& t, config::RawConditionConfig& out) {
    return Codec<types::SharedStr>::read(r, t, out.text);
  }
};

template <class B>
struct Describe<config::EventConfig<B>> {
  static constexpr auto describe() {
    return untagged<config::EventConfig<B>>("EventConfig", alternative<0>("Timestamp"), alternative<1>("BlockNumber"));
  }
};

}  // namespace corvane::records
