#pragma once

// The right of a generator's requests to act for other accounts and for addresses without a
// wallet in the protocols it names (`TxGenerator::privileged_protocols`), granted by the
// generator's id: the engine stamps that id on each request as `origin`, which no generator can
// choose, unlike a source text or a sender address.

#include <vector>

#include <tl/expected.hpp>

#include "engine/fwd.h"

namespace corvane::engine {

// Grants each generator's right in each protocol it names (unknown ids are passed over). A
// protocol object shared with someone else (the caller of a builder may still hold it) is
// copied first, so the right stays with these protocols. Called when a simulator is assembled and
// when one is read back; granting twice changes nothing.
//
// The right belongs to an id, so a generator that holds one must be the only generator with its
// id: otherwise the other one's requests would carry the same origin. That fails, before anything
// is granted: "Generator id {id} is used by more than one generator, and its requests may act
// without a wallet in {protocol}".
tl::expected<void, ChainedError> grant_origin_rights(const std::vector<SharedGenerator>& generators,
                                                     Protocols& protocols);

}  // namespace corvane::engine
