#pragma once

#include <Python.h>

#include <cstddef>
#include <initializer_list>
#include <string>

namespace corvane::python {

// The parameters of one Python-callable (method, constructor or module function). Every parameter
// can be given by position or by keyword; the first `required_count` must be given.
struct ArgumentSpec {
  const char* callable_name;  // e.g. "__new__", "set_fee_model"
  const char* class_name;     // nullptr for a module function
  const char* const* parameter_names;
  std::size_t parameter_count;
  std::size_t required_count;

  // "SimulatorBuilder.__new__()" or "beta()".
  std::string full_name() const;
};

// Fast-call convention: `args` holds `nargs` positional values followed by the keyword values named
// in the tuple `kwnames`. Fills `out[0 .. parameter_count)` with borrowed references, nullptr for an
// absent optional parameter. Returns false with a TypeError set, naming the first failure.
bool parse_arguments(const ArgumentSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     PyObject** out);

// Tuple-and-dictionary convention, used by constructors (`tp_new`).
bool parse_arguments(const ArgumentSpec& spec, PyObject* args, PyObject* kwargs, PyObject** out);

// Re-raises a pending TypeError or OverflowError as the same type with the message
// "argument '{name}': {message}", keeping the first error as __cause__. A null name leaves the error
// unchanged (conversions of unnamed positional values). Errors of other types pass unchanged.
void prefix_argument_error(const char* name);

}  // namespace corvane::python
