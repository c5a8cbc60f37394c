#include "python/arguments.h"

#include <cstring>
#include <string>
#include <vector>

#include "python/panic.h"

namespace corvane::python {

namespace {

std::string quoted_names(const std::vector<const char*>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

void set_type_error(const std::string& message) { set_error_text(PyExc_TypeError, message); }

bool too_many_positional(const ArgumentSpec& spec, Py_ssize_t given) {
  const auto total = spec.parameter_count;
  std::string message = spec.full_name() + " takes ";
  if (spec.required_count < total) {
    message += "from " + std::to_string(spec.required_count) + " to ";
  }
  // As the interpreter writes it for its own functions: "1 positional argument", plural otherwise
  // (always plural in the "from R to P" form).
  const bool singular = spec.required_count == total && total == 1;
  message += std::to_string(total) + (singular ? " positional argument but " : " positional arguments but ") +
             std::to_string(given) + (given == 1 ? " was given" : " were given");
  set_type_error(message);
  return false;
}

// Places one keyword argument; false with a TypeError set on an unknown or repeated name.
bool place_keyword(const ArgumentSpec& spec, PyObject* name, PyObject* value, PyObject** out) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name, &size);
  if (!text) return false;
  for (std::size_t i = 0; i < spec.parameter_count; ++i) {
    const char* parameter = spec.parameter_names[i];
    if (std::strlen(parameter) == static_cast<std::size_t>(size) && std::memcmp(parameter, text, size) == 0) {
      if (out[i]) {
        set_type_error(spec.full_name() + " got multiple values for argument '" + parameter + "'");
        return false;
      }
      out[i] = value;
      return true;
    }
  }
  set_type_error(spec.full_name() + " got an unexpected keyword argument '" + std::string(text, size) + "'");
  return false;
}

bool check_required(const ArgumentSpec& spec, PyObject** out) {
  bool all_given = true;  // the usual case, told without building the list of missing names
  for (std::size_t i = 0; i < spec.required_count; ++i) all_given = all_given && out[i] != nullptr;
  if (all_given) return true;
  std::vector<const char*> missing;
  for (std::size_t i = 0; i < spec.required_count; ++i) {
    if (!out[i]) missing.push_back(spec.parameter_names[i]);
  }
  if (missing.empty()) return true;
  set_type_error(spec.full_name() + " missing " + std::to_string(missing.size()) + " required positional " +
                 (missing.size() == 1 ? "argument: " : "arguments: ") + quoted_names(missing));
  return false;
}

}  // namespace

std::string ArgumentSpec::full_name() const {
  std::string name;
  if (class_name) {
    name += class_name;
    name += '.';
  }
  name += callable_name;
  name += "()";
  return name;
}

bool parse_arguments(const ArgumentSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     PyObject** out) {
  for (std::size_t i = 0; i < spec.parameter_count; ++i) out[i] = nullptr;
  if (static_cast<std::size_t>(nargs) > spec.parameter_count) return too_many_positional(spec, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  if (kwnames) {
    const Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < count; ++k) {
      if (!place_keyword(spec, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out)) return false;
    }
  }
  return check_required(spec, out);
}

bool parse_arguments(const ArgumentSpec& spec, PyObject* args, PyObject* kwargs, PyObject** out) {
  for (std::size_t i = 0; i < spec.parameter_count; ++i) out[i] = nullptr;
  const Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
  if (static_cast<std::size_t>(nargs) > spec.parameter_count) return too_many_positional(spec, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GET_ITEM(args, i);
  if (kwargs) {
    Py_ssize_t position = 0;
    PyObject* name = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &position, &name, &value)) {
      if (!place_keyword(spec, name, value, out)) return false;
    }
  }
  return check_required(spec, out);
}

void prefix_argument_error(const char* name) {
  if (!name) return;  // no name: the error stays as it is
  // A value of the wrong kind (TypeError) or outside the range of the number it is read into
  // (OverflowError: a negative int for an unsigned one, an int too big for its width); the renamed
  // error keeps the interpreter's type, so `except OverflowError` still catches it.
  PyObject* kind = nullptr;
  if (PyErr_ExceptionMatches(PyExc_TypeError)) {
    kind = PyExc_TypeError;
  } else if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
    kind = PyExc_OverflowError;
  } else {
    return;
  }
  PyObject* first = PyErr_GetRaisedException();
  PyObject* text = PyObject_Str(first);
  const char* message = text ? PyUnicode_AsUTF8(text) : nullptr;
  if (!message) {
    Py_XDECREF(text);
    PyErr_SetRaisedException(first);
    return;
  }
  PyErr_Format(kind, "argument '%s': %s", name, message);
  Py_DECREF(text);
  PyObject* second = PyErr_GetRaisedException();
  PyException_SetCause(second, first);  // steals `first`
  PyErr_SetRaisedException(second);
}

}  // namespace corvane::python
