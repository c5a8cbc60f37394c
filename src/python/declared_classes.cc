// Declared stand-ins for the catalogue classes whose behaviour has not landed yet.
//
// A stand-in carries what the catalogue fixes (dotted name, flags, documentation, constructor
// signature) so that the module registers every class in its place and order. Its constructor
// takes its arguments by the kit's rules (parsing, class checks and borrows of class-typed
// parameters, with their messages) and then refuses with NotImplementedError: it has no value to
// make. A class that lands gets its own PyClass and replaces its stand-in in class_cell().

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "python/class_cells.h"
#include "python/actor_classes.h"
#include "clock/block_provider.h"
#include "python/config_classes.h"
#include "python/kestrix_methods.h"
#include "python/kestrix_provider.h"
#include "python/metric_classes.h"
#include "python/model_classes.h"
#include "python/native_factory.h"
#include "python/observable_registration.h"
#include "python/shared_state_views.h"
#include "python/simulator_classes.h"
#include "python/spot_classes.h"
#include "python/stats_functions.h"
#include "python/time_classes.h"
#include "python/tx_request.h"
#include "python/wallet_classes.h"

namespace corvane::python {

// Gives the block-bound class; class_cell answers its cell for "BlockNumberOrTimestamp".
PyClass<clock::BlockNumberOrTimestamp>& block_bound_class();  // block_bound.cc

namespace {

struct Declared {};

struct StandIn {
  ClassSpec spec;
  std::unique_ptr<PyClass<Declared>> cls;
  std::vector<std::string> parameter_names;
  std::vector<const char*> parameter_pointers;
  ArgumentSpec arguments{};
  // When true, argument parsing is skipped and every parsed slot stays null.
  bool takes_anything = false;
};

std::vector<std::unique_ptr<StandIn>>& stand_ins();

// Holds a borrow of any kit instance (the count is in the common header).
class HeaderBorrow {
 public:
  HeaderBorrow() = default;
  HeaderBorrow(const HeaderBorrow&) = delete;
  HeaderBorrow& operator=(const HeaderBorrow&) = delete;
  // Releases only what take() acquired, of the same kind; an unused or failed keeper has a null
  // header_ and releases nothing.
  ~HeaderBorrow() {
    if (!header_) return;
    if (exclusive_) {
      header_->borrow.release_exclusive();
    } else {
      header_->borrow.release_shared();
    }
  }
  // An exclusive borrow fails while any borrow is held, hence "Already borrowed". A shared borrow
  // fails only while an exclusive one is held, hence "Already mutably borrowed". header_ is set
  // only on success, so a failed take leaves nothing to release.
  bool take(InstanceHeader* header, ParameterKind kind) {
    exclusive_ = kind == ParameterKind::Exclusive;
    if (exclusive_ ? !header->borrow.try_exclusive() : !header->borrow.try_shared()) {
      PyErr_SetString(PyExc_RuntimeError, exclusive_ ? "Already borrowed" : "Already mutably borrowed");
      return false;
    }
    header_ = header;
    return true;
  }

