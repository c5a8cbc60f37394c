// The field checks of the configuration root.

#include "config/config_checks.h"

#include <string>

namespace corvane::config {

using types::ValidationPath;
using types::ValidationReport;

namespace {

// A check of each key of a keyed collection, in a report of its own rooted at the key's text; a
// failing key is folded into one failure at the collection.
template <class Map, class Check>
void check_keys(const Map& map, const ValidationPath& path, ValidationReport& report, Check check) {
  for (const auto& [key, value] : map) {
    ValidationReport inner;
    check(key, ValidationPath().field(key.as_str()), inner);
    if (!inner.empty()) report.add(path, inner.display());
  }
}

void validate_common(const CommonConfigParams& p, const ValidationPath& path, ValidationReport& report) {
  if (p.gas_fee_ccy) types::validate(*p.gas_fee_ccy, path.field("gas_fee_ccy"), report);
  for (size_t i = 0; i < p.mandatory_tokens.size(); ++i)
    types::validate(p.mandatory_tokens[i], path.field("mandatory_tokens").index(i), report);
  types::validate(p.numeraire, path.field("numeraire"), report);
  // The arbitrager asks to run again this many blocks later: 0 (also when absent) would ask for
  // the block it runs in.
  if (p.use_arbitrageur && p.arbitrage_block_frequency.get() < 1) {
    report.add(path.field("arbitrage_block_frequency"), "lower than 1");
  }
}

void validate_identifier_key(const types::Identifier& k, const ValidationPath& p, ValidationReport& r) {
  types::validate(k, p, r);
}
void validate_symbol_key(const types::TokenSymbol& k, const ValidationPath& p, ValidationReport& r) {
  types::validate(k, p, r);
}

// A continuous event repeating every 0 blocks would never move on in the generator's schedule.
void validate_frequencies(const std::vector<ActorConfig>& actors, const ValidationPath& path, ValidationReport& report) {
  for (size_t i = 0; i < actors.size(); ++i) {
    const auto& events = actors[i].strategy.continuous_events;
    for (size_t j = 0; j < events.size(); ++j) {
      if (body_of(events[j]).frequency.get() >= 1) continue;
      report.add(path.index(i).field("strategy").field("continuous_events").index(j).field("event").field("frequency"),
                 "lower than 1");
    }
  }
}

}  // namespace

ValidationReport validate_entry(const ConfigVersion& config) {
  ValidationReport report;
  const ValidationPath root = ValidationPath().index(0);
  const ValidationPath actors = root.field("actors");
  for (size_t i = 0; i < config.actors.size(); ++i)
    types::validate(config.actors[i].name, actors.index(i).field("name"), report);
  validate_frequencies(config.actors, actors, report);

  validate_common(params_of(config.common), root.field("common").field("common"), report);

  const ValidationPath env = root.field("simulation_or_backtest_environment").index(0);
  if (const auto* s = std::get_if<SimulationEnv>(&config.simulation_or_backtest_environment)) {
    check_keys(s->protocols_to_simulate, env.field("protocols_to_simulate"), report, validate_identifier_key);
  } else {
    const auto& b = std::get<BackTestEnv>(config.simulation_or_backtest_environment);
    check_keys(b.protocols_to_replay, env.field("protocols_to_replay"), report, validate_identifier_key);
    check_keys(b.token_addresses, env.field("token_addresses"), report, validate_symbol_key);
  }

  if (config.spot) {
    const ValidationPath list = root.field("spot").field("spot_list");
    for (size_t i = 0; i < config.spot->spot_list.size(); ++i) validate_spot(config.spot->spot_list[i], list.index(i), report);
  }
  return report;
}

}  // namespace corvane::config
