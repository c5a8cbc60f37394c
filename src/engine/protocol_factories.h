#pragma once

// Configured protocols: the configuration conversion names each protocol by a kind and gives its
// configuration value; the factory registered under the kind turns it into protocols and
// transaction generators, which the conversion then adds to the simulator builder.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "engine/fwd.h"
#include "engine/shared_state.h"
#include "records/content.h"

namespace corvane::engine {

struct ConfiguredParts {
  std::vector<SharedProtocol> protocols;
  std::vector<SharedGenerator> generators;
};

class ProtocolFactory {
 public:
  virtual ~ProtocolFactory() = default;
  virtual tl::expected<ConfiguredParts, ChainedError> build_from_config(const clock::SimulationTime& time,
                                                                        SharedStateBuilder& shared_state,
                                                                        records::Content config) = 0;
};

struct ProtocolEntry {
  std::string kind;
  records::Content config;
};

using ProtocolFactories = std::map<std::string, std::shared_ptr<ProtocolFactory>, std::less<>>;

// Every entry in order through its kind's factory (given a copy of the configuration): all
// protocols and all generators, each in entry order. "Expected protocol kind {} which does not
// exist" for a kind without a factory; a factory's error ends the task.
tl::expected<ConfiguredParts, ChainedError> build_configured_protocols(const std::vector<ProtocolEntry>& entries,
                                                                       const ProtocolFactories& factories,
                                                                       const clock::SimulationTime& time,
                                                                       SharedStateBuilder& shared_state);

}  // namespace corvane::engine
