// Call overhead of the class kit: a trivial property getter and a method with three arguments,
// called from C (vector calls) and from a Python loop, beside a plain Python class doing the same.
#include <Python.h>

#include <benchmark/benchmark.h>

#include "python/class_kit.h"

namespace {

using corvane::python::ArgumentSpec;
using corvane::python::Borrow;
using corvane::python::ClassSpec;
using corvane::python::PyClass;

// Payload held by each Probe instance; it starts at 7, as Plain sets `_value`, so both targets
// return the same numbers.
struct Value {
  long value = 7;
};

// Declared ahead because `add3` and the getter table name `kProbe` before its definition, which
// has to follow the tables its spec points to.
extern PyClass<Value> kProbe;

// Getter body handed to `property_get`: it builds a new int reference from the borrowed Value.
PyObject* get_value(const Value& v) { return PyLong_FromLong(v.value); }

constexpr const char* kAddNames[] = {"a", "b", "c"};
// Names a, b and c are what the keyword benchmark passes, so they must match the kwnames it
// builds.
constexpr ArgumentSpec kAddSpec{"add3", "Probe", kAddNames, 3, 3};

PyObject* add3(PyObject* self, PyObject* const* parameters) {
  Borrow<Value> keeper;
  // A false borrow ends the call with nullptr, the signal to Python that the call failed.
  if (!kProbe.borrow_shared(self, nullptr, keeper)) return nullptr;
  long sum = keeper->value;
  for (int i = 0; i < 3; ++i) {
    const long x = PyLong_AsLong(parameters[i]);
    // -1 is a valid int, so only -1 together with a pending error means failure; `add3(1, "x", 3)`
    // fails at i=1 and the error is prefixed with "b".
    if (x == -1 && PyErr_Occurred()) {
      corvane::python::prefix_argument_error(kAddNames[i]);
      return nullptr;
    }
    sum += x;
  }
  // With 7 and the arguments 1, 1, 1 from C the result is 10; the Python loop's 1, 2, 3 gives 13.
  return PyLong_FromLong(sum);
}

// The same work without the kit (no entry bookkeeping, class check, borrow or argument parsing):
// the difference is the kit's own share of a call.
PyObject* raw_value(PyObject* self, void*) {
  // Reads the Value straight from the instance layout, with no class check, so it is reached only
  // through Probe's getter table.
  return PyLong_FromLong(reinterpret_cast<corvane::python::Instance<Value>*>(self)->value.value);
}

PyObject* raw_add3(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  // Only the positional count is checked; without METH_KEYWORDS no keyword names reach this
  // function.
  if (nargs != 3) {
    PyErr_SetString(PyExc_TypeError, "raw_add3 takes 3 arguments");
    return nullptr;
  }
  long sum = reinterpret_cast<corvane::python::Instance<Value>*>(self)->value.value;
  for (int i = 0; i < 3; ++i) sum += PyLong_AsLong(args[i]);
  return PyLong_FromLong(sum);
}

// `add3` goes through the kit's `fast_method` with its spec and accepts keywords; `raw_add3` is a
// bare fastcall entry; the all-null entry ends the table.
PyMethodDef kMethods[] = {
    {"add3", corvane::python::as_cfunction(&corvane::python::fast_method<kAddSpec, add3>),
     METH_FASTCALL | METH_KEYWORDS, "add3($self, a, b, c)\n--\n\n"},
    {"raw_add3", corvane::python::as_cfunction(&raw_add3), METH_FASTCALL, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
// Both setters are null, so `value` and `raw_value` are read-only attributes.
PyGetSetDef kGetSet[] = {
    {"value", &corvane::python::property_get<Value, kProbe, get_value>, nullptr, nullptr, nullptr},
    {"raw_value", &raw_value, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
const ClassSpec kProbeSpec{"Probe", "bench", "", false, false, nullptr, kMethods, kGetSet};
PyClass<Value> kProbe{kProbeSpec};

// The interpreter, started once for the whole program, and the objects the benchmarks call.
struct Fixture {
  PyObject* native = nullptr;
  PyObject* plain = nullptr;
  PyObject* globals = nullptr;

  Fixture() {
    // 0 skips installing Python's signal handlers, leaving them to the benchmark process.
    Py_InitializeEx(0);
    native = kProbe.new_instance(Value{});
    globals = PyDict_New();
    // A bare dict has no builtins, and the class body and `range` below need them.
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyDict_SetItemString(globals, "native", native);
    PyRun_String(
        "class Plain:\n"
        "    def __init__(self):\n"
        "        self._value = 7\n"
        "    @property\n"
        "    def value(self):\n"
        "        return self._value\n"
        "    def add3(self, a, b, c):\n"
        "        return self._value + a + b + c\n"
        "plain = Plain()\n",
        Py_file_input, globals, globals);
    // Borrowed reference; `globals` lives as long as the program, which keeps `plain` alive.
    plain = PyDict_GetItemString(globals, "plain");
  }
};

Fixture& fixture() {
  // Function-local static: the interpreter starts on the first benchmark that asks for the fixture
  // and only once.
  static Fixture f;
  return f;
}

// Arg 1 picks the kit's Probe instance and 0 the plain Python object.
PyObject* target(const benchmark::State& state) { return state.range(0) ? fixture().native : fixture().plain; }

void BM_GetterFromC(benchmark::State& state) {
  PyObject* object = target(state);
  // Interned once outside the timed loop, so only the lookup and the getter are timed.
  PyObject* name = PyUnicode_InternFromString("value");
  for (auto _ : state) {
    PyObject* result = PyObject_GetAttr(object, name);
    benchmark::DoNotOptimize(result);
    // Each result is a new reference; releasing it every iteration keeps memory flat.
    Py_DECREF(result);
  }
  Py_DECREF(name);
}
BENCHMARK(BM_GetterFromC)->ArgName("native")->Arg(1)->Arg(0);

void BM_ThreeArgumentMethodFromC(benchmark::State& state) {
  PyObject* object = target(state);
  PyObject* name = PyUnicode_InternFromString("add3");
  PyObject* one = PyLong_FromLong(1);
  PyObject* args[] = {object, one, one, one};
  for (auto _ : state) {
    // 4 counts self at args[0] plus the three ones.
    PyObject* result = PyObject_VectorcallMethod(name, args, 4 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
    benchmark::DoNotOptimize(result);
    Py_DECREF(result);
  }
  Py_DECREF(one);
  Py_DECREF(name);
}
BENCHMARK(BM_ThreeArgumentMethodFromC)->ArgName("native")->Arg(1)->Arg(0);

void BM_ThreeKeywordMethodFromC(benchmark::State& state) {
  PyObject* object = target(state);
  PyObject* name = PyUnicode_InternFromString("add3");
  PyObject* one = PyLong_FromLong(1);
  PyObject* kwnames = Py_BuildValue("(sss)", "a", "b", "c");
  PyObject* args[] = {object, one, one, one};
  for (auto _ : state) {
    // Only self is positional (count 1); the three ones bind to a, b, c by name, so this times the
    // keyword path of `add3`.
    PyObject* result = PyObject_VectorcallMethod(name, args, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames);
    benchmark::DoNotOptimize(result);
    Py_DECREF(result);
  }
  Py_DECREF(kwnames);
  Py_DECREF(one);
  Py_DECREF(name);
}
BENCHMARK(BM_ThreeKeywordMethodFromC)->ArgName("native")->Arg(1)->Arg(0);

// A Python loop of 1000 calls per iteration; the counter gives the time per call.
void python_loop(benchmark::State& state, const char* body) {
  Fixture& f = fixture();  // starts the interpreter when this benchmark runs first
  const std::string code = std::string("o = native if ") + (state.range(0) ? "True" : "False") +
                           " else plain\nfor _ in range(1000):\n    " + body + "\n";
  // Compiled once; each iteration reruns the code in the shared globals, rebinding `o` and making
  // 1000 calls.
  PyObject* compiled = Py_CompileString(code.c_str(), "<bench>", Py_file_input);
  for (auto _ : state) {
    PyObject* result = PyEval_EvalCode(compiled, f.globals, f.globals);
    benchmark::DoNotOptimize(result);
    Py_XDECREF(result);
  }
  // An invariant count of 1000, inverted as a rate, gives time per call: 50 µs per iteration shows
  // as 50 ns.
  state.counters["per_call"] =
      benchmark::Counter(1000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  Py_DECREF(compiled);
}

void BM_GetterFromPythonLoop(benchmark::State& state) { python_loop(state, "o.value"); }
BENCHMARK(BM_GetterFromPythonLoop)->ArgName("native")->Arg(1)->Arg(0);

void BM_ThreeArgumentMethodFromPythonLoop(benchmark::State& state) { python_loop(state, "o.add3(1, 2, 3)"); }
BENCHMARK(BM_ThreeArgumentMethodFromPythonLoop)->ArgName("native")->Arg(1)->Arg(0);

void BM_RawGetterFromC(benchmark::State& state) {
  PyObject* name = PyUnicode_InternFromString("raw_value");
  for (auto _ : state) {
    PyObject* result = PyObject_GetAttr(fixture().native, name);
    benchmark::DoNotOptimize(result);
    Py_DECREF(result);
  }
  Py_DECREF(name);
}
BENCHMARK(BM_RawGetterFromC);

void BM_RawThreeArgumentMethodFromC(benchmark::State& state) {
  PyObject* name = PyUnicode_InternFromString("raw_add3");
  PyObject* one = PyLong_FromLong(1);
  PyObject* args[] = {fixture().native, one, one, one};
  for (auto _ : state) {
    PyObject* result = PyObject_VectorcallMethod(name, args, 4 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
    benchmark::DoNotOptimize(result);
    Py_DECREF(result);
  }
  Py_DECREF(one);
  Py_DECREF(name);
}
BENCHMARK(BM_RawThreeArgumentMethodFromC);

void BM_RawGetterFromPythonLoop(benchmark::State& state) { python_loop(state, "o.raw_value"); }
// Only the native arg, since Plain defines neither raw attribute.
BENCHMARK(BM_RawGetterFromPythonLoop)->ArgName("native")->Arg(1);

void BM_RawThreeArgumentMethodFromPythonLoop(benchmark::State& state) { python_loop(state, "o.raw_add3(1, 2, 3)"); }
BENCHMARK(BM_RawThreeArgumentMethodFromPythonLoop)->ArgName("native")->Arg(1);

void BM_EmptyPythonLoop(benchmark::State& state) { python_loop(state, "pass"); }
// Loop overhead alone, to subtract from the other loop timings.
BENCHMARK(BM_EmptyPythonLoop)->ArgName("native")->Arg(1);

}  // namespace
