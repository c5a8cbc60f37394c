/*
 * Makes two passes over the generators. The first checks that every generator naming privileged
 * protocols has an id no other generator shares, and fails before anything is granted. The second
 * grants each generator's id in every named protocol the map holds. A protocol object held
 * elsewhere is replaced by a granted copy.
 */
#include "engine/origin_rights.h"

#include <fmt/format.h>

#include "engine/generator.h"
#include "engine/protocol.h"

namespace corvane::engine {

tl::expected<void, ChainedError> grant_origin_rights(const std::vector<SharedGenerator>& generators,
                                                     Protocols& protocols) {
  for (const auto& generator : generators) {
    if (!generator) continue;
    const auto named = generator->privileged_protocols();
    if (named.empty()) continue;
    for (const auto& other : generators) {
      // Ids are compared as text, so two distinct objects with equal ids fail; the same pointer
      // listed twice is skipped by `other != generator`.
      if (other && other != generator && other->id().as_str() == generator->id().as_str()) {
        return tl::make_unexpected(ChainedError(
            fmt::format("Generator id {} is used by more than one generator, and its requests may act without a "
                        "wallet in {}",
                        generator->id().as_str(), named.front().as_str())));
      }
    }
  }
  for (const auto& generator : generators) {
    if (!generator) continue;
    for (const auto& id : generator->privileged_protocols()) {
      auto it = protocols.find(id);
      if (it == protocols.end() || !it->second) continue;
      SharedProtocol& protocol = it->second;
      // The map is the only owner, so the grant is made in place.
      if (protocol.use_count() == 1) {
        protocol->grant_origin(generator->id().as_str());
        continue;
      }
      std::shared_ptr<Protocol> copy = protocol->clone();
      // The copy replaces the map's entry only when the grant changed something, so a protocol
      // without the right stays shared as it was.
      if (copy->grant_origin(generator->id().as_str())) protocol = std::move(copy);
    }
  }
  return {};
}

}  // namespace corvane::engine
