#pragma once

// The initialisers of the statistics submodules, which the module body runs on each new submodule
// object, and the class that `calibration` holds.

#include <Python.h>

#include <string>

#include "python/class_kit.h"
#include "stats/calibration.h"

namespace corvane::python {

int init_risk_metrics(PyObject* submodule);  // 27 functions, alphabetical
int init_mc_stats(PyObject* submodule);      // 17 functions
int init_calibration(PyObject* submodule);   // CalibrationParams, then 4 functions

// The type cell of `CalibrationParams`.
TypeObjectCell& calibration_params_cell();

// The text of repr() and str(): "CalibrationParams(drift=0.0500, vol=0.2000, hurst=0.500,
// is_normal=true, n=99)"; NaN written NaN, infinities inf and -inf.
std::string calibration_params_text(const stats::calibration::CalibrationParams& params);

}  // namespace corvane::python
