/*
 * Checks, inside a live interpreter started once for the whole test binary, that each ModuleError
 * variant raises its own exception type with the expected name, module and message. It also checks
 * that texts holding invalid UTF-8 bytes reach Python as replacement characters, and that the
 * binding, debug, description, cause and typed forms read as the tests expect. The Interpreter
 * environment must be in place before any test calls into the C API, and the tests in
 * module_kit_test.cc rely on it as well. Each test takes the raised exception off the interpreter
 * with PyErr_GetRaisedException, so no error is left pending for the next case.
 */
#include <Python.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fields/errors.h"
#include "python/module_error.h"
#include "python/panic.h"
#include "types/identifier.h"

namespace corvane::python {
namespace {

// Registered as a global environment, so SetUp runs before any test in the binary and TearDown
// after all of them; module_kit_test.cc starts no interpreter of its own and depends on this one.
class Interpreter : public ::testing::Environment {
 public:
  // The argument 0 skips installing Python's signal handlers, so the test runner keeps its own.
  void SetUp() override { Py_InitializeEx(0); }
  void TearDown() override { Py_FinalizeEx(); }
};
// gtest takes ownership of the environment; the pointer is stored only so that the registration
// happens during static initialization.
const auto* const kInterpreter = ::testing::AddGlobalTestEnvironment(new Interpreter);

// Precondition: str() and the UTF-8 encoding both succeed for the object; the text is copied into
// the std::string before the temporary str is released.
std::string str_of(PyObject* object) {
  PyObject* text = PyObject_Str(object);
  std::string out = PyUnicode_AsUTF8(text);
  Py_DECREF(text);
  return out;
}

// The attribute must exist; the new reference from the lookup is released after its text is
// copied.
std::string attr_text(PyObject* object, const char* name) {
  PyObject* value = PyObject_GetAttrString(object, name);
  std::string out = str_of(value);
  Py_DECREF(value);
  return out;
}

// A two-link chain, context A over cause B. General errors show it as "A: B", while
// ProtocolFactory shows only the outer "A", as the cases below check.
errors::ChainedError a_on_b() { return errors::ChainedError("B").context("A"); }

// One expected outcome: the error to raise, the Python class name it must raise, and the str() of
// the raised exception.
struct Case {
  ModuleError error;
  const char* exception;
  const char* message;
};

// Covers every variant except Binding and StackBinding, which need a live exception object and are
// tested further down. Each case is raised and its type, name, module, base class, text and
// argument count are checked.
TEST(ModuleError, RaisesOneExceptionTypePerVariantWithItsMessage) {
  using K = ModuleErrorKind;
  // Three class names differ from their variants: ProtocolFactory raises FactoryError, Wallet
  // raises PyWalletError and ConversionU128 raises DecimalConversionError. The empty debug texts
  // show that the message depends on the display text alone.
  const Case cases[] = {
      {ModuleError::set_global_default("a global default trace dispatcher has already been set"),
       "SetGlobalDefaultError",
       "Error setting global default subscriber: a global default trace dispatcher has already been set"},
      {ModuleError::general(K::SimulatorBuilder, a_on_b()), "SimulatorBuilderError", "Error when creating builder: A: B"},
      {ModuleError::general(K::SimulatorBuild, a_on_b()), "SimulatorBuildError", "Error when building simulator: A: B"},
      {ModuleError::general(K::SimulatorRun, a_on_b()), "SimulatorRunError", "Error when running simulator: A: B"},
      {ModuleError::text_source(K::Pythonize, "bad", "\"bad\""), "PythonizeError", "Error Pythonize: bad"},
      {ModuleError::general(K::ProtocolFactory, a_on_b()), "FactoryError", "Error factory: A"},
      {ModuleError::named(K::FactoryAttrNotCallable, "build"), "FactoryAttrNotCallableError",
       "Error creating factory impl: build attr is not callable"},
      {ModuleError::named(K::AttrNotCallable, "next"), "AttrNotCallableError", "Error binding impl: next attr is not callable"},
      {ModuleError::unit(K::GuardDropped), "GuardDroppedError", "Guard has been dropped and so the value is no longer available"},
      {ModuleError::text_source(K::Simulator, "Block not found: 7", "BlockNotFound(7)"), "SimulatorError",
       "Error running simulator: Block not found: 7"},
      {ModuleError::general(K::Parameters, a_on_b()), "ParametersError", "Error using parameter: A: B"},
      {ModuleError::text_source(K::Json, "EOF while parsing a value at line 1 column 0", ""), "JsonError",
       "Error json: EOF while parsing a value at line 1 column 0"},
      {ModuleError::text_source(K::Yaml, "y", ""), "YamlError", "Error yaml: y"},
      {ModuleError::text_source(K::RmpSer, "s", ""), "RmpSerError", "Error encoding RMP: s"},
      {ModuleError::text_source(K::RmpDe, "d", ""), "RmpDeError", "Error decoding RMP: d"},
      {ModuleError::unit(K::DownCastPayload), "DownCastPayloadError",
       "Can't downcast payload: tx_request.payload come from another protocol ?"},
      {ModuleError::unit(K::DownCastProtocol), "DownCastProtocolError",
       "Can't downcast protocol: protocol is not a python protocol ?"},
      {ModuleError::unit(K::MutexLockFailed), "MutexLockFailedError", "Mutex lock failed"},
      {ModuleError::general(K::MicroLanguage, a_on_b()), "MicroLanguageError", "Error MicroLanguage: A: B"},
      {ModuleError::text_source(K::Parse, "The address 0x1 should be a valid crypto address (^0x[0-9a-fA-F]{40}$)", ""),
       "ParseError", "Parsing error: The address 0x1 should be a valid crypto address (^0x[0-9a-fA-F]{40}$)"},
      {ModuleError::text_source(K::ParseAddr, "odd", ""), "ParseAddrError", "Parsing error: odd"},
      {ModuleError::text_source(K::Garde, "p: m\nn\n", ""), "GardeError", "Validation error: p: m\nn\n"},
      {ModuleError::text_source(K::Validation, "", ""), "ValidationError", "Validation error: "},
      {ModuleError::invalid_timestamp(-1), "InvalidTimeStampError", "Invalid timestamp: -1"},
      {ModuleError(K::Wallet, {{"error", "w", "W"}}), "PyWalletError", "wallet: w"},
      {ModuleError(K::ConversionU128, {{"error", "Cannot convert NaN value to u128", "NaN"}}), "DecimalConversionError",
       "conversion error: Cannot convert NaN value to u128"},
      {ModuleError::general(K::KestrixDataProvider, a_on_b()), "KestrixDataProviderError",
       "KestrixDataProvider error: A: B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exception);
    // raise always returns nullptr, so method bodies can return its result; the exception itself
    // is left pending on the interpreter.
    ASSERT_EQ(raise(c.error), nullptr);
    // Takes the pending exception as a new reference and clears the indicator, so the next case
    // starts with no error set.
    PyObject* raised = PyErr_GetRaisedException();
    ASSERT_NE(raised, nullptr);
    // Py_TYPE yields a borrowed reference, so the type is never released here.
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(raised));
    // The raised type must be the one object kept for this variant, not a fresh class that merely
    // has the same name.
    EXPECT_EQ(type, exception_type(c.error.kind()));
    EXPECT_EQ(attr_text(type, "__name__"), c.exception);
    EXPECT_EQ(attr_text(type, "__module__"), "corvane");
    // Deriving from Exception lets `except Exception` catch these errors, unlike the panic type
    // checked in module_kit_test.cc.
    EXPECT_TRUE(PyObject_IsSubclass(type, PyExc_Exception));
    EXPECT_EQ(str_of(raised), c.message);
    PyObject* args = PyObject_GetAttrString(raised, "args");
    // The message is passed as the only constructor argument, so args holds exactly one item.
    EXPECT_EQ(PyTuple_Size(args), 1);
    Py_DECREF(args);
    Py_DECREF(raised);
  }
}

// Three different paths turn C++ bytes into Python text; each must decode leniently rather than
// fail to raise.
TEST(ModuleError, TextsThatAreNotUtf8ReachPythonWithReplacementCharacters) {
  // A cut sequence (C3 without its continuation), a stray continuation byte, a byte no UTF-8 text holds.
  const std::string bytes = "answer \"z\xC3\" \x80 \xFF";
  // Each of the three bad spots becomes one U+FFFD, and the valid bytes around them are kept as
  // they are.
  const std::string shown = "answer \"z\uFFFD\" \uFFFD \uFFFD";
  struct Raised {
    const char* what;
    std::function<void()> set;
    PyObject* type;
    std::string message;
  };
  // The panic and set_error_text cases show the bare text, while the module error puts its
  // SimulatorBuild prefix in front.
  const Raised cases[] = {
      {"module error", [&] { raise(text_error(ModuleErrorKind::SimulatorBuild, bytes)); },
       exception_type(ModuleErrorKind::SimulatorBuild), "Error when building simulator: " + shown},
      {"panic", [&] { raise_panic(bytes); }, panic_exception_type(), shown},
      {"set_error_text", [&] { set_error_text(PyExc_ValueError, bytes); }, PyExc_ValueError, shown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each setter leaves its exception pending; any return value is ignored.
    c.set();
    PyObject* raised = PyErr_GetRaisedException();
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(reinterpret_cast<PyObject*>(Py_TYPE(raised)), c.type);
    EXPECT_EQ(str_of(raised), c.message);
    Py_DECREF(raised);
  }
  // to_py_message builds a str without raising anything and goes through the same lenient
  // decoding.
  PyObject* message = to_py_message(text_error(ModuleErrorKind::Pythonize, bytes));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(str_of(message), "Error Pythonize: " + shown);
  Py_DECREF(message);
}

// A binding message is the exception's qualified type name, a colon and its str(). StackBinding
// appends the stack text after a newline.
TEST(ModuleError, BindingShowsTypeAndStrOfThePythonException) {
  // Calling the class only builds an instance and does not raise it; the test holds the one
  // reference and releases it below.
  PyObject* value_error = PyObject_CallFunction(PyExc_ValueError, "s", "boom");
  const auto binding = ModuleError::binding(value_error);
  EXPECT_EQ(binding.message(), "Error binding: ValueError: boom");
  const auto stacked = ModuleError::stack_binding(value_error, "Traceback ...");
  EXPECT_EQ(stacked.message(), "Error binding: ValueError: boom\nTraceback ...");
  // rfind at position 0 tests for a prefix: the debug form must begin with the variant name and
  // its source field.
  EXPECT_EQ(stacked.debug().rfind("StackBinding { source: ", 0), 0u);
  EXPECT_NE(stacked.debug().find(", stacktrace: \"Traceback ...\" }"), std::string::npos);
  Py_DECREF(value_error);

  // An exception whose str() fails.
  PyRun_SimpleString("class Broken(Exception):\n    def __str__(self):\n        raise RuntimeError\n");
  // PyImport_AddModule returns a borrowed reference, so main is never released.
  PyObject* main = PyImport_AddModule("__main__");
  PyObject* broken_type = PyObject_GetAttrString(main, "Broken");
  PyObject* broken = PyObject_CallNoArgs(broken_type);
  // When str() itself raises, a fixed placeholder takes the place of the text.
  EXPECT_EQ(ModuleError::binding(broken).message(), "Error binding: Broken: <exception str() failed>");
  // The RuntimeError raised by the failing __str__ must be cleared, not left pending for the
  // caller.
  EXPECT_FALSE(PyErr_Occurred());
  Py_DECREF(broken);
  Py_DECREF(broken_type);
}

// Unit variants debug as their bare name, while field variants list name: value pairs, with texts
// quoted and integers bare. cause() gives the source's display text and is empty for variants that
// have no source field.
TEST(ModuleError, DebugDescriptionAndCause) {
  using K = ModuleErrorKind;
  EXPECT_EQ(ModuleError::unit(K::MutexLockFailed).debug(), "MutexLockFailed");
  EXPECT_EQ(ModuleError::named(K::AttrNotCallable, "next").debug(), "AttrNotCallable { name: \"next\" }");
  EXPECT_EQ(ModuleError::invalid_timestamp(5).debug(), "InvalidTimeStamp { timestamp: 5 }");
  EXPECT_EQ(ModuleError::general(K::KestrixDataProvider, a_on_b()).description(), "Error :: KestrixDataProvider");
  // The cause is the full chain "A: B", the same text the SimulatorRun message shows.
  EXPECT_EQ(ModuleError::general(K::SimulatorRun, a_on_b()).cause(), "A: B");
  EXPECT_FALSE(ModuleError::invalid_timestamp(5).cause().has_value());
  EXPECT_FALSE(ModuleError::named(K::FactoryAttrNotCallable, "x").cause().has_value());
}

// typed uses alternate() when the error has one, so the message carries the whole chain ("Error in
// option token:" + ": " + "Unknown field x"), while debug keeps the report's own form.
TEST(ModuleError, TypedErrorShowsItsChainAndKeepsItsDebugForm) {
  // An error on top of another: the message carries the whole chain, the debug form is the error's own.
  const auto report = fields::ErrorReport::with_cause("Error in option token:", fields::UnknownField{"x"});
  const auto error = ModuleError::typed(ModuleErrorKind::Parameters, report);
  EXPECT_EQ(error.message(), "Error using parameter: Error in option token:: Unknown field x");
  EXPECT_EQ(error.debug(), "Parameters { source: \"Error in option token:\" caused by UnknownField(\"x\") }");
  // An error without causes: its message.
  const auto id = types::IdentifierOrAddr::from_str("0x1");
  // "0x1" is far shorter than the forty hex digits the pattern requires, so parsing fails and
  // error() is available.
  ASSERT_FALSE(id);
  EXPECT_EQ(ModuleError::typed(ModuleErrorKind::Parse, id.error()).message(),
            "Parsing error: The address 0x1 should be a valid crypto address (^0x[0-9a-fA-F]{40}$)");
}

// exception_type creates each class on its first request and returns the same borrowed object
// afterwards; distinct variants get distinct classes.
TEST(ModuleError, ExceptionTypeIsMadeOnceAndKept) {
  PyObject* first = exception_type(ModuleErrorKind::Json);
  EXPECT_EQ(first, exception_type(ModuleErrorKind::Json));
  EXPECT_NE(first, exception_type(ModuleErrorKind::Yaml));
}

}  // namespace
}  // namespace corvane::python
