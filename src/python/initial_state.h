#pragma once

// A Uniswap V3 pool's initial state read from a Python value: a mapping with one entry whose key,
// "Custom" or "Historical" exactly, names the kind and whose value is that kind's record.

#include <Python.h>

#include <optional>

#include "protocols/uniswap_v3/factory/config.h"

namespace corvane::python {

// The state, or nothing with PythonizeError pending: a key that is no text is the conversion
// error, another text the reader's unknown-variant error naming "Custom" and "Historical".
std::optional<uniswap_v3::factory::InitialState> initial_state_from_python(PyObject* value);

}  // namespace corvane::python
