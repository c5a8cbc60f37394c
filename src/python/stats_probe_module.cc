// `_corvane_stats_probe`, a test-only module (built into build/python_tests, never installed): calls
// the statistics component directly, with series given as raw bytes of doubles and results handed
// back flattened into raw bytes of doubles, so that a test can compare the statistics submodules'
// results with the component's own, bit for bit, without going through their argument binder or
// result converter.
#include <Python.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "stats/calibration.h"
#include "stats/distribution_summary.h"
#include "stats/mc_stats.h"
#include "stats/static_api.h"

namespace {

using namespace corvane::stats;  // NOLINT: the component under comparison

// One positional argument after conversion; `direct` fills only the fields that match the Python
// type given, so a routine reads the field its parameter needs and the others stay empty or zero.
struct Arg {
  std::vector<double> series;
  double number = 0.0;
  std::uint64_t count = 0;
};
using Args = std::vector<Arg>;
using Flat = std::vector<double>;

// Results are flattened into one array of doubles: `one` wraps a scalar, and `append` joins parts
// in the order the submodule's tuple gives them.
Flat one(double x) { return {x}; }
Flat append(Flat a, const Flat& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Maps each submodule function name to a routine that calls the component directly. Some names
// differ from the component's: kurtosis uses excess_kurtosis, volatility takes the first part of
// std_and_variance, and mean_return and mc_mean both use mean. Each lambda reads `Args` by
// position, in the order of that function's parameters.
const std::map<std::string, std::function<Flat(const Args&)>>& routines() {
  namespace api = static_api;
  namespace mc = mc_stats;
  // Built once, on the first call, as a function-local static, and kept for the life of the
  // process.
  static const std::map<std::string, std::function<Flat(const Args&)>> table = {
      {"annualized_return", [](const Args& a) { return one(api::annualized_return(a[0].series, a[1].number)); }},
      {"beta", [](const Args& a) { return one(api::beta(a[0].series, a[1].series)); }},
      {"calmar_ratio", [](const Args& a) { return one(api::calmar_ratio(a[0].series, a[1].number)); }},
      {"correlation", [](const Args& a) { return one(api::correlation(a[0].series, a[1].series)); }},
      {"cvar", [](const Args& a) { return one(api::cvar(a[0].series, a[1].number)); }},
      {"downside_capture", [](const Args& a) { return one(api::downside_capture(a[0].series, a[1].series)); }},
      {"excess_return", [](const Args& a) { return one(api::excess_return(a[0].series, a[1].series)); }},
      {"information_ratio", [](const Args& a) { return one(api::information_ratio(a[0].series, a[1].series)); }},
      {"kurtosis", [](const Args& a) { return one(api::excess_kurtosis(a[0].series)); }},
      {"last_drawdown", [](const Args& a) { return one(api::last_drawdown(a[0].series)); }},
      {"max_drawdown", [](const Args& a) { return one(api::max_drawdown(a[0].series)); }},
      {"mean_return", [](const Args& a) { return one(api::mean(a[0].series)); }},
      {"omega_ratio", [](const Args& a) { return one(api::omega_ratio(a[0].series, a[1].number)); }},
      {"pain_ratio", [](const Args& a) { return one(api::pain_ratio(a[0].series, a[1].number)); }},
      {"profit_factor", [](const Args& a) { return one(api::profit_factor(a[0].series)); }},
      {"recovery_factor", [](const Args& a) { return one(api::recovery_factor(a[0].series)); }},
      {"returns", [](const Args& a) { return api::simple_returns(a[0].series); }},
      {"sharpe_ratio", [](const Args& a) { return one(api::sharpe_ratio(a[0].series, a[1].number)); }},
      {"skewness", [](const Args& a) { return one(api::skewness(a[0].series)); }},
      {"sortino_ratio", [](const Args& a) { return one(api::sortino_ratio(a[0].series, a[1].number)); }},
      {"tracking_error", [](const Args& a) { return one(api::tracking_error(a[0].series, a[1].series)); }},
      {"treynor_ratio",
       [](const Args& a) { return one(api::treynor_ratio(a[0].series, a[1].series, a[2].number)); }},
      {"ulcer_index", [](const Args& a) { return one(api::ulcer_index(a[0].series)); }},
      {"upside_capture", [](const Args& a) { return one(api::upside_capture(a[0].series, a[1].series)); }},
      {"value_at_risk", [](const Args& a) { return one(api::value_at_risk(a[0].series, a[1].number)); }},
      {"volatility", [](const Args& a) { return one(api::std_and_variance(a[0].series).first); }},
      {"win_rate", [](const Args& a) { return one(api::win_rate(a[0].series)); }},

      {"antithetic_estimator",
       [](const Args& a) {
         // The (list, float) result is laid out as all the averages, then the reduction.
         auto [averages, reduction] = mc::antithetic_estimator(a[0].series, a[1].series);
         return append(averages, one(reduction));
       }},
      {"confidence_interval_95",
       [](const Args& a) {
         // The lower bound comes first, then the upper, as in the (float, float) tuple.
         auto [lower, upper] = mc::confidence_interval_95(a[0].series);
         return Flat{lower, upper};
       }},
      {"control_variate_adjust",
       [](const Args& a) {
         // Adjusted values, then beta, then r_squared: the same order as the (list, float, float)
         // tuple.
         auto r = mc::control_variate_adjust(a[0].series, a[1].series, a[2].number);
         return append(r.adjusted, Flat{r.beta, r.r_squared});
       }},
      {"cornish_fisher_var",
       [](const Args& a) {
         // All five inputs are read from `number`; an int argument also works here, because
         // `direct` fills `number` from it.
         return one(mc::cornish_fisher_var(a[0].number, a[1].number, a[2].number, a[3].number, a[4].number));
       }},
      {"cornish_fisher_z",
       [](const Args& a) { return one(mc::cornish_fisher_z(a[0].number, a[1].number, a[2].number)); }},
      {"effective_sample_size", [](const Args& a) { return one(mc::effective_sample_size(a[0].series)); }},
      {"mc_mean", [](const Args& a) { return one(api::mean(a[0].series)); }},
      {"moment_match", [](const Args& a) { return mc::moment_match(a[0].series, a[1].number, a[2].number); }},
      {"normal_quantile", [](const Args& a) { return one(mc::normal_quantile(a[0].number)); }},
      {"percentile_summary",
       [](const Args& a) {
         // The count comes first, then the 18 float fields, in the key order of the submodule's
         // dict, giving 19 values.
         const auto s = distribution_summary::percentile_summary(a[0].series);
         return Flat{static_cast<double>(s.count), s.min, s.p01, s.p05, s.p10, s.p25, s.p50, s.p75, s.p90, s.p95,
                     s.p99, s.max, s.mean, s.std, s.iqr, s.mad, s.skewness, s.kurtosis, s.cv};
       }},
      {"prob_above", [](const Args& a) { return one(mc::prob_above(a[0].series, a[1].number)); }},
      {"prob_below", [](const Args& a) { return one(mc::prob_below(a[0].series, a[1].number)); }},
      {"quantile", [](const Args& a) { return one(quantiles::quantile(a[0].series, a[1].number)); }},
      {"running_mean", [](const Args& a) { return mc::running_mean(a[0].series); }},
      {"running_stderr", [](const Args& a) { return mc::running_stderr(a[0].series); }},
      {"sample_std", [](const Args& a) { return one(api::std_dev(a[0].series, true)); }},
      {"standard_error", [](const Args& a) { return one(mc::standard_error(a[0].series)); }},

      {"calibrate_gbm",
       [](const Args& a) {
         // The second argument is read as `count`, so it has to be passed as an int; a float would
         // leave `count` at 0. `is_normal` is written as 1.0 or 0.0.
         const auto c = calibration::calibrate_gbm(a[0].series, a[1].count, a[2].number);
         // The order of the Python class's properties.
         return Flat{c.drift_annual,         c.volatility_annual,
                     c.drift_per_obs,        c.volatility_per_obs,
                     c.skewness,             c.kurtosis,
                     c.hurst_exponent,       c.jarque_bera,
                     c.is_normal ? 1.0 : 0.0, c.last_price,
                     c.first_price,          static_cast<double>(c.num_observations),
                     c.annualization_factor, c.historical_return_pct,
                     c.historical_max_dd_pct, c.historical_sharpe};
       }},
      {"hurst_exponent", [](const Args& a) { return one(calibration::hurst_exponent(a[0].series)); }},
      {"jarque_bera",
       [](const Args& a) { return one(calibration::jarque_bera(a[0].count, a[1].number, a[2].number)); }},
      {"log_returns", [](const Args& a) { return calibration::log_returns(a[0].series); }},
  };
  return table;
}

// direct(name, *args): bytes are series of native doubles, an int is a count (and a number), a float
// a number. Returns the flattened result as bytes of doubles.
PyObject* direct(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  // The first argument has to be a str naming a routine; the error message doubles as the call's
  // signature.
  if (nargs < 1 || !PyUnicode_Check(args[0])) {
    PyErr_SetString(PyExc_TypeError, "direct(name, *args)");
    return nullptr;
  }
  // Looks the name up by its UTF-8 text. An unknown name raises KeyError carrying the name object
  // itself.
  const auto found = routines().find(PyUnicode_AsUTF8(args[0]));
  if (found == routines().end()) {
    PyErr_SetObject(PyExc_KeyError, args[0]);
    return nullptr;
  }
  // Each argument after the name is converted according to its Python type: bytes, then int, then
  // anything else through float conversion.
  Args converted;
  for (Py_ssize_t i = 1; i < nargs; ++i) {
    Arg arg;
    if (PyBytes_Check(args[i])) {
      // The bytes are taken as native doubles, and trailing bytes that do not fill a whole double
      // are dropped. For example, 20 bytes give 2 doubles and the last 4 bytes are ignored.
      const auto size = static_cast<std::size_t>(PyBytes_GET_SIZE(args[i]));
      arg.series.resize(size / sizeof(double));
      // The bytes are copied rather than cast in place, so nothing is assumed about the alignment
      // of the bytes object's storage.
      if (size > 0) std::memcpy(arg.series.data(), PyBytes_AS_STRING(args[i]), arg.series.size() * sizeof(double));
    } else if (PyLong_Check(args[i])) {
      // An int is read as an unsigned 64-bit value; a negative or too large value sets
      // OverflowError, which is caught below. `number` mirrors it, so 252 gives count 252 and
      // number 252.0.
      arg.count = PyLong_AsUnsignedLongLong(args[i]);
      arg.number = static_cast<double>(arg.count);
    } else {
      // Any other object goes through float conversion; on failure the result is -1.0 with the
      // error set.
      arg.number = PyFloat_AsDouble(args[i]);
    }
    // A single check covers both the int and float conversions; copying bytes never sets an error.
    if (PyErr_Occurred()) return nullptr;
    converted.push_back(std::move(arg));
  }
  // The flattened doubles are returned as a new bytes object of eight bytes per value; an empty
  // result gives empty bytes.
  const Flat result = found->second(converted);
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(result.data()),
                                   static_cast<Py_ssize_t>(result.size() * sizeof(double)));
}

// Positional arguments only (no METH_KEYWORDS). The fast-call function is cast through a generic
// function pointer to fit the PyCFunction slot. The doc after the separator is empty.
PyMethodDef kMethods[] = {{"direct", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&direct)),
                           METH_FASTCALL, "direct(name, *args)\n--\n\n"},
                          {nullptr, nullptr, 0, nullptr}};

// An m_size of -1 means single-phase initialisation with no per-module state; the routine table is
// shared process-wide.
PyModuleDef kModule{PyModuleDef_HEAD_INIT, "_corvane_stats_probe", nullptr, -1, kMethods,
                    nullptr, nullptr, nullptr, nullptr};

}  // namespace

// The interpreter finds this initialiser by the name PyInit_ followed by the module name, hence
// the double underscore.
PyMODINIT_FUNC PyInit__corvane_stats_probe() { return PyModule_Create(&kModule); }
