// `SharedStateBuilder`: the engine's shared-state builder, made from a spot-oracle builder whose
// value it takes for good (a spot builder serves one shared-state builder at most, also when the
// construction fails afterwards).
#include <string>

#include "market/data/client.h"
#include "python/class_cells.h"
#include "python/catalogue.h"
#include "python/module_error.h"
#include "python/spot_classes.h"

namespace corvane::python {

namespace {

constexpr const char* kSharedStateBuilderNewNames[] = {"spot_oracle_builder"};
constexpr ArgumentSpec kSharedStateBuilderNew{"__new__", "SharedStateBuilder", kSharedStateBuilderNewNames, 1, 1};

PyObject* shared_state_builder_new(PyTypeObject* subtype, PyObject* const* parameters) {
  std::optional<spot::SpotOracleBuilder> taken;
  {
    Borrow<SpotOracleBuilderSlot> spot;
    if (!kSpotOracleBuilderClass.borrow_exclusive(parameters[0], "spot_oracle_builder", spot)) return nullptr;
    taken = std::move(spot->builder);
    spot->builder.reset();
  }
  if (!taken) {
    PyErr_SetString(PyExc_ValueError, kTakenSpotOracleBuilder);
    return nullptr;
  }
  // The market-data client is attached when there is one; its absence is no error here.
  engine::MarketDataHandle market;
  if (auto client = market::data::shared_client()) market = market::data::context_handle(std::move(*client));
  auto built = engine::SharedStateBuilder::make(std::move(*taken), std::move(market));
  if (!built) return raise(ModuleError::general(ModuleErrorKind::SimulatorBuilder, built.error()));
  return kSharedStateBuilderClass.new_instance(SharedStateBuilderSlot{std::move(*built)}, subtype);
}

const ClassSpec kSharedStateBuilderSpec = catalogue_spec(
    "SharedStateBuilder", nullptr, nullptr,
    {{Py_tp_new, reinterpret_cast<void*>(&constructor<kSharedStateBuilderNew, shared_state_builder_new>)}});

}  // namespace

PyClass<SharedStateBuilderSlot> kSharedStateBuilderClass{kSharedStateBuilderSpec};

}  // namespace corvane::python
