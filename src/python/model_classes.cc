// The fee models (`corvane.fee`) and the execution-cost models and estimators
// (`corvane.execution_cost`). None of these methods opens a span: they only make values.
#include "python/model_classes.h"

#include <string>
#include <utility>

#include "python/catalogue.h"
#include "python/class_cells.h"
#include "python/panic.h"
#include "protocols/uniswap_v3/protocol/execution_cost_models.h"

namespace corvane::python {

namespace {

// Omitted (null) means USDC; a given value must be str, and text that TokenSymbol::make rejects
// becomes a ValueError with its display text.
std::optional<types::TokenSymbol> fee_token(PyObject* object) {
  std::string text = "USDC";
  if (object) {
    auto given = convert_str(object, "fee_token");
    if (!given) return std::nullopt;
    text = std::move(*given);
  }
  auto token = types::TokenSymbol::make(text);
  if (!token) {
    set_error_text(PyExc_ValueError, token.error().display());
    return std::nullopt;
  }
  return std::move(*token);
}

// An optional float parameter: its default when omitted.
std::optional<double> number_or(PyObject* object, const char* name, double fallback) {
  // Only an omitted argument takes the fallback; an explicit None goes on to convert_f64 like any
  // other value.
  if (!object) return fallback;
  return convert_f64(object, name);
}

// --- GasPriceModel -----------------------------------------------------------------------------

constexpr const char* kGweiNames[] = {"gwei"};
constexpr ArgumentSpec kGasConstant{"constant", "GasPriceModel", kGweiNames, 1, 1};
// Static factory: the first parameter is unused, and the gwei value is stored in a constant gas
// price model.
PyObject* gas_price_constant(PyObject*, PyObject* const* p) {
  auto gwei = convert_f64(p[0], "gwei");
  if (!gwei) return nullptr;
  return kGasPriceModelClass.new_instance(GasPriceModelValue{engine::ConstantGasPrice{*gwei}});
}

constexpr const char* kEipNames[] = {"base_fee_gwei", "priority_tip_gwei"};
constexpr ArgumentSpec kEip{"eip1559", "GasPriceModel", kEipNames, 2, 2};
// Both parts are required and are kept separate in the EIP-1559 model, base fee first, then
// priority tip.
PyObject* gas_price_eip1559(PyObject*, PyObject* const* p) {
  auto base = convert_f64(p[0], "base_fee_gwei");
  if (!base) return nullptr;
  auto tip = convert_f64(p[1], "priority_tip_gwei");
  if (!tip) return nullptr;
  return kGasPriceModelClass.new_instance(GasPriceModelValue{engine::Eip1559GasPrice{*base, *tip}});
}

PyMethodDef kGasPriceMethods[] = {
    {"eip1559", as_cfunction(&fast_method<kEip, gas_price_eip1559>), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "eip1559(base_fee_gwei, priority_tip_gwei)\n--\n\n"},
    {"constant", as_cfunction(&fast_method<kGasConstant, gas_price_constant>),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "constant(gwei)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr}};

// --- FeeModel ----------------------------------------------------------------------------------

constexpr const char* kGasNames[] = {"gas_units", "gas_price", "eth_usd_price", "fee_token"};
// Four names, three required: fee_token alone is optional and arrives as null when omitted, which
// fee_token() turns into USDC.
constexpr ArgumentSpec kGas{"gas", "FeeModel", kGasNames, 4, 3};
PyObject* fee_gas(PyObject*, PyObject* const* p) {
  // gas_units must convert to an unsigned 64-bit integer; the two prices are floats.
  auto units = convert_u64(p[0], "gas_units");
  if (!units) return nullptr;
  auto price = kGasPriceModelClass.convert_copy(p[1], "gas_price");
  if (!price) return nullptr;
  auto eth = convert_f64(p[2], "eth_usd_price");
  if (!eth) return nullptr;
  auto token = fee_token(p[3]);
  if (!token) return nullptr;
  // GasFeeModel takes the price model, units, ETH price and token in that order, which differs
  // from the Python order with units first; the model is held through a shared pointer to const,
  // so copies of the FeeModel value point to the same model.
  return kFeeModelClass.new_instance(
      FeeModelValue{std::make_shared<const engine::GasFeeModel>(price->model, *units, *eth, std::move(*token))});
}

constexpr const char* kConstantFeeNames[] = {"amount", "fee_token"};
// Two names, one required: amount; an omitted fee_token reaches fee_constant as null and becomes
// USDC.
constexpr ArgumentSpec kConstantFee{"constant", "FeeModel", kConstantFeeNames, 2, 1};
PyObject* fee_constant(PyObject*, PyObject* const* p) {
  auto amount = convert_f64(p[0], "amount");
  if (!amount) return nullptr;
  auto token = fee_token(p[1]);
  if (!token) return nullptr;
  // ConstantFeeModel takes the token before the amount, the reverse of the Python order.
  return kFeeModelClass.new_instance(
      FeeModelValue{std::make_shared<const engine::ConstantFeeModel>(std::move(*token), *amount)});
}

PyMethodDef kFeeMethods[] = {
    {"gas", as_cfunction(&fast_method<kGas, fee_gas>), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "gas(gas_units, gas_price, eth_usd_price, fee_token=\"USDC\")\n--\n\n"},
    {"constant", as_cfunction(&fast_method<kConstantFee, fee_constant>), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "constant(amount, fee_token=\"USDC\")\n--\n\n"},
    {nullptr, nullptr, 0, nullptr}};

// --- SpreadEstimator, VolatilityEstimator, VolumeImpactEstimator ---------------------------------

constexpr ArgumentSpec kSpreadNone{"none", "SpreadEstimator", nullptr, 0, 0};
// Both counts of its spec are zero, so none() takes no arguments.
PyObject* spread_none(PyObject*, PyObject* const*) {
  return kSpreadEstimatorClass.new_instance(SpreadValue{execution_cost::NoSpread{}});
}
constexpr const char* kFixedNames[] = {"spread_bps", "bps_per_unit"};
constexpr ArgumentSpec kFixed{"fixed", "SpreadEstimator", kFixedNames, 2, 1};
// spread_bps is required and bps_per_unit defaults to 10000.0, so fixed(5.0) builds
// FixedSpread{5.0, 10000.0}.
PyObject* spread_fixed(PyObject*, PyObject* const* p) {
  auto bps = convert_f64(p[0], "spread_bps");
  if (!bps) return nullptr;
  auto unit = number_or(p[1], "bps_per_unit", 10000.0);
  if (!unit) return nullptr;
  return kSpreadEstimatorClass.new_instance(SpreadValue{execution_cost::FixedSpread{*bps, *unit}});
}
constexpr const char* kFactorNames[] = {"factor"};
constexpr ArgumentSpec kProportional{"proportional", "SpreadEstimator", kFactorNames, 1, 1};
PyObject* spread_proportional(PyObject*, PyObject* const* p) {
  auto factor = convert_f64(p[0], "factor");
  if (!factor) return nullptr;
  return kSpreadEstimatorClass.new_instance(SpreadValue{execution_cost::ProportionalSpread{*factor}});
}
PyMethodDef kSpreadMethods[] = {
    {"none", as_cfunction(&fast_method<kSpreadNone, spread_none>), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "none()\n--\n\n"},
    {"fixed", as_cfunction(&fast_method<kFixed, spread_fixed>), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "fixed(spread_bps, bps_per_unit=10000.0)\n--\n\n"},
    {"proportional", as_cfunction(&fast_method<kProportional, spread_proportional>),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "proportional(factor)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr}};

constexpr const char* kSigmaNames[] = {"sigma"};
constexpr ArgumentSpec kVolConstant{"constant", "VolatilityEstimator", kSigmaNames, 1, 1};
// A volatility estimator holds only sigma; the slippage estimators below copy that number out
// rather than keep the Python object.
PyObject* volatility_constant(PyObject*, PyObject* const* p) {
  auto sigma = convert_f64(p[0], "sigma");
  if (!sigma) return nullptr;
  return kVolatilityEstimatorClass.new_instance(VolatilityValue{*sigma});
}
PyMethodDef kVolatilityMethods[] = {{"constant", as_cfunction(&fast_method<kVolConstant, volatility_constant>),
                                     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "constant(sigma)\n--\n\n"},
                                    {nullptr, nullptr, 0, nullptr}};

constexpr ArgumentSpec kImpactNone{"none", "VolumeImpactEstimator", nullptr, 0, 0};
PyObject* impact_none(PyObject*, PyObject* const*) {
  return kVolumeImpactEstimatorClass.new_instance(VolumeImpactValue{execution_cost::NoImpact{}});
}
constexpr const char* kLinearNames[] = {"lambda_", "adv_usd"};
constexpr ArgumentSpec kLinear{"linear", "VolumeImpactEstimator", kLinearNames, 2, 2};
// Each impact factory passes its numbers to the model struct in Python argument order, and all of
// them are required; square_root and power_law follow the same pattern, with adv_usd always last.
PyObject* impact_linear(PyObject*, PyObject* const* p) {
  auto lambda = convert_f64(p[0], "lambda_");
  if (!lambda) return nullptr;
  auto adv = convert_f64(p[1], "adv_usd");
  if (!adv) return nullptr;
  return kVolumeImpactEstimatorClass.new_instance(VolumeImpactValue{execution_cost::LinearImpact{*lambda, *adv}});
}
constexpr const char* kSqrtNames[] = {"eta", "adv_usd"};
constexpr ArgumentSpec kSqrt{"square_root", "VolumeImpactEstimator", kSqrtNames, 2, 2};
PyObject* impact_square_root(PyObject*, PyObject* const* p) {
  auto eta = convert_f64(p[0], "eta");
  if (!eta) return nullptr;
  auto adv = convert_f64(p[1], "adv_usd");
  if (!adv) return nullptr;
  return kVolumeImpactEstimatorClass.new_instance(VolumeImpactValue{execution_cost::SquareRootImpact{*eta, *adv}});
}
constexpr const char* kPowerNames[] = {"c", "alpha", "adv_usd"};
constexpr ArgumentSpec kPower{"power_law", "VolumeImpactEstimator", kPowerNames, 3, 3};
PyObject* impact_power_law(PyObject*, PyObject* const* p) {
  auto c = convert_f64(p[0], "c");
  if (!c) return nullptr;
  auto alpha = convert_f64(p[1], "alpha");
  if (!alpha) return nullptr;
  auto adv = convert_f64(p[2], "adv_usd");
  if (!adv) return nullptr;
  return kVolumeImpactEstimatorClass.new_instance(VolumeImpactValue{execution_cost::PowerLawImpact{*c, *alpha, *adv}});
}
PyMethodDef kImpactMethods[] = {
    {"none", as_cfunction(&fast_method<kImpactNone, impact_none>), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "none()\n--\n\n"},
    {"linear", as_cfunction(&fast_method<kLinear, impact_linear>), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "linear(lambda_, adv_usd)\n--\n\n"},
    {"square_root", as_cfunction(&fast_method<kSqrt, impact_square_root>), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "square_root(eta, adv_usd)\n--\n\n"},
    {"power_law", as_cfunction(&fast_method<kPower, impact_power_law>), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "power_law(c, alpha, adv_usd)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr}};

// --- the three estimators ------------------------------------------------------------------------

// `None` or omitted: the estimators' 5-basis-point default; `SpreadEstimator.none()`: no spread.
std::optional<execution_cost::Spread> spread_or_default(PyObject* object) {
  // Any other value must be a SpreadEstimator instance, and the spread is taken from the converted
  // value.
  if (!object || object == Py_None) return execution_cost::default_spread();
  auto value = kSpreadEstimatorClass.convert_copy(object, "spread");
  if (!value) return std::nullopt;
  return value->spread;
}

constexpr const char* kNaiveNames[] = {"volatility",   "sigma_weight",  "volume_impact", "spread",
                                       "spread_factor", "min_deviation", "noise_sigma"};
// Seven names, one required: only volatility must be passed, and the rest fall back to the
// defaults in naive_new.
constexpr ArgumentSpec kNaive{"__new__", "NaiveSlippageEstimator", kNaiveNames, 7, 1};
// Arguments are converted in declared order and the first failure returns, so an invalid
// sigma_weight is reported even when later ones are also bad. With only a volatility given, the
// estimator gets sigma_weight 0.1, the default spread, spread_factor 0.5, min_deviation 0.0001,
// noise_sigma 0.001 and its own default volume impact.
PyObject* naive_new(PyTypeObject* subtype, PyObject* const* p) {
  execution_cost::NaiveSlippageEstimator e;
  auto volatility = kVolatilityEstimatorClass.convert_copy(p[0], "volatility");
  if (!volatility) return nullptr;
  e.volatility = volatility->sigma;
  auto weight = number_or(p[1], "sigma_weight", 0.1);
  if (!weight) return nullptr;
  e.sigma_weight = *weight;
  // Omitted or None keeps whatever volume impact the default-constructed estimator already holds.
  if (p[2] && p[2] != Py_None) {
    auto impact = kVolumeImpactEstimatorClass.convert_copy(p[2], "volume_impact");
    if (!impact) return nullptr;
    e.volume_impact = impact->impact;
  }
  auto spread = spread_or_default(p[3]);
  if (!spread) return nullptr;
  e.spread = *spread;
  auto factor = number_or(p[4], "spread_factor", 0.5);
  if (!factor) return nullptr;
  e.spread_factor = *factor;
  auto floor = number_or(p[5], "min_deviation", 0.0001);
  if (!floor) return nullptr;
  e.min_deviation = *floor;
  auto noise = number_or(p[6], "noise_sigma", 0.001);
  if (!noise) return nullptr;
  e.noise_sigma = *noise;
  return kNaiveSlippageEstimatorClass.new_instance(NaiveSlippageValue{e}, subtype);
}

constexpr const char* kAlmgrenNames[] = {"volatility", "eta", "adv_usd", "spread", "noise_sigma"};
// Five names, three required: volatility, eta and adv_usd; spread and noise_sigma are optional.
constexpr ArgumentSpec kAlmgren{"__new__", "AlmgrenChrisEstimator", kAlmgrenNames, 5, 3};
// Same pattern as naive_new: an omitted spread uses default_spread and an omitted noise_sigma uses
// 0.001. An explicit None is handled for spread only; for noise_sigma it goes on to convert_f64.
PyObject* almgren_new(PyTypeObject* subtype, PyObject* const* p) {
  execution_cost::AlmgrenChrisEstimator e;
  auto volatility = kVolatilityEstimatorClass.convert_copy(p[0], "volatility");
  if (!volatility) return nullptr;
  e.volatility = volatility->sigma;
  auto eta = convert_f64(p[1], "eta");
  if (!eta) return nullptr;
  e.eta = *eta;
  auto adv = convert_f64(p[2], "adv_usd");
  if (!adv) return nullptr;
  e.adv_usd = *adv;
  auto spread = spread_or_default(p[3]);
  if (!spread) return nullptr;
  e.spread = *spread;
  auto noise = number_or(p[4], "noise_sigma", 0.001);
  if (!noise) return nullptr;
  e.noise_sigma = *noise;
  return kAlmgrenChrisEstimatorClass.new_instance(AlmgrenChrisValue{e}, subtype);
}

constexpr const char* kDeviationNames[] = {"deviation"};
constexpr ArgumentSpec kDeviation{"__new__", "ConstantDeviationEstimator", kDeviationNames, 1, 1};
// The deviation is the estimator's only setting and is required.
PyObject* constant_deviation_new(PyTypeObject* subtype, PyObject* const* p) {
  auto deviation = convert_f64(p[0], "deviation");
  if (!deviation) return nullptr;
  execution_cost::ConstantDeviationEstimator e;
  e.deviation = *deviation;
  return kConstantDeviationEstimatorClass.new_instance(ConstantDeviationValue{e}, subtype);
}

// --- ExecutionCostModel, UniswapV3NativeTxTransformer -------------------------------------------

std::optional<bool> convert_flag(PyObject* object, const char* name) {
  // PyBool_Check accepts only True and False, since bool cannot be subclassed, so 1 or 0 is
  // rejected; the cast error is raised and then passed through prefix_argument_error with the
  // argument name.
  if (!PyBool_Check(object)) {
    raise_cast_error(object, "PyBool");
    prefix_argument_error(name);
    return std::nullopt;
  }
  return object == Py_True;
}

constexpr const char* kModelNames[] = {"estimator", "apply_to_unprotected_only"};
template <typename Value, PyClass<Value>& Class>
PyObject* uniswap_model(PyObject*, PyObject* const* p) {
  auto estimator = Class.convert_copy(p[0], "estimator");
  if (!estimator) return nullptr;
  auto flag = convert_flag(p[1], "apply_to_unprotected_only");
  if (!flag) return nullptr;
  return kExecutionCostModelClass.new_instance(ExecutionCostModelValue{estimator->estimator, *flag});
}
// The three specs share kModelNames and differ only in the method name they carry.
constexpr ArgumentSpec kUniswapNaive{"uniswap_naive", "ExecutionCostModel", kModelNames, 2, 2};
constexpr ArgumentSpec kUniswapConstant{"uniswap_constant", "ExecutionCostModel", kModelNames, 2, 2};
constexpr ArgumentSpec kUniswapAlmgren{"uniswap_almgren_chris", "ExecutionCostModel", kModelNames, 2, 2};

PyMethodDef kModelMethods[] = {
    {"uniswap_naive",
     as_cfunction(&fast_method<kUniswapNaive, uniswap_model<NaiveSlippageValue, kNaiveSlippageEstimatorClass>>),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "uniswap_naive(estimator, apply_to_unprotected_only)\n--\n\n"},
    {"uniswap_almgren_chris",
     as_cfunction(&fast_method<kUniswapAlmgren, uniswap_model<AlmgrenChrisValue, kAlmgrenChrisEstimatorClass>>),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "uniswap_almgren_chris(estimator, apply_to_unprotected_only)\n--\n\n"},
    {"uniswap_constant",
     as_cfunction(
         &fast_method<kUniswapConstant, uniswap_model<ConstantDeviationValue, kConstantDeviationEstimatorClass>>),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "uniswap_constant(estimator, apply_to_unprotected_only)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr}};

constexpr const char* kTransformerNames[] = {"apply_to_unprotected_only"};
// One name, none required: an omitted apply_to_unprotected_only means true.
constexpr ArgumentSpec kTransformer{"__new__", "UniswapV3NativeTxTransformer", kTransformerNames, 1, 0};
PyObject* transformer_new(PyTypeObject* subtype, PyObject* const* p) {
  bool flag = true;
  if (p[0]) {
    auto given = convert_flag(p[0], "apply_to_unprotected_only");
    if (!given) return nullptr;
    flag = *given;
  }
  return kUniswapV3NativeTxTransformerClass.new_instance(TransformerValue{flag}, subtype);
}

// Gives a class whose only slot is construction; each call returns a new vector for
// catalogue_spec.
template <const ArgumentSpec& Spec, PyObject* (*Body)(PyTypeObject*, PyObject* const*)>
std::vector<PyType_Slot> new_slot() {
  return {{Py_tp_new, reinterpret_cast<void*>(&constructor<Spec, Body>)}};
}

// The factory classes get only their static methods, while the three estimators and the
// transformer get only a tp_new slot, so those four are built by calling the class.
const ClassSpec kGasPriceSpec = catalogue_spec("GasPriceModel", kGasPriceMethods);
const ClassSpec kFeeSpec = catalogue_spec("FeeModel", kFeeMethods);
const ClassSpec kSpreadSpec = catalogue_spec("SpreadEstimator", kSpreadMethods);
const ClassSpec kVolatilitySpec = catalogue_spec("VolatilityEstimator", kVolatilityMethods);
const ClassSpec kImpactSpec = catalogue_spec("VolumeImpactEstimator", kImpactMethods);
const ClassSpec kNaiveSpec = catalogue_spec("NaiveSlippageEstimator", nullptr, nullptr, new_slot<kNaive, naive_new>());
const ClassSpec kAlmgrenSpec =
    catalogue_spec("AlmgrenChrisEstimator", nullptr, nullptr, new_slot<kAlmgren, almgren_new>());
const ClassSpec kDeviationSpec =
    catalogue_spec("ConstantDeviationEstimator", nullptr, nullptr, new_slot<kDeviation, constant_deviation_new>());
const ClassSpec kModelSpec = catalogue_spec("ExecutionCostModel", kModelMethods);
const ClassSpec kTransformerSpec =
    catalogue_spec("UniswapV3NativeTxTransformer", nullptr, nullptr, new_slot<kTransformer, transformer_new>());

}  // namespace

// Each call builds new engine objects: the stored estimator goes through clone() into a new shared
// protocol Estimator, and a new native transformer carries the flag, so engine models made from
// one Python object do not share these instances.
engine::ExecutionCostModel ExecutionCostModelValue::engine_model() const {
  return engine::ExecutionCostModel{
      std::make_shared<uniswap_v3::protocol::Estimator>(estimator_ref().clone()),
      std::make_shared<uniswap_v3::protocol::NativeTxTransformer>(
          uniswap_v3::actions::UniswapV3NativeTxTransformer(apply_to_unprotected_only))};
}

// The visitor returns every variant alternative as a reference to the execution_cost::Estimator
// base, so any new alternative must derive from it for this to compile; the reference is valid
// only as long as this value lives.
const execution_cost::Estimator& ExecutionCostModelValue::estimator_ref() const {
  return std::visit([](const auto& e) -> const execution_cost::Estimator& { return e; }, estimator);
}

// The class objects live outside the anonymous namespace so that the header's declarations reach
// them; each one is built from its spec above.
PyClass<GasPriceModelValue> kGasPriceModelClass{kGasPriceSpec};
PyClass<FeeModelValue> kFeeModelClass{kFeeSpec};
PyClass<SpreadValue> kSpreadEstimatorClass{kSpreadSpec};
PyClass<VolatilityValue> kVolatilityEstimatorClass{kVolatilitySpec};
PyClass<VolumeImpactValue> kVolumeImpactEstimatorClass{kImpactSpec};
PyClass<NaiveSlippageValue> kNaiveSlippageEstimatorClass{kNaiveSpec};
PyClass<AlmgrenChrisValue> kAlmgrenChrisEstimatorClass{kAlmgrenSpec};
PyClass<ConstantDeviationValue> kConstantDeviationEstimatorClass{kDeviationSpec};
PyClass<ExecutionCostModelValue> kExecutionCostModelClass{kModelSpec};
PyClass<TransformerValue> kUniswapV3NativeTxTransformerClass{kTransformerSpec};

}  // namespace corvane::python
