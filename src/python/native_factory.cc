// `UniswapV3NativeFactory` (submodule `implementations`) with its `build`, and the two adapter
// classes it returns, `ProtocolAdapter` and `TxGeneratorAdapter`: native protocols and generators
// carried through Python until a `SimulatorBuilder` takes a copy of them.
// `one_schema` returns the JSON schema of the initial state.
#include <string>
#include <utility>
#include <vector>

#include "engine/generator.h"
#include "engine/protocol.h"
#include "logging/subscriber.h"
#include "protocols/uniswap_v3/factory/factory.h"
#include "protocols/uniswap_v3/factory/schema.h"
#include "python/catalogue.h"
#include "python/class_cells.h"
#include "python/initial_state.h"
#include "python/native_factory.h"
#include "python/python_content.h"
#include "python/simulator_classes.h"
#include "python/spot_classes.h"
#include "python/time_classes.h"
#include "python/tracing.h"

namespace corvane::python {

namespace {

PyObject* factory_error(const uniswap_v3::GenericError& error) {
  std::string text = error.message();
  if (!error.cause().empty()) text += ": " + error.cause();
  auto debug = errors::debug_quote(text);
  return raise(ModuleError::text_source(ModuleErrorKind::ProtocolFactory, std::move(text), std::move(debug)));
}

// A new reference to `value` with every `decimal.Decimal` inside dictionaries (keys and values),
// lists and tuples replaced by its text, so that a configuration may carry decimals where the
// readers take numbers as text. Other objects are passed through; nullptr with the error pending.
PyObject* decimals_as_text(PyObject* value, PyObject* decimal_type, int depth = 0) {
  if (depth > 256) {
    PyErr_SetString(PyExc_RecursionError, "configuration nested too deeply");
    return nullptr;
  }
  const int is_decimal = PyObject_IsInstance(value, decimal_type);
  if (is_decimal < 0) return nullptr;
  if (is_decimal) return PyObject_Str(value);
  if (PyDict_Check(value)) {
    PyObject* out = PyDict_New();
    if (!out) return nullptr;
    PyObject* key = nullptr;
    PyObject* item = nullptr;
    Py_ssize_t position = 0;
    while (PyDict_Next(value, &position, &key, &item)) {
      PyObject* k = decimals_as_text(key, decimal_type, depth + 1);
      PyObject* v = k ? decimals_as_text(item, decimal_type, depth + 1) : nullptr;
      if (!v || PyDict_SetItem(out, k, v) < 0) {
        Py_XDECREF(k);
        Py_XDECREF(v);
        Py_DECREF(out);
        return nullptr;
      }
      Py_DECREF(k);
      Py_DECREF(v);
    }
    return out;
  }
  const bool is_list = PyList_Check(value);
  if (is_list || PyTuple_Check(value)) {
    const Py_ssize_t size = is_list ? PyList_GET_SIZE(value) : PyTuple_GET_SIZE(value);
    PyObject* out = is_list ? PyList_New(size) : PyTuple_New(size);
    if (!out) return nullptr;
    for (Py_ssize_t i = 0; i < size; ++i) {
      // A list may change under a call back into Python: read its length again.
      if (is_list && i >= PyList_GET_SIZE(value)) {
        Py_DECREF(out);
        PyErr_SetString(PyExc_RuntimeError, "list changed size during iteration");
        return nullptr;
      }
      PyObject* item = is_list ? PyList_GET_ITEM(value, i) : PyTuple_GET_ITEM(value, i);
      Py_INCREF(item);
      PyObject* cleaned = decimals_as_text(item, decimal_type, depth + 1);
      Py_DECREF(item);
      if (!cleaned) {
        Py_DECREF(out);
        return nullptr;
      }
      if (is_list) {
        PyList_SET_ITEM(out, i, cleaned);
      } else {
        PyTuple_SET_ITEM(out, i, cleaned);
      }
    }
    return out;
  }
  Py_INCREF(value);
  return value;
}

// The clean-up's failures are binding errors carrying the Python error.
PyObject* cleaned_config(PyObject* config) {
  PyObject* module = PyImport_ImportModule("decimal");
  PyObject* type = module ? PyObject_GetAttrString(module, "Decimal") : nullptr;
  Py_XDECREF(module);
  PyObject* cleaned = type ? decimals_as_text(config, type) : nullptr;
  Py_XDECREF(type);
  if (cleaned) return cleaned;
  PyObject* exception = PyErr_GetRaisedException();
  raise(ModuleError::binding(exception));
  Py_XDECREF(exception);
  return nullptr;
}

constexpr const char* kNativeFactoryTarget = "corvane::implementations::uniswap_v3_native_factory";

// The `pprint.pformat` text of a configuration at debug level: best effort, a failure to make the
// text is dropped (a diagnostic never fails a build) and nothing is computed unless the event is
// wanted. The text goes through logging, never straight to the process's standard output.
void log_config(std::string_view heading, PyObject* config) {
  if (!logging::enabled(logging::Level::Debug, kNativeFactoryTarget)) return;
  PyObject* exception = PyErr_GetRaisedException();
  PyObject* module = PyImport_ImportModule("pprint");
  PyObject* text = module ? PyObject_CallMethod(module, "pformat", "O", config) : nullptr;
  Py_XDECREF(module);
  const char* utf8 = text && PyUnicode_Check(text) ? PyUnicode_AsUTF8(text) : nullptr;
  if (utf8) logging::emit(logging::Level::Debug, kNativeFactoryTarget, std::string(heading) + utf8);
  Py_XDECREF(text);
  PyErr_Clear();
  PyErr_SetRaisedException(exception);
}

// The common first steps of both builds: the emptied-argument checks, then the configuration with
// its decimals as text (a new reference), or nullptr with the error raised.
PyObject* prepared_config(const SimulationTimeSlot& time, const SharedStateBuilderSlot& state, PyObject* config) {
  if (!time.time) return raise(builder_error(kUninitializedSimulationTime));
  if (!state.builder) return raise(builder_error(kTakenSharedStateBuilder));
  log_config("", config);
  PyObject* cleaned = cleaned_config(config);
  if (cleaned) log_config("SANITIZED CONFIG:\n", cleaned);
  return cleaned;
}

// New adapter objects around native values, in order, as a list (nullptr with the error).
template <class Value, class Native>
PyObject* adapters(PyClass<Value>& cls, std::vector<Native>& natives) {
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (auto& native : natives) {
    PyObject* adapter = cls.new_instance(Value{std::move(native)});
    if (!adapter || PyList_Append(list, adapter) < 0) {
      Py_XDECREF(adapter);
      Py_DECREF(list);
      return nullptr;
    }
    Py_DECREF(adapter);
  }
  return list;
}

PyObject* generator_adapters(std::vector<engine::SharedGenerator>& generators) {
  return adapters(kTxGeneratorAdapterClass, generators);
}

constexpr const char* kBuildNames[] = {"name", "time", "shared_state", "config"};
constexpr ArgumentSpec kBuild{"build", "UniswapV3NativeFactory", kBuildNames, 4, 4};

PyObject* factory_build(PyObject* self, PyObject* const* parameters) {
  Borrow<NativeFactoryValue> keeper;
  if (!kUniswapV3NativeFactoryClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  auto name = convert_str(parameters[0], "name");
  if (!name) return nullptr;
  Borrow<SimulationTimeSlot> time;
  if (!kSimulationTimeClass.borrow_shared(parameters[1], "time", time)) return nullptr;
  Borrow<SharedStateBuilderSlot> state;
  if (!kSharedStateBuilderClass.borrow_exclusive(parameters[2], "shared_state", state)) return nullptr;
  MethodSpan span(kNativeFactoryTarget, "build");
  PyObject* cleaned = prepared_config(*time, *state, parameters[3]);
  if (!cleaned) return nullptr;
  auto config = initial_state_from_python(cleaned);
  Py_DECREF(cleaned);
  if (!config) return nullptr;
  auto id = types::IdentifierOrAddr::from_str(*name);
  if (!id) throw Panic(id.error().display());
  auto services = uniswap_v3::factory::services_from_builder(*time->time, *state->builder);
  if (!services) return factory_error(services.error());
  auto built = uniswap_v3::factory::build(*id, *services, *config);
  if (!built) return factory_error(built.error());
  PyObject* protocol = kProtocolAdapterClass.new_instance(ProtocolAdapterValue{std::move(built->protocol)});
  PyObject* generators = protocol ? generator_adapters(built->generators) : nullptr;
  if (!generators) {
    Py_XDECREF(protocol);
    return nullptr;
  }
  return Py_BuildValue("(NN)", protocol, generators);
}

constexpr const char* kFromConfigNames[] = {"time", "shared_state", "config"};
constexpr ArgumentSpec kFromConfig{"build_from_config", "UniswapV3NativeFactory", kFromConfigNames, 3, 3};

// A protocol entry of the configuration format: a simulation (initial state and generation
// parameters) or a backtest (historical pools), read in that order.
PyObject* build_from_config(PyObject* self, PyObject* const* parameters) {
  Borrow<NativeFactoryValue> keeper;
  if (!kUniswapV3NativeFactoryClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  Borrow<SimulationTimeSlot> time;
  if (!kSimulationTimeClass.borrow_shared(parameters[0], "time", time)) return nullptr;
  Borrow<SharedStateBuilderSlot> state;
  if (!kSharedStateBuilderClass.borrow_exclusive(parameters[1], "shared_state", state)) return nullptr;
  MethodSpan span(kNativeFactoryTarget, "build_from_config");
  PyObject* cleaned = prepared_config(*time, *state, parameters[2]);
  if (!cleaned) return nullptr;
  auto content = content_from_python(cleaned);
  Py_DECREF(cleaned);
  if (!content) return raise(pythonize_error(content.error()));
  auto config = uniswap_v3::factory::read_simulation_or_backtest(*content);
  if (!config) return raise(pythonize_error(config.error().to_string()));
  auto services = uniswap_v3::factory::services_from_builder(*time->time, *state->builder);
  if (!services) return factory_error(services.error());
  auto parts = uniswap_v3::factory::build_from_config(*services, *config);
  if (!parts) return factory_error(parts.error());
  PyObject* protocols = adapters(kProtocolAdapterClass, parts->protocols);
  PyObject* generators = protocols ? generator_adapters(parts->generators) : nullptr;
  if (!generators) {
    Py_XDECREF(protocols);
    return nullptr;
  }
  return Py_BuildValue("(NN)", protocols, generators);
}

// The JSON schema of the initial state that `build` reads, indented by two spaces; built anew on
// every call (it is the same text every time).
PyObject* one_schema(PyObject*) {
  MethodSpan span(kNativeFactoryTarget, "one_schema");
  const std::string text = uniswap_v3::factory::initial_state_schema_text();
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyMethodDef kFactoryMethods[] = {
    {"build", as_cfunction(&fast_method<kBuild, factory_build>), METH_FASTCALL | METH_KEYWORDS,
     "build($self, name, time, shared_state, config)\n--\n\n"},
    {"one_schema", &noargs_method<one_schema>, METH_NOARGS, "one_schema($self)\n--\n\n"},
    {"build_from_config", as_cfunction(&fast_method<kFromConfig, build_from_config>), METH_FASTCALL | METH_KEYWORDS,
     "build_from_config($self, time, shared_state, config)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr}};

constexpr ArgumentSpec kNativeFactoryNew{"__new__", "UniswapV3NativeFactory", nullptr, 0, 0};
PyObject* factory_new(PyTypeObject* subtype, PyObject* const*) {
  return kUniswapV3NativeFactoryClass.new_instance(NativeFactoryValue{}, subtype);
}

const ClassSpec kFactorySpec =
    catalogue_spec("UniswapV3NativeFactory", kFactoryMethods, nullptr,
                   {{Py_tp_new, reinterpret_cast<void*>(&constructor<kNativeFactoryNew, factory_new>)}});
const ClassSpec kProtocolAdapterSpec = catalogue_spec("ProtocolAdapter", nullptr);
const ClassSpec kTxGeneratorAdapterSpec = catalogue_spec("TxGeneratorAdapter", nullptr);

}  // namespace

tl::expected<engine::SharedProtocol, ModuleError> protocol_of_adapter(PyObject* object) {
  PyTypeObject* type = kProtocolAdapterClass.type();
  if (type && PyObject_TypeCheck(object, type)) {
    auto adapter = kProtocolAdapterClass.convert_copy(object, "protocol");
    if (!adapter) return tl::make_unexpected(ModuleError::unit(ModuleErrorKind::Binding));
    return engine::SharedProtocol(adapter->protocol->clone());
  }
  PyErr_Format(PyExc_NotImplementedError, "'%s' object: protocol objects are not available in this build",
               Py_TYPE(object)->tp_name);
  return tl::make_unexpected(ModuleError::unit(ModuleErrorKind::Binding));
}

tl::expected<engine::SharedGenerator, ModuleError> generator_of_adapter(PyObject* object) {
  PyTypeObject* type = kTxGeneratorAdapterClass.type();
  if (type && PyObject_TypeCheck(object, type)) {
    auto adapter = kTxGeneratorAdapterClass.convert_copy(object, "tx_gen");
    if (!adapter) return tl::make_unexpected(ModuleError::unit(ModuleErrorKind::Binding));
    return engine::SharedGenerator(adapter->generator->clone());
  }
  PyErr_Format(PyExc_NotImplementedError, "'%s' object: transaction generator objects are not available in this build",
               Py_TYPE(object)->tp_name);
  return tl::make_unexpected(ModuleError::unit(ModuleErrorKind::Binding));
}


PyClass<NativeFactoryValue> kUniswapV3NativeFactoryClass{kFactorySpec};
PyClass<ProtocolAdapterValue> kProtocolAdapterClass{kProtocolAdapterSpec};
PyClass<TxGeneratorAdapterValue> kTxGeneratorAdapterClass{kTxGeneratorAdapterSpec};

}  // namespace corvane::python
