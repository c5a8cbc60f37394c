// `_corvane_kit_probe`: a test-only extension module whose small classes are made with the class
// kit, so that pytest can show the kit's rules on live instances while the module's own classes
// are still being filled in. It is built into the build tree only and never installed.
#include <Python.h>

#include <string>

#include "owned_refs/owned_refs.h"
#include "python/class_kit.h"
#include "python/lending.h"
#include "python/module_kit.h"
#include "python/panic.h"

namespace corvane::python {
namespace {

// --- Counter: borrows, properties, item assignment --------------------------------------------

struct Counter {
  long value = 0;
  double order = 0.0;
};

extern PyClass<Counter> kCounter;

constexpr const char* kCounterNames[] = {"start", "step"};
constexpr ArgumentSpec kCounterNew{"__new__", "Counter", kCounterNames, 2, 1};

PyObject* counter_new(PyTypeObject* subtype, PyObject* const* parameters) {
  auto start = convert_i64(parameters[0], "start");
  if (!start) return nullptr;
  return kCounter.new_instance(Counter{static_cast<long>(*start), 0.0}, subtype);
}

// Calls `callback` while holding a borrow of the instance (exclusive or shared).
template <bool Exclusive>
PyObject* counter_holding(PyObject* self, PyObject* callback) {
  return guarded([&]() -> PyObject* {
    Borrow<Counter> keeper;
    if (!(Exclusive ? kCounter.borrow_exclusive(self, nullptr, keeper) : kCounter.borrow_shared(self, nullptr, keeper))) {
      return nullptr;
    }
    return PyObject_CallNoArgs(callback);
  });
}

PyObject* get_value(const Counter& c) { return PyLong_FromLong(c.value); }
PyObject* get_order(const Counter& c) { return PyFloat_FromDouble(c.order); }
std::optional<std::int64_t> to_value(PyObject* o, const char* name) { return convert_i64(o, name); }
std::optional<double> to_order(PyObject* o, const char* name) { return convert_f64(o, name); }
void set_value(Counter& c, std::int64_t&& v) { c.value = static_cast<long>(v); }
void set_order(Counter& c, double&& v) { c.order = v; }

PyObject* counter_subscript(PyObject* self, PyObject* key) {
  return guarded([&]() -> PyObject* {
    Borrow<Counter> keeper;
    if (!kCounter.borrow_shared(self, nullptr, keeper)) return nullptr;
    const long index = PyLong_AsLong(key);
    if (index == -1 && PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(keeper->value + index);
  });
}

int counter_assign(PyObject* self, PyObject*, PyObject* value) {
  Borrow<Counter> keeper;
  if (!kCounter.borrow_exclusive(self, nullptr, keeper)) return -1;
  const long number = PyLong_AsLong(value);
  if (number == -1 && PyErr_Occurred()) return -1;
  keeper->value = number;
  return 0;
}

PyMethodDef kCounterMethods[] = {
    {"with_exclusive", &counter_holding<true>, METH_O, "with_exclusive($self, callback)\n--\n\n"},
    {"with_shared", &counter_holding<false>, METH_O, "with_shared($self, callback)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef kCounterGetSet[] = {
    {"value", &property_get<Counter, kCounter, get_value>,
     &property_set<Counter, kCounter, std::int64_t, to_value, set_value>, nullptr, const_cast<char*>("value")},
    {"order", &property_get<Counter, kCounter, get_order>,
     &property_set<Counter, kCounter, double, to_order, set_order>, nullptr, const_cast<char*>("order")},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
const ClassSpec kCounterSpec{"Counter",
                             "_corvane_kit_probe",
                             "Counter(start, step=1)\n--\n\n",
                             false,
                             false,
                             nullptr,
                             kCounterMethods,
                             kCounterGetSet,
                             {{Py_tp_new, reinterpret_cast<void*>(&constructor<kCounterNew, counter_new>)},
                              {Py_mp_subscript, reinterpret_cast<void*>(&counter_subscript)},
                              {Py_mp_ass_subscript, reinterpret_cast<void*>(&item_assignment<counter_assign>)}}};
PyClass<Counter> kCounter{kCounterSpec};

// --- Bound: a thread-bound class ----------------------------------------------------------------

struct Nothing {};
extern PyClass<Nothing> kBound;

constexpr const char* kNoNames[] = {nullptr};
constexpr ArgumentSpec kBoundNew{"__new__", "Bound", kNoNames, 0, 0};

PyObject* bound_new(PyTypeObject* subtype, PyObject* const*) { return kBound.new_instance(Nothing{}, subtype); }

PyObject* bound_touch(PyObject* self) {
  Borrow<Nothing> keeper;
  if (!kBound.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  Py_RETURN_NONE;
}

PyMethodDef kBoundMethods[] = {
    {"touch", &noargs_method<bound_touch>, METH_NOARGS, "touch($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};
const ClassSpec kBoundSpec{"Bound",
                           "_corvane_kit_probe",
                           "Bound()\n--\n\n",
                           false,
                           false,
                           "_corvane_kit_probe::Bound",
                           kBoundMethods,
                           nullptr,
                           {{Py_tp_new, reinterpret_cast<void*>(&constructor<kBoundNew, bound_new>)}}};
PyClass<Nothing> kBound{kBoundSpec};

// --- Lent: a view of a value lent for one call ----------------------------------------------------

using Handle = owned_refs::OwnedRefMut<Counter>;
extern PyClass<Handle> kLent;

PyObject* lent_get(PyObject* self) {
  Borrow<Handle> keeper;
  if (!kLent.borrow_shared(self, nullptr, keeper)) return nullptr;
  auto view = lend_read(*keeper);
  if (!view) return nullptr;
  return PyLong_FromLong((*view)->value);
}

// Holds a write view while it calls `callback`, then stores the number it returned.
PyObject* lent_set_from(PyObject* self, PyObject* callback) {
  return guarded([&]() -> PyObject* {
    Borrow<Handle> keeper;
    if (!kLent.borrow_shared(self, nullptr, keeper)) return nullptr;
    auto view = lend_write(*keeper);
    if (!view) return nullptr;
    PyObject* result = PyObject_CallNoArgs(callback);
    if (!result) return nullptr;
    const long number = PyLong_AsLong(result);
    Py_DECREF(result);
    if (number == -1 && PyErr_Occurred()) return nullptr;
    (*view)->value = number;
    Py_RETURN_NONE;
  });
}

PyMethodDef kLentMethods[] = {
    {"get", &noargs_method<lent_get>, METH_NOARGS, "get($self)\n--\n\n"},
    {"set_from", &lent_set_from, METH_O, "set_from($self, callback)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};
const ClassSpec kLentSpec{"Lent", "_corvane_kit_probe", "", false, false, nullptr, kLentMethods};
PyClass<Handle> kLent{kLentSpec};

// --- Module functions ----------------------------------------------------------------------------

// lend(value, callback): lends a counter holding `value` to `callback` as two objects sharing the
// loan, ends the loan when the callback returns, and returns (callback's result, value after).
PyObject* lend(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  return guarded([&]() -> PyObject* {
    if (nargs != 2) {
      PyErr_SetString(PyExc_TypeError, "lend(value, callback)");
      return nullptr;
    }
    auto value = convert_i64(args[0], "value");
    if (!value) return nullptr;
    Counter counter{static_cast<long>(*value), 0.0};
    PyObject* result = nullptr;
    {
      auto [guard, handle] = owned_refs::RefMutGuard<Counter>::make(counter);
      PyObject* first = kLent.new_instance(handle);
      PyObject* second = first ? kLent.new_instance(handle) : nullptr;
      if (second) result = PyObject_CallFunctionObjArgs(args[1], first, second, nullptr);
      Py_XDECREF(first);
      Py_XDECREF(second);
    }
    if (!result) return nullptr;
    return Py_BuildValue("(Nl)", result, counter.value);
  });
}

PyObject* panic(PyObject*, PyObject* text) {
  return guarded([&]() -> PyObject* {
    auto message = convert_str(text, "text");
    if (!message) return nullptr;
    throw Panic(*message);
  });
}

PyMethodDef kFunctions[] = {
    {"lend", as_cfunction(&lend), METH_FASTCALL, nullptr},
    {"panic", &panic, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kProbeModule{PyModuleDef_HEAD_INIT, "_corvane_kit_probe", nullptr, 0, kFunctions,
                         nullptr,             nullptr,                nullptr, nullptr};

}  // namespace
}  // namespace corvane::python

PyMODINIT_FUNC PyInit__corvane_kit_probe() {
  using namespace corvane::python;
  return guarded([]() -> PyObject* {
    PyObject* module = PyModule_Create(&kProbeModule);
    if (!module) return nullptr;
    if (register_class(module, kCounter.cell()) < 0 || register_class(module, kBound.cell()) < 0 ||
        register_class(module, kLent.cell()) < 0 ||
        add_object(module, "PanicException", Py_NewRef(panic_exception_type())) < 0) {
      Py_DECREF(module);
      return nullptr;
    }
    return module;
  });
}
