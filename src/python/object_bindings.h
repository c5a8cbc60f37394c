#pragma once

// User objects written in Python as engine protocols and transaction generators: the wrapping
// (required methods checked, id read once, optional interfaces decided once), the bindings that
// call them through the call frame, and the observable calls both share.

#include <Python.h>

#include <optional>

#include <tl/expected.hpp>

#include "clock/simulation_time.h"
#include "engine/fwd.h"
#include "engine/observable.h"
#include "owned_refs/owned_refs.h"
#include "python/module_error.h"
#include "python/wallet_classes.h"

namespace corvane::python {

// A protocol object: a copy of an adapter's native protocol, or the object wrapped.
tl::expected<engine::SharedProtocol, ModuleError> wrap_protocol(PyObject* object);
// A generator object: a copy of an adapter's native generator, or the object wrapped.
tl::expected<engine::SharedGenerator, ModuleError> wrap_generator(PyObject* object);

// The Python object of a wrapped protocol; nullptr for a native one (borrowed).
PyObject* python_protocol_object(const engine::Protocol& protocol);

// Plugs the wrapping into the simulator builder and the simulator (once, at start-up).
void install_object_bindings();

// The observable calls (register, describe, observe) on a user object; `target` is the binding's
// tracing target.
tl::expected<fields::ObservableRegistration, errors::ChainedError> call_register(PyObject* inner, const char* target);
tl::expected<engine::ObservableDescription, errors::ChainedError> call_describe(
    PyObject* inner, const fields::SimulatorRegistry& registry, const char* target);
tl::expected<engine::Observations, errors::ChainedError> call_observe(PyObject* inner, const engine::FieldSet* filter,
                                                                      const engine::SimulationClock& clock,
                                                                      const engine::SharedStateRef& state,
                                                                      const char* target);

// A new `SimulationClock` object over the clock's simulation time lent through `guard`.
PyObject* lend_clock(const engine::SimulationClock& clock,
                     std::optional<owned_refs::RefGuard<clock::SimulationTime>>& guard);

}  // namespace corvane::python
