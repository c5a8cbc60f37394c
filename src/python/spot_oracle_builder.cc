// `SpotOracleBuilder`: the spot-price sources of a run, collected before the shared state exists.
// Every adding method converts and checks everything before the engine operation appends, so a
// failed call leaves the builder as it was.
#include <string>
#include <vector>

#include "config/spot.h"
#include "config_build/conversions.h"
#include "decimal/decimal.h"
#include "python/class_cells.h"
#include "python/catalogue.h"
#include "python/module_error.h"
#include "python/panic.h"
#include "python/python_content.h"
#include "python/spot_classes.h"
#include "python/time_classes.h"
#include "python/time_values.h"
#include "python/tracing.h"
#include "spot/historical.h"

namespace corvane::python {

namespace {

// Target for the trace spans of this class.
constexpr const char* kSpotOracleBuilderTarget = "corvane::spot_oracle::builder";

// Raises ValueError with kTakenSpotOracleBuilder and returns nullptr, so callers can write `return
// raise_taken();`.
PyObject* raise_taken() {
  PyErr_SetString(PyExc_ValueError, kTakenSpotOracleBuilder);
  return nullptr;
}

// Accepts any object with __index__. A negative value or one above 2^64 − 1 raises OverflowError,
// and the argument name is prefixed to it.
std::optional<std::uint64_t> convert_seed(PyObject* object, const char* argument) {
  PyObject* index = PyNumber_Index(object);
  if (!index) {
    prefix_argument_error(argument);
    return std::nullopt;
  }
  const unsigned long long value = PyLong_AsUnsignedLongLong(index);
  Py_DECREF(index);
  // -1 cast to unsigned is also the valid value 2^64 − 1, so only PyErr_Occurred tells a failure
  // apart.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    prefix_argument_error(argument);
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(value);
}

// A str is refused with a cast error here before convert_f64 sees it; every other object goes to
// convert_f64.
std::optional<double> convert_float(PyObject* object, const char* argument) {
  if (PyUnicode_Check(object)) {  // no text is taken for a number
    raise_cast_error(object, "float");
    prefix_argument_error(argument);
    return std::nullopt;
  }
  return convert_f64(object, argument);
}

// Pair parsing, with the parser's own text under SimulatorBuilderError.
std::optional<types::TokenSymbolPair> parse_pair(const std::string& text) {
  // The parser's display text becomes the SimulatorBuilderError message.
  auto pair = types::TokenSymbolPair::from_str(text);
  if (!pair) {
    raise(builder_error(pair.error().display()));
    return std::nullopt;
  }
  return std::move(*pair);
}

// Time check: the simulation time of a `SimulationTime` argument, or SimulatorBuilderError.
const clock::SimulationTime* checked_time(const Borrow<SimulationTimeSlot>& time) {
  // A SimulationTime whose slot is empty raises kUninitializedSimulationTime; the returned pointer
  // is valid only while the borrow lives.
  if (!time->time) {
    raise(builder_error(kUninitializedSimulationTime));
    return nullptr;
  }
  return &*time->time;
}

// --- constructor, numeraire, mandatory_tokens ----------------------------------------------

constexpr const char* kSpotOracleBuilderNewNames[] = {"numeraire"};
constexpr ArgumentSpec kSpotOracleBuilderNew{"__new__", "SpotOracleBuilder", kSpotOracleBuilderNewNames, 1, 1};

// The numeraire must be a str that makes a valid TokenSymbol; passing subtype lets Python
// subclasses get instances of their own type.
PyObject* spot_oracle_builder_new(PyTypeObject* subtype, PyObject* const* parameters) {
  auto text = convert_str(parameters[0], "numeraire");
  if (!text) return nullptr;
  logging::Span span(logging::Level::Trace, kSpotOracleBuilderTarget, "new");
  auto numeraire = types::TokenSymbol::make(*text);
  if (!numeraire) {
    // The caller's text, not an internal fault: an ordinary ValueError.
    set_error_text(PyExc_ValueError, numeraire.error().display());
    return nullptr;
  }
  return kSpotOracleBuilderClass.new_instance(SpotOracleBuilderSlot{spot::SpotOracleBuilder(std::move(*numeraire))},
                                              subtype);
}

// A taken builder raises ValueError instead of returning None.
PyObject* get_numeraire(const SpotOracleBuilderSlot& slot) {
  logging::Span span(logging::Level::Trace, kSpotOracleBuilderTarget, "numeraire");
  if (!slot.builder) return raise_taken();
  const auto text = slot.builder->numeraire().as_str();
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// Returns a new set of the token texts; duplicates collapse, and on any failure the set is
// released, so no partial set is returned.
PyObject* mandatory_tokens(PyObject* self) {
  Borrow<SpotOracleBuilderSlot> keeper;
  if (!kSpotOracleBuilderClass.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  logging::Span span(logging::Level::Trace, kSpotOracleBuilderTarget, "mandatory_tokens");
  if (!keeper->builder) return raise_taken();
  PyObject* set = PySet_New(nullptr);
  if (!set) return nullptr;
  for (const auto& token : keeper->builder->mandatory_tokens()) {
    PyObject* text = PyUnicode_FromStringAndSize(token.as_str().data(), static_cast<Py_ssize_t>(token.as_str().size()));
    if (!text || PySet_Add(set, text) < 0) {
      Py_XDECREF(text);
      Py_DECREF(set);
      return nullptr;
    }
    Py_DECREF(text);
  }
  return set;
}

// --- with_config ---------------------------------------------------------------------------

constexpr const char* kWithConfigNames[] = {"simulation_time", "spot_list_config"};
constexpr ArgumentSpec kWithConfig{"with_config", "SpotOracleBuilder", kWithConfigNames, 2, 2};

// The configuration's own reader and conversion (the same code as `SimulatorConfig.build()`):
// custom paths offline, stochastic and historical entries through the process's market data. The
// list is converted into a builder of its own, so that a failing entry leaves nothing behind; the
// conversion reads no numeraire, so a taken builder's conversion runs on a stand-in one.
PyObject* with_config(PyObject* self, PyObject* const* parameters) {
  Borrow<SpotOracleBuilderSlot> keeper;
  if (!kSpotOracleBuilderClass.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  Borrow<SimulationTimeSlot> time;
  // The time is borrowed shared and must hold a value; this check comes before the list is read.
  if (!kSimulationTimeClass.borrow_shared(parameters[0], "simulation_time", time)) return nullptr;
  const clock::SimulationTime* t = checked_time(time);
  if (!t) return nullptr;
  std::optional<spot::SpotOracleBuilder> converted;
  // None adds nothing, but the time check and the taken-builder check still run.
  if (parameters[1] != Py_None) {
    auto content = content_from_python(parameters[1]);
    if (!content) {
      return raise(ModuleError::text_source(ModuleErrorKind::Pythonize, content.error(),
                                            errors::debug_quote(content.error())));
    }
    auto list = config::read_spot_list(*content);
    if (!list) {
      const std::string text = list.error().message();
      return raise(ModuleError::text_source(ModuleErrorKind::Pythonize, text, errors::debug_quote(text)));
    }
    // A taken builder's list is still read and converted, so a bad list reports its own error
    // before the ValueError for the taken builder.
    converted.emplace(keeper->builder ? keeper->builder->numeraire() : *types::TokenSymbol::make("USD"));
    spot::MarketPoolInfoSource pools;
    // Seeded as a configuration without a `seed` of its own is.
    auto built = config_build::build_processes(*list, 0, *t, pools, *converted);
    // On a conversion error only the separate builder is dropped, and the kept builder is
    // unchanged.
    if (!built) return raise(ModuleError::general(ModuleErrorKind::SimulatorBuilder, built.error()));
  }
  // Sources are appended only after every check has passed, which keeps the rule that a failed
  // call changes nothing.
  if (!keeper->builder) return raise_taken();
  if (converted) keeper->builder->append_sources(std::move(*converted));
  Py_RETURN_NONE;
}

// --- stochastic processes ------------------------------------------------------------------

constexpr const char* kProcessNames[] = {"seed", "time", "pair", "s0", "mean", "vol"};

using Adder = tl::expected<void, spot::SpotError> (spot::SpotOracleBuilder::*)(
    spot::PoolInfoSource&, std::uint64_t, const clock::SimulationTime&, const types::TokenSymbolPair&, double, double,
    double);

// Add selects the engine's gbm, wgn or ou adder. The arguments are converted in order (seed, time,
// pair, s0, mean, vol), so the first bad one is the one reported.
template <Adder Add>
PyObject* add_process(PyObject* self, PyObject* const* parameters) {
  Borrow<SpotOracleBuilderSlot> keeper;
  if (!kSpotOracleBuilderClass.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  auto seed = convert_seed(parameters[0], "seed");
  if (!seed) return nullptr;
  Borrow<SimulationTimeSlot> time;
  if (!kSimulationTimeClass.borrow_shared(parameters[1], "time", time)) return nullptr;
  auto pair_text = convert_str(parameters[2], "pair");
  if (!pair_text) return nullptr;
  auto s0 = convert_float(parameters[3], "s0");
  if (!s0) return nullptr;
  auto mean = convert_float(parameters[4], "mean");
  if (!mean) return nullptr;
  auto vol = convert_float(parameters[5], "vol");
  if (!vol) return nullptr;

  // Parsing and the time check come after all conversions, so a type error in vol is reported
  // before a malformed pair.
  auto pair = parse_pair(*pair_text);
  if (!pair) return nullptr;
  const clock::SimulationTime* t = checked_time(time);
  if (!t) return nullptr;
  // The taken check comes last, after every argument error has had its chance to surface.
  if (!keeper->builder) return raise_taken();
  spot::MarketPoolInfoSource pools;
  auto added = ((*keeper->builder).*Add)(pools, *seed, *t, *pair, *s0, *mean, *vol);
  // The engine's alternate() error text becomes the SimulatorBuilderError message.
  if (!added) return raise(builder_error(added.error().alternate()));
  Py_RETURN_NONE;
}

// The three adders share the same six argument names and differ only in method name.
constexpr ArgumentSpec kGbm{"add_gbm_process", "SpotOracleBuilder", kProcessNames, 6, 6};
constexpr ArgumentSpec kWgn{"add_wgn_process", "SpotOracleBuilder", kProcessNames, 6, 6};
constexpr ArgumentSpec kOu{"add_ou_process", "SpotOracleBuilder", kProcessNames, 6, 6};

// --- historical and custom processes ---------------------------------------------------------

constexpr const char* kHistoricalNames[] = {"name", "time"};
constexpr ArgumentSpec kHistorical{"add_historical_process", "SpotOracleBuilder", kHistoricalNames, 2, 2};

// name is parsed as a token pair, just like the pair argument of the stochastic adders; the checks
// run in the same order.
PyObject* add_historical_process(PyObject* self, PyObject* const* parameters) {
  Borrow<SpotOracleBuilderSlot> keeper;
  if (!kSpotOracleBuilderClass.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  auto name = convert_str(parameters[0], "name");
  if (!name) return nullptr;
  Borrow<SimulationTimeSlot> time;
  if (!kSimulationTimeClass.borrow_shared(parameters[1], "time", time)) return nullptr;
  auto pair = parse_pair(*name);
  if (!pair) return nullptr;
  const clock::SimulationTime* t = checked_time(time);
  if (!t) return nullptr;
  if (!keeper->builder) return raise_taken();
  auto added = keeper->builder->add_historical_process(*pair, *t);
  if (!added) return raise(builder_error(added.error().alternate()));
  Py_RETURN_NONE;
}

// A path value: an int that fits 64 bits exactly, anything else through its str() text.
std::optional<decimal::Decimal> convert_path_value(PyObject* item) {
  // An int that fits 64 bits goes through from_i64 without text. On overflow the error is cleared
  // and str() is used, so 2**70 is parsed from "1180591620717411303424" and a float from its repr,
  // e.g. "0.1".
  if (PyLong_Check(item)) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(item, &overflow);
    if (overflow == 0 && !(value == -1 && PyErr_Occurred())) return decimal::Decimal::from_i64(value);
    PyErr_Clear();
  }
  PyObject* text = PyObject_Str(item);
  if (!text) return std::nullopt;
  Py_ssize_t size = 0;
  const char* chars = PyUnicode_AsUTF8AndSize(text, &size);
  if (!chars) {
    Py_DECREF(text);
    return std::nullopt;
  }
  auto parsed = decimal::Decimal::from_str(std::string_view(chars, static_cast<std::size_t>(size)));
  Py_DECREF(text);
  if (!parsed) {
    // A text the decimal parser refuses raises ValueError with the parser's message.
    set_error_text(PyExc_ValueError, decimal::message(parsed.error()));
    return std::nullopt;
  }
  return *parsed;
}

// Out-of-range ints raise OverflowError, and non-ints raise the error PyLong_AsLongLong sets.
std::optional<std::int64_t> convert_timestamp(PyObject* item) {
  const long long value = PyLong_AsLongLong(item);
  if (value == -1 && PyErr_Occurred()) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

constexpr const char* kCustomNames[] = {"name", "timestamps", "path"};
constexpr ArgumentSpec kCustom{"add_custom_process", "SpotOracleBuilder", kCustomNames, 3, 3};

PyObject* add_custom_process(PyObject* self, PyObject* const* parameters) {
  Borrow<SpotOracleBuilderSlot> keeper;
  if (!kSpotOracleBuilderClass.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  auto name = convert_str(parameters[0], "name");
  if (!name) return nullptr;
  // Both sequences are converted in full before the pair is parsed, so an element error is
  // reported first.
  auto timestamps = convert_sequence<std::int64_t, convert_timestamp>(parameters[1], "timestamps");
  if (!timestamps) return nullptr;
  auto values = convert_sequence<decimal::Decimal, convert_path_value>(parameters[2], "path");
  if (!values) return nullptr;
  auto pair = parse_pair(*name);
  if (!pair) return nullptr;
  // Every path entry becomes a present optional; no entry is left empty here.
  std::vector<std::optional<decimal::Decimal>> path(values->begin(), values->end());
  std::vector<clock::DateTime> times;
  times.reserve(timestamps->size());
  for (const std::int64_t t : *timestamps) {
    auto time = datetime_from_timestamp(t);
    // The first timestamp that has no DateTime fails the call with its number, e.g. "Cannot
    // convert 9223372036854775807 to a datetime" if that value has none.
    if (!time) return raise(builder_error("Cannot convert " + std::to_string(t) + " to a datetime"));
    times.push_back(*time);
  }
  if (!keeper->builder) return raise_taken();
  auto added = keeper->builder->add_custom_process(*pair, std::move(times), std::move(path));
  if (!added) return raise(builder_error(added.error().alternate()));
  Py_RETURN_NONE;
}

PyMethodDef kSpotOracleBuilderMethods[] = {
    {"with_config", as_cfunction(&fast_method<kWithConfig, with_config>), METH_FASTCALL | METH_KEYWORDS,
     "with_config($self, simulation_time, spot_list_config)\n--\n\n"},
    {"add_gbm_process", as_cfunction(&fast_method<kGbm, add_process<&spot::SpotOracleBuilder::add_gbm_process>>),
     METH_FASTCALL | METH_KEYWORDS, "add_gbm_process($self, seed, time, pair, s0, mean, vol)\n--\n\n"},
    {"add_wgn_process", as_cfunction(&fast_method<kWgn, add_process<&spot::SpotOracleBuilder::add_wgn_process>>),
     METH_FASTCALL | METH_KEYWORDS, "add_wgn_process($self, seed, time, pair, s0, mean, vol)\n--\n\n"},
    {"add_ou_process", as_cfunction(&fast_method<kOu, add_process<&spot::SpotOracleBuilder::add_ou_process>>),
     METH_FASTCALL | METH_KEYWORDS, "add_ou_process($self, seed, time, pair, s0, mean, vol)\n--\n\n"},
    {"add_historical_process", as_cfunction(&fast_method<kHistorical, add_historical_process>),
     METH_FASTCALL | METH_KEYWORDS, "add_historical_process($self, name, time)\n--\n\n"},
    {"add_custom_process", as_cfunction(&fast_method<kCustom, add_custom_process>), METH_FASTCALL | METH_KEYWORDS,
     "add_custom_process($self, name, timestamps, path)\n--\n\n"},
    {"mandatory_tokens", &noargs_method<mandatory_tokens>, METH_NOARGS, "mandatory_tokens($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The getter has no setter, so assigning numeraire raises AttributeError.
PyGetSetDef kGetSet[] = {
    {"numeraire", &property_get<SpotOracleBuilderSlot, kSpotOracleBuilderClass, get_numeraire>, nullptr, nullptr,
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Py_tp_new routes SpotOracleBuilder(numeraire) through the argument spec to
// spot_oracle_builder_new.
const ClassSpec kSpotOracleBuilderSpec = catalogue_spec(
    "SpotOracleBuilder", kSpotOracleBuilderMethods, kGetSet,
    {{Py_tp_new, reinterpret_cast<void*>(&constructor<kSpotOracleBuilderNew, spot_oracle_builder_new>)}});

}  // namespace

PyClass<SpotOracleBuilderSlot> kSpotOracleBuilderClass{kSpotOracleBuilderSpec};

}  // namespace corvane::python
