// The readers and writers of the actor, strategy and environment records: their codec templates
// are instantiated here, once (the other sections' in records.cc).

#include "config/actor.h"
#include "config/environment.h"
#include "config/spot.h"
#include "config/strategy.h"
#include "records/content_reader.h"
#include "records/json.h"

namespace corvane::config {

// Each `read_*` reads buffered content straight into its record type through `from_content`; a
// reading error comes back in the `Result`, not as an exception.
records::Result<StrategyConfig> read_strategy(const records::Content& value) {
  return records::from_content<StrategyConfig>(value);
}
records::Result<CustomVariableConfig> read_custom_variable(const records::Content& value) {
  return records::from_content<CustomVariableConfig>(value);
}
records::Result<ActionConfig> read_action(const records::Content& value) {
  return records::from_content<ActionConfig>(value);
}
records::Result<EventConfig<TimedConfig>> read_timed_event(const records::Content& value) {
  return records::from_content<EventConfig<TimedConfig>>(value);
}
records::Result<EventConfig<ContinuousConfig>> read_continuous_event(const records::Content& value) {
  return records::from_content<EventConfig<ContinuousConfig>>(value);
}
// Each writer emits the record in the codec form that the matching reader above accepts.
std::string strategy_to_json(const StrategyConfig& s) { return records::to_json(s); }
std::string custom_variable_to_json(const CustomVariableConfig& c) { return records::to_json(c); }
std::string action_to_json(const ActionConfig& a) { return records::to_json(a); }
std::string timed_event_to_json(const EventConfig<TimedConfig>& e) { return records::to_json(e); }
std::string continuous_event_to_json(const EventConfig<ContinuousConfig>& e) { return records::to_json(e); }

records::Result<ActorConfig> read_actor(const records::Content& value) { return records::from_content<ActorConfig>(value); }
records::Result<std::vector<ActorConfig>> read_actor_list(const records::Content& value) {
  return records::from_content<std::vector<ActorConfig>>(value);
}
records::Result<BenchmarkConfig> read_benchmark(const records::Content& value) {
  return records::from_content<BenchmarkConfig>(value);
}
std::string benchmark_to_json(const BenchmarkConfig& b) { return records::to_json(b); }

// Takes the value under `simulation_environment` or `backtest_environment`, without the key
// itself. The caller picks the reader from that key.
records::Result<SimulationEnv> read_simulation_env(const records::Content& value) {
  return records::from_content<SimulationEnv>(value);
}
records::Result<BackTestEnv> read_backtest_env(const records::Content& value) {
  return records::from_content<BackTestEnv>(value);
}

// The target is `std::optional<SpotList>`, so the reader of that optional decides which content
// reads as an empty spot list.
records::Result<std::optional<SpotList>> read_optional_spot_list(const records::Content& value) {
  return records::from_content<std::optional<SpotList>>(value);
}

// The variant has only two members, so whatever is not a `SimulationEnv` is read as `BackTestEnv`.
// The returned reference lives only as long as `env`.
const ProtocolConfigs& protocols_of(const SimulationOrBacktestEnvironment& env) {
  if (const auto* s = std::get_if<SimulationEnv>(&env)) return s->protocols_to_simulate;
  return std::get<BackTestEnv>(env).protocols_to_replay;
}

}  // namespace corvane::config
