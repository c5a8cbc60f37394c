#pragma once

// The records an actor's configuration is carried into before its generator is built: the
// strategy with its events (`Strategy`, `TimedEvent`, `ContinuousEvent`), custom variables,
// benchmarks and custom spot series. Each is read from the generic value form by name (a map) or
// by position (a sequence); the configuration records become them by being written out with their
// own writers and read back here, so both sides agree on one text form.
//
//   {"timed_events":[{"block_number":100,"name":"open","actions":[...]}],
//    "continuous_events":[{"timestamp":1700000000,"name":"rebalance","frequency":10}],
//    "custom_variables":[{"name":"target","value":1.5}]}

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "config/actor.h"
#include "config/json_value.h"
#include "config/spot.h"
#include "config/strategy.h"
#include "config/value_forms.h"
#include "errors/chained_error.h"
#include "ledger/tx_request.h"
#include "records/ordered_map.h"
#include "records/record.h"
#include "type_records/codecs.h"
#include "types/identifier.h"
#include "types/shared_str.h"
#include "types/token_symbol.h"

namespace corvane::event_generator {

using errors::ChainedError;
using config::ActionConfig;

// The body of an event that fires once.
struct Timed {
  types::SharedStr name;
  std::vector<ActionConfig> actions;
  friend bool operator==(const Timed&, const Timed&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<Timed>("Timed", field("name", &Timed::name),
                         field("actions", &Timed::actions).defaulted().skip_serializing_if(&config::is_empty_list<ActionConfig>));
  }
};

// The body of an event that fires every `frequency` blocks from its start.
struct Continuous {
  types::SharedStr name;
  config::UInt64Config frequency;
  std::vector<ActionConfig> actions;
  friend bool operator==(const Continuous&, const Continuous&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    using C = Continuous;
    return record<C>("Continuous", field("name", &C::name), field("frequency", &C::frequency),
                     field("actions", &C::actions).defaulted().skip_serializing_if(&config::is_empty_list<ActionConfig>));
  }
};

// An event placed at an instant or at a block: the time key beside the body's keys. A form first
// takes its time key (missing: "missing field `timestamp`"), then the body's keys; any key left
// over fails it ("unknown field `x`"), so the other time key makes the form fail. A timed event is
// tried as an instant first, a continuous one as a block first; when neither form reads: "data did
// not match any variant of untagged enum Event".
template <class B>
struct AtTimestamp {
  config::TimestampConfig timestamp;
  B event;
  records::OrderedMap<config::TextKey, records::Content> rest;  // must stay empty
  friend bool operator==(const AtTimestamp&, const AtTimestamp&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<AtTimestamp>("Timestamp", field("timestamp", &AtTimestamp::timestamp),
                               field("event", &AtTimestamp::event).flatten(), field("rest", &AtTimestamp::rest).flatten());
  }
};

template <class B>
struct AtBlock {
  config::UInt64Config block_number;
  B event;
  records::OrderedMap<config::TextKey, records::Content> rest;  // must stay empty
  friend bool operator==(const AtBlock&, const AtBlock&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<AtBlock>("BlockNumber", field("block_number", &AtBlock::block_number),
                           field("event", &AtBlock::event).flatten(), field("rest", &AtBlock::rest).flatten());
  }
};

using TimedEvent = std::variant<AtTimestamp<Timed>, AtBlock<Timed>>;
using ContinuousEvent = std::variant<AtBlock<Continuous>, AtTimestamp<Continuous>>;

template <class V>
const auto& event_body(const V& e) {
  return std::visit([](const auto& v) -> const auto& { return v.event; }, e);
}

struct CustomVariable {
  std::string name;
  config::JsonValue value;  // a non-finite number is null
  friend bool operator==(const CustomVariable&, const CustomVariable&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<CustomVariable>("CustomVariable", field("name", &CustomVariable::name),
                                  field("value", &CustomVariable::value));
  }
};

struct Strategy {
  std::vector<TimedEvent> timed_events;
  std::vector<ContinuousEvent> continuous_events;
  std::vector<CustomVariable> custom_variables;
  friend bool operator==(const Strategy&, const Strategy&) = default;
  bool has_events() const { return !timed_events.empty() || !continuous_events.empty(); }

  // The configuration written out and read back as a strategy; "Strategy should deserialize"
  // (over the reading error) when the reading fails.
  static tl::expected<Strategy, ChainedError> from_config(const config::StrategyConfig& config);

