#include "python/panic.h"

#include <cstdio>
#include <cstdlib>

namespace corvane::python {

PyObject* panic_exception_type() {
  static PyObject* type = [] {
    PyObject* created = PyErr_NewExceptionWithDoc(
        "corvane.PanicException",
        "Raised when native code of the module hits a broken internal invariant.\n\n"
        "Derives from BaseException: it is not meant to be caught by ordinary handlers.",
        PyExc_BaseException, nullptr);
    if (!created) {
      PyErr_Print();
      std::fputs("corvane: cannot create the panic exception type\n", stderr);
      std::abort();
    }
    return created;
  }();
  return type;
}

void raise_panic(const std::string& text) {
  PyObject* message = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (!message) return;
  PyErr_SetObject(panic_exception_type(), message);
  Py_DECREF(message);
}

}  // namespace corvane::python
