#pragma once

// The shared-state views lent to Python for one call of a user object: `MutSharedState` (a
// generator's `next`), `RefSharedState` (an observer's `observe`) and `RevertibleSharedState` (a
// protocol's `execute_tx`, whose wallet changes go into the request's change log).

#include <Python.h>

#include "engine/state_views.h"
#include "engine/shared_state.h"
#include "owned_refs/owned_refs.h"
#include "python/class_kit.h"

namespace corvane::python {

struct MutSharedStateValue {
  owned_refs::OwnedRefMut<engine::SharedState> handle;
};
struct RefSharedStateValue {
  owned_refs::OwnedRef<engine::SharedStateRef> handle;
};
struct RevertibleSharedStateValue {
  owned_refs::OwnedRefMut<engine::SharedStateCtx> handle;
};

extern PyClass<MutSharedStateValue> kMutSharedStateClass;
extern PyClass<RefSharedStateValue> kRefSharedStateClass;
extern PyClass<RevertibleSharedStateValue> kRevertibleSharedStateClass;

PyObject* new_mut_shared_state(owned_refs::OwnedRefMut<engine::SharedState> handle);
PyObject* new_ref_shared_state(owned_refs::OwnedRef<engine::SharedStateRef> handle);
PyObject* new_revertible_shared_state(owned_refs::OwnedRefMut<engine::SharedStateCtx> handle);

}  // namespace corvane::python
