// `Simulator` and `SingleStepObservables`: a built run and the observations of one of its blocks.
// The interpreter lock is held for a whole run; Python objects taking part are called from inside
// the engine's loop.
#include <string>
#include <utility>
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "engine/observation.h"
#include "engine/step_columns.h"
#include "engine/simulator_forms.h"
#include "python/class_cells.h"
#include "python/catalogue.h"
#include "python/simulator_classes.h"
#include "python/time_values.h"
#include "python/object_pickling.h"
#include "python/run_interrupts.h"
#include "python/tracing.h"
#include "engine/engine_error.h"

namespace corvane::python {

namespace {

constexpr const char* kSimulatorTarget = "corvane::simulator";

PythonProtocolObject g_python_protocol_object = nullptr;

// A failed step as `run` and iteration report it: the engine's generic error around the outermost
// message.
PyObject* raise_step_error(const errors::ChainedError& error) {
  std::string text = "Generic error: " + error.plain();
  auto debug = errors::debug_quote(text);
  return raise(ModuleError::text_source(ModuleErrorKind::Simulator, std::move(text), std::move(debug)));
}

PyObject* raise_run_error(std::string text) {
  auto debug = errors::debug_quote(text);
  return raise(ModuleError::text_source(ModuleErrorKind::SimulatorRun, std::move(text), std::move(debug)));
}

}  // namespace

// A decimal as a Python `decimal.Decimal`, from its text. The module is looked up on every call
// (a dictionary hit in `sys.modules`) so that nothing outlives an interpreter.
PyObject* decimal_to_python(const decimal::Decimal& value) {
  PyObject* module = PyImport_ImportModule("decimal");
  if (!module) return nullptr;
  const std::string text = value.to_string();
  PyObject* result = PyObject_CallMethod(module, "Decimal", "s#", text.data(), static_cast<Py_ssize_t>(text.size()));
  Py_DECREF(module);
  return result;
}

PyObject* metric_value_to_python(const engine::MetricValue& value) {
  if (!value) Py_RETURN_NONE;
  return decimal_to_python(*value);
}

namespace {

// --- run, run_with_gil -----------------------------------------------------------------------------

PyObject* run_to_end(PyObject* self) {
  Borrow<SimulatorValue> keeper;
  if (!kSimulatorClass.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  MethodSpan span(kSimulatorTarget, "run");
  RunInterrupts interrupts(*keeper->inner);
  // The steps' values are not kept: a regular step makes no map.
  for (;;) {
    auto step = keeper->inner->next_dropped();
    if (!step) break;
    if (interrupts.pending()) return interrupts.raise();
    if (!*step) {
      span.returned([&] { return "Err(" + step->error().debug() + ")"; });
      return raise_step_error(step->error());
    }
  }
  if (interrupts.pending()) return interrupts.raise();
  span.returned([] { return std::string("Ok(())"); });
  Py_RETURN_NONE;
}

PyObject* run(PyObject* self) { return run_to_end(self); }

PyObject* run_with_gil(PyObject* self) {
  MethodSpan outer(kSimulatorTarget, "run_with_gil");
  PyObject* result = run_to_end(self);
  outer.returned([&] { return std::string(result ? "Ok(())" : "Err(..)"); });
  return result;
}

// --- run_to_dict ------------------------------------------------------------------------------

PyObject* run_to_dict(PyObject* self) {
  Borrow<SimulatorValue> keeper;
  if (!kSimulatorClass.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  engine::Simulator& simulator = *keeper->inner;
  // Regular steps (the same fields each time, at later blocks) are kept as columns; the first other
  // step moves them into the general outputs, where the run goes on. A step gathered before an
  // interrupt is seen is dropped with the rest.
  engine::StepColumns columns;
  engine::ObserverOutputs outputs;
  RunInterrupts interrupts(simulator);
  for (;;) {
    auto step = simulator.next_gathered(columns, outputs);
    if (!step) break;
    if (interrupts.pending()) return interrupts.raise();
    if (!*step) return raise_run_error(step->error().alternate());
  }
  if (interrupts.pending()) return interrupts.raise();
  const auto& registry = simulator.shared_state().registry;
  if (outputs.empty()) return columns_to_dict(columns, simulator.time(), registry);
  return observations_to_dict(outputs, simulator.time(), registry);
}

// --- iteration --------------------------------------------------------------------------------

PyObject* iter(PyObject* self) {
  return guarded([&]() -> PyObject* {
    Borrow<SimulatorValue> keeper;
    if (!kSimulatorClass.borrow_shared(self, nullptr, keeper)) return nullptr;
    Py_INCREF(self);
    return self;
  });
}

PyObject* next(PyObject* self) {
  return guarded([&]() -> PyObject* {
    Borrow<SimulatorValue> keeper;
    if (!kSimulatorClass.borrow_exclusive(self, nullptr, keeper)) return nullptr;
    RunInterrupts interrupts(*keeper->inner);
    auto step = keeper->inner->next();
    // An interrupt kept during a step that ended well loses that step's observation: the blocks
    // up to it are done, and the iteration goes on after it.
    if (interrupts.pending()) return interrupts.raise();
    if (!step) return nullptr;  // the end: StopIteration without an exception set
    if (!*step) return raise_step_error(step->error());
    const auto& registry = keeper->inner->shared_state().registry;
    SingleStepValue value;
    value.block = (*step)->block;
    value.time = (*step)->time;
    value.observables.reserve((*step)->observables.size());
    for (const auto& [field, metric] : (*step)->observables) {
      value.observables.emplace_back(engine::field_text(registry, field), metric);
    }
    return kSingleStepObservablesClass.new_instance(std::move(value));
  });
}

// --- to_json ------------------------------------------------------------------------------------

// The stored form has no place for fee and execution-cost models: a simulator that has some is
// refused rather than written without them, which would read back as a different run.
std::string models_not_written(const engine::Simulator& simulator) {
  std::vector<std::string> parts;
  for (const auto& [id, model] : simulator.fee_models()) parts.push_back("fee model of '" + std::string(id.as_str()) + "'");
  for (const auto& [id, model] : simulator.execution_cost_models()) {
    parts.push_back("execution-cost model of '" + std::string(id.as_str()) + "'");
  }
  if (parts.empty()) return {};
  std::sort(parts.begin(), parts.end());
  return fmt::format("fee and execution-cost models cannot be written to JSON; this simulator has: {}",
                     fmt::join(parts, ", "));
}

PyObject* to_json(PyObject* self) {
  Borrow<SimulatorValue> keeper;
  if (!kSimulatorClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  MethodSpan span(kSimulatorTarget, "to_json");
  if (auto refusal = models_not_written(*keeper->inner); !refusal.empty()) {
    span.returned([&] { return "Err(" + errors::debug_quote(refusal) + ")"; });
    auto debug = errors::debug_quote(refusal);
    return raise(ModuleError::text_source(ModuleErrorKind::Json, std::move(refusal), std::move(debug)));
  }
  std::string text;
  text.reserve(128);
  text += "{\"inner\":";
  try {
    PickleDocument document(PickleDocument::Mode::Pickle);
    text += engine::simulator_to_json(*keeper->inner);
  } catch (const PickleError& error) {
    span.returned([&] { return "Err(" + errors::debug_quote(error.what()) + ")"; });
    return raise(ModuleError::text_source(ModuleErrorKind::Json, error.what(), errors::debug_quote(error.what())));
  }
  text += '}';
  span.returned([&] { return std::string("Ok(..)"); });
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* json_error(std::string text) {
  auto debug = errors::debug_quote(text);
  return raise(ModuleError::text_source(ModuleErrorKind::Json, std::move(text), std::move(debug)));
}

constexpr const char* kJsonNames[] = {"json"};
constexpr ArgumentSpec kFromJson{"from_json", "Simulator", kJsonNames, 1, 1};

PyObject* simulator_from_json(PyObject*, PyObject* const* parameters) {
  auto text = convert_str(parameters[0], "json");
  if (!text) return nullptr;
  MethodSpan span(kSimulatorTarget, "from_json");
  auto simulator = [&] {
    PickleDocument document(PickleDocument::Mode::Pickle);
    return engine::py_simulator_from_json(*text);
  }();
  if (!simulator) {
    span.returned([&] { return "Err(" + errors::debug_quote(simulator.error().to_string()) + ")"; });
    return json_error(simulator.error().to_string());
  }
  span.returned([] { return std::string("Ok(Simulator)"); });
  return new_simulator(std::move(*simulator));
}

// A copy through the stored form, which then gets the models the stored form does not carry.
constexpr const char* kMemoNames[] = {"_memo"};
constexpr ArgumentSpec kDeepcopy{"__deepcopy__", "Simulator", kMemoNames, 1, 1};

PyObject* deepcopy(PyObject* self, PyObject* const* parameters) {
  if (!PyDict_Check(parameters[0])) {
    raise_cast_error(parameters[0], "PyDict");
    prefix_argument_error("_memo");
    return nullptr;
  }
  Borrow<SimulatorValue> keeper;
  if (!kSimulatorClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  // The copy shares the Python objects of user protocols, generators and payloads: nothing is
  // pickled on the way.
  PickleDocument document(PickleDocument::Mode::Share);
  const std::string text = "{\"inner\":" + engine::simulator_to_json(*keeper->inner) + "}";
  auto copy = engine::py_simulator_from_json(text);
  if (!copy) return json_error(copy.error().to_string());
  copy->take_models_of(*keeper->inner);
  return new_simulator(std::move(*copy));
}

// --- protocols ----------------------------------------------------------------------------------

PyObject* list_protocols(PyObject* self) {
  Borrow<SimulatorValue> keeper;
  if (!kSimulatorClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  MethodSpan span(kSimulatorTarget, "list_protocols");
  const auto& protocols = keeper->inner->shared_state().protocols;
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  std::vector<std::string> shown;
  for (const auto& [id, protocol] : protocols) {
    shown.push_back(std::string(id.as_str()));
    PyObject* text = PyUnicode_FromStringAndSize(shown.back().data(), static_cast<Py_ssize_t>(shown.back().size()));
    if (!text || PyList_Append(list, text) < 0) {
      Py_XDECREF(text);
      Py_DECREF(list);
      return nullptr;
    }
    Py_DECREF(text);
  }
  span.returned([&] { return fmt::format("{}", fmt::join(shown, ", ")); });
  return list;
}

constexpr const char* kIdNames[] = {"id"};
constexpr ArgumentSpec kGetPyProtocol{"get_py_protocol", "Simulator", kIdNames, 1, 1};

PyObject* get_py_protocol(PyObject* self, PyObject* const* parameters) {
  auto text = convert_str(parameters[0], "id");
  if (!text) return nullptr;
  Borrow<SimulatorValue> keeper;
  if (!kSimulatorClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  MethodSpan span(kSimulatorTarget, "get_py_protocol");
  auto id = types::IdentifierOrAddr::from_str(*text);
  if (!id) {
    return raise(ModuleError::typed(ModuleErrorKind::Parse, id.error()));
  }
  const auto& protocols = keeper->inner->shared_state().protocols;
  const auto found = protocols.find(*id);
  if (found == protocols.end()) {
    span.returned([] { return std::string("Ok(None)"); });
    Py_RETURN_NONE;
  }
  PyObject* object = g_python_protocol_object ? g_python_protocol_object(*found->second) : nullptr;
  if (!object) {
    span.returned([] { return std::string("Err(DownCastProtocol)"); });
    return raise(ModuleError::unit(ModuleErrorKind::DownCastProtocol));
  }
  span.returned([] { return std::string("Ok(Some(..))"); });
  Py_INCREF(object);
  return object;
}

constexpr const char* kCollectNames[] = {"_metrics", "_block"};
constexpr ArgumentSpec kCollect{"collect_observables", "Simulator", kCollectNames, 2, 2};

PyObject* collect_observables(PyObject* self, PyObject* const* parameters) {
  if (!refuse_str_as_sequence(parameters[0], "_metrics")) return nullptr;
  if (!PySequence_Check(parameters[0])) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'Sequence'", Py_TYPE(parameters[0])->tp_name);
    prefix_argument_error("_metrics");
    return nullptr;
  }
  if (!convert_u64(parameters[1], "_block")) return nullptr;
  Borrow<SimulatorValue> keeper;
  if (!kSimulatorClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  logging::Span span(logging::Level::Trace, kSimulatorTarget, "collect_observables");
  throw Panic("not implemented");
}

PyMethodDef kSimulatorMethods[] = {
    {"run", &noargs_method<run>, METH_NOARGS, "run($self)\n--\n\nWill run all events of the simulation"},
    {"run_with_gil", &noargs_method<run_with_gil>, METH_NOARGS,
     "run_with_gil($self)\n--\n\nWill run all events of the simulation"},
    {"get_py_protocol", as_cfunction(&fast_method<kGetPyProtocol, get_py_protocol>), METH_FASTCALL | METH_KEYWORDS,
     "get_py_protocol($self, id)\n--\n\n"},
    {"collect_observables", as_cfunction(&fast_method<kCollect, collect_observables>), METH_FASTCALL | METH_KEYWORDS,
     "collect_observables($self, _metrics, _block)\n--\n\n"},
    {"__deepcopy__", as_cfunction(&fast_method<kDeepcopy, deepcopy>), METH_FASTCALL | METH_KEYWORDS,
     "__deepcopy__($self, _memo)\n--\n\n"},
    {"from_json", as_cfunction(&fast_method<kFromJson, simulator_from_json>),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "from_json(json)\n--\n\nRead a simulator written by `to_json`. The Python protocols, generators and payloads in "
     "it are unpickled, which runs code named by the text: load only documents you trust."},
    {"list_protocols", &noargs_method<list_protocols>, METH_NOARGS, "list_protocols($self)\n--\n\n"},
    {"to_json", &noargs_method<to_json>, METH_NOARGS, "to_json($self)\n--\n\n"},
    {"run_to_dict", &noargs_method<run_to_dict>, METH_NOARGS, "run_to_dict($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr}};

const ClassSpec kSimulatorSpec =
    catalogue_spec("Simulator", kSimulatorMethods, nullptr,
                   {{Py_tp_iter, reinterpret_cast<void*>(&iter)}, {Py_tp_iternext, reinterpret_cast<void*>(&next)}});

// --- SingleStepObservables -----------------------------------------------------------------------

PyObject* step_block(const SingleStepValue& step) { return PyLong_FromUnsignedLongLong(step.block); }

PyObject* step_time(const SingleStepValue& step) { return datetime_to_python(step.time); }

PyObject* step_observables(const SingleStepValue& step) {
  PyObject* dict = PyDict_New();
  if (!dict) return nullptr;
  for (const auto& [name, value] : step.observables) {
    PyObject* converted = metric_value_to_python(value);
    if (!converted || PyDict_SetItemString(dict, name.c_str(), converted) < 0) {
      Py_XDECREF(converted);
      Py_DECREF(dict);
      return nullptr;
    }
    Py_DECREF(converted);
  }
  return dict;
}

PyObject* step_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    Borrow<SingleStepValue> keeper;
    if (!kSingleStepObservablesClass.borrow_shared(self, nullptr, keeper)) return nullptr;
    const std::string text = single_step_repr(*keeper);
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  });
}

PyGetSetDef kStepGetSet[] = {
    {"block", &property_get<SingleStepValue, kSingleStepObservablesClass, step_block>, nullptr, nullptr, nullptr},
    {"time", &property_get<SingleStepValue, kSingleStepObservablesClass, step_time>, nullptr, nullptr, nullptr},
    {"observables", &property_get<SingleStepValue, kSingleStepObservablesClass, step_observables>, nullptr, nullptr,
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

const ClassSpec kStepSpec =
    catalogue_spec("SingleStepObservables", nullptr, kStepGetSet, {{Py_tp_repr, reinterpret_cast<void*>(&step_repr)}});

}  // namespace

std::string single_step_repr(const SingleStepValue& step) {
  std::string text = "SingleStepObservables(block=" + std::to_string(step.block) + ", time=" + step.time.to_rfc3339() +
                     ", observables={";
  bool first = true;
  for (const auto& [name, value] : step.observables) {
    if (!first) text += ", ";
    first = false;
    text += "'" + name + "': " + (value ? value->to_string() : std::string("None"));
  }
  text += "})";
  return text;
}

namespace {

// A metric value as run_to_dict's float. Most values repeat from one observation to the next: the
// float object of the last value is handed out again while the value keeps its representation, as
// the lists of one result share the int objects of their timestamps.
class FloatOfValue {
 public:
  // A new reference, or null with the Python error set.
  PyObject* operator()(const engine::MetricValue& value) {
    const bool same = last_.get() != nullptr && kept_.has_value() == value.has_value() && (!value || kept_->identical(*value));
    if (!same) {
      PyObject* made = PyFloat_FromDouble(decimal::decimal_to_f64(value));
      if (made == nullptr) return nullptr;
      last_ = PyRef(made);
      Py_DECREF(made);
      kept_ = value;
    }
    return Py_NewRef(last_.get());
  }

 private:
  engine::MetricValue kept_;
  PyRef last_;
};

// run_to_dict's result, one series at a time.
class RunDict {
 public:
  RunDict(const clock::SimulationTime& time, const fields::SimulatorRegistry& registry)
      : time_(time), registry_(registry), result_(PyDict_New()) {}
  ~RunDict() { Py_XDECREF(result_); }
  RunDict(const RunDict&) = delete;
  RunDict& operator=(const RunDict&) = delete;

  bool made() const noexcept { return result_ != nullptr; }

  // Adds `field` with the blocks and values at 0 .. size - 1 of `block_at` and `value_at`
  // (`value_at` is asked once for each in this order). False with the run's error raised.
  template <class BlockAt, class ValueAt>
  bool add(const fields::SimulationField& field, std::size_t size, BlockAt block_at, ValueAt value_at) {
    // Series of one run mostly share their blocks: the timestamps of the last series are kept, and a
    // series with the same blocks takes them (the same int objects) without asking the clock again.
    bool same_blocks = size == kept_blocks_.size();
    for (std::size_t i = 0; same_blocks && i < size; ++i) same_blocks = block_at(i) == kept_blocks_[i];
    if (!same_blocks && !keep_times(field, size, block_at)) return false;
    PyObject* times = PyList_New(static_cast<Py_ssize_t>(size));
    PyObject* values = PyList_New(static_cast<Py_ssize_t>(size));
    PyObject* inner = PyDict_New();
    bool ok = times && values && inner && kept_times_.size() == size;
    FloatOfValue float_of;
    for (std::size_t i = 0; ok && i < size; ++i) {
      PyObject* t = Py_NewRef(kept_times_[i].get());
      PyObject* v = float_of(value_at(i));
      ok = v != nullptr;
      PyList_SET_ITEM(times, static_cast<Py_ssize_t>(i), t);
      if (v) PyList_SET_ITEM(values, static_cast<Py_ssize_t>(i), v);
    }
    const std::string key = engine::field_text(registry_, field);
    ok = ok && PyDict_SetItemString(inner, "block_timestamps", times) == 0 &&
         PyDict_SetItemString(inner, "values", values) == 0 && PyDict_SetItemString(result_, key.c_str(), inner) == 0;
    Py_XDECREF(times);
    Py_XDECREF(values);
    Py_XDECREF(inner);
    if (!ok) raise_failed_operation();
    return ok;
  }

  // The result (a new reference); the builder holds nothing afterwards.
  PyObject* release() noexcept { return std::exchange(result_, nullptr); }

 private:
  // Every pair needs its block's time: a block without one is an error of the run, never a pair
  // left out of one list and not the other or dropped unnoticed.
  template <class BlockAt>
  bool keep_times(const fields::SimulationField& field, std::size_t size, BlockAt block_at) {
    std::vector<std::int64_t> timestamps;
    timestamps.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
      const std::uint64_t block = block_at(i);
      auto time = time_.time_at(block);
      if (!time) {
        raise_run_error(fmt::format("no time for observation block {} of {}: {}", block,
                                    engine::field_text(registry_, field), time.error().display()));
        return false;
      }
      timestamps.push_back(time->unix_seconds);
    }
    kept_blocks_.clear();
    kept_times_.clear();
    kept_blocks_.reserve(size);
    kept_times_.reserve(size);
    bool made = true;
    for (std::size_t i = 0; made && i < size; ++i) {
      PyObject* t = PyLong_FromLongLong(timestamps[i]);
      made = t != nullptr;
      if (made) {
        kept_times_.push_back(PyRef(t));
        Py_DECREF(t);
        kept_blocks_.push_back(block_at(i));
      }
    }
    if (!made) {
      // Left for the failure report of the series, with nothing kept.
      kept_blocks_.clear();
      kept_times_.clear();
    }
    return true;
  }

  static void raise_failed_operation() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    std::string text = "Python dictionary operation failed";
    if (value) {
      if (PyObject* shown = PyObject_Str(value)) {
        if (const char* utf8 = PyUnicode_AsUTF8(shown)) text = utf8;
        Py_DECREF(shown);
      }
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    PyErr_Clear();
    raise_run_error(std::move(text));
  }

  const clock::SimulationTime& time_;
  const fields::SimulatorRegistry& registry_;
  PyObject* result_;
  std::vector<std::uint64_t> kept_blocks_;
  std::vector<PyRef> kept_times_;
};

}  // namespace

PyObject* observations_to_dict(const engine::ObserverOutputs& outputs, const clock::SimulationTime& simulation_time,
                               const fields::SimulatorRegistry& registry) {
  RunDict dict(simulation_time, registry);
  if (!dict.made()) return nullptr;
  for (const auto& [field, series] : outputs.values()) {
    if (!dict.add(field, series.size(), [&](std::size_t i) { return series[i].first; },
                  [&](std::size_t i) -> const engine::MetricValue& { return series[i].second; })) {
      return nullptr;
    }
  }
  return dict.release();
}

PyObject* columns_to_dict(const engine::StepColumns& columns, const clock::SimulationTime& simulation_time,
                          const fields::SimulatorRegistry& registry) {
  RunDict dict(simulation_time, registry);
  if (!dict.made()) return nullptr;
  const auto& blocks = columns.blocks();
  for (std::size_t index : columns.outputs_order()) {
    auto run = columns.column(index).begin();
    std::uint64_t taken = 0;  // of the current run
    auto next_value = [&](std::size_t) -> const engine::MetricValue& {
      if (taken == run->count) {
        ++run;
        taken = 0;
      }
      ++taken;
      return run->value;
    };
    if (!dict.add(columns.fields()[index], blocks.size(), [&](std::size_t i) { return blocks[i]; }, next_value)) {
      return nullptr;
    }
  }
  return dict.release();
}

PyObject* new_simulator(engine::Simulator simulator) {
  return kSimulatorClass.new_instance(SimulatorValue{std::make_unique<engine::Simulator>(std::move(simulator))});
}

void set_python_protocol_object(PythonProtocolObject lookup) { g_python_protocol_object = lookup; }

PyClass<SimulatorValue> kSimulatorClass{kSimulatorSpec};
PyClass<SingleStepValue> kSingleStepObservablesClass{kStepSpec};

}  // namespace corvane::python
