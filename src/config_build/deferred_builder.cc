/*
 * Runs the queued steps against the wrapped builder and then builds it. Protocol steps see only
 * the time and shared state, while actor steps get the whole builder.
 */
#include "config_build/deferred_builder.h"

namespace corvane::config_build {

tl::expected<engine::Simulator, ChainedError> DeferredSimulatorBuilder::build() && {
  for (auto& step : protocol_steps_) {
    auto parts = step(builder_.time(), builder_.shared_state());
    // A failing step returns at once; anything that earlier steps added stays in the builder.
    if (!parts) return tl::make_unexpected(std::move(parts).error());
    builder_.add_protocols(std::move(parts->protocols));
    builder_.add_tx_generators(std::move(parts->generators));
  }
  for (auto& step : actor_steps_) {
    auto generators = step(builder_);
    if (!generators) return tl::make_unexpected(std::move(generators).error());
    builder_.add_tx_generators(std::move(*generators));
  }
  protocol_steps_.clear();
  actor_steps_.clear();
  return std::move(builder_).build();
}

}  // namespace corvane::config_build
