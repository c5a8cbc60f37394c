#pragma once

// The metric classes of the observable interface: `MetricName` (one simulation field as an
// immutable, hashable, picklable value), `MetricRegistry` (the run's registry as lent to one call
// of a user object) and `ObservableDescription` (what a user object's `describe` returns).

#include <Python.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/observable.h"
#include "engine/state_views.h"
#include "engine/observation.h"
#include "engine/shared_state.h"
#include "fields/registry.h"
#include "owned_refs/owned_refs.h"
#include "python/class_kit.h"
#include "python/lending.h"

namespace corvane::python {

// Where a `MetricRegistry` reads the registry: lent on its own, or through the loan of a
// shared-state view (it then dies with that view's loan).
using RegistryHandle =
    std::variant<owned_refs::OwnedRef<fields::SimulatorRegistry>, owned_refs::OwnedRefMut<engine::SharedState>,
                 owned_refs::OwnedRef<engine::SharedStateRef>, owned_refs::OwnedRefMut<engine::SharedStateCtx>>;

struct MetricRegistryValue {
  RegistryHandle handle;
};

struct MetricNameValue {
  fields::SimulationField field;
};

// A `Metrics` object: the engine's observation outputs, lent to one call of a generator's `next`.
struct MetricsValue {
  owned_refs::OwnedRef<engine::ObserverOutputs> handle;
};

struct ObservableDescriptionValue {
  std::vector<std::string> protocol_ids;
  std::vector<std::string> aggregation_targets;
  std::vector<std::string> aggregation_outputs;
};

extern PyClass<MetricRegistryValue> kMetricRegistryClass;
extern PyClass<MetricNameValue> kMetricNameClass;
extern PyClass<ObservableDescriptionValue> kObservableDescriptionClass;
extern PyClass<MetricsValue> kMetricsClass;

PyObject* new_metric_registry(RegistryHandle handle);
PyObject* new_metric_name(fields::SimulationField field);
PyObject* new_metrics(owned_refs::OwnedRef<engine::ObserverOutputs> handle);

// Runs `use(const SimulatorRegistry&)` under read access to the lent registry. nullopt with the
// RuntimeError when this thread holds the write side of the same loan (a callback re-entering the
// registry while its state is being changed); throws Panic once the loan has ended.
template <class Use>
auto with_registry(const RegistryHandle& handle, Use&& use)
    -> std::optional<std::invoke_result_t<Use, const fields::SimulatorRegistry&>> {
  return std::visit(
      [&](const auto& h) -> std::optional<std::invoke_result_t<Use, const fields::SimulatorRegistry&>> {
        auto view = lend_read(h);
        if (!view) return std::nullopt;
        const auto& lent = **view;
        if constexpr (std::is_same_v<std::decay_t<decltype(lent)>, fields::SimulatorRegistry>) {
          return use(lent);
        } else {
          return use(lent.registry);
        }
      },
      handle);
}

// The engine's description of a user object's `ObservableDescription`, parsed against `registry`;
// the first text that does not parse is the error.
tl::expected<engine::ObservableDescription, errors::ChainedError> description_into_engine(
    const ObservableDescriptionValue& value, const fields::SimulatorRegistry& registry);

// A list of `str` from a sequence of texts (a `str` itself is refused): nullopt with the TypeError.
std::optional<std::vector<std::string>> convert_text_list(PyObject* object, const char* argument);
// A new `list` of `str`.
PyObject* text_list_to_python(const std::vector<std::string>& texts);

}  // namespace corvane::python
