/*
 * Provides JSON and YAML reading and JSON writing for the event generator's configuration records,
 * and converts simulator configuration records into them. The templates are defined here and
 * explicitly instantiated for a fixed list of types, so only those types have these forms. Each
 * from_config writes its config as JSON and reads that text back as the wrapper type. A read
 * failure becomes a ChainedError with a fixed context message over the reader's error.
 */
#include "event_generator/wrappers.h"

#include "records/records.h"

namespace corvane::event_generator {

namespace {

// A conversion's reading failure: its fixed message over the reader's error.
ChainedError read_failure(std::string_view message, const records::Error& cause) {
  // The reader's error text is the base of the chain and the fixed message is its outer context.
  return ChainedError(cause.to_string()).context(std::string(message));
}

}  // namespace

template <class T>
records::Result<T> read_json(std::string_view text) {
  return records::from_json<T>(text);
}
template <class T>
records::Result<T> read_yaml(std::string_view text) {
  return records::from_yaml<T>(text);
}
template <class T>
std::string write_json(const T& value) {
  return records::to_json(value);
}

// Each use instantiates all three forms for one type; a type not listed has no definitions to link
// against.
#define CORVANE_EVENT_WRAPPER_FORMS(T)                                  \
  template records::Result<T> read_json<T>(std::string_view text);    \
  template records::Result<T> read_yaml<T>(std::string_view text);    \
  template std::string write_json<T>(const T& value);

CORVANE_EVENT_WRAPPER_FORMS(Strategy)
CORVANE_EVENT_WRAPPER_FORMS(TimedEvent)
CORVANE_EVENT_WRAPPER_FORMS(ContinuousEvent)
CORVANE_EVENT_WRAPPER_FORMS(AtTimestamp<Timed>)
CORVANE_EVENT_WRAPPER_FORMS(AtBlock<Timed>)
CORVANE_EVENT_WRAPPER_FORMS(CustomVariable)
CORVANE_EVENT_WRAPPER_FORMS(Benchmark)
CORVANE_EVENT_WRAPPER_FORMS(BenchmarkParams)
CORVANE_EVENT_WRAPPER_FORMS(BenchmarkStrategy)
CORVANE_EVENT_WRAPPER_FORMS(CustomSpot)
CORVANE_EVENT_WRAPPER_FORMS(ActionConfig)
CORVANE_EVENT_WRAPPER_FORMS(ledger::GenericPayload)

#undef CORVANE_EVENT_WRAPPER_FORMS

// The configuration writers cannot fail (they produce a text from a record in memory), so only
// the reading side of each round trip has an error; it is returned, never aborted on.

tl::expected<Strategy, ChainedError> Strategy::from_config(const config::StrategyConfig& config) {
  // Round trip through JSON: the config's own writer produces text, which is then read as a
  // Strategy.
  auto read = records::from_json<Strategy>(config::strategy_to_json(config));
  if (!read) return tl::make_unexpected(read_failure("Strategy should deserialize", read.error()));
  return std::move(*read);
}

tl::expected<Benchmark, ChainedError> Benchmark::from_config(const config::BenchmarkConfig& config) {
  auto read = records::from_json<Benchmark>(config::benchmark_to_json(config));
  if (!read) return tl::make_unexpected(read_failure("Benchmark should deserialize", read.error()));
  return std::move(*read);
}

tl::expected<CustomSpot, ChainedError> CustomSpot::from_config(const config::CustomSpotConfig& config) {
  auto read = records::from_json<CustomSpot>(config::custom_spot_config_to_json(config));
  if (!read) return tl::make_unexpected(read_failure("CustomSpot should deserialize", read.error()));
  return std::move(*read);
}

tl::expected<ActorWrapper, ChainedError> to_wrappers(const config::ActorConfig& actor) {
  ActorWrapper out;
  // If a token appears more than once, the later balance replaces the earlier one.
  for (const auto& [token, balance] : actor.wallet) out.wallet.insert_or_assign(token, balance);
  auto strategy = Strategy::from_config(actor.strategy);
  // The first failure, from the strategy or from any benchmark, is returned, and the partly filled
  // wrapper is discarded.
  if (!strategy) return tl::make_unexpected(std::move(strategy.error()));
  out.strategy = std::move(*strategy);
  out.benchmarks.reserve(actor.benchmarks.size());
  for (const auto& b : actor.benchmarks) {
    auto benchmark = Benchmark::from_config(b);
    if (!benchmark) return tl::make_unexpected(std::move(benchmark.error()));
    out.benchmarks.push_back(std::move(*benchmark));
  }
  out.name = actor.name;
  return out;
}

tl::expected<ledger::GenericPayload, ChainedError> payload_from_call(
    const records::OrderedMap<config::TextKey, config::JsonValue>& call) {
  records::Content::Map entries;
  entries.reserve(call.size());
  // Each call entry becomes a map entry keyed by its text, in the call's order, and the whole map
  // is then read as a payload.
  for (const auto& [key, value] : call) entries.emplace_back(records::Content(key.text), value.value);
  auto payload = records::from_content<ledger::GenericPayload>(records::Content(std::move(entries)));
  if (!payload) return tl::make_unexpected(read_failure("Generic request payload could not be parsed", payload.error()));
  return std::move(*payload);
}

}  // namespace corvane::event_generator
