/*
 * Keeps fixed tables that describe each class exposed to Python: its name, module, scope,
 * constructor signature and docstring, plus its members and the types some constructor parameters
 * expect. Lookups scan these tables in order and return pointers into them, so the pointers stay
 * valid for the whole program. Docstrings are built in the CPython style, where a leading
 * "name(signature)\n--\n\n" block carries the text signature. doc_text builds each class docstring
 * once, under a mutex, and hands out pointers that are never freed. method_doc builds a fresh
 * string on every call. constructor_parameters turns a signature string into parameter names and a
 * count of required parameters.
 */
#include "python/catalogue.h"

#include <array>
#include <deque>
#include <mutex>

namespace corvane::python {

namespace {

// Module name used by most rows of the class table. Sharing one pointer keeps every row that uses
// it spelling the module the same way.
constexpr const char* kCorvane = "corvane";
// Qualified path for SimulatorBuilder. It is the only non-null value in that field apart from
// kHoldingsMapPath; every other row stores nullptr there.
constexpr const char* kSimulatorBuilderPath = "corvane::simulator_builder::PySimulatorBuilder";
// Qualified path for HoldingsMap. That row also has a null module and the Unregistered scope.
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

// Each row names a class, one parameter from that class's constructor signature, and the class
// name expected for it. For example, SimulatorBuilder's "(simulation_time, builder_shared_state)"
// gets one row per parameter. Each expected type is itself a row in kClasses. Parameter names must
// match the constructor text exactly, or a lookup by name will not line up with the names that
// constructor_parameters returns.
constexpr std::array kClassParameters = std::to_array<ClassParameter>({
    {"SharedStateBuilder", "spot_oracle_builder", "SpotOracleBuilder", ParameterKind::Exclusive},
    {"SimulatorBuilder", "simulation_time", "SimulationTime", ParameterKind::Exclusive},
    {"SimulatorBuilder", "builder_shared_state", "SharedStateBuilder", ParameterKind::Exclusive},
});
// One row per exposed member, grouped by class in the same order as kClasses. In this table,
// Method rows have a signature that starts with the CPython "$self" marker, and Static rows have a
// signature without it. Property, ReadWriteProperty and Special rows have a null signature, which
// method_doc replaces with "()". The same member name appears under several classes (get_name,
// __repr__, build), so a row is identified only by the class and name together.
constexpr std::array kMembers = std::to_array<MemberFacts>({
    {"ActorBuilder", MemberKind::Method, "with_balance", "($self, token, amount)"},
    {"ActorBuilder", MemberKind::Method, "get_name", "($self)"},
    {"ActorBuilder", MemberKind::Method, "get_wallet", "($self)"},
    {"ActorBuilder", MemberKind::Method, "require_metric", "($self, metric)"},
    {"ActorBuilder", MemberKind::Method, "require_metrics", "($self, metrics)"},
    {"ActorHandle", MemberKind::Method, "get_name", "($self)"},
    {"ActorHandle", MemberKind::Method, "submit_tx", "($self, tx)"},
    {"ActorHandle", MemberKind::Method, "submit_txs", "($self, txs)"},
    {"ActorHandle", MemberKind::Method, "pending_tx_count", "($self)"},
    {"MetricName", MemberKind::Method, "__reduce__", "($self)"},
    {"MetricName", MemberKind::Static, "deserialize", "(data)"},
    {"MetricName", MemberKind::Special, "__str__", nullptr},
    {"MetricName", MemberKind::Special, "__richcmp__", nullptr},
    {"MetricName", MemberKind::Special, "__hash__", nullptr},
    {"ObservableDescription", MemberKind::ReadWriteProperty, "protocol_ids", nullptr},
    {"ObservableDescription", MemberKind::ReadWriteProperty, "aggregation_targets", nullptr},
    {"ObservableDescription", MemberKind::ReadWriteProperty, "aggregation_outputs", nullptr},
    {"Metrics", MemberKind::Method, "get", "($self, name)"},
    {"MetricRegistry", MemberKind::Method, "metric_to_str", "($self, metric)"},
    {"MetricRegistry", MemberKind::Method, "str_to_metric", "($self, str)"},
    {"MetricRegistry", MemberKind::Method, "all_actors", "($self)"},
    {"ObservableRegistration", MemberKind::Method, "add_uniswap_v3_protocol", "($self, name, token0, token1)"},
    {"ObservableRegistration", MemberKind::Method, "add_compound_v2_protocol", "($self, tokens)"},
    {"ObservableRegistration", MemberKind::Method, "add_yaml_protocol", "($self, config, name, params)"},
    {"ObservableRegistration", MemberKind::Method, "add_json_protocol", "($self, config, name, params)"},
    {"ObservableRegistration", MemberKind::Method, "add_common", "($self, tokens)"},
    {"MutSharedState", MemberKind::Method, "get_parameters", "($self)"},
    {"MutSharedState", MemberKind::Method, "get_wallet", "($self, addr)"},
    {"MutSharedState", MemberKind::Method, "list_wallets", "($self)"},
    {"MutSharedState", MemberKind::Method, "actor_name_to_addr", "($self, actor_name)"},
    {"MutSharedState", MemberKind::Method, "insert_wallet", "($self, addr, py_wallet)"},
    {"MutSharedState", MemberKind::Method, "ensure_loaded_for_block", "($self, py_clock)"},
    {"RefSharedState", MemberKind::Method, "get_parameters", "($self)"},
    {"RefSharedState", MemberKind::Method, "get_wallet", "($self, addr)"},
    {"RefSharedState", MemberKind::Method, "list_wallets", "($self)"},
    {"RefSharedState", MemberKind::Method, "actor_name_to_addr", "($self, actor_name)"},
    {"RevertibleSharedState", MemberKind::Method, "get_parameters", "($self)"},
    {"RevertibleSharedState", MemberKind::Method, "get_wallet", "($self, addr)"},
    {"RevertibleSharedState", MemberKind::Method, "list_wallets", "($self)"},
    {"RevertibleSharedState", MemberKind::Method, "actor_name_to_addr", "($self, actor_name)"},
    {"RevertibleSharedState", MemberKind::Method, "insert_wallet", "($self, addr, py_wallet)"},
    {"SimulationClock", MemberKind::Method, "elapsed_time", "($self)"},
    {"SimulationClock", MemberKind::Method, "current_block", "($self)"},
    {"SimulationClock", MemberKind::Method, "previous_observable_block", "($self)"},
    {"SimulationClock", MemberKind::Method, "current_time", "($self)"},
    {"SimulationClock", MemberKind::Method, "simulation_time", "($self)"},
    {"SimulationClock", MemberKind::Special, "__repr__", nullptr},
    {"RefSimulationTime", MemberKind::Method, "start_block", "($self)"},
    {"RefSimulationTime", MemberKind::Method, "start_time", "($self)"},
    {"RefSimulationTime", MemberKind::Method, "stop_block", "($self)"},
    {"RefSimulationTime", MemberKind::Method, "block_at", "($self, time)"},
    {"RefSimulationTime", MemberKind::Method, "block_at_timestamp", "($self, timestamp)"},
    {"RefSimulationTime", MemberKind::Method, "first_block", "($self)"},
    {"RefSimulationTime", MemberKind::Method, "first_time", "($self)"},
    {"RefSimulationTime", MemberKind::Method, "time_at", "($self, block)"},
    {"RefSimulationTime", MemberKind::Method, "timestamp_at", "($self, block)"},
    {"RefSimulationTime", MemberKind::Method, "clock_at", "($self, block)"},
    {"RefSimulationTime", MemberKind::Special, "__repr__", nullptr},
    {"SimulationTime", MemberKind::Method, "start_block", "($self)"},
    {"SimulationTime", MemberKind::Method, "stop_block", "($self)"},
    {"SimulationTime", MemberKind::Static, "timestamp_range", "(start_timestamp, end_timestamp, historical)"},
    {"SimulationTime", MemberKind::Static, "block_range", "(start_block, end_block, historical)"},
    {"Simulator", MemberKind::Method, "run", "($self)"},
    {"Simulator", MemberKind::Method, "run_with_gil", "($self)"},
    {"Simulator", MemberKind::Method, "get_py_protocol", "($self, id)"},
    {"Simulator", MemberKind::Method, "__deepcopy__", "($self, _memo)"},
    {"Simulator", MemberKind::Method, "collect_observables", "($self, _metrics, _block)"},
    {"Simulator", MemberKind::Method, "list_protocols", "($self)"},
    {"Simulator", MemberKind::Method, "to_json", "($self)"},
    {"Simulator", MemberKind::Method, "run_to_dict", "($self)"},
    {"Simulator", MemberKind::Static, "from_json", "(json)"},
    {"Simulator", MemberKind::Special, "__iter__", nullptr},
    {"Simulator", MemberKind::Special, "__next__", nullptr},
    {"SimulatorBuilder", MemberKind::Method, "add_actor", "($self, actor)"},
    {"SimulatorBuilder", MemberKind::Method, "build", "($self)"},
    {"SimulatorBuilder", MemberKind::Method, "add_protocol", "($self, protocol)"},
    {"SimulatorBuilder", MemberKind::Method, "add_protocols", "($self, protocols)"},
    {"SimulatorBuilder", MemberKind::Method, "add_tx_generator", "($self, tx_gen)"},
    {"SimulatorBuilder", MemberKind::Method, "add_tx_generators", "($self, tx_gens)"},
    {"SimulatorBuilder", MemberKind::Method, "set_observe_all_interval", "($self, interval)"},
    {"SimulatorBuilder", MemberKind::Method, "set_collect_all_observables", "($self, collect)"},
    {"SimulatorBuilder", MemberKind::Method, "add_protocol_with_cost_model", "($self, protocol, model)"},
    {"SimulatorBuilder", MemberKind::Method, "set_execution_cost", "($self, protocol_id, model)"},
    {"SimulatorBuilder", MemberKind::Method, "set_fee_model", "($self, protocol_id, model)"},
    {"SimulatorBuilder", MemberKind::Method, "with_rng_seed", "($self, seed)"},
    {"SimulatorConfig", MemberKind::Method, "add_protocol_factory", "($self, factory)"},
    {"SimulatorConfig", MemberKind::Method, "build", "($self)"},
    {"SimulatorConfig", MemberKind::Static, "from_json", "(config_str)"},
    {"SimulatorConfig", MemberKind::Static, "from_yaml", "(config_str)"},
    {"SpotOracleBuilder", MemberKind::Method, "with_config", "($self, simulation_time, spot_list_config)"},
    {"SpotOracleBuilder", MemberKind::Method, "add_gbm_process", "($self, seed, time, pair, s0, mean, vol)"},
    {"SpotOracleBuilder", MemberKind::Method, "add_wgn_process", "($self, seed, time, pair, s0, mean, vol)"},
    {"SpotOracleBuilder", MemberKind::Method, "add_ou_process", "($self, seed, time, pair, s0, mean, vol)"},
    {"SpotOracleBuilder", MemberKind::Method, "add_historical_process", "($self, name, time)"},
    {"SpotOracleBuilder", MemberKind::Method, "add_custom_process", "($self, name, timestamps, path)"},
    {"SpotOracleBuilder", MemberKind::Method, "mandatory_tokens", "($self)"},
    {"SpotOracleBuilder", MemberKind::Property, "numeraire", nullptr},
    {"TxRequest", MemberKind::Static, "new_with_order", "(protocol, source, sender, order, payload)"},
    {"TxRequest", MemberKind::Static, "new_random", "(protocol, source, payload)"},
    {"TxRequest", MemberKind::ReadWriteProperty, "protocol", nullptr},
    {"TxRequest", MemberKind::ReadWriteProperty, "source", nullptr},
    {"TxRequest", MemberKind::ReadWriteProperty, "sender", nullptr},
    {"TxRequest", MemberKind::ReadWriteProperty, "order", nullptr},
    {"TxRequest", MemberKind::ReadWriteProperty, "payload", nullptr},
    {"Wallet", MemberKind::Method, "get_balance_of", "($self, token)"},
    {"Wallet", MemberKind::Method, "get_balance_of_float", "($self, token)"},
    {"Wallet", MemberKind::Method, "get_float_representation", "($self, amount, identifier)"},
    {"Wallet", MemberKind::Method, "get_list_tokens", "($self)"},
    {"Wallet", MemberKind::Method, "drop_token", "($self, token)"},
    {"Wallet", MemberKind::Method, "get_state", "($self)"},
    {"Wallet", MemberKind::Method, "restore_from_state", "($self, state)"},
    {"Wallet", MemberKind::Method, "has_enough_balance", "($self, amount, identifier, action_name=None)"},
    {"Wallet", MemberKind::Method, "transfer_from", "($self, token, amount, action_name=None)"},
    {"Wallet", MemberKind::Method, "transfer_to", "($self, token, amount, action_name=None)"},
    {"Wallet", MemberKind::Method, "get_erc721_token", "($self, token_id, action_name=None)"},
    {"Wallet", MemberKind::Method, "get_erc721_tokens", "($self)"},
    {"Wallet", MemberKind::Method, "get_erc721_tokens_for_pool_name", "($self, pool_name)"},
    {"Wallet", MemberKind::Method, "mint_erc721", "($self, token)"},
    {"Wallet", MemberKind::Method, "get_token_id_tick_range", "($self, token_id, action_name=None)"},
    {"Wallet", MemberKind::Method, "has_enough_liquidity", "($self, token, amount, action_name=None)"},
    {"Wallet", MemberKind::Method, "get_next_token_id", "($self, token_id, pool_name)"},
    {"Wallet", MemberKind::Method, "is_empty", "($self)"},
    {"Wallet", MemberKind::Method, "__getstate__", "($self)"},
    {"Wallet", MemberKind::Method, "__setstate__", "($self, state)"},
    {"Wallet", MemberKind::Method, "get_cerc20_tokens", "($self)"},
    {"Wallet", MemberKind::Method, "get_scaled_tokens", "($self)"},
    {"Wallet", MemberKind::Method, "get_py_metadata", "($self, symbol)"},
    {"Wallet", MemberKind::Method, "replace_erc721_token", "($self, erc721_token)"},
    {"Wallet", MemberKind::Property, "holdings", nullptr},
    {"Wallet", MemberKind::Property, "tokens_metadata", nullptr},
    {"Wallet", MemberKind::Property, "actor_name", nullptr},
    {"Wallet", MemberKind::Special, "__repr__", nullptr},
    {"Wallet", MemberKind::Special, "__str__", nullptr},
    {"LPTokenUniv3", MemberKind::Method, "__setstate__", "($self, state)"},
    {"LPTokenUniv3", MemberKind::Method, "__getstate__", "($self)"},
    {"LPTokenUniv3", MemberKind::Property, "token_id", nullptr},
    {"LPTokenUniv3", MemberKind::Property, "tick_lower", nullptr},
    {"LPTokenUniv3", MemberKind::Property, "tick_upper", nullptr},
    {"LPTokenUniv3", MemberKind::ReadWriteProperty, "liquidity", nullptr},
    {"LPTokenUniv3", MemberKind::Property, "pool_name", nullptr},
    {"LPTokenUniv3", MemberKind::ReadWriteProperty, "fee_growth_inside_0_last_x128", nullptr},
    {"LPTokenUniv3", MemberKind::ReadWriteProperty, "fee_growth_inside_1_last_x128", nullptr},
    {"LPTokenUniv3", MemberKind::ReadWriteProperty, "tokens_owed_0", nullptr},
    {"LPTokenUniv3", MemberKind::ReadWriteProperty, "tokens_owed_1", nullptr},
    {"LPTokenUniv3", MemberKind::Special, "__repr__", nullptr},
    {"LPTokenUniv3", MemberKind::Special, "__str__", nullptr},
    {"LPTokenUniv3", MemberKind::Special, "__richcmp__", nullptr},
    {"StateERC721", MemberKind::Property, "token_id", nullptr},
    {"StateERC721", MemberKind::Property, "pool_name", nullptr},
    {"StateERC721", MemberKind::Special, "__repr__", nullptr},
    {"StateERC721", MemberKind::Special, "__str__", nullptr},
    {"TokenMetadata", MemberKind::Method, "__setstate__", "($self, state)"},
    {"TokenMetadata", MemberKind::Method, "__getstate__", "($self)"},
    {"TokenMetadata", MemberKind::Property, "name", nullptr},
    {"TokenMetadata", MemberKind::Property, "symbol", nullptr},
    {"TokenMetadata", MemberKind::Property, "decimals", nullptr},
    {"TokenMetadata", MemberKind::Special, "__repr__", nullptr},
    {"TokenMetadata", MemberKind::Special, "__str__", nullptr},
    {"FeeModel", MemberKind::Static, "gas", "(gas_units, gas_price, eth_usd_price, fee_token=\"USDC\")"},
    {"FeeModel", MemberKind::Static, "constant", "(amount, fee_token=\"USDC\")"},
    {"GasPriceModel", MemberKind::Static, "constant", "(gwei)"},
    {"GasPriceModel", MemberKind::Static, "eip1559", "(base_fee_gwei, priority_tip_gwei)"},
    {"ExecutionCostModel", MemberKind::Static, "uniswap_naive", "(estimator, apply_to_unprotected_only)"},
    {"ExecutionCostModel", MemberKind::Static, "uniswap_almgren_chris", "(estimator, apply_to_unprotected_only)"},
    {"ExecutionCostModel", MemberKind::Static, "uniswap_constant", "(estimator, apply_to_unprotected_only)"},
    {"SpreadEstimator", MemberKind::Static, "none", "()"},
    {"SpreadEstimator", MemberKind::Static, "fixed", "(spread_bps, bps_per_unit=10000.0)"},
    {"SpreadEstimator", MemberKind::Static, "proportional", "(factor)"},
    {"VolatilityEstimator", MemberKind::Static, "constant", "(sigma)"},
    {"VolumeImpactEstimator", MemberKind::Static, "none", "()"},
    {"VolumeImpactEstimator", MemberKind::Static, "linear", "(lambda_, adv_usd)"},
    {"VolumeImpactEstimator", MemberKind::Static, "square_root", "(eta, adv_usd)"},
    {"VolumeImpactEstimator", MemberKind::Static, "power_law", "(c, alpha, adv_usd)"},
    {"CalibrationParams", MemberKind::Property, "drift_annual", nullptr},
    {"CalibrationParams", MemberKind::Property, "volatility_annual", nullptr},
    {"CalibrationParams", MemberKind::Property, "drift_per_obs", nullptr},
    {"CalibrationParams", MemberKind::Property, "volatility_per_obs", nullptr},
    {"CalibrationParams", MemberKind::Property, "skewness", nullptr},
    {"CalibrationParams", MemberKind::Property, "kurtosis", nullptr},
    {"CalibrationParams", MemberKind::Property, "hurst_exponent", nullptr},
    {"CalibrationParams", MemberKind::Property, "jarque_bera", nullptr},
    {"CalibrationParams", MemberKind::Property, "is_normal", nullptr},
    {"CalibrationParams", MemberKind::Property, "last_price", nullptr},
    {"CalibrationParams", MemberKind::Property, "first_price", nullptr},
    {"CalibrationParams", MemberKind::Property, "num_observations", nullptr},
    {"CalibrationParams", MemberKind::Property, "annualization_factor", nullptr},
    {"CalibrationParams", MemberKind::Property, "historical_return_pct", nullptr},
    {"CalibrationParams", MemberKind::Property, "historical_max_dd_pct", nullptr},
    {"CalibrationParams", MemberKind::Property, "historical_sharpe", nullptr},
    {"CalibrationParams", MemberKind::Special, "__repr__", nullptr},
    {"UniswapV3NativeFactory", MemberKind::Method, "build", "($self, name, time, shared_state, config)"},
    {"UniswapV3NativeFactory", MemberKind::Method, "one_schema", "($self)"},
    {"UniswapV3NativeFactory", MemberKind::Method, "build_from_config", "($self, time, shared_state, config)"},
    {"KestrixDataProvider", MemberKind::Method, "uniswap_v3_pool_info", "($self, contract)"},
    {"KestrixDataProvider", MemberKind::Method, "token_info", "($self, blockchain, token)"},
    {"KestrixDataProvider", MemberKind::Method, "uniswap_v3_pool_slot0_data", "($self, contract, date)"},
    {"KestrixDataProvider", MemberKind::Method, "get_univ3_pool_info", "($self, token0, token1, token0_address, token1_address)"},
    {"KestrixDataProvider", MemberKind::Method, "get_spot_values", "($self, pool_address, begin, end=None, limit=None)"},
    {"KestrixDataProvider", MemberKind::Method, "get_spot_values_at_timestamps", "($self, pool_address, timestamps)"},
    {"KestrixDataProvider", MemberKind::Method, "get_timestamps_from_interval", "($self, timestamp_start, timestamp_end)"},
    {"KestrixDataProvider", MemberKind::Method, "all_token_info", "($self, blockchain)"},
    {"KestrixDataProvider", MemberKind::Method, "blocks_by_number", "($self, blockchain, begin, end=None)"},
    {"KestrixDataProvider", MemberKind::Method, "blocks_by_timestamp", "($self, blockchain, begin, end=None)"},
    {"KestrixDataProvider", MemberKind::Method, "uniswap_v3_pool_calls", "($self, contract, begin, end=None, limit=None, offset=None)"},
    {"KestrixDataProvider", MemberKind::Method, "uniswap_v3_token_pair_pools", "($self, token0, token1=None)"},
    {"KestrixDataProvider", MemberKind::Method, "uniswap_v3_pool_exchange_rate", "($self, contract, begin, end=None, limit=None, offset=None)"},
    {"KestrixDataProvider", MemberKind::Method, "uniswap_v3_pool_liquidity_positions_by_number", "($self, contract, block_number)"},
    {"KestrixDataProvider", MemberKind::Method, "uniswap_v3_pool_liquidity_positions_by_timestamp", "($self, contract, timestamp)"},
    {"BlockNumberOrTimestamp", MemberKind::Static, "block_number", "(n)"},
    {"BlockNumberOrTimestamp", MemberKind::Static, "timestamp", "(t)"},
    {"BlockNumberOrTimestamp", MemberKind::Special, "__str__", nullptr},
    {"BlockNumberOrTimestamp", MemberKind::Special, "__repr__", nullptr},
    {"BlockNumberOrTimestamp", MemberKind::Special, "__richcmp__", nullptr},
    {"SingleStepObservables", MemberKind::Property, "block", nullptr},
    {"SingleStepObservables", MemberKind::Property, "time", nullptr},
    {"SingleStepObservables", MemberKind::Property, "observables", nullptr},
    {"SingleStepObservables", MemberKind::Special, "__repr__", nullptr},
    {"HoldingsMap", MemberKind::Method, "get", "($self, key, default=None)"},
    {"HoldingsMap", MemberKind::Method, "keys", "($self)"},
    {"HoldingsMap", MemberKind::Method, "values", "($self)"},
    {"HoldingsMap", MemberKind::Method, "items", "($self)"},
    {"HoldingsMap", MemberKind::Special, "__getitem__", nullptr},
    {"HoldingsMap", MemberKind::Special, "__len__", nullptr},
    {"HoldingsMap", MemberKind::Special, "__iter__", nullptr},
    {"HoldingsMap", MemberKind::Special, "__repr__", nullptr},
    {"HoldingsMap", MemberKind::Special, "__str__", nullptr},
    {"HoldingsMap", MemberKind::Special, "__setitem__", nullptr},
    {"HoldingsMapIterator", MemberKind::Special, "__iter__", nullptr},
    {"HoldingsMapIterator", MemberKind::Special, "__next__", nullptr},
    {"TokenInfo", MemberKind::Method, "to_dict", "($self)"},
    {"TokenInfo", MemberKind::Property, "address", nullptr},
    {"TokenInfo", MemberKind::Property, "name", nullptr},
    {"TokenInfo", MemberKind::Property, "symbol", nullptr},
    {"TokenInfo", MemberKind::Property, "decimals", nullptr},
    {"TokenInfo", MemberKind::Property, "verified", nullptr},
    {"TokenInfo", MemberKind::Special, "__repr__", nullptr},
    {"TokenInfo", MemberKind::Special, "__str__", nullptr},
    {"UniswapV3PoolInfo", MemberKind::Method, "to_dict", "($self)"},
    {"UniswapV3PoolInfo", MemberKind::Property, "token0", nullptr},
    {"UniswapV3PoolInfo", MemberKind::Property, "token1", nullptr},
    {"UniswapV3PoolInfo", MemberKind::Property, "token0_symbol", nullptr},
    {"UniswapV3PoolInfo", MemberKind::Property, "token1_symbol", nullptr},
    {"UniswapV3PoolInfo", MemberKind::Property, "token0_decimals", nullptr},
    {"UniswapV3PoolInfo", MemberKind::Property, "token1_decimals", nullptr},
    {"UniswapV3PoolInfo", MemberKind::Property, "created_at_timestamp", nullptr},
    {"UniswapV3PoolInfo", MemberKind::Property, "created_at_block", nullptr},
    {"UniswapV3PoolInfo", MemberKind::Property, "fee_tier", nullptr},
    {"UniswapV3PoolInfo", MemberKind::Property, "tick_spacing", nullptr},
    {"UniswapV3PoolInfo", MemberKind::Special, "__repr__", nullptr},
    {"UniswapV3PoolInfo", MemberKind::Special, "__str__", nullptr},
    {"UniswapV3PoolSlot0Data", MemberKind::Method, "to_dict", "($self)"},
    {"UniswapV3PoolSlot0Data", MemberKind::Property, "timestamp", nullptr},
    {"UniswapV3PoolSlot0Data", MemberKind::Property, "block_number", nullptr},
    {"UniswapV3PoolSlot0Data", MemberKind::Property, "tick", nullptr},
    {"UniswapV3PoolSlot0Data", MemberKind::Property, "sqrt_price_ratio_x96", nullptr},
    {"UniswapV3PoolSlot0Data", MemberKind::Special, "__repr__", nullptr},
    {"UniswapV3PoolSlot0Data", MemberKind::Special, "__str__", nullptr},
    {"AllTokenColumns", MemberKind::Method, "move_as_dict", "($self)"},
    {"AllTokenColumns", MemberKind::Static, "describe", "()"},
    {"BlockInfoColumns", MemberKind::Method, "move_as_dict", "($self)"},
    {"BlockInfoColumns", MemberKind::Static, "describe", "()"},
    {"UniswapV3PoolCallsRowDataColumns", MemberKind::Method, "move_as_dict", "($self)"},
    {"UniswapV3PoolCallsRowDataColumns", MemberKind::Static, "describe", "()"},
    {"UniswapV3PoolExchangeRateRowDataColumns", MemberKind::Method, "move_as_dict", "($self)"},
    {"UniswapV3PoolExchangeRateRowDataColumns", MemberKind::Static, "describe", "()"},
    {"UniswapV3PoolLiquidityPositionsRowDataColumns", MemberKind::Method, "move_as_dict", "($self)"},
    {"UniswapV3PoolLiquidityPositionsRowDataColumns", MemberKind::Static, "describe", "()"},
    {"UniswapV3TokenPairPoolsRowDataColumns", MemberKind::Method, "move_as_dict", "($self)"},
    {"UniswapV3TokenPairPoolsRowDataColumns", MemberKind::Static, "describe", "()"},
    {"FieldDesc", MemberKind::Property, "name", nullptr},
    {"FieldDesc", MemberKind::Property, "doc", nullptr},
    {"FieldDesc", MemberKind::Property, "type", nullptr},
});
// clang-format on

static_assert(kClasses.size() == kCatalogueSize);

// Strips only the space character from both ends; tabs and newlines are kept. The result is a view
// into the caller's buffer, so it is only valid while that buffer is alive. An all-space or empty
// input comes back empty, which is how constructor_parameters detects that no parameters are left.
std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Example: "  noise_sigma=0.001 " becomes "noise_sigma=0.001".
  return text;
}

}  // namespace

