// The class kit's rules as Python code meets them, on probe classes: thread-bound instances,
// properties, item assignment, weak references, panics, interpreter-lock bookkeeping, lent values,
// and a new interpreter after finalization.
#include <Python.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "owned_refs/owned_refs.h"
#include "python/class_kit.h"
#include "python/interpreter.h"
#include "python/lending.h"
#include "python/module_error.h"
#include "python/panic.h"

namespace corvane::python {
namespace {

// The interpreter is started by the environment registered in module_error_test.cc.

// --- A thread-bound probe with a property and item assignment ------------------------------------

struct Cell {
  long value = 0;
};

extern PyClass<Cell> kBound;

constexpr const char* kNoParameters[] = {nullptr};
constexpr ArgumentSpec kBoundNew{"__new__", "Bound", kNoParameters, 0, 0};

PyObject* bound_new_body(PyTypeObject* subtype, PyObject* const*) { return kBound.new_instance(Cell{}, subtype); }

PyObject* bound_touch(PyObject* self) {
  Borrow<Cell> keeper;
  if (!kBound.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  Py_RETURN_NONE;
}

PyObject* get_value(const Cell& cell) { return PyLong_FromLong(cell.value); }
std::optional<std::int64_t> to_value(PyObject* object, const char* name) { return convert_i64(object, name); }
void set_value(Cell& cell, std::int64_t&& value) { cell.value = static_cast<long>(value); }

PyObject* bound_subscript(PyObject* self, PyObject* key) {
  return guarded([&]() -> PyObject* {
    Borrow<Cell> keeper;
    if (!kBound.borrow_shared(self, nullptr, keeper)) return nullptr;
    const long index = PyLong_AsLong(key);
    if (index == -1 && PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(index * 2 + keeper->value);
  });
}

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

// --- A lent-state probe: a Python object holding a handle of an engine value ---------------------

using Handle = owned_refs::OwnedRefMut<Cell>;
extern PyClass<Handle> kLent;

PyObject* lent_get(PyObject* self) {
  Borrow<Handle> keeper;
  if (!kLent.borrow_shared(self, nullptr, keeper)) return nullptr;
  auto view = lend_read(*keeper);
  if (!view) return nullptr;
  return PyLong_FromLong((*view)->value);
}

// Holds a write view of the lent value while it calls `callback`, then stores what it returned.
PyObject* lent_set_from(PyObject* self, PyObject* callback) {
  return guarded([&]() -> PyObject* {
    Borrow<Handle> keeper;
    if (!kLent.borrow_shared(self, nullptr, keeper)) return nullptr;
    auto view = lend_write(*keeper);
    if (!view) return nullptr;
    PyObject* result = PyObject_CallNoArgs(callback);
    if (!result) return nullptr;
    (*view)->value = PyLong_AsLong(result);
    Py_DECREF(result);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
  });
}

PyMethodDef kLentMethods[] = {
    {"get", &noargs_method<lent_get>, METH_NOARGS, nullptr},
    {"set_from", &lent_set_from, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
const ClassSpec kLentWithMethods{"Lent", "kit_probe", "", false, false, nullptr, kLentMethods};
PyClass<Handle> kLent{kLentWithMethods};

// --- Helpers -------------------------------------------------------------------------------------

PyObject* probe_globals() {
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyDict_SetItemString(globals, "Bound", reinterpret_cast<PyObject*>(kBound.type()));
  PyDict_SetItemString(globals, "PanicException", panic_exception_type());
  return globals;
}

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
  return outcome_of(PyRun_String(code, Py_file_input, globals, globals));
}

std::string run(const char* code) {
  PyObject* globals = probe_globals();
  auto outcome = run_in(globals, code);
  Py_DECREF(globals);
  return outcome;
}

TEST(ClassKitThreads, ThreadBoundInstanceUsedOnAnotherThreadPanics) {
  EXPECT_EQ(run("import threading\n"
                "b = Bound()\n"
                "caught = []\n"
                "def use():\n"
                "    try:\n"
                "        try:\n"
                "            b.touch()\n"
                "        except Exception as e:\n"
                "            caught.append(('Exception', str(e)))\n"
                "    except BaseException as e:\n"
                "        caught.append((type(e).__name__, str(e)))\n"
                "t = threading.Thread(target=use)\n"
                "t.start(); t.join()\n"
                "assert len(caught) == 1 and caught[0][0] == 'PanicException', caught\n"
                "assert caught[0][1].startswith('kit_probe::Bound is unsendable, but sent to another thread'), caught\n"
                "assert b.touch() is None\n"),
            "");
}

TEST(ClassKitThreads, ThreadBoundInstanceDroppedOnAnotherThreadIsReportedAndKept) {
  EXPECT_EQ(run("import sys, threading\n"
                "seen = []\n"
                "sys.unraisablehook = lambda u: seen.append((type(u.exc_value).__name__, str(u.exc_value)))\n"
                "holder = [Bound()]\n"
                "t = threading.Thread(target=holder.clear)\n"
                "t.start(); t.join()\n"
                "sys.unraisablehook = sys.__unraisablehook__\n"
                "assert seen == [('RuntimeError', 'kit_probe::Bound is unsendable, but is being dropped on another "
                "thread')], seen\n"
                "holder = [Bound()]\n"
                "holder.clear()\n"),
            "");
}

TEST(ClassKitMembers, PropertiesAndItems) {
  struct Case {
    const char* code;
    const char* raised;
  };
  const Case cases[] = {
      {"b = Bound(); b.value = 7; assert b.value == 7", ""},
      {"b = Bound(); del b.value", "AttributeError: can't delete attribute"},
      {"b = Bound(); b.value = 'x'", "TypeError: argument 'value': 'str' object cannot be interpreted as an integer"},
      {"b = Bound(); b[1] = 5; assert b[3] == 11 and b.value == 5", ""},
      {"b = Bound(); del b[1]", "NotImplementedError: can't delete item"},
      {"b = Bound(); b.extra = 1",
       "AttributeError: 'kit_probe.Bound' object has no attribute 'extra' and no __dict__ for setting new attributes"},
      {"import weakref; weakref.ref(Bound())", "TypeError: cannot create weak reference to 'kit_probe.Bound' object"},
      {"Bound(1)", "TypeError: Bound.__new__() takes 0 positional arguments but 1 was given"},
      {"Bound().touch(1)", "TypeError: Bound.touch() takes no arguments (1 given)"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.code), c.raised) << c.code;

  // Index access goes through the subscript.
  PyObject* bound = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(kBound.type()));
  ASSERT_NE(bound, nullptr);
  PyObject* item = PySequence_GetItem(bound, 4);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(PyLong_AsLong(item), 8);
  Py_DECREF(item);
  Py_DECREF(bound);
}

// The text of the pending exception ("{type}: {text}"), cleared; "" when none is pending.
std::string pending() { return outcome_of(nullptr); }

TEST(ClassKitConversions, PlainParametersNameTheArgument) {
  PyObject* number = PyLong_FromLong(1);
  PyObject* text = PyUnicode_FromString("USDC");
  PyObject* half = PyFloat_FromDouble(0.5);
  PyObject* list = PyList_New(0);

  EXPECT_EQ(convert_str(text, "protocol_id"), "USDC");
  EXPECT_EQ(convert_str(number, "protocol_id"), std::nullopt);
  EXPECT_EQ(pending(), "TypeError: argument 'protocol_id': 'int' object cannot be cast as 'str'");
  EXPECT_EQ(convert_f64(half, "gwei"), 0.5);
  EXPECT_EQ(convert_f64(number, "gwei"), 1.0);  // anything the interpreter turns into a float
  EXPECT_EQ(convert_f64(text, "gwei"), std::nullopt);
  EXPECT_EQ(pending(), "TypeError: argument 'gwei': must be real number, not str");
  EXPECT_EQ(convert_i64(half, "seed"), std::nullopt);
  EXPECT_EQ(pending(), "TypeError: argument 'seed': 'float' object cannot be interpreted as an integer");
  PyObject* negative = PyLong_FromLong(-1);
  EXPECT_EQ(convert_u64(negative, "interval"), std::nullopt);
  EXPECT_EQ(pending(), "OverflowError: can't convert negative int to unsigned");
  EXPECT_TRUE(refuse_str_as_sequence(list, "protocols"));
  EXPECT_FALSE(refuse_str_as_sequence(text, "protocols"));
  EXPECT_EQ(pending(), "TypeError: argument 'protocols': a str is not taken as a sequence of items");
  for (PyObject* object : {number, text, half, list, negative}) Py_DECREF(object);
}

TEST(ClassKitPanics, PanicExceptionIsNoException) {
  EXPECT_EQ(run("assert issubclass(PanicException, BaseException)\n"
                "assert not issubclass(PanicException, Exception)\n"),
            "");
}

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

TEST(ClassKitInterpreter, ReferencesReleasedWithoutTheLockWaitForTheNextEntry) {
  PyObject* list = PyList_New(0);
  Py_INCREF(list);  // the reference handed to the other thread
  const auto before = Py_REFCNT(list);
  PyThreadState* saved = PyEval_SaveThread();
  std::thread([list] { release_reference(list); }).join();
  PyEval_RestoreThread(saved);
  EXPECT_EQ(deferred_release_count(), 1u);
  EXPECT_EQ(Py_REFCNT(list), before);
  EXPECT_EQ(run("Bound().touch()"), "");  // any entry empties the queue
  EXPECT_EQ(deferred_release_count(), 0u);
  EXPECT_EQ(Py_REFCNT(list), before - 1);
  Py_DECREF(list);
}

TEST(ClassKitInterpreter, NativeThreadAttachesToCallPython) {
  long seen = 0;
  PyThreadState* saved = PyEval_SaveThread();
  std::thread([&seen] {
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

// Lends `cell` to two Python objects `a` and `b` sharing the loan, runs `code`, ends the loan.
std::string run_lent(Cell& cell, const char* code, const char* after_loan = nullptr) {
  PyObject* globals = probe_globals();
  std::string outcome;
  {
    auto [guard, handle] = owned_refs::RefMutGuard<Cell>::make(cell);
    PyDict_SetItemString(globals, "a", kLent.new_instance(handle));
    PyDict_SetItemString(globals, "b", kLent.new_instance(handle));
    Py_DECREF(PyDict_GetItemString(globals, "a"));
    Py_DECREF(PyDict_GetItemString(globals, "b"));
    outcome = run_in(globals, code);
  }
  if (after_loan) outcome += "|" + run_in(globals, after_loan);
  Py_DECREF(globals);
  return outcome;
}

TEST(ClassKitLending, ReentryIntoALoanRaisesInsteadOfWaitingForItself) {
  Cell cell{3};
  // `b` shares a's loan: reading it while a holds the write view would wait for this very thread.
  EXPECT_EQ(run_lent(cell, "a.set_from(lambda: b.get())"), "RuntimeError: Already mutably borrowed");
  EXPECT_EQ(run_lent(cell, "a.set_from(lambda: b.set_from(lambda: 1))"), "RuntimeError: Already borrowed");
  // Usable again once the outer call is over; a plain write goes through.
  EXPECT_EQ(run_lent(cell,
                     "try:\n"
                     "    a.set_from(lambda: b.get())\n"
                     "except RuntimeError:\n"
                     "    pass\n"
                     "a.set_from(lambda: 9)\n"
                     "assert b.get() == 9\n"),
            "");
  EXPECT_EQ(cell.value, 9);
}

TEST(ClassKitLending, AKeptObjectPanicsAfterTheLoan) {
  Cell cell{5};
  const auto outcome = run_lent(cell, "assert a.get() == 5",
                                "caught = None\n"
                                "try:\n"
                                "    try:\n"
                                "        a.get()\n"
                                "    except Exception:\n"
                                "        caught = 'Exception'\n"
                                "except BaseException as e:\n"
                                "    caught = (type(e).__name__, str(e))\n"
                                "assert caught == ('PanicException', 'Poisonable pointer is poisoned, reference has "
                                "been accessed after lifetime end'), caught\n");
  EXPECT_EQ(outcome, "|");
}

TEST(ClassKitInterpreter, ANewInterpreterMakesItsTypesAndExceptionsAgain) {
  ASSERT_EQ(run("assert Bound().value == 0"), "");
  raise(ModuleError::unit(ModuleErrorKind::MutexLockFailed));
  PyErr_Clear();
  ASSERT_EQ(run("import sys\n"
                "sys.path.insert(0, '" CORVANE_MODULE_DIR "')\n"
                "import corvane\n"
                "assert corvane.version() == '0.7.2'\n"),
            "");

  Py_FinalizeEx();
  Py_InitializeEx(0);

  EXPECT_EQ(run("b = Bound()\n"
                "b.value = 4\n"
                "assert b.value == 4 and type(b).__module__ == 'kit_probe'\n"
                "try:\n"
                "    raise PanicException('again')\n"
                "except BaseException as e:\n"
                "    assert type(e).__name__ == 'PanicException'\n"),
            "");
  raise(ModuleError::unit(ModuleErrorKind::MutexLockFailed));
  PyObject* raised = PyErr_GetRaisedException();
  ASSERT_NE(raised, nullptr);
  EXPECT_TRUE(PyErr_GivenExceptionMatches(raised, PyExc_Exception));
  PyObject* text = PyObject_Str(raised);
  EXPECT_STREQ(PyUnicode_AsUTF8(text), "Mutex lock failed");
  Py_DECREF(text);
  Py_DECREF(raised);
  // The module's own start-up runs again in the new interpreter.
  EXPECT_EQ(run("import sys\n"
                "sys.path.insert(0, '" CORVANE_MODULE_DIR "')\n"
                "import corvane\n"
                "assert corvane.version() == '0.7.2'\n"
                "assert corvane.SimulatorBuilder.__text_signature__ == '(simulation_time, builder_shared_state)'\n"
                "assert corvane.__all__[0] == 'ActorBuilder' and len(corvane.__all__) == 35\n"),
            "");
}

}  // namespace
}  // namespace corvane::python
