#pragma once

// The native pool factory: pools from their configuration, each historical pool of a backtest (and
// each historical pool built on its own) paired with the generator that replays the real pool's
// calls against it. The pools are the engine's `UniswapV3Native` protocols; a replayed pool lists
// its generator's id in `replay_generators`, so that the replayed calls may act for the accounts
// that made them.
//
// The factory reaches the market data and the spot prices through `FactoryServices`; the engine's
// protocol-factory interface is served by `NativeProtocolFactory`, which takes them from the
// shared-state builder.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "clock/simulation_time.h"
#include "engine/fwd.h"
#include "engine/protocol_factories.h"
#include "engine/shared_state.h"
#include "market/data/client.h"
#include "runtime/runtime.h"
#include "protocols/uniswap_v3/actions/factory.h"
#include "protocols/uniswap_v3/factory/config.h"

namespace corvane::uniswap_v3::factory {

using uniswap_v3::GenericError;

// What a build needs of the simulation under construction.
struct FactoryServices {
  uniswap_v3::actions::FactoryTime time;
  std::optional<std::uint64_t> stop_block;
  // Pool data and token decimals; null when the builder has no market-data client.
  std::shared_ptr<uniswap_v3::actions::FactoryMarketData> market_data;
  // Spot prices for custom pools.
  std::shared_ptr<uniswap_v3::actions::FactorySpotPrices> spot;
  // The replay generators' data source (null: none) and the runtime they load on (null: the
  // process-wide one).
  market::data::ClientHandle client;
  runtime::RuntimeHandle runtime;
};

struct BuiltPool {
  engine::SharedProtocol protocol;
  std::vector<engine::SharedGenerator> generators;  // none, or the pool's replay generator
};

// One pool: a custom state gives the pool alone; a historical state gives the pool and its replay
// generator (id "backtest_<name>"). A failing generator is the build's error, the pool dropped.
tl::expected<BuiltPool, GenericError> build(const types::IdentifierOrAddr& name, const FactoryServices& services,
                                            const InitialState& config);

// Every pool of a configuration. Backtest: each pool and its replay generator, the two lists in
// the pools' order. Simulation: the custom pools, then the historical ones, no generator. The first
// error ends the build.
tl::expected<engine::ConfiguredParts, GenericError> build_from_config(const FactoryServices& services,
                                                                      const SimulationOrBacktest& config);

// Spot prices from the builder's spot-oracle settings: an oracle of its own (historical sources
// are shared with the builder, their loaded data staying there), advanced to the block.
class OracleSpotPrices final : public uniswap_v3::actions::FactorySpotPrices {
 public:
  OracleSpotPrices(spot::SpotOracleBuilder& settings, clock::SimulationTime time)
      : settings_(settings), time_(std::move(time)) {}
  tl::expected<double, GenericError> spot_price(const types::TokenSymbol& token0, const types::TokenSymbol& token1,
                                                std::uint64_t block) override;

 private:
  spot::SpotOracleBuilder& settings_;
  clock::SimulationTime time_;
};

// Pool data and token decimals from a client that serves them (one implementing
// `uniswap_v3::actions::FactoryMarketData` as well); a client that does not fails those builds with
// `kNoPoolData`.
inline constexpr std::string_view kNoPoolData = "the market-data client serves no pool data";
std::shared_ptr<uniswap_v3::actions::FactoryMarketData> pool_data_of(const market::data::ClientHandle& client);

// The services of a build from the builder: its market-data context, runtime and spot settings.
// The builder must outlive the services.
tl::expected<FactoryServices, GenericError> services_from_builder(const clock::SimulationTime& time,
                                                                  engine::SharedStateBuilder& builder);

// The factory under the engine's protocol-factory interface: reads the configuration as a
// `SimulationOrBacktest` and builds it.
class NativeProtocolFactory final : public engine::ProtocolFactory {
 public:
  tl::expected<engine::ConfiguredParts, errors::ChainedError> build_from_config(const clock::SimulationTime& time,
                                                                                engine::SharedStateBuilder& shared_state,
                                                                                records::Content config) override;
};

}  // namespace corvane::uniswap_v3::factory
