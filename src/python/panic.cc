/*
 * Creates and raises the module's panic exception and carries panics across the C++/Python line.
 * The exception type is made on first use and registered with forget_at_finalize, so a later
 * interpreter gets a fresh one. Messages are built with invalid UTF-8 replaced. `raise_panic` sets
 * the exception, and the boundary variant aborts if even that throws. `take_python_error` hands
 * ordinary exceptions back but prints a returning panic with its traceback and throws it again as
 * Panic.
 */
#include "python/panic.h"

#include <cstdio>
#include <cstdlib>

#include "python/process_cells.h"

namespace corvane::python {

namespace {

// Null until the first panic_exception_type call and again after the interpreter is finalized.
PyObject* g_panic_type = nullptr;  // kept for the life of the interpreter

}  // namespace

PyObject* panic_exception_type() {
  if (g_panic_type) return g_panic_type;
  {
    PyObject* created = PyErr_NewExceptionWithDoc(
        "corvane.PanicException",
        "Raised when native code of the module hits a broken internal invariant.\n\n"
        "Derives from BaseException: it is not meant to be caught by ordinary handlers.",
        PyExc_BaseException, nullptr);
    // Without the type no panic can ever be reported, so the process ends instead of going on.
    if (!created) {
      PyErr_Print();
      std::fputs("corvane: cannot create the panic exception type\n", stderr);
      std::abort();
    }
    g_panic_type = created;
  }
  // Reached only when the type was just created, because an existing type returns earlier; the
  // cell's address is the key.
  forget_at_finalize(&g_panic_type, [] { g_panic_type = nullptr; });
  return g_panic_type;
}

PyObject* message_str(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

void set_error_text(PyObject* type, std::string_view text) {
  PyObject* message = message_str(text);
  // When the message cannot be made, the decoding error stays pending and `type` is not set.
  if (!message) return;
  PyErr_SetObject(type, message);
  Py_DECREF(message);
}

void raise_panic(const std::string& text) { set_error_text(panic_exception_type(), text); }

void raise_panic_at_boundary(const char* text) noexcept {
  try {
    // The catch covers any throw while raising, such as building the std::string from `text`.
    raise_panic(text);
  } catch (...) {
    std::fputs("uncaught panic at ffi boundary\n", stderr);
    std::abort();
  }
}

PyObject* take_python_error() {
  PyObject* raised = PyErr_GetRaisedException();
  // No pending exception, or one that is not a panic, is returned as it is, with the caller owning
  // the reference.
  if (!raised || !PyErr_GivenExceptionMatches(raised, panic_exception_type())) return raised;
  // A panic that went through Python code comes back as a panic, not as an ordinary error.
  std::string text = "Unwrapped panic from Python code";
  if (PyObject* str = PyObject_Str(raised)) {
    // The message falls back to the fixed text when `str()` or the UTF-8 view fails.
    if (const char* utf8 = PyUnicode_AsUTF8(str)) text = utf8;
    Py_DECREF(str);
  }
  // Clears any error left by the str conversion, so that `raised` can be restored for printing.
  PyErr_Clear();
  std::fputs("--- A panic was raised through Python code: resuming it here\n", stderr);
  std::fputs("--- Python stack trace follows:\n", stderr);
  // Restoring hands `raised` back to the interpreter so `PyErr_PrintEx(0)` can print it with its
  // traceback and clear it before the C++ throw.
  PyErr_SetRaisedException(raised);
  PyErr_PrintEx(0);
  throw Panic(text);
}

}  // namespace corvane::python