// The span covers the static array, so it is valid for the program's lifetime, and its order is
// the table order. Only pointers into this span (or from find_class) are valid arguments to
// doc_text, because doc_text finds its cache slot by the element's position.
std::span<const ClassFacts> catalogue() { return kClasses; }

// Linear search with an exact, case-sensitive match on the Python class name. Returns nullptr when
// no row matches, so callers must check before dereferencing.
const ClassFacts* find_class(std::string_view class_name) {
  // The first matching row wins; the rows are scanned in table order.
  for (const auto& facts : kClasses) {
    // Compares a string_view with a const char*, which compares the characters, not the pointer
    // addresses.
    if (class_name == facts.class_name) return &facts;
  }
  // A miss is reported only through the null result; nothing is thrown or logged.
  return nullptr;
}

// Returns a NUL-terminated docstring for one class, built the first time it is asked for and
// cached afterwards. A second call with the same row returns the same pointer. The pointer is
// never freed, so it may be stored in structures that outlive the call.
const char* doc_text(const ClassFacts& facts) {
  // Built once per class and never freed: type objects and method tables point into it.
  static std::mutex mutex;
  // A deque is used because emplace_back on a deque leaves existing elements where they are. Each
  // cached c_str() pointer therefore stays valid as later classes are added. A vector could move
  // its strings when it grows, and earlier pointers would then dangle.
  static std::deque<std::string> texts;
  // One slot per class, zero-initialised, so nullptr means "not built yet". Its size comes from
  // kClasses, which keeps it in step with the table.
  static std::array<const char*, kClasses.size()> made{};
  // Finds the slot from the row's position in kClasses. For example, the third row (MetricName)
  // gives index 2. facts must be an element of kClasses itself, not a copy; any other object gives
  // a meaningless index outside the array.
  const auto index = static_cast<std::size_t>(&facts - kClasses.data());
  // The lock covers both the check and the insert. Without it, two threads could each build the
  // same entry, or grow the deque at the same time.
  std::lock_guard lock(mutex);
  // A built entry is never null, even for an empty docstring, because c_str() of an empty string
  // still returns a valid pointer. So a class whose result is "" is still built only once.
  if (!made[index]) {
    // Starts empty, so a class with no constructor signature ends up with just its docstring.
    std::string text;
    // Only rows with a constructor signature get the CPython text-signature prefix. Rows with
    // nullptr, such as ActorHandle, have no signature to expose.
    if (facts.constructor) {
      // Example: SpotOracleBuilder with "(numeraire)" gives
      // "SpotOracleBuilder(numeraire)\n--\n\n". The "\n--\n\n" separator is what CPython looks for
      // to split the signature from the rest of the docstring.
      text = std::string(facts.class_name) + facts.constructor + "\n--\n\n";
    }
    // Every row in the table supplies a docstring, at least "". Appending it after the prefix
    // gives, for SpotOracleBuilder, the signature block followed by "mirror of
    // [`simulator::SpotOracleBuilder`]".
    text += facts.docstring;
    // Moves the string into the deque, then caches the stored copy's c_str(). Taking c_str() from
    // the local text before the move would leave a dangling pointer.
    made[index] = texts.emplace_back(std::move(text)).c_str();
  }
  // Returned after the lock is released. This is still consistent because a slot, once set, is
  // never changed again.
  return made[index];
}

