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
Instance<T>* sole_instance(PyClass<T>& cls, const PyRef& kept) {
  PyObject* object = kept.get();
  if (object == nullptr || Py_REFCNT(object) != 1 || Py_TYPE(object) != cls.type()) return nullptr;
  auto* instance = static_cast<Instance<T>*>(reinterpret_cast<InstanceHeader*>(object));
  if (instance->borrow.load() != 0) return nullptr;
  return instance;
}

// The kept object lending `value` again when nothing else can reach it (`refresh` then sets what
// else its value holds), else `make()` kept in its place. `handle_of` gives the handle inside the
// instance's value.
template <class Guard, class T, class Target, class HandleOf, class Refresh, class Make>
PyObject* lend(PyClass<T>& cls, PyRef& kept, Target& value, std::optional<Guard>& guard, HandleOf handle_of,
               Refresh refresh, Make make) {
  if (Instance<T>* instance = sole_instance(cls, kept)) {
    if (auto renewed = Guard::renew(handle_of(instance->value), value)) {
      guard.emplace(std::move(*renewed));
      refresh(instance->value);
      instance->owner = std::this_thread::get_id();  // as a new object would have it
      return Py_NewRef(kept.get());
    }
  }
  PyObject* made = make();
  kept = PyRef(made);
  return made;
}

constexpr auto kNothingElse = [](auto&) {};

}  // namespace

PyObject* KeptArguments::clock(const engine::SimulationClock& clock,
                               std::optional<owned_refs::RefGuard<clock::SimulationTime>>& guard) {
  return lend(
      kSimulationClockClass, clock_, *clock.simulation_time(), guard,
      [](SimulationClockValue& value) -> auto& { return value.reference; },
      [&](SimulationClockValue& value) { value.block = clock.current_block(); },
      [&] { return lend_clock(clock, guard); });
}

PyObject* KeptArguments::mut_shared_state(engine::SharedState& state,
                                          std::optional<owned_refs::RefMutGuard<engine::SharedState>>& guard) {
  return lend(
      kMutSharedStateClass, state_, state, guard, [](MutSharedStateValue& value) -> auto& { return value.handle; },
      kNothingElse, [&] {
        auto [made, handle] = owned_refs::RefMutGuard<engine::SharedState>::make(state);
        guard.emplace(std::move(made));
        return new_mut_shared_state(std::move(handle));
      });
}

PyObject* KeptArguments::metrics(const engine::ObserverOutputs& metrics,
                                 std::optional<owned_refs::RefGuard<engine::ObserverOutputs>>& guard) {
  return lend(
      kMetricsClass, metrics_, metrics, guard, [](MetricsValue& value) -> auto& { return value.handle; }, kNothingElse,
      [&] {
        auto [made, handle] = owned_refs::RefGuard<engine::ObserverOutputs>::make(metrics);
        guard.emplace(std::move(made));
        return new_metrics(std::move(handle));
      });
}

PyObject* KeptArguments::revertible_shared_state(
    engine::SharedStateCtx& ctx, std::optional<owned_refs::RefMutGuard<engine::SharedStateCtx>>& guard) {
  return lend(
      kRevertibleSharedStateClass, state_, ctx, guard,
      [](RevertibleSharedStateValue& value) -> auto& { return value.handle; }, kNothingElse, [&] {
        auto [made, handle] = owned_refs::RefMutGuard<engine::SharedStateCtx>::make(ctx);
        guard.emplace(std::move(made));
        return new_revertible_shared_state(std::move(handle));
      });
}

}  // namespace corvane::python
