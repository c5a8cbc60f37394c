#pragma once

// A list of Python floats from doubles, the one form in which results of series reach Python.

#include <Python.h>

#include <span>

namespace corvane::python {

// A new list, or nullptr with the Python error set.
inline PyObject* float_list(std::span<const double> values) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(values.size()));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < values.size(); ++i) {
    PyObject* item = PyFloat_FromDouble(values[i]);
    if (!item) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

}  // namespace corvane::python