// Parses a text signature such as "(volatility, eta, adv_usd, spread=None, noise_sigma=0.001)".
// That example gives the names volatility, eta, adv_usd, spread and noise_sigma, with required =
// 3. Parameters are split on every comma, so a default value must not itself contain a comma. The
// view must stay valid while the names are used.
ConstructorParameters constructor_parameters(std::string_view signature) {
  // Defaults to no names, zero required and takes_anything false. An empty "()" returns exactly
  // this, because the loop never runs.
  ConstructorParameters out;
  // Strips the outer parentheses only when both are present, so a bare "a, b" is also accepted.
  // The check on size >= 2 keeps "(" or ")" on its own from being touched.
  if (signature.size() >= 2 && signature.front() == '(' && signature.back() == ')') {
    // Example: "(numeraire)" becomes "numeraire".
    signature = signature.substr(1, signature.size() - 2);
  }
  // Catch-all constructors are matched exactly after the parentheses are removed, so the spacing
  // must be exactly "*args, **kwargs". In that case no names are collected. Wallet, LPTokenUniv3,
  // StateERC721 and TokenMetadata use this form.
  if (signature == "*args, **kwargs") {
    // Signals that the caller should not check the argument count or names for this class.
    out.takes_anything = true;
    // Returns early so "*args" and "**kwargs" are not recorded as ordinary parameter names.
    return out;
  }
  // Once a parameter with a default has been seen, every later parameter counts as optional, even
  // one written without '='. So required counts only the leading run of parameters without
  // defaults.
  bool optional_seen = false;
  // Checks the trimmed remainder, so leftover spaces after a trailing comma, as in "a, ", end the
  // loop instead of producing an empty name.
  while (!trim(signature).empty()) {
    // npos means this is the last parameter. substr(0, npos) then takes the rest of the text.
    const auto comma = signature.find(',');
    // The parameter text without surrounding spaces, still including any "=default" part.
    const auto item = trim(signature.substr(0, comma));
    // The CPython "$self" marker is skipped entirely, so it adds neither a name nor a required
    // count. This lets member signatures such as "($self, token)" be parsed as well.
    if (item == "$self") {
      // When "$self" is the last item, removing the whole remainder empties the view and ends the
      // loop on the next check.
      signature.remove_prefix(comma == std::string_view::npos ? signature.size() : comma + 1);
      // Continues without touching optional_seen, so "$self" never affects how later parameters
      // are counted.
      continue;
    }
    // Only the first '=' matters. For "fee_token=\"USDC\"" the name is the text before it.
    const auto equals = item.find('=');
    // Records just the name, with the default and its spaces removed. For example,
    // "spread_factor=0.5" records spread_factor. Without an '=', the whole item is the name.
    out.names.emplace_back(trim(item.substr(0, equals)));
    // A parameter counts as required only if it has no default and no earlier parameter had one.
    // For example, "(apply_to_unprotected_only=True)" gives one name and required = 0.
    if (equals == std::string_view::npos && !optional_seen) {
      // required always counts the first parameters in order, so names[0] through
      // names[required-1] are the required ones.
      ++out.required;
    } else {
      // Set on the first default and never cleared, so the flag stays set for the rest of the
      // parsing.
      optional_seen = true;
    }
    // Stops after the last parameter. Without this, remove_prefix(npos + 1) would wrap around to
    // zero, and the loop would read the same item forever.
    if (comma == std::string_view::npos) break;
    // Drops the item and its comma, so the next find(',') starts at the following parameter.
    signature.remove_prefix(comma + 1);
  }
  // Example: "(seed, time, pair, s0, mean, vol)" gives six names with required = 6 and
  // takes_anything false.
  return out;
}

