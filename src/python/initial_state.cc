/*
 * Converts a Python value into a Uniswap v3 factory initial state: the value becomes content, then
 * the content is read as a state. Every failure is raised as a pythonize error and returns
 * nullopt.
 */
#include "python/initial_state.h"

#include <string>

#include "python/module_error.h"
#include "python/python_content.h"

namespace corvane::python {

namespace {

std::nullopt_t raise_pythonize_error(std::string text) {
  raise(pythonize_error(std::move(text)));
  return std::nullopt;
}

}  // namespace

std::optional<uniswap_v3::factory::InitialState> initial_state_from_python(PyObject* value) {
  // The kind is chosen by a text key only; a number as key is refused before any name is matched.
  if (PyDict_Check(value) && PyDict_GET_SIZE(value) == 1) {
    PyObject* key = nullptr;
    PyObject* entry = nullptr;
    Py_ssize_t position = 0;
    PyDict_Next(value, &position, &key, &entry);
    if (!PyUnicode_Check(key)) {
      PyObject* name = PyType_GetQualName(Py_TYPE(key));
      const char* text = name ? PyUnicode_AsUTF8(name) : nullptr;
      std::string type = text ? text : "object";
      Py_XDECREF(name);
      PyErr_Clear();
      return raise_pythonize_error("'" + type + "' object cannot be converted to 'str'");
    }
  }
  auto content = content_from_python(value);
  if (!content) return raise_pythonize_error(content.error());
  auto state = uniswap_v3::factory::read_initial_state(*content);
  if (!state) return raise_pythonize_error(state.error().to_string());
  return std::move(*state);
}

}  // namespace corvane::python
