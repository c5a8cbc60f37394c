#include "protocols/uniswap_v3/factory/config_checks.h"

#include <optional>

#include "config/distribution.h"
#include "decimal/validation.h"

namespace corvane::uniswap_v3::factory {

void validate_custom_state(const UniswapV3CustomState& state, const types::ValidationPath& path,
                           types::ValidationReport& report) {
  types::validate(state.symbol_token0, path.field("symbol_token0"), report);
  types::validate(state.symbol_token1, path.field("symbol_token1"), report);
  decimal::validate_decimal_range(state.fee_tier, 0.0, std::nullopt, path.field("fee_tier"), report);
  decimal::validate_decimal_range(state.initial_balance.amount, 0.0, std::nullopt,
                                  path.field("initial_balance").field("amount"), report);
}

void validate_simulation_or_backtest(const SimulationOrBacktest& config, const types::ValidationPath& path,
                                     types::ValidationReport& report) {
  const auto* simulation = std::get_if<UniswapV3Protocol>(&config);
  if (simulation == nullptr) return;
  if (const auto& custom = simulation->initial_state.custom_state) {
    const auto pools = path.field("initial_state").field("custom_state").field("pools");
    for (size_t i = 0; i < custom->pools.size(); ++i) validate_custom_state(custom->pools[i].data, pools.index(i), report);
  }
  if (const auto& generation = simulation->random_generation_params) {
    const auto pools = path.field("random_generation_params").field("pools");
    for (size_t i = 0; i < generation->pools.size(); ++i)
      config::validate_transaction_generation(generation->pools[i].data, pools.index(i), report);
  }
}

}  // namespace corvane::uniswap_v3::factory
