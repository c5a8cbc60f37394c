// The statistics submodules from Python, on 10^6-element series: the conversion of a list of floats
// and of a numpy array (read through its buffer, or item by item when a subclass makes it iterate),
// `max_drawdown` beside numpy's running-maximum expression, and `value_at_risk` and `cvar` (which
// select from a copy) beside numpy's sort and partition. Each case calls one Python expression
// through an embedded interpreter that imports the built module; items per second are elements.
#include <Python.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr long kN = 1'000'000;

PyObject* g_namespace = nullptr;

bool start() {
  if (g_namespace) return true;
  Py_InitializeEx(0);
  PyObject* sys_path = PySys_GetObject("path");
  for (const char* dir : {CORVANE_MODULE_DIR, CORVANE_SITE_PACKAGES}) {
    PyObject* entry = PyUnicode_FromString(dir);
    PyList_Insert(sys_path, 0, entry);
    Py_DECREF(entry);
  }
  g_namespace = PyDict_New();
  PyDict_SetItemString(g_namespace, "__builtins__", PyEval_GetBuiltins());
  PyObject* done = PyRun_String(
      "import numpy as np\n"
      "import corvane\n"
      "rm, mc = corvane.risk_metrics, corvane.mc_stats\n"
      "class Items(np.ndarray):\n"
      "    pass\n"
      "rng = np.random.default_rng(42)\n"
      "r_array = rng.standard_t(4, 1_000_000) * 0.01\n"
      "r_list = r_array.tolist()\n"
      "r_items = r_array.view(Items)\n"
      "p_array = 100.0 * np.exp(np.cumsum(r_array))\n"
      "p_list = p_array.tolist()\n"
      "k = int(len(r_array) * (1 - 0.95))\n",
      Py_file_input, g_namespace, g_namespace);
  if (!done) {
    PyErr_Print();
    return false;
  }
  Py_DECREF(done);
  return true;
}

void BM_Python(benchmark::State& state, const char* expression) {
  if (!start()) {
    state.SkipWithError("the module or numpy did not import");
    return;
  }
  PyObject* code = Py_CompileString(expression, "<bench>", Py_eval_input);
  if (!code) {
    PyErr_Print();
    state.SkipWithError("expression does not compile");
    return;
  }
  for (auto _ : state) {
    PyObject* result = PyEval_EvalCode(code, g_namespace, g_namespace);
    if (!result) {
      PyErr_Print();
      state.SkipWithError("expression raised");
      break;
    }
    benchmark::DoNotOptimize(result);
    Py_DECREF(result);
  }
  Py_DECREF(code);
  state.SetItemsProcessed(state.iterations() * kN);
}

// Conversion alone: a quantile of a sorted series reads two elements once the series is converted.
BENCHMARK_CAPTURE(BM_Python, convert_list, "mc.quantile(r_list, 0.5)")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Python, convert_numpy_buffer, "mc.quantile(r_array, 0.5)")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Python, convert_numpy_items, "mc.quantile(r_items, 0.5)")->Unit(benchmark::kMillisecond);
// Python's own list of a numpy array, for scale.
BENCHMARK_CAPTURE(BM_Python, numpy_tolist, "r_array.tolist()")->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Python, max_drawdown_list, "rm.max_drawdown(p_list)")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Python, max_drawdown_numpy_buffer, "rm.max_drawdown(p_array)")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Python, max_drawdown_numpy_expression, "(1 - p_array / np.maximum.accumulate(p_array)).max()")
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Python, value_at_risk_list, "rm.value_at_risk(r_list)")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Python, value_at_risk_numpy_buffer, "rm.value_at_risk(r_array)")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Python, value_at_risk_numpy_sort, "-np.sort(r_array)[k]")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Python, value_at_risk_numpy_partition, "-np.partition(r_array, k)[k]")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Python, cvar_list, "rm.cvar(r_list)")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Python, cvar_numpy_buffer, "rm.cvar(r_array)")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Python, cvar_numpy_sort, "-np.sort(r_array)[:k].mean()")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Python, cvar_numpy_partition, "-np.partition(r_array, k)[:k].mean()")
    ->Unit(benchmark::kMillisecond);

}  // namespace
