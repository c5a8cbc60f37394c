#pragma once

// A Python list built from a C++ sequence, one item at a time; the form in which series of results
// (floats, date-times) reach Python.

#include <Python.h>

#include <span>

namespace corvane::python {

// A new list of `convert(item)` for every item, or nullptr with the Python error set by the first
// conversion that failed (`convert` gives a new reference or nullptr).
template <class Range, class Convert>
PyObject* list_of(const Range& items, Convert convert) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(std::size(items)));
  if (!list) return nullptr;
  Py_ssize_t i = 0;
  for (const auto& value : items) {
    PyObject* item = convert(value);
    if (!item) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, i++, item);
  }
  return list;
}

inline PyObject* float_list(std::span<const double> values) { return list_of(values, PyFloat_FromDouble); }

}  // namespace corvane::python
