#pragma once

// `UniswapV3Factory`: the native pool factory of the configuration path, on the validated road.
// `build_from_json` checks the value against the compiled schema of this thread, reads it (the
// simulation form first), runs the field checks and builds; the checked entry `validated_config`
// (what the engine calls) checks it once more against a fresh schema first.

#include <memory>
#include <string>
#include <string_view>

#include "config_validation/protocol_factory.h"
#include "config_validation/validated_road.h"
#include "types/identifier.h"
#include "protocols/uniswap_v3/factory/config.h"
#include "protocols/uniswap_v3/factory/schema.h"

namespace corvane::config_validation {

template <>
struct ValidatedConfig<uniswap_v3::factory::SimulationOrBacktest> {
  static constexpr std::string_view kTypeName =
      "simulator_config::protocol_factory::SimulationOrBacktest<simulator_config::v1::simulation_env::uniswap_v3::"
      "UniswapV3Protocol, simulator_config::v1::simulation_env::Pools<simulator_config::v1::simulation_env::"
      "uniswap_v3::UniswapV3HistoricalState>>";
  static schema::RootSchema document() { return uniswap_v3::factory::protocol_config_schema(); }
  static records::Result<uniswap_v3::factory::SimulationOrBacktest> read(const records::Content& value) {
    return uniswap_v3::factory::read_simulation_or_backtest(value);
  }
  static void check(const uniswap_v3::factory::SimulationOrBacktest& config, types::ValidationReport& report);
};

}  // namespace corvane::config_validation

namespace corvane::uniswap_v3::factory {

class UniswapV3Factory final : public config_validation::DynProtocolFactory {
 public:
  explicit UniswapV3Factory(types::Identifier id) : id_(std::move(id)) {}

  std::string debug() const override;  // UniswapV3Factory { id: Identifier(SharedStr("uniswap_v3")) }
  const types::Identifier& id() const override { return id_; }
  schema::RootSchema protocol_config_schema() const override { return factory::protocol_config_schema(); }
  tl::expected<engine::ConfiguredParts, errors::ChainedError> build_from_json(const clock::SimulationTime& time,
                                                                              engine::SharedStateBuilder& shared_state,
                                                                              records::Content config) override;

 private:
  types::Identifier id_;
};

// The factory the configuration build registers under `id`; null when `id` is no identifier (the
// build then reports the protocol kind as unknown).
std::shared_ptr<engine::ProtocolFactory> validated_factory(std::string_view id);

}  // namespace corvane::uniswap_v3::factory