// A span over the static kClassParameters table, valid for the program's lifetime and in table
// order. The only rows are the three for SharedStateBuilder and SimulatorBuilder.
std::span<const ClassParameter> constructor_class_parameters() { return kClassParameters; }

// A span over the static kMembers table, in table order, where rows are grouped by class. Callers
// that want one class's members scan it and filter on class_name.
std::span<const MemberFacts> members() { return kMembers; }

// Linear search that must match both the class and the member name. Names such as __repr__ or
// build repeat across classes, so the member name alone is not enough. Returns nullptr when there
// is no such pair.
const MemberFacts* find_member(std::string_view class_name, std::string_view name) {
  // The first matching row in table order is returned.
  for (const auto& member : kMembers) {
    // Both comparisons compare characters through string_view, so the arguments need not be
    // NUL-terminated.
    if (class_name == member.class_name && name == member.name) return &member;
  }
  // A miss is reported only through the null result, as in find_class.
  return nullptr;
}

// Builds a method docstring in CPython text-signature form. Unlike doc_text, the result is a new
// string on every call and nothing is cached. The caller must keep it alive for as long as
// anything points at its characters.
std::string method_doc(const MemberFacts& member, std::string_view docstring) {
  // Special and property rows have a null signature and fall back to "()". For example, __str__
  // gives "__str__()\n--\n\n", and get_balance_of gives "get_balance_of($self, token)\n--\n\n".
  // The member name, not the class name, is used as the prefix.
  std::string text = std::string(member.name) + (member.signature ? member.signature : "()") + "\n--\n\n";
  // The caller's docstring follows the separator unchanged. An empty docstring leaves only the
  // signature block.
  text += docstring;
  // Returned by value, so the caller owns the buffer.
  return text;
}

}  // namespace corvane::python