 private:
  InstanceHeader* header_ = nullptr;
  bool exclusive_ = false;
};

template <std::size_t I>
PyObject* declared_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    const StandIn& stand_in = *stand_ins()[I];
    const ClassFacts& facts = catalogue()[I];
    // Zero-initialised, so a slot the parser does not fill stays null.
    PyObject* parsed[kMaxParameters] = {};
    if (!stand_in.takes_anything && !parse_arguments(stand_in.arguments, args, kwargs, parsed)) return nullptr;
    // Class-typed parameters are checked and borrowed in parameter order, as the class will.
    std::array<HeaderBorrow, kMaxParameters> keepers;
    // For each parameter, every entry of constructor_class_parameters that matches both this
    // parameter's name and this class's name applies to it.
    for (std::size_t p = 0; p < stand_in.parameter_names.size(); ++p) {
      for (const auto& typed : constructor_class_parameters()) {
        if (stand_in.parameter_names[p] != typed.parameter || std::string_view(facts.class_name) != typed.class_name) {
          continue;
        }
        PyTypeObject* type = class_cell(*find_class(typed.parameter_class)).get_or_panic();
        if (!PyObject_TypeCheck(parsed[p], type)) {
          raise_cast_error(parsed[p], typed.parameter_class);
          prefix_argument_error(typed.parameter);
          return nullptr;
        }
        // Valid only because the type check passed: instances of kit classes begin with the common
        // header.
        auto* header = reinterpret_cast<InstanceHeader*>(parsed[p]);
        check_owner_thread(*header);
        // A copy is taken under a shared borrow.
        const auto kind = typed.kind == ParameterKind::Copy ? ParameterKind::Shared : typed.kind;
        // On failure the RuntimeError from take() is left set. Borrows already taken for earlier
        // parameters are released as keepers leaves scope.
        if (!keepers[p].take(header, kind)) return nullptr;
      }
    }
    // Reached only after all checks and borrows succeed, e.g. "Foo() is declared but not available
    // in this build". The borrows are released after the error is set.
    PyErr_Format(PyExc_NotImplementedError, "%s() is declared but not available in this build", facts.class_name);
    return nullptr;
  });
}

// Expands to declared_new<0> through declared_new<N-1>, so constructors[i] is the function for
// catalogue index i.
template <std::size_t... I>
constexpr auto make_constructors(std::index_sequence<I...>) {
  return std::array<newfunc, sizeof...(I)>{&declared_new<I>...};
}

std::vector<std::unique_ptr<StandIn>>& stand_ins() {
  static std::vector<std::unique_ptr<StandIn>> made = [] {
    static constexpr std::size_t kCount = kCatalogueSize;
    static const auto constructors = make_constructors(std::make_index_sequence<kCount>{});
    std::vector<std::unique_ptr<StandIn>> out;
    const auto classes = catalogue();
    // Bounded by both the catalogue's length and kCatalogueSize, the number of constructors
    // instantiated.
    for (std::size_t i = 0; i < classes.size() && i < kCount; ++i) {
      const ClassFacts& facts = classes[i];
      auto stand_in = std::make_unique<StandIn>();
      stand_in->spec = ClassSpec{facts.class_name, facts.type_module, doc_text(facts), facts.subclassable,
                                 facts.read_only, facts.thread_bound_path};
      // A class without a catalogued constructor gets no Py_tp_new slot and no argument spec.
      if (facts.constructor) {
        stand_in->spec.slots.push_back({Py_tp_new, reinterpret_cast<void*>(constructors[i])});
        auto parameters = constructor_parameters(facts.constructor);
        stand_in->takes_anything = parameters.takes_anything;
        stand_in->parameter_names = std::move(parameters.names);
        // The pointers are taken only after parameter_names is final, so each c_str() stays valid.
        for (const auto& name : stand_in->parameter_names) stand_in->parameter_pointers.push_back(name.c_str());
        // "__new__" and the class name go into the argument spec, alongside the pointer array, its
        // length and the required count.
        stand_in->arguments = ArgumentSpec{"__new__", facts.class_name, stand_in->parameter_pointers.data(),
                                           stand_in->parameter_pointers.size(), parameters.required};
      }
      // The class is built only after the spec is complete, including its Py_tp_new slot.
      stand_in->cls = std::make_unique<PyClass<Declared>>(stand_in->spec);
      out.push_back(std::move(stand_in));
    }
    return out;
  }();
  return made;
}

}  // namespace

