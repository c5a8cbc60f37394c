/*
 * Converts a validated configuration into a simulator in two phases. build_simulator resolves the
 * simulated time, builds the spot processes and the shared state, applies the engine settings and
 * the seed, warns about inert fields, and queues deferred steps on a DeferredSimulatorBuilder: the
 * actors, the arbitrager when enabled, and the configured protocols. build_config validates the
 * entry, assembles the factory map, runs the conversion and then the build. It tags failures
 * before the build as BuildStage::Builder and those of the build as BuildStage::Build. The step
 * lambdas hold pointers to the configuration, so it must outlive the build.
 */
#include "config_build/build.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "config/config_checks.h"
#include "config_build/arbitrager.h"
#include "config_build/conversions.h"
#include "logging/subscriber.h"
#include "protocols/uniswap_v3/factory/factory.h"
#include "protocols/uniswap_v3/factory/validated_factory.h"

namespace corvane::config_build {

namespace {

constexpr std::string_view kTarget = "config::build";

// Fields that are read but that no part of the build consults: a user who sets one is told, so
// that nobody believes they take effect.
std::vector<std::string> inert_fields_set(const config::ConfigVersion& c) {
  std::vector<std::string> names;
  if (const auto* s = std::get_if<config::SimulationEnv>(&c.simulation_or_backtest_environment)) {
    if (!s->tokens_info.empty()) names.emplace_back("tokens_info");
  } else if (!std::get<config::BackTestEnv>(c.simulation_or_backtest_environment).token_addresses.empty()) {
    names.emplace_back("token_addresses");
  }
  if (c.spot && c.spot->correlation) names.emplace_back("correlation");
  const auto& p = config::params_of(c.common);
  if (!p.mandatory_tokens.empty()) names.emplace_back("mandatory_tokens");
  if (p.plot_output) names.emplace_back("plot_output");
  if (p.save_metrics) names.emplace_back("save_metrics");
  if (p.gas_fee_ccy) names.emplace_back("gas_fee_ccy");
  // A NaN or zero gas fee counts as not set.
  if (!p.gas_fee.value.is_nan() && !p.gas_fee.value.is_zero()) names.emplace_back("gas_fee");
  return names;
}

void warn_inert_fields(const config::ConfigVersion& c) {
  const auto names = inert_fields_set(c);
  if (names.empty()) return;
  // Names are joined with ", " in the order checked, so tokens_info and mandatory_tokens produce
  // one warning reading "tokens_info, mandatory_tokens".
  const std::string list = fmt::format("{}", fmt::join(names, ", "));
  CORVANE_WARN(kTarget, "configuration fields read but not used by the simulation: " + list,
               {logging::Field{"fields", list}});
}

// Copies each environment entry's key and raw value in the order protocols_of yields them; the
// factories read the values themselves.
std::vector<engine::ProtocolEntry> protocol_entries(const config::ConfigVersion& c) {
  std::vector<engine::ProtocolEntry> entries;
  for (const auto& [kind, value] : config::protocols_of(c.simulation_or_backtest_environment))
    entries.push_back({std::string(kind.as_str()), value.value});
  return entries;
}

}  // namespace

std::uint64_t default_observe_all_interval(const clock::SimulationTime& time) {
  const auto& stop = time.stop_block();
  // With no stop block, the engine's default interval is used.
  if (!stop) return engine::SimulatorBuilder::kDefaultObserveAllInterval;
  const std::uint64_t start = time.start_block();
  // The span is taken as an absolute difference, so a stop before the start still gives a span;
  // start 100 and stop 350 give 250, and 250 / 100 = 2.
  const std::uint64_t span = *stop > start ? *stop - start : start - *stop;
  // Integer division rounds down and max lifts the result to at least 1: a 99-block span gives 0
  // before the max.
  return std::max<std::uint64_t>(1, span / 100);
}

tl::expected<DeferredSimulatorBuilder, ChainedError> build_simulator(const config::ConfigVersion& config,
                                                                     const config::ConfigVersion& actor_source,
                                                                     ProtocolSetup protocol_setup,
                                                                     const BuildServices& services) {
  auto time = resolve_simulation_time(config, *services.blocks);
  if (!time) return tl::make_unexpected(std::move(time).error());
  const auto& params = config::params_of(config.common);

  // A back-test has no `seed`: its stochastic entries are seeded as under seed 0.
  const auto* env = std::get_if<config::SimulationEnv>(&config.simulation_or_backtest_environment);
  const std::uint64_t seed = env ? env->seed : 0;
  spot::SpotOracleBuilder spot_builder(params.numeraire);
  if (config.spot) {
    auto built = build_processes(*config.spot, seed, *time, *services.pools, spot_builder);
    if (!built) return tl::make_unexpected(std::move(built).error());
  }
  auto shared = engine::SharedStateBuilder::make(std::move(spot_builder), services.market_data);
  if (!shared) {
    // A failing shared-state build becomes a ChainedError whose text embeds the alternate form of
    // the cause.
    return tl::make_unexpected(
        ChainedError(fmt::format("called `Result::unwrap()` on an `Err` value: {}", shared.error().alternate())));
  }

  // An explicit block_step_metrics wins; otherwise the interval is derived from the span.
  const std::uint64_t interval =
      params.block_step_metrics ? params.block_step_metrics->get() : default_observe_all_interval(*time);
  engine::SimulatorBuilder builder(*time, std::move(*shared));
  // collect_all_observables defaults to true when the configuration leaves it out.
  builder.set_observe_all_interval(interval).set_collect_all_observables(params.collect_all_observables.value_or(true));
  // A seed that the user sets must change the run.
  if (env) builder.with_rng_seed(env->seed);
  // Warns once per conversion, before any deferred step runs.
  warn_inert_fields(config);

  DeferredSimulatorBuilder out(std::move(builder));
  // Captures a pointer to actor_source and a copy of the tokens handle, which is why the
  // configuration must outlive build().
  out.add_actor_step([actors = &actor_source, tokens = services.tokens](engine::SimulatorBuilder& b) {
    return build_actors_from_config(actors->actors, b, *tokens);
  });
  // The arbitrager runs after the protocol steps: it takes its pools' decimals from the built pools.
  if (params.use_arbitrageur) {
    out.add_actor_step([config = &config](engine::SimulatorBuilder& b) { return configured_arbitrager(*config, b); });
  }
  // The setup is moved into the lambda, so the factory map lives with the step, while setup.config
  // stays a borrowed pointer.
  out.add_protocol_step([setup = std::move(protocol_setup)](const clock::SimulationTime& t,
                                                            engine::SharedStateBuilder& state) {
    return engine::build_configured_protocols(protocol_entries(*setup.config), setup.factories, t, state);
  });
  return out;
}

tl::expected<engine::Simulator, ConfigBuildError> build_config(const config::ConfigFile& file,
                                                               const std::vector<NamedFactory>& added,
                                                               const BuildServices& services) {
  const config::ConfigVersion& config = file.config();
  auto builder_error = [](ChainedError e) { return tl::make_unexpected(ConfigBuildError{BuildStage::Builder, std::move(e)}); };
  const auto report = config::validate_entry(config);
  // Field checks run first; any finding stops the build before conversion, at the Builder stage.
  if (!report.empty()) return builder_error(ChainedError::from(report));

  ProtocolSetup setup{&config, {}};
  // The default factory is registered only when the caller adds none, so adding any factory hides
  // uniswap_v3 unless one is added under that id.
  if (added.empty()) {
    setup.factories.insert_or_assign(std::string(kDefaultFactoryId),
                                      uniswap_v3::factory::validated_factory(kDefaultFactoryId));
  }
  // insert_or_assign lets a later factory with the same id replace an earlier one.
  for (const auto& f : added) setup.factories.insert_or_assign(f.id, f.factory);

  // The same configuration serves as both the protocol source and the actor source.
  auto deferred = build_simulator(config, config, std::move(setup), services);
  if (!deferred) return builder_error(std::move(deferred).error());
  // Runs the deferred steps; their errors, such as the arbitrager's name check, are tagged as
  // Build.
  auto sim = std::move(*deferred).build();
  if (!sim) return tl::make_unexpected(ConfigBuildError{BuildStage::Build, std::move(sim).error()});
  return std::move(*sim);
}

}  // namespace corvane::config_build
