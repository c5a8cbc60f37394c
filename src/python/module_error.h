#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/chained_error.h"

namespace corvane::python {

// Every failure the Python layer reports (other than the binding layer's own argument, type, borrow
// and panic errors). Declaration order fixes nothing outside the process.
enum class ModuleErrorKind : std::uint8_t {
  SetGlobalDefault,
  SimulatorBuilder,
  SimulatorBuild,
  SimulatorRun,
  Pythonize,
  ProtocolFactory,
  FactoryAttrNotCallable,
  Binding,
  StackBinding,
  AttrNotCallable,
  GuardDropped,
  Simulator,
  Parameters,
  Json,
  Yaml,
  RmpSer,
  RmpDe,
  DownCastPayload,
  DownCastProtocol,
  MutexLockFailed,
  MicroLanguage,
  Parse,
  ParseAddr,
  Garde,
  Validation,
  InvalidTimeStamp,
  Wallet,
  ConversionU128,
  KestrixDataProvider,
};

inline constexpr std::size_t kModuleErrorKindCount = 29;

std::string_view variant_name(ModuleErrorKind kind);
// The Python exception class name, e.g. "SimulatorError"; three variants differ from the variant name.
std::string_view exception_name(ModuleErrorKind kind);

// A field of a variant: its name, its display text (as the message inserts it) and its debug form.
struct ModuleErrorField {
  std::string_view name;
  std::string display;
  std::string debug;
};

class ModuleError {
 public:
  ModuleError(ModuleErrorKind kind, std::vector<ModuleErrorField> fields);

  // Constructors by inner value; general errors show their chain form except in ProtocolFactory.
  static ModuleError set_global_default(std::string_view refusal);
  static ModuleError general(ModuleErrorKind kind, const errors::ChainedError& source);
  static ModuleError text_source(ModuleErrorKind kind, std::string display, std::string debug);
  // A typed error of any layer as the source: its message with its causes, and its own debug form.
  template <class E>
  static ModuleError typed(ModuleErrorKind kind, const E& error) {
    if constexpr (requires { error.alternate(); }) {
      return text_source(kind, error.alternate(), error.debug());
    } else {
      return text_source(kind, error.display(), error.debug());
    }
  }
  static ModuleError named(ModuleErrorKind kind, std::string_view name);  // the two "attr is not callable"
  static ModuleError unit(ModuleErrorKind kind);
  static ModuleError invalid_timestamp(std::int64_t timestamp);
  // Takes the display text of a Python exception object (Binding) and a formatted stack (StackBinding).
  static ModuleError binding(PyObject* exception);
  static ModuleError stack_binding(PyObject* exception, std::string stacktrace);

  ModuleErrorKind kind() const { return kind_; }
  const std::vector<ModuleErrorField>& fields() const { return fields_; }

  std::string message() const;
  std::string debug() const;
  // "Error :: " followed by the variant name.
  std::string description() const;
  // The display text of the cause: the `source` field, or nothing for variants without one.
  std::optional<std::string> cause() const;

 private:
  ModuleErrorKind kind_;
  std::vector<ModuleErrorField> fields_;
};

// "{qualified type name}: {str(exception)}", or "{name}: <exception str() failed>".
std::string python_exception_text(PyObject* exception);

// The exception type of a variant, kept for the life of the process; the module's import makes
// every one of them and names it in the module.
// Returns a borrowed reference. Throws Panic("Failed to initialize new exception type.") on failure.
PyObject* exception_type(ModuleErrorKind kind);

// Sets the pending Python exception for `error` (consuming it); always returns nullptr so that
// method bodies can `return raise(std::move(err));`.
PyObject* raise(ModuleError error);

// An error whose source is a plain text: the text is its message, the text quoted its debug form.
ModuleError text_error(ModuleErrorKind kind, std::string text);
inline ModuleError builder_error(std::string text) {
  return text_error(ModuleErrorKind::SimulatorBuilder, std::move(text));
}
inline ModuleError pythonize_error(std::string text) { return text_error(ModuleErrorKind::Pythonize, std::move(text)); }

// The display text of an error, boxed as a Python str (new reference).
PyObject* to_py_message(const ModuleError& error);

}  // namespace corvane::python
