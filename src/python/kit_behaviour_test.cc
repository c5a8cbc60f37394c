// The class kit's native side: plain conversions, panics coming back from Python, interpreter-lock
// bookkeeping and a new interpreter after finalization. What Python code sees of the kit is shown
// in tests/test_class_kit.py on the probe module.
#include <Python.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "python/class_kit.h"
#include "python/interpreter.h"
#include "python/module_error.h"
#include "python/panic.h"

namespace corvane::python {
namespace {

// The interpreter is started by the environment registered in module_error_test.cc.

// --- A thread-bound probe with a property and item assignment ------------------------------------

struct Cell {
  long value = 0;
};

// Declared ahead because the property, constructor and slot functions below refer to `kBound`
// before its definition at the end of the group.
extern PyClass<Cell> kBound;

constexpr const char* kNoParameters[] = {nullptr};
constexpr ArgumentSpec kBoundNew{"__new__", "Bound", kNoParameters, 0, 0};

// Passing `subtype` lets a Python subclass of `Bound` get instances of its own type.
PyObject* bound_new_body(PyTypeObject* subtype, PyObject* const*) { return kBound.new_instance(Cell{}, subtype); }

// Takes an exclusive borrow and does nothing else. The tests use it as a cheap call into the kit.
PyObject* bound_touch(PyObject* self) {
  Borrow<Cell> keeper;
  if (!kBound.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  Py_RETURN_NONE;
}

PyObject* get_value(const Cell& cell) { return PyLong_FromLong(cell.value); }
// The property setter converts with `convert_i64`, so a wrong type raises an error that names
// "value". `set_value` then narrows the result to `long`.
std::optional<std::int64_t> to_value(PyObject* object, const char* name) { return convert_i64(object, name); }
void set_value(Cell& cell, std::int64_t&& value) { cell.value = static_cast<long>(value); }

// Returns `index * 2 + value`. For example, with `value` 3, `b[5]` gives 13.
PyObject* bound_subscript(PyObject* self, PyObject* key) {
  return guarded([&]() -> PyObject* {
    Borrow<Cell> keeper;
    if (!kBound.borrow_shared(self, nullptr, keeper)) return nullptr;
    // -1 is also a valid result, so only a pending exception marks a failed conversion.
    const long index = PyLong_AsLong(key);
    if (index == -1 && PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(index * 2 + keeper->value);
  });
}

// The key is ignored: `b[k] = n` sets `value` to n for any k.
int bound_assign(PyObject* self, PyObject*, PyObject* value) {
  Borrow<Cell> keeper;
  if (!kBound.borrow_exclusive(self, nullptr, keeper)) return -1;
  const long number = PyLong_AsLong(value);
  if (number == -1 && PyErr_Occurred()) return -1;
  keeper->value = number;
  return 0;
}

PyMethodDef kBoundMethods[] = {
    {"touch", &noargs_method<bound_touch>, METH_NOARGS, "touch($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef kBoundGetSet[] = {
    {"value", &property_get<Cell, kBound, get_value>,
     &property_set<Cell, kBound, std::int64_t, to_value, set_value>, nullptr, const_cast<char*>("value")},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// A `Bound` class in module "kit_probe" with `__new__`, item reading and item assignment, built
// from the tables above.
const ClassSpec kBoundSpec{"Bound",
                           "kit_probe",
                           "Bound()\n--\n\n",
                           false,
                           false,
                           "kit_probe::Bound",
                           kBoundMethods,
                           kBoundGetSet,
                           {{Py_tp_new, reinterpret_cast<void*>(&constructor<kBoundNew, bound_new_body>)},
                            {Py_mp_subscript, reinterpret_cast<void*>(&bound_subscript)},
                            {Py_mp_ass_subscript, reinterpret_cast<void*>(&item_assignment<bound_assign>)}}};
PyClass<Cell> kBound{kBoundSpec};

// --- Helpers -------------------------------------------------------------------------------------

PyObject* probe_globals() {
  // Each probe gets a fresh dict, so names bound by one script do not carry over to the next. The
  // caller owns the returned reference.
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyDict_SetItemString(globals, "Bound", reinterpret_cast<PyObject*>(kBound.type()));
  PyDict_SetItemString(globals, "PanicException", panic_exception_type());
  return globals;
}

// For a null result, the pending exception is taken and cleared, and turned into "Type: text" with
// the type's `tp_name`. A non-null result is released and gives "".
std::string outcome_of(PyObject* result) {
  std::string outcome;
  if (!result) {
    PyObject* raised = PyErr_GetRaisedException();
    PyObject* text = PyObject_Str(raised);
    outcome = std::string(Py_TYPE(raised)->tp_name) + ": " + PyUnicode_AsUTF8(text);
    Py_DECREF(text);
    Py_DECREF(raised);
  }
  Py_XDECREF(result);
  return outcome;
}

// Runs `code` in `globals`; returns "" or "{type}: {text}" of what it raised.
std::string run_in(PyObject* globals, const char* code) {
  // With `Py_file_input`, `code` runs as a module body, so it may hold several statements and the
  // result is `None` on success.
  return outcome_of(PyRun_String(code, Py_file_input, globals, globals));
}

std::string run_probe(const char* code) {
  PyObject* globals = probe_globals();
  auto outcome = run_in(globals, code);
  Py_DECREF(globals);
  return outcome;
}

// The text of the pending exception ("{type}: {text}"), cleared; "" when none is pending.
std::string pending() { return outcome_of(nullptr); }

TEST(ClassKitConversions, PlainParametersNameTheArgument) {
  // Builds one object per kind, so each conversion is tried against a matching type and a wrong
  // one.
  PyObject* number = PyLong_FromLong(1);
  PyObject* text = PyUnicode_FromString("USDC");
  PyObject* half = PyFloat_FromDouble(0.5);
  PyObject* list = PyList_New(0);

  EXPECT_EQ(convert_str(text, "protocol_id"), "USDC");
  EXPECT_EQ(convert_str(number, "protocol_id"), std::nullopt);
  // `pending()` clears each error before the next check, so every expectation sees only the error
  // from the call just before it.
  EXPECT_EQ(pending(), "TypeError: argument 'protocol_id': 'int' object cannot be cast as 'str'");
  EXPECT_EQ(convert_f64(half, "gwei"), 0.5);
  EXPECT_EQ(convert_f64(number, "gwei"), 1.0);  // anything the interpreter turns into a float
  EXPECT_EQ(convert_f64(text, "gwei"), std::nullopt);
  EXPECT_EQ(pending(), "TypeError: argument 'gwei': must be real number, not str");
  EXPECT_EQ(convert_i64(half, "seed"), std::nullopt);
  EXPECT_EQ(pending(), "TypeError: argument 'seed': 'float' object cannot be interpreted as an integer");
  PyObject* negative = PyLong_FromLong(-1);
  EXPECT_EQ(convert_u64(negative, "interval"), std::nullopt);
  EXPECT_EQ(pending(), "OverflowError: argument 'interval': can't convert negative int to unsigned");
  // The prefix is added only to a conversion's own type or range errors; here the `ValueError`
  // text stays unchanged.
  PyErr_SetString(PyExc_ValueError, "invalid decimal number text");  // not a conversion's range or type
  prefix_argument_error("amount");
  EXPECT_EQ(pending(), "ValueError: invalid decimal number text");
  EXPECT_TRUE(refuse_str_as_sequence(list, "protocols"));
  EXPECT_FALSE(refuse_str_as_sequence(text, "protocols"));
  EXPECT_EQ(pending(), "TypeError: argument 'protocols': a str is not taken as a sequence of items");
  for (PyObject* object : {number, text, half, list, negative}) Py_DECREF(object);
}

// First, Python code sees `PanicException` like any exception. Then `take_python_error` turns the
// same exception into a thrown C++ `Panic` and leaves no error pending.
TEST(ClassKitPanics, APanicComingBackFromPythonIsResumedAsAPanic) {
  PyObject* globals = probe_globals();
  EXPECT_EQ(outcome_of(PyRun_String("raise PanicException('broken invariant')", Py_file_input, globals, globals)),
            "PanicException: broken invariant");
  ASSERT_EQ(PyRun_String("raise PanicException('broken invariant')", Py_file_input, globals, globals), nullptr);
  try {
    Py_XDECREF(take_python_error());
    ADD_FAILURE() << "no panic";
  } catch (const Panic& panic) {
    EXPECT_STREQ(panic.what(), "broken invariant");
  }
  EXPECT_FALSE(PyErr_Occurred());
  // An ordinary exception is handed back as it is.
  ASSERT_EQ(PyRun_String("raise ValueError('plain')", Py_file_input, globals, globals), nullptr);
  PyObject* plain = take_python_error();
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(PyErr_GivenExceptionMatches(plain, PyExc_ValueError));
  Py_DECREF(plain);
  Py_DECREF(globals);
}

// A reference released on a thread without the lock is queued, not released. The count shows one
// queued entry and the refcount is unchanged until the next entry into the kit releases it.
TEST(ClassKitInterpreter, ReferencesReleasedWithoutTheLockWaitForTheNextEntry) {
  PyObject* list = PyList_New(0);
  // The extra reference keeps the list alive after the queued release, so its refcount can still
  // be read.
  Py_INCREF(list);  // the reference handed to the other thread
  const auto before = Py_REFCNT(list);
  // The lock is given up so the other thread runs without it, and is taken back before any further
  // Python call here.
  PyThreadState* saved = PyEval_SaveThread();
  std::thread([list] { release_reference(list); }).join();
  PyEval_RestoreThread(saved);
  EXPECT_EQ(deferred_release_count(), 1u);
  EXPECT_EQ(Py_REFCNT(list), before);
  EXPECT_EQ(run_probe("Bound().touch()"), "");  // any entry empties the queue
  EXPECT_EQ(deferred_release_count(), 0u);
  EXPECT_EQ(Py_REFCNT(list), before - 1);
  Py_DECREF(list);
}

TEST(ClassKitInterpreter, NativeThreadAttachesToCallPython) {
  long seen = 0;
  PyThreadState* saved = PyEval_SaveThread();
  std::thread([&seen] {
    // `Attach` lets this native thread take the lock. Inside it the thread counts as one entry,
    // and the Python calls below are allowed.
    Attach attach;
    EXPECT_EQ(entry_count(), 1);
    PyObject* number = PyLong_FromLong(41);
    PyObject* next = PyNumber_Add(number, number);
    seen = PyLong_AsLong(next);
    Py_DECREF(next);
    Py_DECREF(number);
  }).join();
  PyEval_RestoreThread(saved);
  EXPECT_EQ(seen, 82);
}

// Finalizing and starting again must build new type objects and exception types; handles from the
// first interpreter are not reused.
TEST(ClassKitInterpreter, ANewInterpreterMakesItsTypesAndExceptionsAgain) {
  ASSERT_EQ(run_probe("assert Bound().value == 0"), "");
  // Raising once in the first interpreter makes the module error type exist before finalization;
  // the error is then cleared.
  raise(ModuleError::unit(ModuleErrorKind::MutexLockFailed));
  PyErr_Clear();
  ASSERT_EQ(run_probe("import sys\n"
                      "sys.path.insert(0, '" CORVANE_MODULE_DIR "')\n"
                      "import corvane\n"
                      "assert corvane.version() == '0.7.2'\n"),
            "");

  // After this, every type object and exception made in the first interpreter is gone. The probes
  // below must get `Bound` and `PanicException` again from the kit.
  Py_FinalizeEx();
  Py_InitializeEx(0);

  EXPECT_EQ(run_probe("b = Bound()\n"
                      "b.value = 4\n"
                      "assert b.value == 4 and type(b).__module__ == 'kit_probe'\n"
                      "try:\n"
                      "    raise PanicException('again')\n"
                      "except BaseException as e:\n"
                      "    assert type(e).__name__ == 'PanicException'\n"),
            "");
  // The error raised in the new interpreter is still an `Exception` subclass with the text "Mutex
  // lock failed".
  raise(ModuleError::unit(ModuleErrorKind::MutexLockFailed));
  PyObject* raised = PyErr_GetRaisedException();
  ASSERT_NE(raised, nullptr);
  EXPECT_TRUE(PyErr_GivenExceptionMatches(raised, PyExc_Exception));
  PyObject* text = PyObject_Str(raised);
  EXPECT_STREQ(PyUnicode_AsUTF8(text), "Mutex lock failed");
  Py_DECREF(text);
  Py_DECREF(raised);
  // The module's own start-up runs again in the new interpreter.
  EXPECT_EQ(
      run_probe("import sys\n"
                "sys.path.insert(0, '" CORVANE_MODULE_DIR "')\n"
                "import corvane\n"
                "assert corvane.version() == '0.7.2'\n"
                "assert corvane.SimulatorBuilder.__text_signature__ == '(simulation_time, builder_shared_state)'\n"
                "assert corvane.__all__[0] == 'ActorBuilder' and len(corvane.__all__) == 65\n"),
      "");
}

}  // namespace
}  // namespace corvane::python
