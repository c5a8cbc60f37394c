/*
 * Checks a native pool configuration that has already been read, field by field, and adds every
 * failure to one report at the path of the failing value. validate_simulation_or_backtest picks
 * the alternative and sets the path root. validate_protocol then walks the initial state and the
 * generation pools through validate_pools. The per-value rules of the shared value types are
 * adapted by rule_at, which runs them at an empty path and moves their failures below the real
 * one. Nested collections are checked into a fresh report per entry and folded back as one
 * failure, so failures appear in walk order.
 */
#include "protocols/uniswap_v3/factory/config_checks.h"

#include <optional>
#include <utility>

#include "config/distribution.h"
#include "decimal/validation.h"

namespace corvane::uniswap_v3::factory {

namespace {

using types::LazyPath;
using types::ValidationPath;
using types::ValidationReport;

// Runs a rule of the value types (which take a made path) from the empty path into a scratch
// report, and moves its failures below `at`: the path text is made only when one failed.
template <class Rule>
void rule_at(const LazyPath& at, ValidationReport& report, Rule&& rule) {
  ValidationReport scratch;
  std::forward<Rule>(rule)(ValidationPath(), scratch);
  // Each failure's own path (empty, or for example `[0]` from a symbol rule) is placed below `at`,
  // which gives paths such as `symbol_token0[0]`.
  for (const auto& entry : scratch.entries()) report.add(at.below(entry.path), entry.message);
}

void range_at(const decimal::Decimal& value, double min, const LazyPath& at, ValidationReport& report) {
  // Only a lower bound is passed, so a fee_tier of -0.0005 yields "lower than 0" while any large
  // value passes.
  if (auto failure = decimal::range_failure(value, min, std::nullopt)) report.add(at.build(), std::move(*failure));
}

// The alternative it holds adds one index, the held value its own.
void validate_pool_name(const types::IdentifierOrAddr& name, const LazyPath& at, ValidationReport& report) {
  // When an identifier fails its pattern, the path becomes `pool_name[0][0]`: the first [0] comes
  // from here and the second from the identifier's own rule.
  rule_at(at.index(0), report, [&](const ValidationPath& p, ValidationReport& r) {
    if (const auto* address = name.address()) {
      types::validate(*address, p, r);
    } else {
      types::validate(*name.identifier(), p, r);
    }
  });
}

// A failing inner report becomes one failure at `at`, its whole text (line breaks included) the message.
void fold(ValidationReport&& inner, const LazyPath& at, ValidationReport& report) {
  if (!inner.empty()) report.add(at.build(), inner.display());
}

// A distribution is a one-field wrapper: its check adds index 0.
void validate_value_distribution(const config::ValueDistribution& v, const LazyPath& path, ValidationReport& report) {
  // Every alternative's failures sit below `[0]`, for example `t[0].weights[0]` or `a[0].max`.
  const LazyPath inside = path.index(0);
  switch (v.index()) {
    case 0: {
      const auto& u = std::get<0>(v);
      // Uniform bounds are checked against each other: with min 2 and max 1, both sides fail
      // (`max: lower than 2`, `min: greater than 1`).
      rule_at(inside, report, [&](const ValidationPath& p, ValidationReport& r) { decimal::validate_min_max(u.min, u.max, p, r); });
      return;
    }
    case 1:
      return;  // a normal distribution has no bounds
    default: {
      // Any alternative other than 0 and 1 is treated as one of the two discrete forms, and both
      // kinds of weights go through the same rule (non-empty, no weight below 0, sum equal to 1).
      const auto& weights = v.index() == config::kDiscrete ? std::get<config::kDiscrete>(v).weights
                                                            : std::get<config::kTwoDimDiscrete>(v).weights;
      rule_at(inside.field("weights"), report,
              [&](const ValidationPath& p, ValidationReport& r) { decimal::validate_weights(weights, p, r); });
      return;
    }
  }
}

void validate_generation_params(const config::TransactionGenerationParams& p, const LazyPath& path,
                                ValidationReport& report) {
  // Every frequency alternative carries `nb_of_users_to_simulate`, so one visit reads it whatever
  // the form; its path keeps index 0 for the alternative.
  const decimal::Decimal& users =
      std::visit([](const auto& f) -> const decimal::Decimal& { return f.nb_of_users_to_simulate; }, p.frequency);
  range_at(users, 0.0, path.field("frequency").index(0).field("nb_of_users_to_simulate"), report);
  // An absent tick spacing is not checked, and 10 is the smallest value accepted.
  if (p.tick_spacing && p.tick_spacing->get() < 10) report.add(path.field("tick_spacing").build(), "lower than 10");
  for (const auto& [key, distribution] : p.values) {
    // Each value entry gets its own report rooted at its key, so a failing distribution under key
    // `t` reads `t[0].weights...` and folds into one failure at `values`. The key's identifier
    // rule runs first.
    ValidationReport inner;
    const LazyPath root;
    const LazyPath entry = root.field(key.as_str());
    rule_at(entry, inner, [&](const ValidationPath& q, ValidationReport& r) { types::validate(key, q, r); });
    validate_value_distribution(distribution, entry, inner);
    fold(std::move(inner), path.field("values"), report);
  }
}

template <class T, class CheckData>
void validate_pools(const Pools<T>& pools, const LazyPath& path, ValidationReport& report, CheckData&& check_data) {
  const LazyPath list = path.field("pools");
  for (size_t i = 0; i < pools.pools.size(); ++i) {
    // Each entry's data is checked before its name, so within one pool the data failures come
    // before the pool_name failure.
    const LazyPath entry = list.index(i);
    check_data(pools.pools[i].data, entry, report);
    validate_pool_name(pools.pools[i].pool_name, entry.field("pool_name"), report);
  }
}

}  // namespace

void validate_custom_state(const UniswapV3CustomState& state, const LazyPath& path, ValidationReport& report) {
  range_at(state.fee_tier, 0.0, path.field("fee_tier"), report);
  range_at(state.initial_balance.amount, 0.0, path.field("initial_balance").field("amount"), report);
  rule_at(path.field("symbol_token0"), report,
          [&](const ValidationPath& p, ValidationReport& r) { types::validate(state.symbol_token0, p, r); });
  rule_at(path.field("symbol_token1"), report,
          [&](const ValidationPath& p, ValidationReport& r) { types::validate(state.symbol_token1, p, r); });
}

void check_generation_entries(const config::TransactionGeneration& sets, const LazyPath& path,
                              ValidationReport& report) {
  for (const auto& [key, params] : sets) {
    // Each named set is checked into a fresh report rooted at its key and folded at `path`, which
    // gives one failure per failing set in the map's iteration order. An empty key fails as `[0]`
    // inside that message.
    ValidationReport inner;
    const LazyPath root;
    const LazyPath entry = root.field(key.as_str());
    rule_at(entry, inner, [&](const ValidationPath& p, ValidationReport& r) { types::validate(key, p, r); });
    validate_generation_params(params, entry, inner);
    fold(std::move(inner), path, report);
  }
}

void validate_protocol(const UniswapV3Protocol& config, const LazyPath& path, ValidationReport& report) {
  const LazyPath initial = path.field("initial_state");
  if (const auto& custom = config.initial_state.custom_state) {
    validate_pools(*custom, initial.field("custom_state"), report,
                   [](const UniswapV3CustomState& s, const LazyPath& entry, ValidationReport& r) {
                     validate_custom_state(s, entry.field("data"), r);
                   });
  }
  // Historical pools get no check on their address here; only their names are validated.
  if (const auto& historical = config.initial_state.historical_state) {
    validate_pools(*historical, initial.field("historical_state"), report,
                   [](const UniswapV3HistoricalState&, const LazyPath&, ValidationReport&) {});
  }
  if (const auto& generation = config.random_generation_params) {
    validate_pools(*generation, path.field("random_generation_params"), report,
                   [](const config::TransactionGeneration& sets, const LazyPath& entry, ValidationReport& r) {
                     // The generation data is a one-field wrapper, which is why `data[0]` is the
                     // fold point.
                     check_generation_entries(sets, entry.field("data").index(0), r);
                   });
  }
}

void validate_simulation_or_backtest(const SimulationOrBacktest& config, ValidationReport& report) {
  if (const auto* simulation = std::get_if<UniswapV3Protocol>(&config)) {
    // `[0]` stands for the simulation alternative; the back-test form is walked from the empty
    // path, so its failures start at `pools[...]`.
    validate_protocol(*simulation, LazyPath().index(0), report);
    return;
  }
  validate_pools(std::get<Pools<UniswapV3HistoricalState>>(config), LazyPath(), report,
                 [](const UniswapV3HistoricalState&, const LazyPath&, ValidationReport&) {});
}

}  // namespace corvane::uniswap_v3::factory
