#pragma once

// The one frame through which the engine calls a method of a user object: the method looked up
// by an interned name and called with positional arguments, a raised exception turned into a
// module error that carries the formatted traceback, and the engine's general error made of it.

#include <Python.h>

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "errors/chained_error.h"
#include "python/class_kit.h"
#include "python/module_error.h"

namespace corvane::python {

// A new reference owned for the length of one frame (the interpreter lock is held).
class Owned {
 public:
  Owned() = default;
  explicit Owned(PyObject* stolen) : object_(stolen) {}
  Owned(Owned&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { Py_XDECREF(object_); }
  PyObject* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  PyObject* object_ = nullptr;
};

enum class UserMethod : std::uint8_t {
  Observe,
  Describe,
  Register,
  Next,
  Consume,
  Initialize,
  ExecuteTx,
  BuildTxPayload,
  ProtocolId,
  GeneratorId,
};

// The method's interned name, made once per process (borrowed).
PyObject* method_name(UserMethod method);

// The pending Python exception (or a SystemError when none is set) as StackBinding with its
// formatted traceback; Binding with the formatting's own error when the traceback cannot be made.
ModuleError error_with_traceback();

// Calls `object.method(*arguments)`. Each argument is a new reference, or nullptr when building it
// failed (the pending exception is then the call's error and the method is not called).
template <std::size_t N>
tl::expected<Owned, ModuleError> call_user_method(PyObject* object, UserMethod method, std::array<Owned, N> arguments) {
  std::array<PyObject*, N + 1> vector{object};
  for (std::size_t i = 0; i < N; ++i) {
    if (!arguments[i]) return tl::make_unexpected(error_with_traceback());
    vector[i + 1] = arguments[i].get();
  }
  PyObject* result = PyObject_VectorcallMethod(method_name(method), vector.data(), N + 1, nullptr);
  if (!result) return tl::make_unexpected(error_with_traceback());
  return Owned(result);
}

// A binding copied takes a new reference to its Python object: throws Panic unless the calling
// thread holds the interpreter lock.
void require_attached();

// The module error as the engine's general error (its text is the error's message).
errors::ChainedError general_error(const ModuleError& error);

// A binding call's result as its debug form shows it: "Ok(..)" or "Err(<the error's debug form>)".
template <class T>
std::string result_debug(const tl::expected<T, errors::ChainedError>& result) {
  return result ? std::string("Ok(..)") : "Err(" + result.error().debug() + ")";
}

}  // namespace corvane::python
