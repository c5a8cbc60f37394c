#pragma once

// The arbitrager of a configuration whose `common` sets `use_arbitrageur`: one generator, id
// "arbitrager", running every `arbitrage_block_frequency` blocks over the custom pools of the
// environment's `uniswap_v3` entries (symbols, fee tier in millionths, the decimals the built
// pool has: both given, or taken from token metadata).

#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "config/config_file.h"
#include "engine/simulator_builder.h"

namespace corvane::config_build {

inline constexpr std::string_view kArbitragerId = "arbitrager";

// The arbitrager over the pools that the builder holds (the protocol steps have run). A custom pool
// whose name is not the arbitrager's id for it fails: "pool c1 must be named univ3_weth_usdc_500
// to be arbitraged". Without `use_arbitrageur`: no generator.
tl::expected<std::vector<engine::SharedGenerator>, errors::ChainedError> configured_arbitrager(
    const config::ConfigVersion& config, const engine::SimulatorBuilder& builder);

}  // namespace corvane::config_build
