// _corvane_micro_language_probe: a test-only module (built into build/python_tests, never
// installed) through which the Python tests drive the expression language over the test registry
// (actor "alice", tokens WETH and USDC) and an environment whose blocks are one day apart.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <string>

#include "micro_language/check.h"
#include "micro_language/eval.h"
#include "micro_language/parser.h"
#include "micro_language/scalar_functions.h"
#include "micro_language/test_env.h"

namespace {

namespace ml = corvane::micro_language;

// Sets a ValueError carrying the error's message and returns null, so a caller can return its
// result directly as Python's error signal.
PyObject* raise(const ml::Error& e) {
  PyErr_SetString(PyExc_ValueError, e.message().c_str());
  return nullptr;
}

// Turns any std::exception thrown by the wrapped call into a RuntimeError, so that it does not
// unwind into the interpreter. Exceptions of other types are not caught.
template <class F>
PyObject* guarded(F f) {
  try {
    return f();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
    return nullptr;
  }
}

// Parameters sealed over the test registry (or the simulator's default registry), starting at the
// test start date. Each call builds a fresh instance.
ml::SealedParameters sealed(bool default_registry = false) {
  return ml::SealedParameters(ml::Parameters::make(
      default_registry ? corvane::fields::SimulatorRegistry::make_default() : ml::testing::sample_registry(),
      ml::testing::start_date()));
}

// parse(text) -> the tree's debug text
PyObject* parse(PyObject*, PyObject* args) {
  const char* text = nullptr;
  // The "s" format yields a UTF-8 buffer owned by the argument object, valid for the duration of
  // the call.
  if (!PyArg_ParseTuple(args, "s", &text)) return nullptr;
  return guarded([&]() -> PyObject* {
    auto tree = ml::parse_condition(text);
    if (!tree) return raise(tree.error());
    return PyUnicode_FromString(ml::debug(*tree).c_str());
  });
}

// scalar(name, *decimal texts) -> the result's text
PyObject* scalar(PyObject*, PyObject* args) {
  return guarded([&]() -> PyObject* {
    // The arguments are read from the tuple by hand because their count varies.
    const Py_ssize_t n = PyTuple_Size(args);
    if (n < 1) {
      PyErr_SetString(PyExc_TypeError, "scalar(name, *args)");
      return nullptr;
    }
    const char* name = PyUnicode_AsUTF8(PyTuple_GetItem(args, 0));
    // A non-str item leaves PyUnicode_AsUTF8 with null and a Python exception set, so returning
    // null is enough.
    if (name == nullptr) return nullptr;
    std::vector<ml::Number> values;
    for (Py_ssize_t i = 1; i < n; ++i) {
      const char* text = PyUnicode_AsUTF8(PyTuple_GetItem(args, i));
      if (text == nullptr) return nullptr;
      auto d = corvane::decimal::Decimal::parse(text);
      // A text that is not a decimal becomes NaN rather than an error, which lets the tests drive
      // NaN arguments.
      values.push_back(d ? *d : corvane::decimal::Decimal::nan());
    }
    // The lookup uses the count of values, so a wrong count raises the "Undefined scalar function"
    // ValueError.
    auto f = ml::lookup_scalar_function(name, values.size());
    if (!f) return raise(f.error());
    return PyUnicode_FromString(ml::call_scalar_function(**f, values).to_string().c_str());
  });
}

// fields(text) -> the collected fields' texts
PyObject* fields(PyObject*, PyObject* args) {
  const char* text = nullptr;
  if (!PyArg_ParseTuple(args, "s", &text)) return nullptr;
  return guarded([&]() -> PyObject* {
    const auto s = sealed();
    // Parses the text against the sealed parameters, unlike parse_condition, which leaves
    // identifiers unchecked.
    auto c = ml::parse(text, s);
    if (!c) return raise(c.error());
    auto collected = ml::collect_simulator_fields(*c, s);
    if (!collected) return raise(collected.error());
    PyObject* list = PyList_New(0);
    for (const auto& f : *collected) {
      PyObject* item = PyUnicode_FromString(ml::format_field(s.internal(), f.field).c_str());
      // PyList_Append takes its own reference, so the local one is dropped right after.
      PyList_Append(list, item);
      Py_DECREF(item);
    }
    return list;
  });
}

// signature(default_registry) -> the sealed parameters' signature
PyObject* signature(PyObject*, PyObject* args) {
  int default_registry = 0;
  // The "p" format accepts any object and stores its truth value as 0 or 1.
  if (!PyArg_ParseTuple(args, "p", &default_registry)) return nullptr;
  return guarded([&]() -> PyObject* { return PyLong_FromUnsignedLongLong(sealed(default_registry != 0).signature()); });
}

// evaluate(text, block, elapsed_seconds, {field text: [(block, decimal text), ...]}) -> bool
PyObject* evaluate(PyObject*, PyObject* args) {
  const char* text = nullptr;
  unsigned long long block = 0;
  long long elapsed = 0;
  PyObject* observations = nullptr;
  // Takes a str, an unsigned 64-bit block, a signed 64-bit count of seconds, and an object that
  // must be a dict, or a TypeError is raised.
  if (!PyArg_ParseTuple(args, "sKLO!", &text, &block, &elapsed, &PyDict_Type, &observations)) return nullptr;
  return guarded([&]() -> PyObject* {
    const auto s = sealed();
    ml::testing::TestEnvironment env;
    env.block = block;
    env.elapsed_time = corvane::clock::Duration::from_seconds(elapsed);
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(observations, &pos, &key, &value)) {
      const char* name = PyUnicode_AsUTF8(key);
      if (name == nullptr) return nullptr;
      // Each key is a metric name read by the registry. An unknown name raises a ValueError with
      // the registry's display text.
      auto field = s.internal().registry.parse_metric_name(name);
      if (!field) {
        PyErr_SetString(PyExc_ValueError, field.error().display().c_str());
        return nullptr;
      }
      // PySequence_Fast returns a new reference, so each exit below releases seq.
      PyObject* seq = PySequence_Fast(value, "observations must be a sequence");
      if (seq == nullptr) return nullptr;
      for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq); ++i) {
        unsigned long long b = 0;
        const char* v = nullptr;
        // Each item must be a (block, decimal text) pair; an unparseable decimal is stored as NaN.
        if (!PyArg_ParseTuple(PySequence_Fast_GET_ITEM(seq, i), "Ks", &b, &v)) {
          Py_DECREF(seq);
          return nullptr;
        }
        auto d = corvane::decimal::Decimal::parse(v);
        env.observe(*field, b, d ? *d : corvane::decimal::Decimal::nan());
      }
      Py_DECREF(seq);
    }
    // Parsing comes after the environment is filled, so a bad observation is reported before a bad
    // text.
    auto c = ml::parse(text, s);
    if (!c) return raise(c.error());
    auto r = ml::evaluate(*c, s, env);
    if (!r) return raise(r.error());
    return PyBool_FromLong(*r ? 1 : 0);
  });
}

// The null row marks the end of the table for CPython.
PyMethodDef kFunctions[] = {
    {"parse", parse, METH_VARARGS, nullptr},
    {"scalar", scalar, METH_VARARGS, nullptr},
    {"fields", fields, METH_VARARGS, nullptr},
    {"signature", signature, METH_VARARGS, nullptr},
    {"evaluate", evaluate, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule{PyModuleDef_HEAD_INIT, "_corvane_micro_language_probe", nullptr, 0, kFunctions,
                    nullptr,             nullptr,                          nullptr, nullptr};

}  // namespace

// CPython finds this entry point by the module name following "PyInit_", so it must match the name
// in kModule.
PyMODINIT_FUNC PyInit__corvane_micro_language_probe() { return PyModule_Create(&kModule); }
