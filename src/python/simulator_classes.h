#pragma once

// The Python classes of a run: `Simulator` (an engine simulator, run to the end, to a dictionary
// or step by step), `SingleStepObservables` (one observation block of it) and `SimulatorBuilder`
// (the engine's builder record in a slot that `build()` empties for good).

#include <Python.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clock/date_time.h"
#include "engine/simulator.h"
#include "engine/observation.h"
#include "engine/step_columns.h"
#include "engine/simulator_builder.h"
#include "python/class_kit.h"
#include "python/module_error.h"

namespace corvane::python {

struct SimulatorValue {
  std::unique_ptr<engine::Simulator> inner;
};

struct SingleStepValue {
  std::vector<std::pair<std::string, engine::MetricValue>> observables;  // canonical name, value
  std::uint64_t block = 0;
  clock::DateTime time;
};

struct SimulatorBuilderSlot {
  std::optional<engine::SimulatorBuilder> builder;
};

extern PyClass<SimulatorValue> kSimulatorClass;
extern PyClass<SingleStepValue> kSingleStepObservablesClass;
extern PyClass<SimulatorBuilderSlot> kSimulatorBuilderClass;

// A new `Simulator` object around an engine simulator (nullptr with the pending exception).
PyObject* new_simulator(engine::Simulator simulator);

// The result of `run_to_dict`: each field's canonical name to {"block_timestamps": [...],
// "values": [...]}. A block whose time cannot be had fails the whole result (SimulatorRunError).
PyObject* observations_to_dict(const engine::ObserverOutputs& outputs, const clock::SimulationTime& simulation_time,
                               const fields::SimulatorRegistry& registry);
// The same result for the steps kept as columns (the fields in the order ObserverOutputs lists them).
PyObject* columns_to_dict(const engine::StepColumns& columns, const clock::SimulationTime& simulation_time,
                          const fields::SimulatorRegistry& registry);

// A decimal as a Python `decimal.Decimal` made from its text (all its places kept).
PyObject* decimal_to_python(const decimal::Decimal& value);

// A metric value as a Python `decimal.Decimal`, or None when it has none.
PyObject* metric_value_to_python(const engine::MetricValue& value);

// "SingleStepObservables(block=..., time=..., observables={...})".
std::string single_step_repr(const SingleStepValue& step);

// How objects handed to `SimulatorBuilder.add_protocol(s)` / `add_tx_generator(s)` become engine
// protocols and generators. The conversions of the object bindings (native adapters and wrapped
// Python objects) plug in here; until they are installed every object is refused.
using ProtocolConversion = tl::expected<engine::SharedProtocol, ModuleError> (*)(PyObject* object);
using GeneratorConversion = tl::expected<engine::SharedGenerator, ModuleError> (*)(PyObject* object);
void set_object_conversions(ProtocolConversion protocol, GeneratorConversion generator);

// The Python object behind a protocol written in Python, or nullptr for a native protocol
// (installed by the object bindings as well).
using PythonProtocolObject = PyObject* (*)(const engine::Protocol& protocol);
void set_python_protocol_object(PythonProtocolObject lookup);

}  // namespace corvane::python
