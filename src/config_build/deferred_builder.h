#pragma once

// A simulator builder with set-up steps that run only when it is built: the protocol steps first,
// in the order added, then the actor steps; their protocols and generators are added to the
// builder in that order, then the simulator is created. The first failing step ends the build
// with its error.

#include <functional>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "engine/protocol_factories.h"
#include "engine/simulator_builder.h"

namespace corvane::config_build {

using errors::ChainedError;

// Called once with the simulation time and the shared state under construction.
using ProtocolStep =
    std::function<tl::expected<engine::ConfiguredParts, ChainedError>(const clock::SimulationTime&,
                                                                      engine::SharedStateBuilder&)>;
// Called once with the builder: registers actors (wallets, address book, their observables) and
// returns the further generators that act for them.
using ActorStep = std::function<tl::expected<std::vector<engine::SharedGenerator>, ChainedError>(engine::SimulatorBuilder&)>;

class DeferredSimulatorBuilder {
 public:
  explicit DeferredSimulatorBuilder(engine::SimulatorBuilder builder) : builder_(std::move(builder)) {}

  engine::SimulatorBuilder& builder() noexcept { return builder_; }
  const engine::SimulatorBuilder& builder() const noexcept { return builder_; }
  void add_protocol_step(ProtocolStep step) { protocol_steps_.push_back(std::move(step)); }
  void add_actor_step(ActorStep step) { actor_steps_.push_back(std::move(step)); }
  size_t protocol_step_count() const noexcept { return protocol_steps_.size(); }
  size_t actor_step_count() const noexcept { return actor_steps_.size(); }

  tl::expected<engine::Simulator, ChainedError> build() &&;

 private:
  engine::SimulatorBuilder builder_;
  std::vector<ProtocolStep> protocol_steps_;
  std::vector<ActorStep> actor_steps_;
};

}  // namespace corvane::config_build
