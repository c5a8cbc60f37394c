/*
 * Connects the Uniswap V3 configuration type to the validated road and builds the factory's engine
 * parts from a JSON value. `build_from_json` first deserializes and checks the value, then derives
 * services from the simulation time and shared state builder, then builds parts from the typed
 * config. Each step returns at its first failure.
 */
#include "protocols/uniswap_v3/factory/validated_factory.h"

#include <utility>

#include "protocols/uniswap_v3/factory/config_checks.h"
#include "protocols/uniswap_v3/factory/factory.h"

namespace corvane::config_validation {

void ValidatedConfig<uniswap_v3::factory::SimulationOrBacktest>::check(
    const uniswap_v3::factory::SimulationOrBacktest& config, types::ValidationReport& report) {
  // The field checks add their findings to `report` and return nothing, so a failed check shows up
  // only in the report.
  uniswap_v3::factory::validate_simulation_or_backtest(config, report);
}

}  // namespace corvane::config_validation

namespace corvane::uniswap_v3::factory {

std::string UniswapV3Factory::debug() const { return "UniswapV3Factory { id: " + id_.debug() + " }"; }

tl::expected<engine::ConfiguredParts, errors::ChainedError> UniswapV3Factory::build_from_json(
    const clock::SimulationTime& time, engine::SharedStateBuilder& shared_state, records::Content config) {
  auto typed = config_validation::deserialize_validated<SimulationOrBacktest>(config);
  // The validation error is passed on unchanged, so callers get the report itself with no wrapping
  // context.
  if (!typed) return tl::make_unexpected(std::move(typed).error());
  auto services = services_from_builder(time, shared_state);
  // Service and build failures keep only their message text, in a new `ChainedError` with no cause
  // attached.
  if (!services) return tl::make_unexpected(errors::ChainedError(services.error().message()));
  auto parts = factory::build_from_config(*services, *typed);
  if (!parts) return tl::make_unexpected(errors::ChainedError(parts.error().message()));
  return std::move(*parts);
}

std::shared_ptr<engine::ProtocolFactory> validated_factory(std::string_view id) {
  auto identifier = types::Identifier::make(id);
  // A text that `Identifier::make` rejects gives null instead of a factory.
  if (!identifier) return nullptr;
  return std::make_shared<UniswapV3Factory>(std::move(*identifier));
}

}  // namespace corvane::uniswap_v3::factory
