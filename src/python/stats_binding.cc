#include "python/stats_binding.h"

#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>

#include "python/arguments.h"
#include "python/call_frame.h"
#include "python/class_kit.h"
#include "python/module_kit.h"
#include "python/panic.h"
#include "python/py_lists.h"

namespace corvane::python::stats_binding {

namespace {

std::size_t parameter_count(const Function& function) {
  std::size_t n = 0;
  while (n < kMaxStatsParameters && function.parameters[n].name) ++n;
  return n;
}

// --- Series ----------------------------------------------------------------------------------

constexpr std::size_t kSignalCheckInterval = std::size_t{1} << 20;

bool is_exact_type_of(PyObject* object, const char* module_name, const char* type_name) {
  Owned name(PyUnicode_FromString(module_name));
  if (!name) return false;
  Owned module(PyImport_GetModule(name.get()));  // only a module already imported: nothing runs
  if (!module) return false;
  Owned type(PyObject_GetAttrString(module.get(), type_name));
  if (!type) {
    PyErr_Clear();
    return false;
  }
  return reinterpret_cast<PyObject*>(Py_TYPE(object)) == type.get();
}

bool is_native_double_format(const char* format) {
  if (!format) return false;  // a buffer without a format holds bytes
  const std::string_view f = format;
  if (f == "d") return true;
  return std::endian::native == std::endian::little && (f == "<d" || f == "=d");
}

// The buffer of a one-dimensional array of native doubles, read as its items would be. Only
// types whose items are exactly their buffer's elements qualify (a subclass may change its items:
// a masked array's items are not its data), so the values are those iteration gives. Returns
// false, with nothing pending, when the object does not qualify.
bool read_double_buffer(PyObject* object, std::vector<double>& out) {
  if (!PyObject_CheckBuffer(object)) return false;
  // memoryview cannot be subclassed.
  if (!PyMemoryView_Check(object) && !is_exact_type_of(object, "numpy", "ndarray") &&
      !is_exact_type_of(object, "array", "array")) {
    return false;
  }
  Py_buffer view;
  if (PyObject_GetBuffer(object, &view, PyBUF_RECORDS_RO) < 0) {
    PyErr_Clear();
    return false;
  }
  const bool usable = view.ndim == 1 && view.itemsize == sizeof(double) && is_native_double_format(view.format) &&
                      view.suboffsets == nullptr;
  if (usable) {
    const auto n = static_cast<std::size_t>(view.shape[0]);
    const Py_ssize_t stride = view.strides ? view.strides[0] : static_cast<Py_ssize_t>(sizeof(double));
    out.resize(n);
    const auto* base = static_cast<const char*>(view.buf);
    if (stride == static_cast<Py_ssize_t>(sizeof(double))) {
      if (n > 0) std::memcpy(out.data(), base, n * sizeof(double));
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(&out[i], base + static_cast<Py_ssize_t>(i) * stride, sizeof(double));
      }
    }
  }
  PyBuffer_Release(&view);
  return usable;
}

// One item as the interpreter converts a number to a double; false with the item's error.
bool push_item(PyObject* item, std::vector<double>& out) {
  if (PyFloat_CheckExact(item)) {
    out.push_back(PyFloat_AS_DOUBLE(item));
    return true;
  }
  const double value = PyFloat_AsDouble(item);
  if (value == -1.0 && PyErr_Occurred()) return false;
  out.push_back(value);
  return true;
}

bool read_items(PyObject* object, std::vector<double>& out) {
  if (PyList_CheckExact(object)) {
    // As the list's iterator does: the length is read again at every step, since converting an
    // item other than a float may run code that changes the list; such an item is held while it
    // converts. A float runs no code.
    out.reserve(static_cast<std::size_t>(PyList_GET_SIZE(object)));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(object); ++i) {
      PyObject* item = PyList_GET_ITEM(object, i);
      if (PyFloat_CheckExact(item)) {
        out.push_back(PyFloat_AS_DOUBLE(item));
        continue;
      }
      Py_INCREF(item);
      const bool done = push_item(item, out);
      Py_DECREF(item);
      if (!done) return false;
    }
    return true;
  }
  if (PyTuple_CheckExact(object)) {
    const Py_ssize_t n = PyTuple_GET_SIZE(object);
    out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      if (!push_item(PyTuple_GET_ITEM(object, i), out)) return false;
    }
    return true;
  }
  // Room for the announced length first, as list() takes it: a sequence that announces more than
  // memory holds (range(10**12)) fails at once with MemoryError instead of after filling memory.
  const Py_ssize_t hint = PyObject_LengthHint(object, 0);
  if (hint < 0) return false;
  out.reserve(static_cast<std::size_t>(hint));
  Owned iterator(PyObject_GetIter(object));
  if (!iterator) return false;
  for (std::size_t count = 1;; ++count) {
    Owned item(PyIter_Next(iterator.get()));
    if (!item) return !PyErr_Occurred();
    if (!push_item(item.get(), out)) return false;
    // An iterator written in C runs no Python code that would notice Ctrl-C.
    if (count % kSignalCheckInterval == 0 && PyErr_CheckSignals() < 0) return false;
  }
}

