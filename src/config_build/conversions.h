#pragma once

// The conversions of a read configuration into what the simulator is built from: the simulated
// period, the spot-price sources and the actors.

#include <vector>

#include <tl/expected.hpp>

#include "clock/block_provider.h"
#include "clock/simulation_time.h"
#include "config/config_file.h"
#include "engine/simulator_builder.h"
#include "errors/chained_error.h"
#include "ledger/token_info.h"
#include "spot/oracle.h"

namespace corvane::config_build {

using errors::ChainedError;

// The blocks of the run: a block range always takes real blocks from `blocks` (also in a
// simulation environment); a timestamp range is mapped onto the synthetic chain in a simulation
// and onto the real blocks of the interval in a back-test. The stop block is always set. The
// failures ("Cannot get the first block", "Cannot get the stop block: ...", the runtime's or the
// lookup's) are returned.
tl::expected<clock::SimulationTime, ChainedError> resolve_simulation_time(const config::ConfigVersion& config,
                                                                          clock::BlockSource& blocks);

// The seeds of the stochastic entry at `position` (from 0, counting every entry of the list) under
// the environment's `seed`: outputs 2i and 2i + 1 of SplitMix64 started at `seed`, each xor-ed
// with the same output of the stream started at 0, the noise's also with 42. So seed 0 gives the
// first entry (0, 42), two equal entries get different paths, and another seed other paths.
spot::SpotOracleBuilder::Seeds entry_seeds(std::uint64_t seed, std::size_t position);

// Every entry of the list, in order, as a source of `into`: stochastic processes (seeded by
// `entry_seeds`) starting at the block before the start, custom paths, historical sources. The
// first failing entry ends the conversion with its error; the correlation matrix is not read.
tl::expected<void, ChainedError> build_processes(const config::SpotList& spot_list, std::uint64_t seed,
                                                 const clock::SimulationTime& time, spot::PoolInfoSource& pools,
                                                 spot::SpotOracleBuilder& into);

// A white-noise entry that asks for calibration from the pair's history.
inline constexpr std::string_view kNoWhiteNoiseCalibration =
    "white noise calibration from history is not supported: give s0, mean and vol";

// Each actor in order: its wallet with the configured balances (token decimals from `tokens`,
// else the defaults of the common tokens), its address-book entry under its name and its
// observables. Every actor is first carried into its wrapper (strategy and benchmarks written out
// and read back); an actor with events then gets one event-driven generator, positioned at the
// start block. Returns those generators in configuration order, or the first error.
tl::expected<std::vector<engine::SharedGenerator>, ChainedError> build_actors_from_config(
    const std::vector<config::ActorConfig>& actors, engine::SimulatorBuilder& builder,
    ledger::TokenInfoSource& tokens);

}  // namespace corvane::config_build
