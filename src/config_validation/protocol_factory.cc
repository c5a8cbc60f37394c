#include "config_validation/protocol_factory.h"

#include <utility>

#include "config_validation/json_content.h"

namespace corvane::config_validation {

tl::expected<engine::ConfiguredParts, ChainedError> DynProtocolFactory::validated_config(
    const clock::SimulationTime& time, engine::SharedStateBuilder& shared_state, records::Content config) {
  auto invalid = [&](ChainedError cause) {
    return tl::make_unexpected(std::move(cause).context(std::string(kInvalidConfigFor) + std::string(id().as_str())));
  };
  auto json = to_json_value(config);
  if (!json) return invalid(std::move(json).error());
  // A fresh schema, compiled for this call alone (the cache belongs to the road below).
  auto checked = validate_json_against_schema(std::move(*json), protocol_config_schema());
  if (!checked) return invalid(std::move(checked).error());
  return build_from_json(time, shared_state, std::move(config));
}

}  // namespace corvane::config_validation
