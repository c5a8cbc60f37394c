#pragma once

// The revertible component: values whose changes are recorded in a change log and reverted newest
// first. See change.h (change types and revert rules), change_log.h (logs and undo),
// revertible_ref.h (recording handles), dyn.h (type-erased states) and journal.h (their own typed
// change records).

#include <map>
#include <unordered_map>

#include "revertible/change.h"
#include "revertible/change_log.h"
#include "revertible/dyn.h"
#include "revertible/journal.h"
#include "revertible/recorder.h"
#include "revertible/revertible_ref.h"
#include "types/shared_str.h"

namespace corvane::revertible {

// Hash map of engine state: a fixed hash (no per-process seed), so iteration orders are the same in
// every run; integer keys hash to themselves.
template <class K, class V>
using HashMap = std::unordered_map<K, V, types::FixedHash<K>>;

// Ordered map with the same change type and revert rules as HashMap.
template <class K, class V>
using OrderedMap = std::map<K, V>;

}  // namespace corvane::revertible
