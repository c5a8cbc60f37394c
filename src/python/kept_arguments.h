#pragma once

// The argument objects a binding hands to the same user method again and again (the clock, the
// state and the metrics of a generator's `next`; the clock and the state of a protocol's
// `execute_tx`), kept from one call to the next.
//
// An object is used again only when no one but the binding can reach it: the binding holds its
// only reference and its handle has no copy (nothing made from it during an earlier call is still
// alive). The classes have no instance dictionary, no weak references and no garbage-collector
// tracking, so nothing else can tell the kept object from a new one: a user who keeps the object
// (or anything holding its handle) gets a new object at the next call, and the kept one stays
// poisoned as always. What reuse spares is the object's allocation and its loan cell.

#include <Python.h>

#include <optional>

#include "clock/simulation_time.h"
#include "engine/fwd.h"
#include "owned_refs/owned_refs.h"
#include "python/wallet_classes.h"

namespace corvane::python {

class KeptArguments {
 public:
  KeptArguments() = default;
  // A copied binding makes objects of its own.
  KeptArguments(const KeptArguments&) noexcept {}
  KeptArguments& operator=(const KeptArguments&) = delete;

  // A `SimulationClock` object at the clock's block lending its simulation time through `guard`;
  // a new reference, or nullptr with the pending exception.
  PyObject* clock(const engine::SimulationClock& clock,
                  std::optional<owned_refs::RefGuard<clock::SimulationTime>>& guard);
  // A `MutSharedState` object lending `state` through `guard`.
  PyObject* mut_shared_state(engine::SharedState& state,
                             std::optional<owned_refs::RefMutGuard<engine::SharedState>>& guard);
  // A `Metrics` object lending `metrics` through `guard`.
  PyObject* metrics(const engine::ObserverOutputs& metrics,
                    std::optional<owned_refs::RefGuard<engine::ObserverOutputs>>& guard);
  // A `RevertibleSharedState` object lending `ctx` through `guard`.
  PyObject* revertible_shared_state(engine::SharedStateCtx& ctx,
                                    std::optional<owned_refs::RefMutGuard<engine::SharedStateCtx>>& guard);

 private:
  PyRef clock_;
  PyRef state_;  // a MutSharedState or a RevertibleSharedState: each binding lends one of them
  PyRef metrics_;
};

}  // namespace corvane::python
