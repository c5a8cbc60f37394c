// `SimulatorConfig`: reads a YAML or JSON configuration text and builds simulators from it. The
// configuration is only borrowed by `build()`, so it can be built again and again.
#include <memory>
#include <string>
#include <utility>

#include "config_build/build.h"
#include "market/client/module_client.h"
#include "python/class_cells.h"
#include "python/catalogue.h"
#include "python/config_classes.h"
#include "market/client/market_blocks.h"
#include "python/module_error.h"
#include "python/native_factory.h"
#include "python/simulator_classes.h"
#include "python/tracing.h"
#include "spot/historical.h"
#include "protocols/uniswap_v3/factory/factory.h"
#include "protocols/uniswap_v3/factory/validated_factory.h"

namespace corvane::python {

namespace {

// Target under which every MethodSpan of this class is traced.
constexpr const char* kSimulatorConfigTarget = "corvane::simulator_config";
constexpr const char* kUnknownFactory =
    "Unknown protocol factory type. Expected UniswapV3NativeFactory or UniswapV3EvmFactory";

// The trace text of a successful read shows only the config file's debug form; the other fields
// are elided as "..".
std::string debug_of(const SimulatorConfigValue& v) {
  return "PySimulatorConfig { config_file: " + config::debug_string(v.config_file) + ", .. }";
}

// --- readers ----------------------------------------------------------------------------------------

template <records::Result<config::ConfigFile> (*Read)(std::string_view), ModuleErrorKind Kind>
PyObject* read_config(const char* name, PyObject* text_object) {
  // Read is the ConfigFile parser and Kind the error kind raised when it fails; the str conversion
  // happens before the span is opened.
  auto text = convert_str(text_object, "config_str");
  if (!text) return nullptr;
  MethodSpan span(kSimulatorConfigTarget, name);
  auto file = Read(*text);
  if (!file) {
    const std::string message = file.error().to_string();
    // The parser's message is traced quoted inside Err(...) and then raised with Kind.
    span.returned([&] { return "Err(" + errors::debug_quote(message) + ")"; });
    return raise(text_error(Kind, message));
  }
  // A freshly read configuration starts with no protocol factories.
  SimulatorConfigValue value{std::move(*file), {}};
  span.returned([&] { return "Ok(" + debug_of(value) + ")"; });
  return kSimulatorConfigClass.new_instance(std::move(value));
}

constexpr const char* kTextNames[] = {"config_str"};
// Both readers take the single argument config_str.
constexpr ArgumentSpec kSimulatorConfigFromJson{"from_json", "SimulatorConfig", kTextNames, 1, 1};
constexpr ArgumentSpec kFromYaml{"from_yaml", "SimulatorConfig", kTextNames, 1, 1};

// Static method: the first parameter is unused.
PyObject* from_json(PyObject*, PyObject* const* parameters) {
  return read_config<&config::ConfigFile::deserialize_json, ModuleErrorKind::Json>("from_json", parameters[0]);
}
PyObject* from_yaml(PyObject*, PyObject* const* parameters) {
  return read_config<&config::ConfigFile::deserialize_yaml, ModuleErrorKind::Yaml>("from_yaml", parameters[0]);
}

// --- add_protocol_factory ------------------------------------------------------------------------

constexpr const char* kFactoryNames[] = {"factory"};
constexpr ArgumentSpec kAddFactory{"add_protocol_factory", "SimulatorConfig", kFactoryNames, 1, 1};

// Needs an exclusive borrow of self. The argument must be an instance of UniswapV3NativeFactory or
// a subclass, and anything else raises ProtocolFactoryError. Only the default factory id is
// recorded, not the object's contents, and build() turns each id into a validated factory.
PyObject* add_protocol_factory(PyObject* self, PyObject* const* parameters) {
  Borrow<SimulatorConfigValue> keeper;
  if (!kSimulatorConfigClass.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  MethodSpan span(kSimulatorConfigTarget, "add_protocol_factory");
  // type() can return nullptr with an exception already pending, which is then passed on.
  PyTypeObject* native = kUniswapV3NativeFactoryClass.type();
  if (!native) return nullptr;
  if (!PyObject_TypeCheck(parameters[0], native))
    return raise(text_error(ModuleErrorKind::ProtocolFactory, kUnknownFactory));
  Borrow<NativeFactoryValue> factory;
  if (!kUniswapV3NativeFactoryClass.borrow_shared(parameters[0], nullptr, factory)) {
    // The borrow's own error is discarded, so the caller sees only the unknown-factory error.
    PyErr_Clear();
    return raise(text_error(ModuleErrorKind::ProtocolFactory, kUnknownFactory));
  }
  // Each call appends one id, so two calls record the id twice.
  keeper->protocol_factories.emplace_back(config_build::kDefaultFactoryId);
  Py_RETURN_NONE;
}

// --- build ---------------------------------------------------------------------------------------

config_build::BuildServices process_services() {
  // Services given to each build: a block source, a pool info source and the module's token info;
  // market data stays empty unless a shared client exists.
  config_build::BuildServices services{std::make_shared<market::client::MarketBlockSource>(),
                                       std::make_shared<spot::MarketPoolInfoSource>(),
                                       market::client::module_token_info(),
                                       {}};
  if (auto client = market::data::shared_client())
    services.market_data = market::data::context_handle(std::move(*client));
  return services;
}

// Only reads the configuration and the factory ids, so the same object can build any number of
// simulators.
PyObject* build_configured_simulator(PyObject* self) {
  Borrow<SimulatorConfigValue> keeper;
  if (!kSimulatorConfigClass.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  MethodSpan span(kSimulatorConfigTarget, "build");
  std::vector<config_build::NamedFactory> factories;
  for (const auto& id : keeper->protocol_factories)
    factories.push_back({id, uniswap_v3::factory::validated_factory(id)});
  auto built = config_build::build_config(keeper->config_file, factories, process_services());
  if (!built) {
    const auto& e = built.error();
    span.returned([&] { return "Err(" + e.error.debug() + ")"; });
    // A failure at the Builder stage raises SimulatorBuilderError; a failure at any other stage
    // raises the SimulatorBuild kind.
    const auto kind = e.stage == config_build::BuildStage::Builder ? ModuleErrorKind::SimulatorBuilder
                                                                   : ModuleErrorKind::SimulatorBuild;
    return raise(ModuleError::general(kind, e.error));
  }
  span.returned([] { return std::string("Ok(Simulator)"); });
  return new_simulator(std::move(*built));
}

// The readers are static, so they are called on the class and never receive an instance.
constexpr auto kStaticFast = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

PyMethodDef kSimulatorConfigMethods[] = {
    {"from_json", as_cfunction(&fast_method<kSimulatorConfigFromJson, from_json>), kStaticFast,
     "from_json(config_str)\n--\n\nCreate a new instance of the simulator builder from a json config file"},
    {"from_yaml", as_cfunction(&fast_method<kFromYaml, from_yaml>), kStaticFast,
     "from_yaml(config_str)\n--\n\nCreate a new instance of the simulator builder from a yaml config file"},
    {"add_protocol_factory", as_cfunction(&fast_method<kAddFactory, add_protocol_factory>),
     METH_FASTCALL | METH_KEYWORDS, "add_protocol_factory($self, factory)\n--\n\n"},
    {"build", &noargs_method<build_configured_simulator>, METH_NOARGS, "build($self)\n--\n\nBuild the simulator"},
    {nullptr, nullptr, 0, nullptr}};

// No properties and no extra slots; the class is only made through the static readers.
const ClassSpec kSimulatorConfigSpec = catalogue_spec("SimulatorConfig", kSimulatorConfigMethods, nullptr, {});

}  // namespace

PyClass<SimulatorConfigValue> kSimulatorConfigClass{kSimulatorConfigSpec};

}  // namespace corvane::python
