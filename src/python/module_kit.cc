/*
 * Helpers for filling a Python extension module. add_object sets an attribute and records its name
 * in __all__, and add_submodule creates a child module, fills it, and attaches it through
 * add_object. log_enabled_message builds the text announced once logging is active.
 */
#include "python/module_kit.h"

#include "python/panic.h"

namespace corvane::python {

// With Trace the result is "Log enabled with level: trace"; with no hint it is just "Log enabled".
std::string log_enabled_message(std::optional<logging::LevelFilter> hint) {
  if (!hint) return "Log enabled";
  return "Log enabled with level: " + std::string(logging::level_filter_name(*hint));
}

int add_object(PyObject* module, const char* name, PyObject* object) {
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (!all) {
    // Only a missing attribute means "no __all__ yet"; any other lookup error is passed up to the
    // caller.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
      Py_DECREF(object);
      return -1;
    }
    PyErr_Clear();
    all = PyList_New(0);
    if (!all || PyObject_SetAttrString(module, "__all__", all) < 0) {
      Py_XDECREF(all);
      Py_DECREF(object);
      return -1;
    }
  } else if (!PyList_Check(all)) {
    // A tuple or any other sequence is refused rather than converted, and the stolen object is
    // released on this path as on every other failure.
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be cast as 'list'", Py_TYPE(all)->tp_name);
    Py_DECREF(all);
    Py_DECREF(object);
    return -1;
  }
  PyObject* text = PyUnicode_FromString(name);
  if (!text || PyList_Append(all, text) < 0) {
    Py_XDECREF(text);
    Py_DECREF(all);
    Py_DECREF(object);
    // Once the list exists, a failed append throws a Panic instead of returning -1.
    throw Panic("could not append __name__ to __all__");
  }
  Py_DECREF(all);
  // PyObject_SetAttr does not steal its value, so the reference taken over from the caller is
  // released after either result.
  const int status = PyObject_SetAttr(module, text, object);
  Py_DECREF(text);
  Py_DECREF(object);
  return status;
}

int add_submodule(PyObject* parent, const char* name, int (*init)(PyObject* submodule)) {
  PyObject* submodule = PyModule_New(name);
  if (!submodule) return -1;
  PyObject* doc = PyUnicode_FromString("");
  if (!doc || PyObject_SetAttrString(submodule, "__doc__", doc) < 0) {
    Py_XDECREF(doc);
    Py_DECREF(submodule);
    return -1;
  }
  Py_DECREF(doc);
  // If init fails, the half-filled submodule is dropped; on success add_object takes over its
  // reference.
  if (init(submodule) < 0) {
    Py_DECREF(submodule);
    return -1;
  }
  return add_object(parent, name, submodule);
}

}  // namespace corvane::python
