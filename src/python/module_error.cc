/*
 * Builds the module's error values and turns them into Python exceptions. A constant table indexed
 * by ModuleErrorKind gives each kind its variant name, its exception class name, a message
 * template and whether its first field counts as the cause. The factory functions fill named
 * fields, and message, debug and cause read them back. Exception classes are made lazily, one per
 * kind, as subclasses of Exception named corvane.<Name>; they are kept in a process-wide array
 * that is emptied when the interpreter finalizes. raise sets the pending Python error from the
 * kind's class and the formatted message.
 */
#include "python/module_error.h"

#include <array>
#include <string>

#include "python/panic.h"
#include "python/process_cells.h"

namespace corvane::python {

namespace {

// Each row of the table is one kind, and the row order must match ModuleErrorKind, because info
// indexes the array by the enum's numeric value.
struct VariantInfo {
  std::string_view variant;
  std::string_view exception;
  std::string_view message;  // "{}" marks where each field's display text goes, in field order
  // Decides whether cause() may return the first field; several kinds whose template has a
  // placeholder still set it false, so their text appears only in the message.
  bool has_cause;
};

constexpr std::array<VariantInfo, kModuleErrorKindCount> kVariants{{
    {"SetGlobalDefault", "SetGlobalDefaultError", "Error setting global default subscriber: {}", true},
    {"SimulatorBuilder", "SimulatorBuilderError", "Error when creating builder: {}", true},
    {"SimulatorBuild", "SimulatorBuildError", "Error when building simulator: {}", true},
    {"SimulatorRun", "SimulatorRunError", "Error when running simulator: {}", true},
    {"Pythonize", "PythonizeError", "Error Pythonize: {}", true},
    {"ProtocolFactory", "FactoryError", "Error factory: {}", true},
    {"FactoryAttrNotCallable", "FactoryAttrNotCallableError", "Error creating factory impl: {} attr is not callable", false},
    {"Binding", "BindingError", "Error binding: {}", true},
    {"StackBinding", "StackBindingError", "Error binding: {}\n{}", true},
    {"AttrNotCallable", "AttrNotCallableError", "Error binding impl: {} attr is not callable", false},
    {"GuardDropped", "GuardDroppedError", "Guard has been dropped and so the value is no longer available", false},
    {"Simulator", "SimulatorError", "Error running simulator: {}", true},
    {"Parameters", "ParametersError", "Error using parameter: {}", true},
    {"Json", "JsonError", "Error json: {}", true},
    {"Yaml", "YamlError", "Error yaml: {}", true},
    {"RmpSer", "RmpSerError", "Error encoding RMP: {}", true},
    {"RmpDe", "RmpDeError", "Error decoding RMP: {}", true},
    {"DownCastPayload", "DownCastPayloadError", "Can't downcast payload: tx_request.payload come from another protocol ?", false},
    {"DownCastProtocol", "DownCastProtocolError", "Can't downcast protocol: protocol is not a python protocol ?", false},
    {"MutexLockFailed", "MutexLockFailedError", "Mutex lock failed", false},
    {"MicroLanguage", "MicroLanguageError", "Error MicroLanguage: {}", true},
    {"Parse", "ParseError", "Parsing error: {}", true},
    {"ParseAddr", "ParseAddrError", "Parsing error: {}", true},
    {"Garde", "GardeError", "Validation error: {}", true},
    {"Validation", "ValidationError", "Validation error: {}", true},
    {"InvalidTimeStamp", "InvalidTimeStampError", "Invalid timestamp: {}", false},
    {"Wallet", "PyWalletError", "wallet: {}", false},
    {"ConversionU128", "DecimalConversionError", "conversion error: {}", false},
    {"KestrixDataProvider", "KestrixDataProviderError", "KestrixDataProvider error: {}", true},
}};

const VariantInfo& info(ModuleErrorKind kind) { return kVariants[static_cast<std::size_t>(kind)]; }

// One process-wide cell per variant; filled once and never emptied.
std::array<PyObject*, kModuleErrorKindCount> g_exception_types{};

// On any failure it clears the Python error and returns a fixed placeholder, so callers can build
// text without leaving an exception pending.
std::string type_qualified_name(PyObject* object) {
  PyObject* name = PyType_GetQualName(Py_TYPE(object));
  if (!name) {
    PyErr_Clear();
    return "<failed to extract type name>";
  }
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name, &size);
  std::string out = text ? std::string(text, static_cast<std::size_t>(size)) : "<failed to extract type name>";
  if (!text) PyErr_Clear();
  Py_DECREF(name);
  return out;
}

// The `source` field holding a Python exception: its text, and a debug form naming its type.
ModuleErrorField python_exception_field(PyObject* exception) {
  auto text = python_exception_text(exception);
  // The value part is the display text passed through debug_quote, so the debug form holds both
  // the type name and the full text.
  auto debug = "PyErr { type: " + type_qualified_name(exception) + ", value: " + errors::debug_quote(text) + " }";
  return {"source", std::move(text), std::move(debug)};
}

}  // namespace

std::string_view variant_name(ModuleErrorKind kind) { return info(kind).variant; }
std::string_view exception_name(ModuleErrorKind kind) { return info(kind).exception; }

ModuleError::ModuleError(ModuleErrorKind kind, std::vector<ModuleErrorField> fields)
    : kind_(kind), fields_(std::move(fields)) {}

