#include "engine/origin_rights.h"

#include "engine/generator.h"
#include "engine/protocol.h"

namespace corvane::engine {

void grant_origin_rights(const std::vector<SharedGenerator>& generators, Protocols& protocols) {
  for (const auto& generator : generators) {
    if (!generator) continue;
    for (const auto& id : generator->privileged_protocols()) {
      auto it = protocols.find(id);
      if (it == protocols.end() || !it->second) continue;
      SharedProtocol& protocol = it->second;
      if (protocol.use_count() == 1) {
        protocol->grant_origin(generator->id().as_str());
        continue;
      }
      std::shared_ptr<Protocol> copy = protocol->clone();
      if (copy->grant_origin(generator->id().as_str())) protocol = std::move(copy);
    }
  }
}

}  // namespace corvane::engine
