#pragma once

// Helpers shared by the layer's C++ test files (the test program compiles them in one batch, so a
// helper lives here once rather than as a file-local copy in each).

#include <Python.h>

#include <string>

namespace corvane::python {

// `repr(object)` as a C++ string.
inline std::string repr_of(PyObject* object) {
  PyObject* text = PyObject_Repr(object);
  std::string out = PyUnicode_AsUTF8(text);
  Py_DECREF(text);
  return out;
}

}  // namespace corvane::python
