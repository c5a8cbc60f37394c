#pragma once

#include <Python.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "python/interpreter.h"

namespace corvane::python {

// A broken internal invariant inside a Python-visible call. The call boundary turns it into the
// panic exception, which derives from BaseException so that `except Exception` does not swallow it.
class Panic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A message text as a Python str (new reference; nullptr with MemoryError pending). Messages quote
// outside text (a node's answer, a file's bytes), so what is not UTF-8 becomes U+FFFD: turning an
// error into an exception never fails on the text it carries.
PyObject* message_str(std::string_view text);

// Sets the exception `type` with `text` (as message_str makes it) as its single argument: the
// PyErr_SetString of texts that are not literals.
void set_error_text(PyObject* type, std::string_view text);

// The panic exception type, created once per process (borrowed reference).
PyObject* panic_exception_type();

// Sets the panic exception with `text` as its single argument.
void raise_panic(const std::string& text);

// raise_panic for the call entries: when even that fails, nothing can be reported to the
// interpreter and the process ends with "uncaught panic at ffi boundary".
void raise_panic_at_boundary(const char* text) noexcept;

// Takes the pending Python exception (new reference, nullptr when none is pending). A pending panic
// exception is not an error to hand on: it is reported on standard error with its stack trace and
// thrown again as Panic.
PyObject* take_python_error();

// The entry of every Python-visible call: counts the entry (interpreter-lock bookkeeping), runs
// `body` (returning a result of type R, or R{} / -1 with an exception set) and converts any
// escaping C++ exception into the panic exception: nothing thrown ever crosses into the
// interpreter. A throw from the bookkeeping itself ends the process (the function is noexcept).
template <typename R = PyObject*, typename Body>
R guarded_as(Body&& body, R failed) noexcept {
  EntryScope entry;
  try {
    return body();
  } catch (const std::exception& e) {
    raise_panic_at_boundary(e.what());
  } catch (...) {
    raise_panic_at_boundary("native code panicked with a non-text payload");
  }
  return failed;
}

template <typename Body>
PyObject* guarded(Body&& body) noexcept {
  return guarded_as<PyObject*>(std::forward<Body>(body), nullptr);
}

}  // namespace corvane::python
