#pragma once

// `DynProtocolFactory`: a protocol factory of the configuration path. The engine calls its checked
// entry, `validated_config`: the protocol's value against a freshly built and compiled schema of
// the factory's configuration type ("Protocol provided an invalid config for {id}" over the report),
// then `build_from_json`, which takes the validated road itself (it never relies on the check
// before it) and builds.

#include <string>

#include <tl/expected.hpp>

#include "clock/simulation_time.h"
#include "config_validation/schema_check.h"
#include "engine/protocol_factories.h"
#include "engine/shared_state.h"
#include "records/content.h"
#include "schema/generator.h"
#include "types/identifier.h"

namespace corvane::config_validation {

inline constexpr std::string_view kInvalidConfigFor = "Protocol provided an invalid config for ";

class DynProtocolFactory : public engine::ProtocolFactory {
 public:
  virtual std::string debug() const = 0;
  virtual const types::Identifier& id() const = 0;
  // The schema document of the configurations it accepts, built anew on every call.
  virtual schema::RootSchema protocol_config_schema() const = 0;
  virtual tl::expected<engine::ConfiguredParts, ChainedError> build_from_json(const clock::SimulationTime& time,
                                                                              engine::SharedStateBuilder& shared_state,
                                                                              records::Content config) = 0;

  // The checked entry.
  tl::expected<engine::ConfiguredParts, ChainedError> validated_config(const clock::SimulationTime& time,
                                                                       engine::SharedStateBuilder& shared_state,
                                                                       records::Content config);

  tl::expected<engine::ConfiguredParts, ChainedError> build_from_config(const clock::SimulationTime& time,
                                                                        engine::SharedStateBuilder& shared_state,
                                                                        records::Content config) final {
    return validated_config(time, shared_state, std::move(config));
  }
};

}  // namespace corvane::config_validation
