/*
 * Runs each configuration entry through the factory registered under its kind and appends the
 * protocols and generators it makes, in entry order, to one result. The first missing kind or
 * factory error ends the run, and no parts are returned.
 */
#include "engine/protocol_factories.h"

#include <fmt/format.h>

namespace corvane::engine {

tl::expected<ConfiguredParts, ChainedError> build_configured_protocols(const std::vector<ProtocolEntry>& entries,
                                                                       const ProtocolFactories& factories,
                                                                       const clock::SimulationTime& time,
                                                                       SharedStateBuilder& shared_state) {
  ConfiguredParts all;
  for (const auto& entry : entries) {
    const auto factory = factories.find(entry.kind);
    // A kind registered with a null factory fails the same way as an unknown kind.
    if (factory == factories.end() || !factory->second) {
      return tl::make_unexpected(ChainedError(fmt::format("Expected protocol kind {} which does not exist", entry.kind)));
    }
    // `entry.config` binds to the by-value parameter, so each factory gets its own copy.
    auto parts = factory->second->build_from_config(time, shared_state, entry.config);
    if (!parts) return tl::make_unexpected(std::move(parts).error());
    for (auto& p : parts->protocols) all.protocols.push_back(std::move(p));
    for (auto& g : parts->generators) all.generators.push_back(std::move(g));
  }
  return all;
}

}  // namespace corvane::engine