  static constexpr auto describe() {
    using namespace corvane::records;
    using S = Strategy;
    return record<S>(
               "Strategy",
               field("timed_events", &S::timed_events).defaulted().skip_serializing_if(&config::is_empty_list<TimedEvent>),
               field("continuous_events", &S::continuous_events)
                   .defaulted()
                   .skip_serializing_if(&config::is_empty_list<ContinuousEvent>),
               field("custom_variables", &S::custom_variables)
                   .defaulted()
                   .skip_serializing_if(&config::is_empty_list<CustomVariable>))
        .deny_unknown_fields();
  }
};

// `hodl` or `long_token`: the text, or a map of one key naming it with a null value.
using BenchmarkStrategy = config::BenchmarkStrategyConfig;

struct BenchmarkParams {
  types::TokenSymbol token;
  friend bool operator==(const BenchmarkParams&, const BenchmarkParams&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<BenchmarkParams>("BenchmarkParams", field("token", &BenchmarkParams::token)).deny_unknown_fields();
  }
};

struct Benchmark {
  BenchmarkStrategy strategy_name = BenchmarkStrategy::Hodl;
  std::optional<BenchmarkParams> params;
  friend bool operator==(const Benchmark&, const Benchmark&) = default;

  // "Benchmark should deserialize" (over the reading error) when the written form does not read.
  static tl::expected<Benchmark, ChainedError> from_config(const config::BenchmarkConfig& config);

  static constexpr auto describe() {
    using namespace corvane::records;
    using B = Benchmark;
    return record<B>("Benchmark", field("strategy_name", &B::strategy_name),
                     field("params", &B::params).defaulted().skip_if_none())
        .deny_unknown_fields();
  }
};

// A price path: instants (whole seconds since 1970) and the prices at them.
struct CustomSpot {
  std::vector<config::TimestampConfig> timestamps;
  std::vector<config::AmountConfig> path;
  friend bool operator==(const CustomSpot&, const CustomSpot&) = default;

  // "CustomSpot should deserialize" (over the reading error) when the written form does not read.
  static tl::expected<CustomSpot, ChainedError> from_config(const config::CustomSpotConfig& config);

  static constexpr auto describe() {
    using namespace corvane::records;
    return record<CustomSpot>("CustomSpot", field("timestamps", &CustomSpot::timestamps),
                              field("path", &CustomSpot::path))
        .deny_unknown_fields();
  }
};

// An actor as its generator is built from it: wallet entries as configured, the strategy and the
// benchmarks carried over.
struct ActorWrapper {
  records::OrderedMap<types::TokenSymbol, config::WalletBalanceConfig> wallet;
  Strategy strategy;
  std::vector<Benchmark> benchmarks;
  types::Identifier name;
};

// The wrapper of one actor: the first failing conversion ends it with its error.
tl::expected<ActorWrapper, ChainedError> to_wrappers(const config::ActorConfig& actor);

// The `call` map of an action as the request payload {name, args}: "Generic request payload
// could not be parsed" over the reading error when `name` is no text or `args` no map.
tl::expected<ledger::GenericPayload, ChainedError> payload_from_call(
    const records::OrderedMap<config::TextKey, config::JsonValue>& call);

// Readers and writers of the records above (compiled once, in wrappers.cc). T is one of
// Strategy, TimedEvent, ContinuousEvent, AtTimestamp<Timed>, AtBlock<Timed>,
// CustomVariable, Benchmark, BenchmarkParams, BenchmarkStrategy, CustomSpot, ledger::GenericPayload.
template <class T>
records::Result<T> read_json(std::string_view text);
template <class T>
records::Result<T> read_yaml(std::string_view text);
template <class T>
std::string write_json(const T& value);

}  // namespace corvane::event_generator

namespace corvane::records {

// The two event forms: read as records, then refused when a key was left over.
template <class Form>
struct EventFormCodec {
  template <class W>
  static void write(W& w, const Form& v) { RecordCodec<Form>::write(w, v); }
  template <class R>
  static Status read(R& r, Token& t, Form& out) {
    if (auto st = RecordCodec<Form>::read(r, t, out); !st) return st;
    if (!out.rest.empty()) return fail(r.error(Error::unknown_field_bare(out.rest.at_index(0).first.text)));
    return {};
  }
};
template <class B>
struct Codec<event_generator::AtTimestamp<B>> : EventFormCodec<event_generator::AtTimestamp<B>> {};
template <class B>
struct Codec<event_generator::AtBlock<B>> : EventFormCodec<event_generator::AtBlock<B>> {};

template <>
struct Describe<event_generator::TimedEvent> {
  static constexpr auto describe() {
    return untagged<event_generator::TimedEvent>("Event", alternative<0>("Timestamp"), alternative<1>("BlockNumber"));
  }
};

template <>
struct Describe<event_generator::ContinuousEvent> {
  static constexpr auto describe() {
    return untagged<event_generator::ContinuousEvent>("Event", alternative<0>("BlockNumber"),
                                                      alternative<1>("Timestamp"));
  }
};

}  // namespace corvane::records
