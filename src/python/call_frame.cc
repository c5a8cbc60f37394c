#include "python/call_frame.h"

#include <string>

#include "python/panic.h"
#include "python/process_cells.h"
#include "python/run_interrupts.h"

namespace corvane::python {

namespace {

constexpr const char* kNames[] = {"observe",    "describe",   "register",         "next", "consume",
                                  "initialize", "execute_tx", "build_tx_payload", "id",   "id"};

// The lines of `traceback.format_exception(exception)` joined; nullopt with the error set.
std::optional<std::string> format_traceback(PyObject* exception) {
  Owned module(PyImport_ImportModule("traceback"));
  if (!module) return std::nullopt;
  Owned format(PyObject_GetAttrString(module.get(), "format_exception"));
  if (!format) return std::nullopt;
  Owned lines(PyObject_CallOneArg(format.get(), exception));
  if (!lines) return std::nullopt;
  if (!refuse_str_as_sequence(lines.get(), nullptr)) return std::nullopt;
  Owned items(PySequence_Fast(lines.get(), "expected a sequence of str"));
  if (!items) return std::nullopt;
  std::string text;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(items.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    Py_ssize_t size = 0;
    const char* line = PyUnicode_Check(PySequence_Fast_GET_ITEM(items.get(), i))
                           ? PyUnicode_AsUTF8AndSize(PySequence_Fast_GET_ITEM(items.get(), i), &size)
                           : nullptr;
    if (!line) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "expected a sequence of str");
      return std::nullopt;
    }
    text.append(line, static_cast<std::size_t>(size));
  }
  return text;
}

}  // namespace

PyObject* method_name(UserMethod method) {
  // Kept for the life of the interpreter; a new interpreter makes them again.
  static PyObject* names[std::size(kNames)] = {};
  PyObject*& name = names[static_cast<std::size_t>(method)];
  if (!name) {
    name = PyUnicode_InternFromString(kNames[static_cast<std::size_t>(method)]);
    forget_at_finalize(&name, [&name] { name = nullptr; });
  }
  return name;
}

ModuleError error_with_traceback() {
  PyObject* raised = PyErr_GetRaisedException();
  if (!raised) {
    PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    raised = PyErr_GetRaisedException();
  }
  Owned exception(raised);
  // A KeyboardInterrupt in the user's method fails the call like any error, and is also kept for
  // the run, which raises it as itself once the step has ended.
  keep_interrupt(exception.get());
  auto traceback = format_traceback(exception.get());
  if (!traceback) {
    Owned failure(PyErr_GetRaisedException());
    return ModuleError::binding(failure.get());
  }
  return ModuleError::stack_binding(exception.get(), std::move(*traceback));
}

void require_attached() {
  if (!PyGILState_Check()) throw Panic("Cannot clone pointer into Python heap without the thread being attached.");
}

errors::ChainedError general_error(const ModuleError& error) { return errors::ChainedError(error.message()); }

}  // namespace corvane::python
