// `SimulatorBuilder`: the engine's builder record in a slot. Every method converts and checks its
// arguments first and takes the record only when nothing can fail any more, so a refused call
// leaves the builder as it was; `build()` empties the slot for good.
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "python/actor_classes.h"
#include "python/catalogue.h"
#include "python/class_cells.h"
#include "python/model_classes.h"
#include "market/client/module_client.h"
#include "python/native_factory.h"
#include "python/simulator_classes.h"
#include "python/spot_classes.h"
#include "python/time_classes.h"
#include "python/tracing.h"

namespace corvane::python {

namespace {

// Tracing target shared by every MethodSpan opened in this file, so spans from the builder's
// methods are grouped under one name.
constexpr const char* kSimulatorBuilderTarget = "corvane::simulator_builder";
// Raised by `record` when the slot no longer holds a builder, which is the state `build()` leaves
// behind, so every later call on that object ends with this message.
constexpr const char* kNotInitialized = "Builder not properly initialized.";

// Conversion used by `add_protocol`, `add_protocols` and `add_protocol_with_cost_model`;
// `set_object_conversions` can replace it, and passing null restores the adapter default.
ProtocolConversion g_protocol_conversion = &protocol_of_adapter;
// Conversion used by `add_tx_generator` and `add_tx_generators`, replaceable in the same way as
// the protocol conversion above.
GeneratorConversion g_generator_conversion = &generator_of_adapter;

// A failed conversion: the Python error it set, or the module error it returned.
PyObject* conversion_failed(const ModuleError& error) {
  // A Python exception set by the conversion takes priority, so the module error is raised only
  // when nothing is pending yet, and the caller's exception is never overwritten.
  if (PyErr_Occurred()) return nullptr;
  return raise(error);
}

// The receiver under its exclusive borrow; the record itself is checked by `record`.
bool builder_receiver(PyObject* self, Borrow<SimulatorBuilderSlot>& keeper) {
  // No argument name is passed because `self` is not one of the call's named parameters, so a
  // failed borrow is not reported as an argument error.
  return kSimulatorBuilderClass.borrow_exclusive(self, nullptr, keeper);
}

// The last check in every mutating method: it returns the live record, or raises `kNotInitialized`
// and returns null; callers test it only after their arguments are converted.
engine::SimulatorBuilder* record(Borrow<SimulatorBuilderSlot>& keeper) {
  if (!keeper->builder) {
    raise(builder_error(kNotInitialized));
    return nullptr;
  }
  return &*keeper->builder;
}

// Shared tail of each add/set method that returns None: it records `Ok(())` on the span and then
// returns Python's None.
template <class Debug>
PyObject* none_returned(const MethodSpan& span, Debug) {
  span.returned([] { return std::string("Ok(())"); });
  Py_RETURN_NONE;
}

// --- constructor ---------------------------------------------------------------------------------

constexpr const char* kSimulatorBuilderNewNames[] = {"simulation_time", "builder_shared_state"};
constexpr ArgumentSpec kSimulatorBuilderNew{"__new__", "SimulatorBuilder", kSimulatorBuilderNewNames, 2, 2};

// Both arguments are borrowed exclusively and then consumed, so their slots are left empty; a
// SimulationTime or SharedStateBuilder object can therefore seed only one SimulatorBuilder.
PyObject* simulator_builder_new(PyTypeObject* subtype, PyObject* const* parameters) {
  Borrow<SimulationTimeSlot> time;
  if (!kSimulationTimeClass.borrow_exclusive(parameters[0], "simulation_time", time)) return nullptr;
  Borrow<SharedStateBuilderSlot> state;
  if (!kSharedStateBuilderClass.borrow_exclusive(parameters[1], "builder_shared_state", state)) return nullptr;
  MethodSpan span(kSimulatorBuilderTarget, "new");
  // Moving out of an optional leaves it engaged with a moved-from value, so the explicit `reset`
  // is needed to mark the source slot as empty.
  std::optional<clock::SimulationTime> taken_time = std::move(time->time);
  time->time.reset();
  // An empty time slot means the object was already consumed or never filled, and the call is
  // refused with that specific message.
  if (!taken_time) return raise(builder_error(kUninitializedSimulationTime));
  // The shared-state builder is taken the same way; the new SimulatorBuilder then owns both values
  // outright.
  std::optional<engine::SharedStateBuilder> taken_state = std::move(state->builder);
  state->builder.reset();
  if (!taken_state) return raise(builder_error(kTakenSharedStateBuilder));
  span.returned([] { return std::string("Ok(..)"); });
  return kSimulatorBuilderClass.new_instance(
      SimulatorBuilderSlot{engine::SimulatorBuilder(std::move(*taken_time), std::move(*taken_state))}, subtype);
}

// --- build ----------------------------------------------------------------------------------------

PyObject* build_simulator(PyObject* self) {
  // `build()` takes no arguments, so there is nothing to convert before the record is taken.
  Borrow<SimulatorBuilderSlot> keeper;
  if (!builder_receiver(self, keeper)) return nullptr;
  MethodSpan span(kSimulatorBuilderTarget, "build");
  if (!record(keeper)) return nullptr;
  // The record is moved out and the slot reset before the engine builds, so even a failing build
  // leaves the slot empty, and every later method raises `kNotInitialized`.
  engine::SimulatorBuilder taken = std::move(*keeper->builder);
  keeper->builder.reset();
  // `build` is called on an rvalue, consuming the taken builder; its result is either a simulator
  // or an engine error.
  auto built = std::move(taken).build();
  if (!built) {
    // The span logs the engine error's debug text before the error is wrapped as a SimulatorBuild
    // module error.
    span.returned([&] { return "Err(" + built.error().debug() + ")"; });
    return raise(ModuleError::general(ModuleErrorKind::SimulatorBuild, built.error()));
  }
  span.returned([] { return std::string("Ok(Simulator)"); });
  return new_simulator(std::move(*built));
}

// --- protocols and generators ---------------------------------------------------------------------

constexpr const char* kProtocolNames[] = {"protocol"};
constexpr ArgumentSpec kAddProtocol{"add_protocol", "SimulatorBuilder", kProtocolNames, 1, 1};

PyObject* add_protocol(PyObject* self, PyObject* const* parameters) {
  Borrow<SimulatorBuilderSlot> keeper;
  if (!builder_receiver(self, keeper)) return nullptr;
  MethodSpan span(kSimulatorBuilderTarget, "add_protocol");
  // The protocol is converted before the record is checked, so a bad argument is reported even on
  // an already-built builder, and a refused conversion leaves the record untouched.
  auto protocol = g_protocol_conversion(parameters[0]);
  if (!protocol) return conversion_failed(protocol.error());
  auto* builder = record(keeper);
  if (!builder) return nullptr;
  builder->add_protocol(std::move(*protocol));
  return none_returned(span, 0);
}

constexpr const char* kProtocolsNames[] = {"protocols"};
constexpr ArgumentSpec kAddProtocols{"add_protocols", "SimulatorBuilder", kProtocolsNames, 1, 1};

// `Conversion` is a reference to a global function pointer rather than a copy, so a replacement
// installed by `set_object_conversions` applies to calls made after it.
template <class Converted, auto& Conversion>
std::optional<std::vector<Converted>> convert_all(PyObject* sequence, const char* argument) {
  // A str is itself a sequence, so it is refused up front instead of being split into single
  // characters.
  if (!refuse_str_as_sequence(sequence, argument)) return std::nullopt;
  // PySequence_Fast returns a new reference to a list or tuple; it is released on both the failure
  // path and the success path.
  PyObject* items = PySequence_Fast(sequence, "");
  if (!items) {
    PyErr_Clear();
    // Whatever error PySequence_Fast set is replaced with a TypeError that names the argument's
    // type, and then prefixed with the argument name.
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'Sequence'", Py_TYPE(sequence)->tp_name);
    prefix_argument_error(argument);
    return std::nullopt;
  }
  std::vector<Converted> out;
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(items);
  // The conversion is all-or-nothing: for `[p1, bad, p3]`, p1 converts, `bad` fails, p3 is never
  // tried, and the partial vector is dropped, so the builder receives nothing.
  for (Py_ssize_t i = 0; i < count; ++i) {
    auto converted = Conversion(PySequence_Fast_GET_ITEM(items, i));
    if (!converted) {
      Py_DECREF(items);
      // Only the side effect matters here, namely that a Python error is set; the null this
      // returns is conveyed by returning `nullopt`.
      conversion_failed(converted.error());
      return std::nullopt;
    }
    out.push_back(std::move(*converted));
  }
  Py_DECREF(items);
  return out;
}

PyObject* add_protocols(PyObject* self, PyObject* const* parameters) {
  Borrow<SimulatorBuilderSlot> keeper;
  if (!builder_receiver(self, keeper)) return nullptr;
  MethodSpan span(kSimulatorBuilderTarget, "add_protocols");
  // The whole list is converted before the record is checked, so a single bad element leaves
  // earlier additions intact and adds none of the list.
  auto protocols = convert_all<engine::SharedProtocol, g_protocol_conversion>(parameters[0], "protocols");
  if (!protocols) return nullptr;
  auto* builder = record(keeper);
  if (!builder) return nullptr;
  builder->add_protocols(std::move(*protocols));
  return none_returned(span, 0);
}

constexpr const char* kGeneratorNames[] = {"tx_gen"};
constexpr ArgumentSpec kAddGenerator{"add_tx_generator", "SimulatorBuilder", kGeneratorNames, 1, 1};

PyObject* add_tx_generator(PyObject* self, PyObject* const* parameters) {
  Borrow<SimulatorBuilderSlot> keeper;
  if (!builder_receiver(self, keeper)) return nullptr;
  MethodSpan span(kSimulatorBuilderTarget, "add_tx_generator");
  auto generator = g_generator_conversion(parameters[0]);
  if (!generator) return conversion_failed(generator.error());
  auto* builder = record(keeper);
  if (!builder) return nullptr;
  builder->add_tx_generator(std::move(*generator));
  return none_returned(span, 0);
}

constexpr const char* kGeneratorsNames[] = {"tx_gens"};
constexpr ArgumentSpec kAddGenerators{"add_tx_generators", "SimulatorBuilder", kGeneratorsNames, 1, 1};

PyObject* add_tx_generators(PyObject* self, PyObject* const* parameters) {
  Borrow<SimulatorBuilderSlot> keeper;
  if (!builder_receiver(self, keeper)) return nullptr;
  MethodSpan span(kSimulatorBuilderTarget, "add_tx_generators");
  // Generators follow the same all-or-nothing path as protocols, using the generator conversion.
  auto generators = convert_all<engine::SharedGenerator, g_generator_conversion>(parameters[0], "tx_gens");
  if (!generators) return nullptr;
  auto* builder = record(keeper);
  if (!builder) return nullptr;
  builder->add_tx_generators(std::move(*generators));
  return none_returned(span, 0);
}

// The engine registers the actor (its wallet in the shared state, its generator in the list) or
// refuses it without changing anything, so a refused actor never costs the protocols and
// generators added before: the record stays in the slot either way.
constexpr const char* kSimulatorBuilderActorNames[] = {"actor"};
constexpr ArgumentSpec kAddActor{"add_actor", "SimulatorBuilder", kSimulatorBuilderActorNames, 1, 1};

// Unlike its sibling methods, this one opens no span, so adding an actor leaves no trace entry.
PyObject* add_actor(PyObject* self, PyObject* const* parameters) {
  Borrow<SimulatorBuilderSlot> keeper;
  if (!builder_receiver(self, keeper)) return nullptr;
  // The actor is converted before the record is checked, keeping a refused call free of side
  // effects.
  auto actor = kActorBuilderClass.convert_copy(parameters[0], "actor");
  if (!actor) return nullptr;
  auto* builder = record(keeper);
  if (!builder) return nullptr;
  auto handle = builder->add_actor(actor->spec, *market::client::module_token_info());
  // If the engine refuses the actor, a builder error is raised from the engine error's
  // `alternate()` text, and `new_actor_handle` is never reached.
  if (!handle) return raise(builder_error(handle.error().alternate()));
  return new_actor_handle(std::move(*handle));
}

// --- models -----------------------------------------------------------------------------------

std::optional<types::IdentifierOrAddr> parse_protocol_id(PyObject* object) {
  auto text = convert_str(object, "protocol_id");
  if (!text) return std::nullopt;
  auto id = types::IdentifierOrAddr::from_str(*text);
  if (!id) {
    raise(builder_error(fmt::format("Invalid protocol id '{}': {}", *text, id.error().display())));
    return std::nullopt;
  }
  return std::move(*id);
}

constexpr const char* kSimulatorBuilderModelNames[] = {"protocol_id", "model"};
constexpr ArgumentSpec kSetFee{"set_fee_model", "SimulatorBuilder", kSimulatorBuilderModelNames, 2, 2};
constexpr ArgumentSpec kSetCost{"set_execution_cost", "SimulatorBuilder", kSimulatorBuilderModelNames, 2, 2};

PyObject* set_fee_model(PyObject* self, PyObject* const* parameters) {
  Borrow<SimulatorBuilderSlot> keeper;
  if (!builder_receiver(self, keeper)) return nullptr;
  // This str conversion only validates the argument type. Both argument types are checked before
  // the id is parsed, so `set_fee_model("bad id", 5)` reports the model argument, not the id.
  auto text = convert_str(parameters[0], "protocol_id");
  if (!text) return nullptr;
  auto model = kFeeModelClass.convert_copy(parameters[1], "model");
  if (!model) return nullptr;
  MethodSpan span(kSimulatorBuilderTarget, "set_fee_model");
  // The id is converted again here, this time with parsing; the record is not touched until the
  // parse succeeds.
  auto id = parse_protocol_id(parameters[0]);
  if (!id) return nullptr;
  auto* builder = record(keeper);
  if (!builder) return nullptr;
  // The model is moved out of the converted value, which then goes out of scope at the end of this
  // call.
  builder->set_fee_model(std::move(*id), std::move(model->model));
  return none_returned(span, 0);
}

PyObject* set_execution_cost(PyObject* self, PyObject* const* parameters) {
  Borrow<SimulatorBuilderSlot> keeper;
  if (!builder_receiver(self, keeper)) return nullptr;
  auto text = convert_str(parameters[0], "protocol_id");
  if (!text) return nullptr;
  // Same ordering as `set_fee_model`: the types of both arguments first, then the id parse, then
  // the record.
  auto model = kExecutionCostModelClass.convert_copy(parameters[1], "model");
  if (!model) return nullptr;
  MethodSpan span(kSimulatorBuilderTarget, "set_execution_cost");
  auto id = parse_protocol_id(parameters[0]);
  if (!id) return nullptr;
  auto* builder = record(keeper);
  if (!builder) return nullptr;
  builder->set_execution_cost(std::move(*id), model->engine_model());
  return none_returned(span, 0);
}

constexpr const char* kWithCostNames[] = {"protocol", "model"};
constexpr ArgumentSpec kWithCost{"add_protocol_with_cost_model", "SimulatorBuilder", kWithCostNames, 2, 2};

PyObject* add_protocol_with_cost_model(PyObject* self, PyObject* const* parameters) {
  Borrow<SimulatorBuilderSlot> keeper;
  if (!builder_receiver(self, keeper)) return nullptr;
  // The model is converted before the protocol, so when both arguments are bad, the model's error
  // is the one reported.
  auto model = kExecutionCostModelClass.convert_copy(parameters[1], "model");
  if (!model) return nullptr;
  MethodSpan span(kSimulatorBuilderTarget, "add_protocol_with_cost_model");
  auto protocol = g_protocol_conversion(parameters[0]);
  if (!protocol) return conversion_failed(protocol.error());
  auto* builder = record(keeper);
  if (!builder) return nullptr;
  // The protocol and its cost model reach the engine in one call, which matches the docstring's
  // pairing of `add_protocol` with `set_execution_cost`.
  builder->add_protocol_with_cost_model(std::move(*protocol), model->engine_model());
  return none_returned(span, 0);
}

// --- settings ---------------------------------------------------------------------------------

constexpr const char* kSeedNames[] = {"seed"};
constexpr ArgumentSpec kSeed{"with_rng_seed", "SimulatorBuilder", kSeedNames, 1, 1};

PyObject* with_rng_seed(PyObject* self, PyObject* const* parameters) {
  Borrow<SimulatorBuilderSlot> keeper;
  if (!builder_receiver(self, keeper)) return nullptr;
  // The seed is validated by `convert_u64` before the span opens, so a refused seed produces no
  // trace entry.
  auto seed = convert_u64(parameters[0], "seed");
  if (!seed) return nullptr;
  MethodSpan span(kSimulatorBuilderTarget, "with_rng_seed");
  auto* builder = record(keeper);
  if (!builder) return nullptr;
  builder->with_rng_seed(*seed);
  return none_returned(span, 0);
}

constexpr const char* kIntervalNames[] = {"interval"};
constexpr ArgumentSpec kInterval{"set_observe_all_interval", "SimulatorBuilder", kIntervalNames, 1, 1};

PyObject* set_observe_all_interval(PyObject* self, PyObject* const* parameters) {
  Borrow<SimulatorBuilderSlot> keeper;
  if (!builder_receiver(self, keeper)) return nullptr;
  // The interval passes through the same u64 conversion as the seed and reaches the engine
  // unchanged.
  auto interval = convert_u64(parameters[0], "interval");
  if (!interval) return nullptr;
  MethodSpan span(kSimulatorBuilderTarget, "set_observe_all_interval");
  auto* builder = record(keeper);
  if (!builder) return nullptr;
  builder->set_observe_all_interval(*interval);
  return none_returned(span, 0);
}

constexpr const char* kSimulatorBuilderCollectNames[] = {"collect"};
constexpr ArgumentSpec kSimulatorBuilderCollect{"set_collect_all_observables", "SimulatorBuilder",
                                                kSimulatorBuilderCollectNames, 1, 1};

PyObject* set_collect_all_observables(PyObject* self, PyObject* const* parameters) {
  Borrow<SimulatorBuilderSlot> keeper;
  if (!builder_receiver(self, keeper)) return nullptr;
  // The check is strict, so ints such as 1 or 0 are refused with a cast error rather than treated
  // as truthy.
  if (!PyBool_Check(parameters[0])) {
    raise_cast_error(parameters[0], "PyBool");
    prefix_argument_error("collect");
    return nullptr;
  }
  MethodSpan span(kSimulatorBuilderTarget, "set_collect_all_observables");
  auto* builder = record(keeper);
  if (!builder) return nullptr;
  // True and False are singletons, so an identity comparison with Py_True gives the flag exactly.
  builder->set_collect_all_observables(parameters[0] == Py_True);
  return none_returned(span, 0);
}

// Each docstring begins with CPython's `name($self, ...)\n--\n\n` text-signature form, which lets
// `inspect.signature` read the parameters; the all-null entry terminates the table.
PyMethodDef kSimulatorBuilderMethods[] = {
    {"add_actor", as_cfunction(&fast_method<kAddActor, add_actor>), kFastKeywords, "add_actor($self, actor)\n--\n\n"},
    {"build", &noargs_method<build_simulator>, METH_NOARGS, "build($self)\n--\n\nBuild the simulator"},
    {"add_protocol", as_cfunction(&fast_method<kAddProtocol, add_protocol>), kFastKeywords,
     "add_protocol($self, protocol)\n--\n\nAdd one protocol"},
    {"add_protocols", as_cfunction(&fast_method<kAddProtocols, add_protocols>), kFastKeywords,
     "add_protocols($self, protocols)\n--\n\nAdd many protocols"},
    {"add_tx_generator", as_cfunction(&fast_method<kAddGenerator, add_tx_generator>), kFastKeywords,
     "add_tx_generator($self, tx_gen)\n--\n\nAdd one transaction generator"},
    {"add_tx_generators", as_cfunction(&fast_method<kAddGenerators, add_tx_generators>), kFastKeywords,
     "add_tx_generators($self, tx_gens)\n--\n\nAdd many transaction generators"},
    {"set_observe_all_interval", as_cfunction(&fast_method<kInterval, set_observe_all_interval>), kFastKeywords,
     "set_observe_all_interval($self, interval)\n--\n\nSet the observe all interval"},
    {"set_collect_all_observables", as_cfunction(&fast_method<kSimulatorBuilderCollect, set_collect_all_observables>),
     kFastKeywords, "set_collect_all_observables($self, collect)\n--\n\nSet whether to collect all observables"},
    {"add_protocol_with_cost_model", as_cfunction(&fast_method<kWithCost, add_protocol_with_cost_model>), kFastKeywords,
     "add_protocol_with_cost_model($self, protocol, model)\n--\n\nAdd a protocol together with an execution cost "
     "model.\n\nEquivalent to calling `add_protocol` followed by `set_execution_cost`."},
    {"set_execution_cost", as_cfunction(&fast_method<kSetCost, set_execution_cost>), kFastKeywords,
     "set_execution_cost($self, protocol_id, model)\n--\n\nAttach an execution cost model to an already-registered "
     "protocol.\n\n`protocol_id` is the string identifier used when the protocol was registered."},
    {"set_fee_model", as_cfunction(&fast_method<kSetFee, set_fee_model>), kFastKeywords,
     "set_fee_model($self, protocol_id, model)\n--\n\nAttach a fee model to an already-registered protocol.\n\nFees "
     "are deducted from the sender's wallet after each transaction that succeeded; a failed transaction pays "
     "nothing"},
    {"with_rng_seed", as_cfunction(&fast_method<kSeed, with_rng_seed>), kFastKeywords,
     "with_rng_seed($self, seed)\n--\n\nFix the RNG seed used for stochastic execution cost models.\n\nCalling this "
     "with the same seed guarantees the same sequence of noise samples\nacross runs"},
    {nullptr, nullptr, 0, nullptr}};

// The type's `tp_new` slot routes Python construction through `constructor`, which applies
// `kSimulatorBuilderNew` before calling `simulator_builder_new`.
const ClassSpec kSimulatorBuilderSpec =
    catalogue_spec("SimulatorBuilder", kSimulatorBuilderMethods, nullptr,
                   {{Py_tp_new, reinterpret_cast<void*>(&constructor<kSimulatorBuilderNew, simulator_builder_new>)}});

}  // namespace

// A null argument falls back to the adapter default, so callers can reset either conversion
// independently.
void set_object_conversions(ProtocolConversion protocol, GeneratorConversion generator) {
  g_protocol_conversion = protocol ? protocol : &protocol_of_adapter;
  g_generator_conversion = generator ? generator : &generator_of_adapter;
}

// Class object used both to borrow receivers in every method and to create instances in the
// constructor.
PyClass<SimulatorBuilderSlot> kSimulatorBuilderClass{kSimulatorBuilderSpec};

}  // namespace corvane::python
