// The diagnostic forms of the actor, strategy, environment and root records.

#include <string>

#include "config/actor.h"
#include "config/config_file.h"
#include "config/debug_forms.h"
#include "config/environment.h"
#include "config/strategy.h"
#include "types/debug_text.h"

namespace corvane::config {

using debug_forms::list_debug;
using debug_forms::map_debug;
using debug_forms::optional_debug;

namespace {

// Shared names print in their own `debug()` form; `timed_debug` and `continuous_debug` use this
// for their `name` field.
std::string quoted(const types::SharedStr& s) { return s.debug(); }

// Takes the body printer as a function pointer, so the timestamp and block-number forms share one
// shape around whichever body the caller gives. Anything that is not a timestamp event goes to
// `std::get`, which throws if `e` holds another alternative.
template <class B>
std::string event_debug(const EventConfig<B>& e, std::string (*body)(const B&)) {
  if (const auto* t = std::get_if<TimestampEvent<B>>(&e))
    return "Timestamp { timestamp: " + debug_string(t->timestamp) + ", event: " + body(t->event) + " }";
  const auto& b = std::get<BlockNumberEvent<B>>(e);
  return "BlockNumber { block_number: " + debug_string(b.block_number) + ", event: " + body(b.event) + " }";
}

// Used for every action list: timed events, continuous events, and anything else that prints
// actions.
std::string actions_debug(const std::vector<ActionConfig>& actions) {
  return list_debug(actions, [](const ActionConfig& a) { return debug_string(a); });
}

std::string timed_debug(const TimedConfig& t) {
  return "TimedConfig { name: " + quoted(t.name) + ", actions: " + actions_debug(t.actions) + " }";
}

std::string continuous_debug(const ContinuousConfig& c) {
  return "ContinuousConfig { name: " + quoted(c.name) + ", frequency: " + debug_string(c.frequency) +
         ", actions: " + actions_debug(c.actions) + " }";
}

std::string variables_debug(const std::vector<CustomVariableConfig>& v) {
  return list_debug(v, [](const CustomVariableConfig& c) { return debug_string(c); });
}

// Protocol entries print in the map's iteration order, with identifier keys and JSON values each
// in their own diagnostic form.
std::string protocols_debug(const ProtocolConfigs& p) {
  return map_debug(p, [](const types::Identifier& k) { return k.debug(); },
                   [](const JsonValue& v) { return debug_string(v); });
}

}  // namespace

// Unlike the other names here, this one is quoted by appending to an empty string with
// `append_debug_quoted`.
std::string debug_string(const CustomVariableConfig& c) {
  std::string name;
  types::append_debug_quoted(name, c.name);
  return "CustomVariableConfig { name: " + name + ", value: " + debug_string(c.value) + " }";
}

std::string debug_string(const ActionConfig& a) {
  // A condition prints as its quoted raw text, and the call map's keys print as their quoted
  // `text`.
  auto condition = [](const RawConditionConfig& c) { return "RawConditionConfig(" + quoted(c.text) + ")"; };
  auto call = map_debug(a.call, [](const TextKey& k) { return types::debug_quoted(k.text); },
                        [](const JsonValue& v) { return debug_string(v); });
  return "ActionConfig { action_name: " + a.action_name.debug() +
         ", condition: " + optional_debug(a.condition, condition) + ", protocol_id: " + a.protocol_id.debug() +
         ", custom_variables: " + variables_debug(a.custom_variables) + ", call: " + call + " }";
}

std::string debug_string(const EventConfig<TimedConfig>& e) { return event_debug(e, &timed_debug); }
std::string debug_string(const EventConfig<ContinuousConfig>& e) { return event_debug(e, &continuous_debug); }

std::string debug_string(const StrategyConfig& s) {
  return "StrategyConfig { timed_events: " +
         list_debug(s.timed_events, [](const EventConfig<TimedConfig>& e) { return debug_string(e); }) +
         ", continuous_events: " +
         list_debug(s.continuous_events, [](const EventConfig<ContinuousConfig>& e) { return debug_string(e); }) +
         ", custom_variables: " + variables_debug(s.custom_variables) + " }";
}

std::string debug_string(const BenchmarkConfig& b) {
  auto params = [](const BenchmarkParamsConfig& p) { return "BenchmarkParamsConfig { token: " + p.token.debug() + " }"; };
  // `Hodl` prints as "Hodl". Any other strategy value prints as "LongToken".
  return std::string("BenchmarkConfig { strategy_name: ") +
         (b.strategy_name == BenchmarkStrategyConfig::Hodl ? "Hodl" : "LongToken") +
         ", params: " + optional_debug(b.params, params) + " }";
}

std::string debug_string(const ActorConfig& a) {
  // Wallet balances print keyed by token symbol, each value wrapped as
  // `WalletBalanceConfig(amount)`.
  auto wallet = map_debug(a.wallet, [](const types::TokenSymbol& k) { return k.debug(); },
                          [](const WalletBalanceConfig& v) { return "WalletBalanceConfig(" + debug_string(v.amount) + ")"; });
  return "ActorConfig { name: " + a.name.debug() + ", wallet: " + wallet + ", strategy: " + debug_string(a.strategy) +
         ", benchmarks: " + list_debug(a.benchmarks, [](const BenchmarkConfig& b) { return debug_string(b); }) + " }";
}

std::string debug_string(const SimulationOrBacktestEnvironment& env) {
  // The simulation seed prints as a plain number through `std::to_string`, and the token-info keys
  // are plain strings, so they are quoted explicitly.
  if (const auto* s = std::get_if<SimulationEnv>(&env)) {
    auto tokens = map_debug(s->tokens_info, [](const std::string& k) { return types::debug_quoted(k); },
                            [](const TokenDetail& d) { return "TokenDetail { decimals: " + debug_string(d.decimals) + " }"; });
    return "Simulation(SimulationEnv { seed: " + std::to_string(s->seed) + ", tokens_info: " + tokens +
           ", protocols_to_simulate: " + protocols_debug(s->protocols_to_simulate) + " })";
  }
  // Anything that is not a simulation is taken as a backtest; `std::get` throws if `env` holds
  // another alternative.
  const auto& b = std::get<BackTestEnv>(env);
  auto addresses = map_debug(b.token_addresses, [](const types::TokenSymbol& k) { return k.debug(); },
                             [](const EthAddrConfig& a) { return "EthAddrConfig(" + a.address.debug() + ")"; });
  return "Backtest(BackTestEnv { token_addresses: " + addresses +
         ", protocols_to_replay: " + protocols_debug(b.protocols_to_replay) + " })";
}

// The root record prints its spot list only when present, giving `spot: None` otherwise.
std::string debug_string(const ConfigVersion& c) {
  return "ConfigVersion { common: " + debug_string(c.common) +
         ", actors: " + list_debug(c.actors, [](const ActorConfig& a) { return debug_string(a); }) +
         ", simulation_or_backtest_environment: " + debug_string(c.simulation_or_backtest_environment) +
         ", spot: " + optional_debug(c.spot, [](const SpotList& s) { return debug_string(s); }) + " }";
}

// The file's record prints wrapped as `Version100(...)` around the record returned by `config()`.
std::string debug_string(const ConfigFile& f) { return "Version100(" + debug_string(f.config()) + ")"; }

}  // namespace corvane::config
