#pragma once

// What the statistics submodules (`risk_metrics`, `mc_stats`, `calibration`) share: each function
// is one row of its submodule's table (name, parameters with defaults, doc text, routine), and one
// binder and one result converter serve every row. A routine receives the converted arguments and
// calls the statistics component; nothing of a call survives it.

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "stats/calibration.h"
#include "stats/distribution_summary.h"
#include "stats/mc_stats.h"

namespace corvane::python::stats_binding {

// How a parameter is converted: a series into a new array of doubles, a float like the interpreter
// converts a number to a double, a count from an int (or an object with an index conversion) to an
// unsigned 64-bit integer.
enum class Kind : std::uint8_t { Series, Float, Count };

struct Parameter {
  const char* name = nullptr;  // nullptr ends the parameter list
  Kind kind = Kind::Series;
  bool has_default = false;
  double default_value = 0.0;
  const char* default_text = nullptr;  // the default as the text signature writes it
};

constexpr Parameter series(const char* name) { return {name, Kind::Series}; }
constexpr Parameter number(const char* name) { return {name, Kind::Float}; }
constexpr Parameter number(const char* name, double value, const char* text) {
  return {name, Kind::Float, true, value, text};
}
constexpr Parameter count(const char* name) { return {name, Kind::Count}; }

inline constexpr std::size_t kMaxStatsParameters = 5;

// The converted arguments, in parameter order; an omitted parameter holds its default.
struct Arguments {
  using Value = std::variant<std::monostate, std::vector<double>, double, std::uint64_t>;
  std::array<Value, kMaxStatsParameters> values;

  std::span<const double> series(std::size_t i) const { return std::get<std::vector<double>>(values[i]); }
  double number(std::size_t i) const { return std::get<double>(values[i]); }
  std::uint64_t count(std::size_t i) const { return std::get<std::uint64_t>(values[i]); }
};

// Everything a routine may return; the converter gives each alternative its one Python form.
using Result = std::variant<double,                                        // float
                            std::vector<double>,                           // list of float
                            std::pair<double, double>,                     // (float, float)
                            std::pair<std::vector<double>, double>,        // (list, float)
                            stats::mc_stats::ControlVariateResult,         // (list, float, float)
                            stats::distribution_summary::PercentileSummary,  // dict of 19 entries
                            stats::calibration::CalibrationParams>;        // CalibrationParams

struct Function {
  const char* name;
  std::array<Parameter, kMaxStatsParameters> parameters;
  const char* doc;  // the doc text after the signature
  Result (*routine)(const Arguments&);
};

// "name(p1, p2=default)\n--\n\ndoc": the docstring record the interpreter splits into
// __text_signature__ and __doc__.
std::string docstring_record(const Function& function);

// The Python form of a result (a new reference, or nullptr with the exception set).
PyObject* to_python(const Result& result);

// Converts one series argument: a sequence other than str, its items converted like floats. A
// numpy array, array.array or memoryview whose buffer is one dimension of native doubles is read
// through the buffer (the values its items would give). False with the exception set, the TypeError
// prefixed with "argument '{name}': ".
bool convert_series(PyObject* object, const char* name, std::vector<double>& out);

// Binds, converts, computes and converts the result: the body of every statistics function.
PyObject* call(const Function& function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Adds the table's functions to the submodule in table order, each bound to the submodule and
// appended to its `__all__`; stops at the first failure (-1 with the exception set).
int add_functions(PyObject* submodule, std::span<const Function> table, std::span<PyMethodDef> defs);

// One fast-call entry per table row, so that each function object knows its row.
template <const auto& Table, std::size_t I>
PyObject* entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call(Table[I], args, nargs, kwnames);
}

// The method definitions of a table, made once for the life of the process (function objects keep
// pointers to them and to their docstrings).
template <const auto& Table, std::size_t... I>
std::span<PyMethodDef> method_defs(std::index_sequence<I...>) {
  static std::array<std::string, sizeof...(I)> docs{docstring_record(Table[I])...};
  static std::array<PyMethodDef, sizeof...(I)> defs{
      PyMethodDef{Table[I].name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&entry<Table, I>)),
                  METH_FASTCALL | METH_KEYWORDS, docs[I].c_str()}...};
  return defs;
}

template <const auto& Table>
int add_table(PyObject* submodule) {
  return add_functions(submodule, Table, method_defs<Table>(std::make_index_sequence<Table.size()>{}));
}

// The `CalibrationParams` instance holding `params` (calibration_functions.cc).
PyObject* calibration_params_object(const stats::calibration::CalibrationParams& params);

}  // namespace corvane::python::stats_binding
