#pragma once

// Building a simulator from a read configuration.
//
//   config_build::BuildServices services{blocks, pools, tokens, market_data};
//   auto sim = config_build::build_config(file, {}, services);   // default factory "uniswap_v3"
//   if (!sim) report(sim.error().stage, sim.error().error);      // validation/conversion vs build
//
// `build_simulator` converts: the simulated period, the spot sources, the shared state, the
// engine settings the configuration controls (observe-all interval, collect-all flag, the
// environment's `seed`), and two deferred steps: the protocols of the environment, each through
// the factory registered under its key, then the actors. The steps run when the returned builder
// is built. The configuration must outlive that build.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "clock/block_provider.h"
#include "config/config_file.h"
#include "config_build/deferred_builder.h"
#include "engine/protocol_factories.h"
#include "ledger/token_info.h"
#include "spot/oracle.h"

namespace corvane::config_build {

// What a build reaches outside the configuration: block lookups, the pools of stochastic spot
// sources, token metadata of the wallets, and the market-data context of the shared state.
struct BuildServices {
  std::shared_ptr<clock::BlockSource> blocks;
  std::shared_ptr<spot::PoolInfoSource> pools;
  std::shared_ptr<ledger::TokenInfoSource> tokens;
  engine::MarketDataHandle market_data;
};

// The protocol step's share: the configuration (borrowed) and the factories by id.
struct ProtocolSetup {
  const config::ConfigVersion* config = nullptr;
  engine::ProtocolFactories factories;
};

// Without `block_step_metrics`: a hundredth of the span, at least 1 (a span shorter than 100
// blocks would otherwise give 0, and the engine would observe nothing); 100 without stop block.
std::uint64_t default_observe_all_interval(const clock::SimulationTime& time);

tl::expected<DeferredSimulatorBuilder, ChainedError> build_simulator(const config::ConfigVersion& config,
                                                                     const config::ConfigVersion& actor_source,
                                                                     ProtocolSetup protocol_setup,
                                                                     const BuildServices& services);

// A protocol factory as added by the user, with the id that the environment's keys name.
struct NamedFactory {
  std::string id;
  std::shared_ptr<engine::ProtocolFactory> factory;
};

inline constexpr std::string_view kDefaultFactoryId = "uniswap_v3";

enum class BuildStage : uint8_t {
  Builder,  // validation or conversion: "Error when creating builder: {}"
  Build,    // the deferred steps or the simulator: "Error when building simulator: {}"
};

struct ConfigBuildError {
  BuildStage stage;
  ChainedError error;
};

// The whole sequence: the factories (the native pool factory under "uniswap_v3" when none was
// added; of two with one id the later), the field checks, the conversion, the build.
tl::expected<engine::Simulator, ConfigBuildError> build_config(const config::ConfigFile& file,
                                                               const std::vector<NamedFactory>& added,
                                                               const BuildServices& services);

}  // namespace corvane::config_build
