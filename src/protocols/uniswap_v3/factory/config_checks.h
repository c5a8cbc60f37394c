#pragma once

// The field checks of a native pool configuration on the validated road (the Python road reads
// without them). Every failure is reported, each at the path of its value:
//
//   initial_state.custom_state.pools[0].fee_tier: lower than 0
//   random_generation_params.pools[1].set_a.tick_spacing: lower than 10

#include "types/validation.h"
#include "protocols/uniswap_v3/factory/config.h"

namespace corvane::uniswap_v3::factory {

// `symbol_token0`, `symbol_token1` by the token-symbol rule, `fee_tier` and
// `initial_balance.amount` not below 0 (a NaN passes).
void validate_custom_state(const UniswapV3CustomState& state, const types::ValidationPath& path,
                           types::ValidationReport& report);

// The custom pools of the simulation form and its generation parameters; a historical state
// and the back-test form have nothing to check.
void validate_simulation_or_backtest(const SimulationOrBacktest& config, const types::ValidationPath& path,
                                     types::ValidationReport& report);

}  // namespace corvane::uniswap_v3::factory
