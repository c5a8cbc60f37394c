#pragma once

#include <Python.h>

#include <stdexcept>
#include <string>

namespace corvane::python {

// A broken internal invariant inside a Python-visible call. The call boundary turns it into the
// panic exception, which derives from BaseException so that `except Exception` does not swallow it.
class Panic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The panic exception type, created once per process (borrowed reference).
PyObject* panic_exception_type();

// Sets the panic exception with `text` as its single argument.
void raise_panic(const std::string& text);

// Runs `body` (returning PyObject* or nullptr with an exception set) and converts any escaping C++
// exception into the panic exception: nothing thrown ever crosses into the interpreter.
template <typename Body>
PyObject* guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    raise_panic(e.what());
  } catch (...) {
    raise_panic("native code panicked with a non-text payload");
  }
  return nullptr;
}

}  // namespace corvane::python
