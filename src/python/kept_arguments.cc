// Argument objects kept between calls: see kept_arguments.h.
#include "python/kept_arguments.h"

#include <thread>
#include <utility>

#include "engine/observation.h"
#include "engine/shared_state.h"
#include "python/class_kit.h"
#include "python/metric_classes.h"
#include "python/object_bindings.h"
#include "python/shared_state_views.h"
#include "python/time_classes.h"

namespace corvane::python {

namespace {

// The kept object's instance when the binding's reference is its only one and no borrow of it
// is running; nullptr otherwise (or when nothing is kept).
template <class T>
[[gnu::always_inline]] inline Instance<T>* sole_instance(PyClass<T>& cls, const PyRef& kept) {
  PyObject* object = kept.get();
  if (object == nullptr || Py_REFCNT(object) != 1 || Py_TYPE(object) != cls.type()) return nullptr;
  auto* instance = static_cast<Instance<T>*>(reinterpret_cast<InstanceHeader*>(object));
  if (instance->borrow.load() != 0) return nullptr;
  return instance;
}

// The kept object lending `value` again when nothing else can reach it: through its waiting loan
// `resting` pointed at `value` (the loan goes on where it waits, `guard` stays empty), or through a
// renewed one in `guard` (`refresh` then sets what else its value holds); else `make()` kept in its
// place, its loan in `guard`. `handle_of` gives the handle inside the instance's value.
template <class Guard, class T, class Target, class HandleOf, class Refresh, class Make>
PyObject* lend(PyClass<T>& cls, PyRef& kept, std::optional<Guard>& resting, Target& value,
               std::optional<Guard>& guard, HandleOf handle_of, Refresh refresh, Make make) {
  if (Instance<T>* instance = sole_instance(cls, kept)) {
    const bool goes_on =
        resting && resting->cell_id() == handle_of(instance->value).cell_id() && resting->retarget(value);
    if (!goes_on) {
      resting.reset();  // ends a loan that cannot go on, so that the handle may be renewed
      if (auto renewed = Guard::renew(handle_of(instance->value), value)) guard.emplace(std::move(*renewed));
    }
    if (goes_on || guard) {
      refresh(instance->value);
      instance->owner = std::this_thread::get_id();  // as a new object would have it
      return Py_NewRef(kept.get());
    }
  }
  resting.reset();
  PyObject* made = make();
  kept = PyRef(made);
  return made;
}

// Whether the loan `loan` may wait for the next call: it lends the kept object, that object is
// reachable from the binding alone and the loan and the object's handle hold the loan's cell alone
// (no copy of the handle lives anywhere).
template <class Guard, class T, class HandleOf>
[[gnu::always_inline]] inline bool may_wait(PyClass<T>& cls, const PyRef& kept, const Guard& loan, HandleOf handle_of) {
  Instance<T>* instance = sole_instance(cls, kept);
  return instance != nullptr && loan.cell_id() == handle_of(instance->value).cell_id() && loan.holders() == 2;
}

// rest: a loan that went on in `resting` through the call (no guard of the call's own) waits on
// when it may, else it ends now; the call's own guard waits in `resting` when it may (else it ends
// with the KeptLoan). Either way the loan ends at the same point when the call leaves the object,
// or a copy of its handle, with someone else.
template <class Guard, class T, class HandleOf>
void keep_loan(PyClass<T>& cls, const PyRef& kept, std::optional<Guard>& resting, std::optional<Guard>& guard,
               HandleOf handle_of) {
  if (!guard) {
    if (resting && !may_wait(cls, kept, *resting, handle_of)) resting.reset();
    return;
  }
  if (resting || !may_wait(cls, kept, *guard, handle_of)) return;
  resting.emplace(std::move(*guard));
  guard.reset();
}

constexpr auto kNothingElse = [](auto&) {};
constexpr auto kClockHandle = [](SimulationClockValue& value) -> auto& { return value.reference; };
constexpr auto kStateHandle = [](MutSharedStateValue& value) -> auto& { return value.handle; };
constexpr auto kMetricsHandle = [](MetricsValue& value) -> auto& { return value.handle; };
constexpr auto kCtxHandle = [](RevertibleSharedStateValue& value) -> auto& { return value.handle; };

}  // namespace

PyObject* KeptArguments::clock(const engine::SimulationClock& clock, std::optional<ClockGuard>& guard) {
  return lend(
      kSimulationClockClass, clock_, clock_loan_, *clock.simulation_time(), guard, kClockHandle,
      [&](SimulationClockValue& value) { value.block = clock.current_block(); },
      [&] { return lend_clock(clock, guard); });
}

PyObject* KeptArguments::mut_shared_state(engine::SharedState& state, std::optional<StateGuard>& guard) {
  return lend(kMutSharedStateClass, state_, state_loan_, state, guard, kStateHandle, kNothingElse, [&] {
    auto [made, handle] = StateGuard::make(state);
    guard.emplace(std::move(made));
    return new_mut_shared_state(std::move(handle));
  });
}

PyObject* KeptArguments::metrics(const engine::ObserverOutputs& metrics, std::optional<MetricsGuard>& guard) {
  return lend(kMetricsClass, metrics_, metrics_loan_, metrics, guard, kMetricsHandle, kNothingElse, [&] {
    auto [made, handle] = MetricsGuard::make(metrics);
    guard.emplace(std::move(made));
    return new_metrics(std::move(handle));
  });
}

PyObject* KeptArguments::revertible_shared_state(engine::SharedStateCtx& ctx, std::optional<CtxGuard>& guard) {
  return lend(kRevertibleSharedStateClass, state_, ctx_loan_, ctx, guard, kCtxHandle, kNothingElse, [&] {
    auto [made, handle] = CtxGuard::make(ctx);
    guard.emplace(std::move(made));
    return new_revertible_shared_state(std::move(handle));
  });
}

void KeptArguments::rest(std::optional<ClockGuard>& guard) {
  keep_loan(kSimulationClockClass, clock_, clock_loan_, guard, kClockHandle);
}

void KeptArguments::rest(std::optional<StateGuard>& guard) {
  keep_loan(kMutSharedStateClass, state_, state_loan_, guard, kStateHandle);
}

void KeptArguments::rest(std::optional<MetricsGuard>& guard) {
  keep_loan(kMetricsClass, metrics_, metrics_loan_, guard, kMetricsHandle);
}

void KeptArguments::rest(std::optional<CtxGuard>& guard) {
  keep_loan(kRevertibleSharedStateClass, state_, ctx_loan_, guard, kCtxHandle);
}

}  // namespace corvane::python
