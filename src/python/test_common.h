#pragma once

#include <Python.h>

namespace corvane::python {

// Fills the submodule `test_common`: `assert_protocol_native(simulator, value)`.
int init_test_common(PyObject* submodule);

}  // namespace corvane::python
