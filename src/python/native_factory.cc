// `UniswapV3NativeFactory` (submodule `implementations`) with its `build`, and the two adapter
// classes it returns, `ProtocolAdapter` and `TxGeneratorAdapter`: native protocols and generators
// carried through Python until a `SimulatorBuilder` takes a copy of them.
//
// Not here yet: `build_from_config`, `one_schema` (they need the configuration schema) and the
// decimal clean-up and diagnostic prints of `build`; configurations are given with numbers as text.
#include <string>
#include <utility>

#include "python/catalogue.h"
#include "python/initial_state.h"
#include "python/native_factory.h"
#include "python/simulator_classes.h"
#include "python/spot_classes.h"
#include "python/time_classes.h"
#include "uniswap_v3_factory/factory.h"

namespace corvane::python {

namespace {

PyObject* builder_error(std::string text) {
  auto debug = errors::debug_quote(text);
  return raise(ModuleError::text_source(ModuleErrorKind::SimulatorBuilder, std::move(text), std::move(debug)));
}

PyObject* factory_error(const uniswap_v3::GenericError& error) {
  std::string text = error.message();
  if (!error.cause().empty()) text += ": " + error.cause();
  auto debug = errors::debug_quote(text);
  return raise(ModuleError::text_source(ModuleErrorKind::ProtocolFactory, std::move(text), std::move(debug)));
}

constexpr const char* kBuildNames[] = {"name", "time", "shared_state", "config"};
constexpr ArgumentSpec kBuild{"build", "UniswapV3NativeFactory", kBuildNames, 4, 4};

PyObject* build(PyObject* self, PyObject* const* parameters) {
  Borrow<NativeFactoryValue> keeper;
  if (!kUniswapV3NativeFactoryClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  auto name = convert_str(parameters[0], "name");
  if (!name) return nullptr;
  Borrow<SimulationTimeSlot> time;
  if (!kSimulationTimeClass.borrow_shared(parameters[1], "time", time)) return nullptr;
  Borrow<SharedStateBuilderSlot> state;
  if (!kSharedStateBuilderClass.borrow_exclusive(parameters[2], "shared_state", state)) return nullptr;
  if (!time->time) return builder_error(kUninitializedSimulationTime);
  if (!state->builder) return builder_error(kTakenSharedStateBuilder);
  auto config = initial_state_from_python(parameters[3]);
  if (!config) return nullptr;
  auto id = types::IdentifierOrAddr::from_str(*name);
  if (!id) throw Panic(id.error().display());
  auto services = uniswap_v3_factory::services_from_builder(*time->time, *state->builder);
  if (!services) return factory_error(services.error());
  auto built = uniswap_v3_factory::build(*id, *services, *config);
  if (!built) return factory_error(built.error());
  PyObject* protocol = kProtocolAdapterClass.new_instance(ProtocolAdapterValue{std::move(built->protocol)});
  PyObject* generators = PyList_New(0);
  if (!protocol || !generators) {
    Py_XDECREF(protocol);
    Py_XDECREF(generators);
    return nullptr;
  }
  for (auto& generator : built->generators) {
    PyObject* adapter = kTxGeneratorAdapterClass.new_instance(TxGeneratorAdapterValue{std::move(generator)});
    if (!adapter || PyList_Append(generators, adapter) < 0) {
      Py_XDECREF(adapter);
      Py_DECREF(protocol);
      Py_DECREF(generators);
      return nullptr;
    }
    Py_DECREF(adapter);
  }
  return Py_BuildValue("(NN)", protocol, generators);
}

PyObject* not_yet(PyObject*, PyObject* const*) {
  PyErr_SetString(PyExc_NotImplementedError, "not available in this build");
  return nullptr;
}
PyObject* not_yet_noargs(PyObject*) { return not_yet(nullptr, nullptr); }

constexpr const char* kFromConfigNames[] = {"time", "shared_state", "config"};
constexpr ArgumentSpec kFromConfig{"build_from_config", "UniswapV3NativeFactory", kFromConfigNames, 3, 3};

PyMethodDef kFactoryMethods[] = {
    {"build", as_cfunction(&fast_method<kBuild, build>), METH_FASTCALL | METH_KEYWORDS,
     "build($self, name, time, shared_state, config)\n--\n\n"},
    {"one_schema", &noargs_method<not_yet_noargs>, METH_NOARGS, "one_schema($self)\n--\n\n"},
    {"build_from_config", as_cfunction(&fast_method<kFromConfig, not_yet>), METH_FASTCALL | METH_KEYWORDS,
     "build_from_config($self, time, shared_state, config)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr}};

constexpr ArgumentSpec kNew{"__new__", "UniswapV3NativeFactory", nullptr, 0, 0};
PyObject* factory_new(PyTypeObject* subtype, PyObject* const*) {
  return kUniswapV3NativeFactoryClass.new_instance(NativeFactoryValue{}, subtype);
}

ClassSpec spec_of(const char* name, PyMethodDef* methods, std::vector<PyType_Slot> slots = {}) {
  const ClassFacts& f = *find_class(name);
  return ClassSpec{f.class_name,       f.type_module, doc_text(f), f.subclassable, f.read_only,
                   f.thread_bound_path, methods,       nullptr,     std::move(slots)};
}

const ClassSpec kFactorySpec =
    spec_of("UniswapV3NativeFactory", kFactoryMethods, {{Py_tp_new, reinterpret_cast<void*>(&constructor<kNew, factory_new>)}});
const ClassSpec kProtocolAdapterSpec = spec_of("ProtocolAdapter", nullptr);
const ClassSpec kTxGeneratorAdapterSpec = spec_of("TxGeneratorAdapter", nullptr);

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
