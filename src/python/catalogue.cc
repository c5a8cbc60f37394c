#include "python/catalogue.h"

#include <array>
#include <deque>
#include <mutex>

namespace corvane::python {

namespace {

constexpr const char* kCorvane = "corvane";
constexpr const char* kSimulatorBuilderPath = "corvane::simulator_builder::PySimulatorBuilder";
constexpr const char* kHoldingsMapPath = "corvane::wallet::holdings_map::HoldingsMap";

// clang-format off
constexpr std::array kClasses = std::to_array<ClassFacts>({
    // Registered in `corvane`, in registration order.
    {"ActorBuilder", kCorvane, Scope::Top, "(name)", false, false, nullptr, ""},
    {"ActorHandle", kCorvane, Scope::Top, nullptr, false, false, nullptr, ""},
    {"MetricName", kCorvane, Scope::Top, "(parameters, name)", false, true, nullptr, ""},
    {"ObservableDescription", kCorvane, Scope::Top, "(protocol_ids, aggregation_targets, aggregation_outputs)", false, false, nullptr, ""},
    {"Metrics", kCorvane, Scope::Top, nullptr, false, false, nullptr, "mirror of [`simulator::ObserverOutputs`]"},
    {"MetricRegistry", kCorvane, Scope::Top, nullptr, false, false, nullptr, "mirror of [`simulator_fields::MetricRegistry`]"},
    {"ObservableRegistration", kCorvane, Scope::Top, nullptr, false, false, nullptr,
     "Wraps a [`ObservableRegistration`] that is later assembled into a [`MetricRegistry`]."},
    {"MutSharedState", kCorvane, Scope::Top, nullptr, false, false, nullptr, ""},
    {"RefSharedState", kCorvane, Scope::Top, nullptr, false, false, nullptr, ""},
    {"RevertibleSharedState", kCorvane, Scope::Top, nullptr, false, false, nullptr, ""},
    {"SharedStateBuilder", kCorvane, Scope::Top, "(spot_oracle_builder)", false, false, nullptr,
     "mirror of [`simulator::SharedStateBuilder`]"},
    {"SimulationClock", kCorvane, Scope::Top, nullptr, false, false, nullptr, "mirror of [`simulator::SimulationClock`]"},
    {"RefSimulationTime", kCorvane, Scope::Top, nullptr, false, false, nullptr, "mirror of [`simulator::SimulationTime`]"},
    {"SimulationTime", kCorvane, Scope::Top, nullptr, false, false, nullptr, ""},
    {"Simulator", kCorvane, Scope::Top, nullptr, false, false, nullptr, ""},
    {"SimulatorBuilder", kCorvane, Scope::Top, "(simulation_time, builder_shared_state)", false, false, kSimulatorBuilderPath, ""},
    {"SimulatorConfig", kCorvane, Scope::Top, nullptr, false, false, nullptr, ""},
    {"SpotOracleBuilder", kCorvane, Scope::Top, "(numeraire)", false, false, nullptr, "mirror of [`simulator::SpotOracleBuilder`]"},
    {"TxRequest", kCorvane, Scope::Top, "(protocol, source, sender, payload)", false, false, nullptr, "mirror of [`simulator::TxRequest`]"},
    {"Wallet", kCorvane, Scope::Top, "(*args, **kwargs)", true, false, nullptr, ""},
    {"LPTokenUniv3", kCorvane, Scope::Top, "(*args, **kwargs)", false, false, nullptr, ""},
    {"StateERC721", kCorvane, Scope::Top, "(*args, **kwargs)", true, false, nullptr, ""},
    {"TokenMetadata", kCorvane, Scope::Top, "(*args, **kwargs)", true, false, nullptr, ""},
    {"WalletState", kCorvane, Scope::Top, nullptr, true, false, nullptr, ""},
    // Registered in submodules.
    {"UniswapV3NativeFactory", kCorvane, Scope::Implementations, "()", false, false, nullptr, ""},
    {"FeeModel", "corvane.fee", Scope::Fee, nullptr, false, false, nullptr, ""},
    {"GasPriceModel", "corvane.fee", Scope::Fee, nullptr, false, false, nullptr, ""},
    {"AlmgrenChrisEstimator", "corvane.execution_cost", Scope::ExecutionCost,
     "(volatility, eta, adv_usd, spread=None, noise_sigma=0.001)", false, false, nullptr, ""},
    {"ConstantDeviationEstimator", "corvane.execution_cost", Scope::ExecutionCost, "(deviation)", false, false, nullptr, ""},
    {"ExecutionCostModel", "corvane.execution_cost", Scope::ExecutionCost, nullptr, false, false, nullptr, ""},
    {"NaiveSlippageEstimator", "corvane.execution_cost", Scope::ExecutionCost,
     "(volatility, sigma_weight=0.1, volume_impact=None, spread=None, spread_factor=0.5, min_deviation=0.0001, noise_sigma=0.001)",
     false, false, nullptr, ""},
    {"SpreadEstimator", "corvane.execution_cost", Scope::ExecutionCost, nullptr, false, false, nullptr, ""},
    {"UniswapV3NativeTxTransformer", "corvane.execution_cost", Scope::ExecutionCost, "(apply_to_unprotected_only=True)",
     false, false, nullptr, ""},
    {"VolatilityEstimator", "corvane.execution_cost", Scope::ExecutionCost, nullptr, false, false, nullptr, ""},
    {"VolumeImpactEstimator", "corvane.execution_cost", Scope::ExecutionCost, nullptr, false, false, nullptr, ""},
    {"KestrixDataProvider", kCorvane, Scope::Kestrix, "(config_path=None)", false, false, nullptr, ""},
    {"BlockNumberOrTimestamp", "kestrix", Scope::Kestrix, nullptr, false, false, nullptr, ""},
    {"CalibrationParams", "corvane.calibration", Scope::Calibration, nullptr, false, true, nullptr,
     "GBM calibration result with 16 fields."},
    // Type objects that no module registers.
    {"SingleStepObservables", kCorvane, Scope::Unregistered, nullptr, false, false, nullptr,
     "mirror of [`simulator::SingleStepObservables`]"},
    {"HoldingsMap", nullptr, Scope::Unregistered, "(wallet)", false, false, kHoldingsMapPath,
     "Readonly struct reprensenting the Hashmap of the holding of the wallet"},
    {"HoldingsMapIterator", nullptr, Scope::Unregistered, nullptr, false, false, nullptr, ""},
    {"ProtocolAdapter", kCorvane, Scope::Unregistered, nullptr, false, false, nullptr, ""},
    {"TxGeneratorAdapter", kCorvane, Scope::Unregistered, nullptr, false, false, nullptr, ""},
    {"TokenInfo", kCorvane, Scope::Unregistered, nullptr, false, false, nullptr, ""},
    {"UniswapV3PoolInfo", kCorvane, Scope::Unregistered, nullptr, false, false, nullptr, ""},
    {"UniswapV3PoolSlot0Data", kCorvane, Scope::Unregistered, nullptr, false, false, nullptr, ""},
    {"AllTokenColumns", kCorvane, Scope::Unregistered, nullptr, false, false, nullptr, ""},
    {"BlockInfoColumns", kCorvane, Scope::Unregistered, nullptr, false, false, nullptr, ""},
    {"UniswapV3PoolCallsRowDataColumns", kCorvane, Scope::Unregistered, nullptr, false, false, nullptr, ""},
    {"UniswapV3PoolExchangeRateRowDataColumns", kCorvane, Scope::Unregistered, nullptr, false, false, nullptr, ""},
    {"UniswapV3PoolLiquidityPositionsRowDataColumns", kCorvane, Scope::Unregistered, nullptr, false, false, nullptr, ""},
    {"UniswapV3TokenPairPoolsRowDataColumns", kCorvane, Scope::Unregistered, nullptr, false, false, nullptr, ""},
    {"FieldDesc", kCorvane, Scope::Unregistered, nullptr, false, false, nullptr, ""},
});

constexpr std::array kClassParameters = std::to_array<ClassParameter>({
    {"SharedStateBuilder", "spot_oracle_builder", "SpotOracleBuilder", ParameterKind::Exclusive},
    {"SimulatorBuilder", "simulation_time", "SimulationTime", ParameterKind::Exclusive},
    {"SimulatorBuilder", "builder_shared_state", "SharedStateBuilder", ParameterKind::Exclusive},
});
// clang-format on

static_assert(kClasses.size() == kCatalogueSize);

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::span<const ClassFacts> catalogue() { return kClasses; }

const ClassFacts* find_class(std::string_view class_name) {
  for (const auto& facts : kClasses) {
    if (class_name == facts.class_name) return &facts;
  }
  return nullptr;
}

const char* doc_text(const ClassFacts& facts) {
  // Built once per class and never freed: type objects and method tables point into it.
  static std::mutex mutex;
  static std::deque<std::string> texts;
  static std::array<const char*, kClasses.size()> made{};
  const auto index = static_cast<std::size_t>(&facts - kClasses.data());
  std::lock_guard lock(mutex);
  if (!made[index]) {
    std::string text;
    if (facts.constructor) {
      text = std::string(facts.class_name) + facts.constructor + "\n--\n\n";
    }
    text += facts.docstring;
    made[index] = texts.emplace_back(std::move(text)).c_str();
  }
  return made[index];
}

ConstructorParameters constructor_parameters(std::string_view signature) {
  ConstructorParameters out;
  if (signature.size() >= 2 && signature.front() == '(' && signature.back() == ')') {
    signature = signature.substr(1, signature.size() - 2);
  }
  if (signature == "*args, **kwargs") {
    out.takes_anything = true;
    return out;
  }
  bool optional_seen = false;
  while (!trim(signature).empty()) {
    const auto comma = signature.find(',');
    const auto item = trim(signature.substr(0, comma));
    const auto equals = item.find('=');
    out.names.emplace_back(trim(item.substr(0, equals)));
    if (equals == std::string_view::npos && !optional_seen) {
      ++out.required;
    } else {
      optional_seen = true;
    }
    if (comma == std::string_view::npos) break;
    signature.remove_prefix(comma + 1);
  }
  return out;
}

std::span<const ClassParameter> constructor_class_parameters() { return kClassParameters; }

}  // namespace corvane::python
