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
//
// For the same reason the loan of such an object need not end between two calls: when a call is
// over and nothing but the binding can reach the object, its guard waits in the binding (a
// `KeptLoan` hands it back as it goes) and the next call points the running loan at its value,
// leaving the guard where it waits. Any other way the call ended (the object kept, a copy of its
// handle kept) ends the loan then, as before. What this spares is the atomic work of ending a loan
// and renewing it at every call, and moving the guard out and back.

#include <Python.h>

#include <optional>

#include "clock/simulation_time.h"
#include "engine/fwd.h"
#include "owned_refs/owned_refs.h"
#include "python/wallet_classes.h"

namespace corvane::python {

class KeptArguments {
 public:
  using ClockGuard = owned_refs::RefGuard<clock::SimulationTime>;
  using StateGuard = owned_refs::RefMutGuard<engine::SharedState>;
  using MetricsGuard = owned_refs::RefGuard<engine::ObserverOutputs>;
  using CtxGuard = owned_refs::RefMutGuard<engine::SharedStateCtx>;

  KeptArguments() = default;
  // A copied binding makes objects of its own.
  KeptArguments(const KeptArguments&) noexcept {}
  KeptArguments& operator=(const KeptArguments&) = delete;

  // A `SimulationClock` object at the clock's block lending its simulation time through `guard`
  // (or through the loan waiting in the binding, `guard` left empty); a new reference, or nullptr
  // with the pending exception. The same for the others.
  PyObject* clock(const engine::SimulationClock& clock, std::optional<ClockGuard>& guard);
  // A `MutSharedState` object lending `state` through `guard`.
  PyObject* mut_shared_state(engine::SharedState& state, std::optional<StateGuard>& guard);
  // A `Metrics` object lending `metrics` through `guard`.
  PyObject* metrics(const engine::ObserverOutputs& metrics, std::optional<MetricsGuard>& guard);
  // A `RevertibleSharedState` object lending `ctx` through `guard`.
  PyObject* revertible_shared_state(engine::SharedStateCtx& ctx, std::optional<CtxGuard>& guard);

  // The end of a call's loan: `guard` waits here for the next call when it lends the kept object
  // and nothing else can reach that object; otherwise it is left as it is (its loan ends when the
  // caller drops it). A loan that went on where it waited (`guard` empty) waits on under the same
  // condition, else it ends here. Called with the call's own references to the object released.
  void rest(std::optional<ClockGuard>& guard);
  void rest(std::optional<StateGuard>& guard);
  void rest(std::optional<MetricsGuard>& guard);
  void rest(std::optional<CtxGuard>& guard);

 private:
  PyRef clock_;
  PyRef state_;  // a MutSharedState or a RevertibleSharedState: each binding lends one of them
  PyRef metrics_;
  // The loans of the kept objects while no call runs, and through a call that lends the kept
  // object again (see above); empty otherwise.
  std::optional<ClockGuard> clock_loan_;
  std::optional<StateGuard> state_loan_;
  std::optional<MetricsGuard> metrics_loan_;
  std::optional<CtxGuard> ctx_loan_;
};

// One call's loan of a kept object: the guard the KeptArguments method fills, handed back to the
// KeptArguments (`rest`) when the call's scope ends, whatever way it ends. Declared before the
// call's references to the objects, so that these are released first.
template <class Guard>
class KeptLoan {
 public:
  explicit KeptLoan(KeptArguments& kept) : kept_(kept) {}
  ~KeptLoan() { kept_.rest(guard_); }
  KeptLoan(const KeptLoan&) = delete;
  KeptLoan& operator=(const KeptLoan&) = delete;

  std::optional<Guard>& guard() { return guard_; }

 private:
  KeptArguments& kept_;
  std::optional<Guard> guard_;  // a loan that rest left here ends when the KeptLoan goes
};

}  // namespace corvane::python