// --- Scalars -----------------------------------------------------------------------------------

bool convert_count(PyObject* object, const char* name, std::uint64_t& out) {
  Owned index(PyNumber_Index(object));
  if (!index) {
    prefix_argument_error(name);
    return false;
  }
  const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    prefix_argument_error(name);  // a negative or too large int stays an OverflowError, named
    return false;
  }
  out = value;
  return true;
}

bool convert_argument(const Parameter& parameter, PyObject* given, Arguments::Value& out) {
  switch (parameter.kind) {
    case Kind::Series: {
      std::vector<double> values;
      if (!convert_series(given, parameter.name, values)) return false;
      out = std::move(values);
      return true;
    }
    case Kind::Float: {
      if (!given) {
        out = parameter.default_value;
        return true;
      }
      const auto value = convert_f64(given, parameter.name);
      if (!value) return false;
      out = *value;
      return true;
    }
    case Kind::Count: {
      std::uint64_t value = 0;
      if (!convert_count(given, parameter.name, value)) return false;
      out = value;
      return true;
    }
  }
  throw Panic("statistics parameter of an unknown kind");
}

// --- Results -----------------------------------------------------------------------------------

// A tuple of new references (stolen); nullptr when any of them is missing.
template <typename... Items>
PyObject* tuple_of(Items... items) {
  std::array<PyObject*, sizeof...(Items)> parts{items...};
  bool complete = true;
  for (PyObject* part : parts) complete = complete && part != nullptr;
  PyObject* tuple = complete ? PyTuple_New(static_cast<Py_ssize_t>(parts.size())) : nullptr;
  if (!tuple) {
    for (PyObject* part : parts) Py_XDECREF(part);
    return nullptr;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), parts[i]);
  return tuple;
}

PyObject* summary_dict(const stats::distribution_summary::PercentileSummary& s) {
  using Summary = stats::distribution_summary::PercentileSummary;
  static constexpr std::pair<const char*, double Summary::*> kFields[] = {
      {"min", &Summary::min},   {"p01", &Summary::p01},   {"p05", &Summary::p05},
      {"p10", &Summary::p10},   {"p25", &Summary::p25},   {"p50", &Summary::p50},
      {"p75", &Summary::p75},   {"p90", &Summary::p90},   {"p95", &Summary::p95},
      {"p99", &Summary::p99},   {"max", &Summary::max},   {"mean", &Summary::mean},
      {"std", &Summary::std},   {"iqr", &Summary::iqr},   {"mad", &Summary::mad},
      {"skewness", &Summary::skewness}, {"kurtosis", &Summary::kurtosis}, {"cv", &Summary::cv}};
  Owned dict(PyDict_New());
  if (!dict) return nullptr;
  Owned count(PyLong_FromUnsignedLongLong(s.count));
  if (!count || PyDict_SetItemString(dict.get(), "count", count.get()) < 0) return nullptr;
  for (const auto& [key, field] : kFields) {
    Owned value(PyFloat_FromDouble(s.*field));
    if (!value || PyDict_SetItemString(dict.get(), key, value.get()) < 0) return nullptr;
  }
  return Py_NewRef(dict.get());
}

