// The submodule `calibration`: the class `CalibrationParams` (the immutable result of a
// calibration) and the four calibration functions, one table row each.
#include <cmath>
#include <cstdio>
#include <string>

#include "python/class_cells.h"
#include "python/stats_binding.h"
#include "python/stats_functions.h"
#include "stats/calibration.h"

namespace corvane::python {

namespace {

namespace cal = stats::calibration;
using Params = cal::CalibrationParams;

// --- CalibrationParams -------------------------------------------------------------------------

extern PyClass<Params> kCalibrationParamsClass;

PyObject* float_field(double value) { return PyFloat_FromDouble(value); }

// One getter is instantiated per double field through the pointer-to-member template argument, so
// a single template serves all thirteen float properties.
template <double Params::*Field>
PyObject* get_float(const Params& params) {
  return float_field(params.*Field);
}
PyObject* get_is_normal(const Params& params) { return PyBool_FromLong(params.is_normal ? 1 : 0); }
// The count is returned as an unsigned Python int, with no conversion to double.
PyObject* get_num_observations(const Params& params) { return PyLong_FromUnsignedLongLong(params.num_observations); }

template <double Params::*Field>
constexpr PyGetSetDef float_property(const char* name) {
  // The setter slot is nullptr, so assigning to any of these attributes raises AttributeError.
  return {name, &property_get<Params, kCalibrationParamsClass, get_float<Field>>, nullptr, nullptr, nullptr};
}

// Read-only, without docs, in the order the class declares its fields.
PyGetSetDef kCalibrationParamsGetSet[] = {
    float_property<&Params::drift_annual>("drift_annual"),
    float_property<&Params::volatility_annual>("volatility_annual"),
    float_property<&Params::drift_per_obs>("drift_per_obs"),
    float_property<&Params::volatility_per_obs>("volatility_per_obs"),
    float_property<&Params::skewness>("skewness"),
    float_property<&Params::kurtosis>("kurtosis"),
    float_property<&Params::hurst_exponent>("hurst_exponent"),
    float_property<&Params::jarque_bera>("jarque_bera"),
    {"is_normal", &property_get<Params, kCalibrationParamsClass, get_is_normal>, nullptr, nullptr, nullptr},
    float_property<&Params::last_price>("last_price"),
    float_property<&Params::first_price>("first_price"),
    {"num_observations", &property_get<Params, kCalibrationParamsClass, get_num_observations>, nullptr, nullptr,
     nullptr},
    float_property<&Params::annualization_factor>("annualization_factor"),
    float_property<&Params::historical_return_pct>("historical_return_pct"),
    float_property<&Params::historical_max_dd_pct>("historical_max_dd_pct"),
    float_property<&Params::historical_sharpe>("historical_sharpe"),
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyObject* calibration_params_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    Borrow<Params> keeper;
    // When the borrow fails, the Python error it set is returned as nullptr.
    if (!kCalibrationParamsClass.borrow_shared(self, nullptr, keeper)) return nullptr;
    const std::string text = calibration_params_text(*keeper);
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  });
}

// No methods: only the read-only properties and a repr that uses calibration_params_text.
const ClassSpec kCalibrationParamsSpec =
    catalogue_spec("CalibrationParams", nullptr, kCalibrationParamsGetSet,
                   {{Py_tp_repr, reinterpret_cast<void*>(&calibration_params_repr)}});

// Declared `extern` above so that the property templates can name it before this definition.
PyClass<Params> kCalibrationParamsClass{kCalibrationParamsSpec};

// --- Functions ---------------------------------------------------------------------------------

using stats_binding::Arguments;
using stats_binding::count;
using stats_binding::Function;
using stats_binding::number;
using stats_binding::Result;
using stats_binding::series;

// Each row gives the function's name, its parameters, its docstring and a lambda that reads the
// arguments by their position in that list. For calibrate_gbm, index 0 is prices, 1 is
// observe_interval and 2 is blocks_per_year, which defaults to cal::kDefaultBlocksPerYear.
constexpr std::array<Function, 4> kCalibration{{
    {"calibrate_gbm", {series("prices"), count("observe_interval"), number("blocks_per_year", cal::kDefaultBlocksPerYear, "...")},
     "Calibrate GBM parameters from a historical price series.\n"
     "\n"
     "Args:\n"
     "    prices: List of historical prices (at least 3 values).\n"
     "    observe_interval: Blocks between observations (e.g. 100).\n"
     "    blocks_per_year: Blocks per year (default: 2_628_000; assuming 1 block per 12 seconds).\n"
     "\n"
     "Returns:\n"
     "    CalibrationParams with 16 fields.",
     [](const Arguments& a) -> Result { return cal::calibrate_gbm(a.series(0), a.count(1), a.number(2)); }},
    {"hurst_exponent", {series("returns")},
     "Hurst exponent via R/S analysis.\n\nReturns 0.5 for random walk, <0.5 mean-reverting, >0.5 trending.",
     [](const Arguments& a) -> Result { return cal::hurst_exponent(a.series(0)); }},
    {"jarque_bera", {count("n"), number("skewness"), number("kurtosis")},
     "Jarque-Bera normality test statistic.\n\nJB < 5.991 => normal at 5% significance.",
     [](const Arguments& a) -> Result { return cal::jarque_bera(a.count(0), a.number(1), a.number(2)); }},
    {"log_returns", {series("prices")}, "Compute log returns from a price series.",
     [](const Arguments& a) -> Result { return cal::log_returns(a.series(0)); }},
}};

// A float as the repr writes it: fixed digits, NaN as "NaN", infinities as "inf" and "-inf".
std::string fixed(double value, int digits) {
  if (std::isnan(value)) return "NaN";
  // NaN and infinities are spelled out before formatting, so the text does not depend on how
  // printf writes them.
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The first call measures the length and the second writes into a string of exactly that size;
  // the extra byte is for the terminator std::string keeps. For example, fixed(1.5, 4) measures 6
  // and gives "1.5000".
  const int size = std::snprintf(nullptr, 0, "%.*f", digits, value);
  std::string text(static_cast<std::size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, "%.*f", digits, value);
  return text;
}

}  // namespace

std::string calibration_params_text(const stats::calibration::CalibrationParams& params) {
  // For drift 0.1, vol 0.2, hurst 0.5, is_normal true and 100 observations, this gives
  // "CalibrationParams(drift=0.1000, vol=0.2000, hurst=0.500, is_normal=true, n=100)"; the flag is
  // written in lowercase, not as Python's True.
  return "CalibrationParams(drift=" + fixed(params.drift_annual, 4) + ", vol=" + fixed(params.volatility_annual, 4) +
         ", hurst=" + fixed(params.hurst_exponent, 3) + ", is_normal=" + (params.is_normal ? "true" : "false") +
         ", n=" + std::to_string(params.num_observations) + ")";
}

TypeObjectCell& calibration_params_cell() { return kCalibrationParamsClass.cell(); }

PyObject* stats_binding::calibration_params_object(const stats::calibration::CalibrationParams& params) {
  // Wraps the given params in a new CalibrationParams instance.
  return kCalibrationParamsClass.new_instance(params);
}

int init_calibration(PyObject* submodule) {
  // The scope is registered first; if that fails, the function returns -1 and no function from the
  // table is added.
  if (register_scope(submodule, Scope::Calibration) < 0) return -1;
  return stats_binding::add_table<kCalibration>(submodule);
}

}  // namespace corvane::python
