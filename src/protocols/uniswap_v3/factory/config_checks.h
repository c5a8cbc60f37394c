#pragma once

// The field checks of a native pool configuration on the validated road. Every failure is
// reported, each at the path of its value; a simulation configuration is checked below [0] (the
// simulation alternative of the configuration), a back-test configuration from the empty path:
//
//   [0].initial_state.custom_state.pools[0].data.fee_tier: lower than 0
//   [0].initial_state.custom_state.pools[0].pool_name[0][0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/
//   [0].random_generation_params.pools[0].data[0]: swap.tick_spacing: lower than 10\n   (folded)
//   pools[1].pool_name[0][0]: does not match pattern /.../                              (back-test)
//
// The entries of a generation pool and of a parameter set's `values` are checked into a fresh
// report rooted at each entry's key; a non-empty one becomes one failure at the collection's path
// whose message is that report's text (so it ends with a line break of its own). Paths are made
// only for failures: a clean configuration allocates no path text.

#include "types/validation.h"
#include "protocols/uniswap_v3/factory/config.h"

namespace corvane::uniswap_v3::factory {

// `UniswapV3Protocol::validate`: the initial state (custom pools: `data`, then `pool_name`;
// historical pools: `pool_name`), then the generation pools (`data` folded at `data[0]`, then
// `pool_name`).
void validate_protocol(const UniswapV3Protocol& config, const types::LazyPath& path, types::ValidationReport& report);

// One custom pool's state, below its `data`: `fee_tier` and `initial_balance.amount` not below 0
// (a NaN passes), then the two symbols.
void validate_custom_state(const UniswapV3CustomState& state, const types::LazyPath& path,
                           types::ValidationReport& report);

// The named parameter sets of one generation pool, folded at `path` (the pool's `data[0]`).
void check_generation_entries(const config::TransactionGeneration& sets, const types::LazyPath& path,
                              types::ValidationReport& report);

// Either form: the simulation form below [0], the back-test form's `pool_name`s from the root.
void validate_simulation_or_backtest(const SimulationOrBacktest& config, types::ValidationReport& report);

}  // namespace corvane::uniswap_v3::factory