TypeObjectCell& class_cell(const ClassFacts& facts) {
  // Classes whose behaviour has landed return their own cell here, by name.
  const std::string_view name = facts.class_name;
  if (name == "ActorBuilder") return kActorBuilderClass.cell();
  if (name == "ActorHandle") return kActorHandleClass.cell();
  if (name == "SimulationTime") return kSimulationTimeClass.cell();
  if (name == "SimulationClock") return kSimulationClockClass.cell();
  if (name == "RefSimulationTime") return kRefSimulationTimeClass.cell();
  if (name == "SpotOracleBuilder") return kSpotOracleBuilderClass.cell();
  if (name == "SharedStateBuilder") return kSharedStateBuilderClass.cell();
  if (name == "Wallet") return kWalletClass.cell();
  if (name == "LPTokenUniv3") return kLPTokenUniv3Class.cell();
  if (name == "StateERC721") return kStateERC721Class.cell();
  if (name == "TokenMetadata") return kTokenMetadataClass.cell();
  if (name == "WalletState") return kWalletStateClass.cell();
  if (name == "HoldingsMap") return kHoldingsMapClass.cell();
  if (name == "HoldingsMapIterator") return kHoldingsMapIteratorClass.cell();
  if (name == "BlockNumberOrTimestamp") return block_bound_class().cell();
  if (name == "UniswapV3NativeFactory") return kUniswapV3NativeFactoryClass.cell();
  if (name == "ProtocolAdapter") return kProtocolAdapterClass.cell();
  if (name == "TxGeneratorAdapter") return kTxGeneratorAdapterClass.cell();
  if (name == "Simulator") return kSimulatorClass.cell();
  if (name == "SingleStepObservables") return kSingleStepObservablesClass.cell();
  if (name == "SimulatorBuilder") return kSimulatorBuilderClass.cell();
  if (name == "SimulatorConfig") return kSimulatorConfigClass.cell();
  if (name == "GasPriceModel") return kGasPriceModelClass.cell();
  if (name == "FeeModel") return kFeeModelClass.cell();
  if (name == "SpreadEstimator") return kSpreadEstimatorClass.cell();
  if (name == "VolatilityEstimator") return kVolatilityEstimatorClass.cell();
  if (name == "VolumeImpactEstimator") return kVolumeImpactEstimatorClass.cell();
  if (name == "NaiveSlippageEstimator") return kNaiveSlippageEstimatorClass.cell();
  if (name == "AlmgrenChrisEstimator") return kAlmgrenChrisEstimatorClass.cell();
  if (name == "ConstantDeviationEstimator") return kConstantDeviationEstimatorClass.cell();
  if (name == "ExecutionCostModel") return kExecutionCostModelClass.cell();
  if (name == "UniswapV3NativeTxTransformer") return kUniswapV3NativeTxTransformerClass.cell();
  if (name == "TxRequest") return kTxRequestClass.cell();
  if (name == "MutSharedState") return kMutSharedStateClass.cell();
  if (name == "RefSharedState") return kRefSharedStateClass.cell();
  if (name == "RevertibleSharedState") return kRevertibleSharedStateClass.cell();
  if (name == "MetricName") return kMetricNameClass.cell();
  if (name == "MetricRegistry") return kMetricRegistryClass.cell();
  if (name == "Metrics") return kMetricsClass.cell();
  if (name == "ObservableDescription") return kObservableDescriptionClass.cell();
  if (name == "ObservableRegistration") return kObservableRegistrationClass.cell();
  if (name == "CalibrationParams") return calibration_params_cell();
  if (name == "KestrixDataProvider") return kestrix::provider_class().cell();
  // Each kestrix lookup returns null for a name it does not own, and the search then moves on.
  if (auto* cell = kestrix::result_cell(name)) return *cell;
  if (auto* cell = kestrix::column_cell(name)) return *cell;
  // Address difference gives the index, e.g. &catalogue()[3] yields 3.
  const auto index = static_cast<std::size_t>(&facts - catalogue().data());
  return stand_ins()[index]->cls->cell();
}

ClassSpec catalogue_spec(const char* class_name, PyMethodDef* methods, PyGetSetDef* getset,
                         std::vector<PyType_Slot> slots) {
  const ClassFacts& facts = *find_class(class_name);
  return ClassSpec{facts.class_name, facts.type_module,       doc_text(facts), facts.subclassable,
                   facts.read_only,  facts.thread_bound_path, methods,         getset,
                   std::move(slots)};
}

// Registers the scope's classes in catalogue order. It stops at the first failure and returns -1;
// classes registered before it are not undone here.
int register_scope(PyObject* module, Scope scope) {
  for (const auto& facts : catalogue()) {
    if (facts.registered_in != scope) continue;
    if (register_class(module, class_cell(facts)) < 0) return -1;
  }
  return 0;
}

}  // namespace corvane::python