ModuleError ModuleError::set_global_default(std::string_view refusal) {
  return ModuleError(ModuleErrorKind::SetGlobalDefault,
                     {{"source", std::string(refusal), "SetGlobalDefaultError { _no_construct: () }"}});
}

ModuleError ModuleError::general(ModuleErrorKind kind, const errors::ChainedError& source) {
  // ProtocolFactory shows the source's plain text and every other kind its alternate form; the
  // debug field always takes source.debug().
  auto display = kind == ModuleErrorKind::ProtocolFactory ? source.plain() : source.alternate();
  return ModuleError(kind, {{"source", std::move(display), source.debug()}});
}

ModuleError ModuleError::text_source(ModuleErrorKind kind, std::string display, std::string debug) {
  return ModuleError(kind, {{"source", std::move(display), std::move(debug)}});
}

ModuleError ModuleError::named(ModuleErrorKind kind, std::string_view name) {
  return ModuleError(kind, {{"name", std::string(name), errors::debug_quote(name)}});
}

ModuleError ModuleError::unit(ModuleErrorKind kind) { return ModuleError(kind, {}); }

ModuleError ModuleError::invalid_timestamp(std::int64_t timestamp) {
  auto text = std::to_string(timestamp);
  // The timestamp's decimal text serves as both display and debug, e.g. -5 gives "-5" in both
  // places.
  return ModuleError(ModuleErrorKind::InvalidTimeStamp, {{"timestamp", text, text}});
}

ModuleError ModuleError::binding(PyObject* exception) {
  return ModuleError(ModuleErrorKind::Binding, {python_exception_field(exception)});
}

ModuleError ModuleError::stack_binding(PyObject* exception, std::string stacktrace) {
  auto trace_debug = errors::debug_quote(stacktrace);
  return ModuleError(ModuleErrorKind::StackBinding,
                     {python_exception_field(exception), {"stacktrace", std::move(stacktrace), std::move(trace_debug)}});
}

// Copies the template character by character and replaces each "{}" with the next field's display.
// StackBinding's "Error binding: {}\n{}" thus takes the exception text, then the stack trace. A
// placeholder without a matching field prints nothing, fields beyond the placeholders are ignored,
// and a lone '{' is copied as is.
std::string ModuleError::message() const {
  const auto format = info(kind_).message;
  std::string out;
  std::size_t field = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}') {
      if (field < fields_.size()) out += fields_[field].display;
      ++field;
      // Skips the '}' of the placeholder just replaced.
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

// Renders "Variant { name: debug, ... }", e.g. "InvalidTimeStamp { timestamp: 42 }"; a kind
// without fields, as unit() makes, gives only its variant name.
std::string ModuleError::debug() const {
  std::string out(variant_name(kind_));
  if (fields_.empty()) return out;
  out += " { ";
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (i) out += ", ";
    out += fields_[i].name;
    out += ": ";
    out += fields_[i].debug;
  }
  out += " }";
  return out;
}

// For example, "Error :: Yaml" for the Yaml kind.
std::string ModuleError::description() const { return "Error :: " + std::string(variant_name(kind_)); }

std::optional<std::string> ModuleError::cause() const {
  // Only the first field can be the cause, so stack_binding's stacktrace field never is.
  if (!info(kind_).has_cause || fields_.empty()) return std::nullopt;
  return fields_.front().display;
}

std::string python_exception_text(PyObject* exception) {
  // Produces "<qualified type name>: <str(exception)>", e.g. "ValueError: bad value"; if str()
  // fails, its error is cleared and a placeholder takes its place.
  std::string out = type_qualified_name(exception);
  PyObject* text = PyObject_Str(exception);
  const char* utf8 = text ? PyUnicode_AsUTF8(text) : nullptr;
  if (!utf8) {
    PyErr_Clear();
    out += ": <exception str() failed>";
  } else {
    out += ": ";
    out += utf8;
  }
  Py_XDECREF(text);
  return out;
}

PyObject* exception_type(ModuleErrorKind kind) {
  // The cell is a reference into the global array, so storing through it caches the type for every
  // later call.
  auto& cell = g_exception_types[static_cast<std::size_t>(kind)];
  if (cell) return cell;
  const std::string dotted = "corvane." + std::string(exception_name(kind));
  // With PyExc_Exception as base and no dict, this makes a plain subclass of Exception whose
  // module and name come from the dotted name.
  PyObject* type = PyErr_NewException(dotted.c_str(), PyExc_Exception, nullptr);
  if (!type) {
    PyErr_Clear();
    throw Panic("Failed to initialize new exception type.");
  }
  if (cell) {  // filled in the meantime: the first stored wins
    Py_DECREF(type);
    return cell;
  }
  cell = type;  // kept for the life of the interpreter
  // Registered when a cell is filled, so that after finalization every cached type is dropped and
  // a later interpreter builds its own classes.
  forget_at_finalize(&g_exception_types, [] { g_exception_types.fill(nullptr); });
  return cell;
}

PyObject* raise(ModuleError error) {
  // Always returns nullptr, so a C entry point can return raise(...) directly as its error result.
  set_error_text(exception_type(error.kind()), error.message());
  return nullptr;
}

PyObject* to_py_message(const ModuleError& error) { return message_str(error.message()); }

// Wraps plain text as the source field, using its debug_quote form as the debug text.
ModuleError text_error(ModuleErrorKind kind, std::string text) {
  auto debug = errors::debug_quote(text);
  return ModuleError::text_source(kind, std::move(text), std::move(debug));
}

}  // namespace corvane::python