struct ResultConverter {
  PyObject* operator()(double value) const { return PyFloat_FromDouble(value); }
  PyObject* operator()(const std::vector<double>& values) const { return float_list(values); }
  PyObject* operator()(const std::pair<double, double>& pair) const {
    return tuple_of(PyFloat_FromDouble(pair.first), PyFloat_FromDouble(pair.second));
  }
  PyObject* operator()(const std::pair<std::vector<double>, double>& pair) const {
    return tuple_of(float_list(pair.first), PyFloat_FromDouble(pair.second));
  }
  PyObject* operator()(const stats::mc_stats::ControlVariateResult& r) const {
    return tuple_of(float_list(r.adjusted), PyFloat_FromDouble(r.beta), PyFloat_FromDouble(r.r_squared));
  }
  PyObject* operator()(const stats::distribution_summary::PercentileSummary& s) const { return summary_dict(s); }
  PyObject* operator()(const stats::calibration::CalibrationParams& p) const { return calibration_params_object(p); }
};

}  // namespace

std::string docstring_record(const Function& function) {
  std::string text = function.name;
  text += '(';
  for (std::size_t i = 0; i < parameter_count(function); ++i) {
    const Parameter& parameter = function.parameters[i];
    if (i > 0) text += ", ";
    text += parameter.name;
    if (parameter.has_default) {
      text += '=';
      text += parameter.default_text;
    }
  }
  text += ")\n--\n\n";
  text += function.doc;
  return text;
}

PyObject* to_python(const Result& result) { return std::visit(ResultConverter{}, result); }

bool convert_series(PyObject* object, const char* name, std::vector<double>& out) {
  out.clear();
  if (!refuse_str_as_sequence(object, name)) return false;
  if (!PySequence_Check(object)) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'Sequence'", Py_TYPE(object)->tp_name);
    prefix_argument_error(name);
    return false;
  }
  if (read_double_buffer(object, out)) return true;
  if (read_items(object, out)) return true;
  out.clear();
  prefix_argument_error(name);
  return false;
}

PyObject* call(const Function& function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const char* names[kMaxStatsParameters] = {};
    const std::size_t n = parameter_count(function);
    std::size_t required = 0;
    for (std::size_t i = 0; i < n; ++i) {
      names[i] = function.parameters[i].name;
      if (!function.parameters[i].has_default) required = i + 1;
    }
    const ArgumentSpec spec{function.name, nullptr, names, n, required};
    PyObject* given[kMaxStatsParameters] = {};
    if (!parse_arguments(spec, args, nargs, kwnames, given)) return nullptr;
    try {
      Arguments arguments;
      for (std::size_t i = 0; i < n; ++i) {
        if (!convert_argument(function.parameters[i], given[i], arguments.values[i])) return nullptr;
      }
      return to_python(function.routine(arguments));
    } catch (const std::bad_alloc&) {
      // A series too long for memory is the caller's input, not a broken invariant.
      return PyErr_NoMemory();
    } catch (const std::length_error&) {
      return PyErr_NoMemory();
    }
  });
}

int add_functions(PyObject* submodule, std::span<const Function> table, std::span<PyMethodDef> defs) {
  Owned module_name(PyModule_GetNameObject(submodule));
  if (!module_name) return -1;
  for (std::size_t i = 0; i < table.size(); ++i) {
    PyObject* function = PyCFunction_NewEx(&defs[i], submodule, module_name.get());
    if (!function) return -1;
    if (add_object(submodule, table[i].name, function) < 0) return -1;
  }
  return 0;
}

}  // namespace corvane::python::stats_binding
