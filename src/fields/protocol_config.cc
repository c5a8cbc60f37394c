#include "fields/protocol_config.h"

#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "errors/chained_error.h"
#include "records/json.h"
#include "records/yaml.h"

namespace corvane::fields {

namespace {

constexpr std::string_view kUniswapV3Config = R"yaml(name: UniswapV3
components:
  - Whitelist<Token>
protocol_metrics:
  - symbol: dex_spot
    name: "DEX Spot"
    doc: "Price of token0 in units of token1"
  - symbol: liquidity
    name: "Current Tick Liquidity"
    doc: "Liquidity parameter in the pool for the current tick"
  - symbol: total_volume_numeraire
    name: "Total Volume"
    doc: "Total volume of swaps in the pool in units of the user numéraire"
  - symbol: total_volume
    name: "Total Token Volume"
    doc: "Total volume of swaps in the pool for the token0 or token1"
    parameters:
      - { name: token, type: Token, optional_name: true }
  - symbol: total_holdings
    name: "Total Token Holdings"
    doc: "Total holdings of token0 or token1 in the pool"
    parameters:
      - { name: token, type: Token, optional_name: true }
  - symbol: total_fees
    name: "Total Token Fees"
    doc: "Total fees of token0, token1 or numeraire (if omitted) in the pool"
    parameters:
      - { name: token, type: Option<Token>, optional_name: true }
  - symbol: total_value_locked
    name: "Total Value Locked"
    doc: "Total value locked in the pool in units of the user numéraire"
  - symbol: current_tick
    name: "Current Tick"
    doc: "Current tick of the pool"
actor_metrics:
  - symbol: active_liquidity
    name: "Position Active Liquidity"
    doc: "Position active liquidity in the pool for the current tick"
    parameters:
      - { name: position, type: Option<String> }
  - symbol: liquidity
    name: "Position Liquidity"
    doc: "Position liquidity in the pool"
    parameters:
      - { name: position, type: Option<String> }
  - symbol: token_amount
    name: "User Token Amount"
    doc: "User actual amount of token0 or token1 in the pool (on the position if provided)"
    parameters:
      - { name: token, type: Token, optional_name: true }
      - { name: position, type: Option<String> }
  - symbol: net_position
    name: "User Position Value"
    doc: "Shows the value of the actor's position in the pool, in units of numeraire."
    parameters:
      - { name: position, type: Option<String> }
  - symbol: total_fees
    name: "Total fees"
    doc: "Total fees collected or not by the position or the portfolio in units of the user numéraire"
    parameters:
      - { name: position, type: Option<String> }
  - symbol: fees_not_collected
    name: "Total fees not collected"
    doc: "Total fees not collected"
    parameters:
      - { name: token, type: Option<Token>, optional_name: true }
      - { name: position, type: Option<String> }
  - symbol: fees_collected
    name: "total fees collected"
    doc: "Total fees collected"
    parameters:
      - { name: token, type: Option<Token>, optional_name: true }
      - { name: position, type: Option<String> }
  - symbol: abs_impermanent_loss
    name: "Absolute Impermanent Loss"
    doc: "Impermanent loss in units of the user numéraire for the position or the total portfolio"
    parameters:
      - { name: position, type: Option<String> }
  - symbol: perc_impermanent_loss
    name: "Relative Impermanent Loss"
    doc: "Impermanent loss in percentage points for the position or the total portfolio"
    parameters:
      - { name: position, type: Option<String> }
  - symbol: static_ptf_value
    name: "Static Portfolio Value"
    doc: "Value of the static portfolio in units of the user numéraire for the position or the total portfolio"
    parameters:
      - { name: position, type: Option<String> }
  - symbol: permanent_loss
    name: "Permanent/Realized Loss"
    doc: "Permanent/Realized loss in units of the user numéraire for the position"
    parameters:
      - { name: position, type: Option<String> }
  - symbol: loss_versus_rebalancing
    name: "Loss Versus Rebalancing"
    doc: "Loss versus rebalancing in units of the user numéraire for the position or the portfolio"
    parameters:
      - { name: position, type: Option<String> }
  - symbol: lower_bound_price
    name: "Position Lower Bound"
    doc: "Lower bound of the position"
    parameters:
      - { name: position, type: String }
  - symbol: upper_bound_price
    name: "Position Relative Upper Bound pct"
    doc: "Upper bound of the position"
    parameters:
      - { name: position, type: String }
)yaml";

constexpr std::string_view kCompoundV2Config = R"yaml(name: CompoundV2
singleton: compound_v2
components:
  - Whitelist<Token>
protocol_metrics:
  - symbol: borrow_rate_apr
    name: "Borrow APR"
    doc: "The Borrow APR prevailing in the Market"
    parameters: [{ name: token, type: Token, optional_name: true }]
  - symbol: supply_rate_apr
    name: "Supply APR"
    doc: "The Supply APR prevailing in the Market"
    parameters: [{ name: token, type: Token, optional_name: true }]
  - symbol: utilisation_ratio
    name: "Utilisation Ratio"
    doc: "The underlying utilisation ratio"
    parameters: [{ name: token, type: Token, optional_name: true }]
  - symbol: total_cash
    name: "Total Cash"
    doc: "Total cash amount in the cToken contract"
    parameters: [{ name: token, type: Token, optional_name: true }]
  - symbol: total_borrow
    name: "Total Borrow"
    doc: "The total amount of token borrowed in the market"
    parameters: [{ name: token, type: Token, optional_name: true }]
  - symbol: total_reserves
    name: "Total Reserves"
    doc: "The total amount of token in the protocol reserves"
    parameters: [{ name: token, type: Token, optional_name: true }]
  - symbol: total_supply
    name: "Total Supply"
    doc: "The total cToken supply"
    parameters: [{ name: token, type: Token, optional_name: true }]
  - symbol: borrowed
    name: "Borrow Amounts"
    doc: "Amount of borrowed tokens in the block during borrow transactions"
    parameters: [{ name: token, type: Token, optional_name: true }]
  - symbol: repaid
    name: "Repaid Amounts"
    doc: "Amount of repaid tokens in the block during repay transactions"
    parameters: [{ name: token, type: Token, optional_name: true }]
  - symbol: deposited
    name: "Minted Amounts"
    doc: "Amount of deposited tokens in the block (by mint transactions)"
    parameters: [{ name: token, type: Token, optional_name: true }]
  - symbol: redeemed
    name: "Redeemed Amounts"
    doc: "Amount of redeemed tokens in the block (by redeem transactions)"
    parameters: [{ name: token, type: Token, optional_name: true }]
  - symbol: seized
    name: "Seized Amounts"
    doc: "Amount of seized tokens in the block"
    parameters: [{ name: token, type: Token, optional_name: true }]
actor_metrics:
  - symbol: current_debt
    name: "Current Debt"
    doc: "Current value, in token units, of the actor debt in the specific market"
    parameters: [{ name: token, type: Token, optional_name: true }]
  - symbol: current_collateral
    name: "Current Collateral"
    doc: "Current value, in token units, of the actor collateral in the specific market"
    parameters: [{ name: token, type: Token, optional_name: true }]
  - symbol: cumulated_collateral_interests
    name: "Cumulated Collateral Interests"
    doc: "The cumulated amount of collateral interests generated in the specific market"
    parameters: [{ name: token, type: Token, optional_name: true }]
  - symbol: cumulated_debt_interests
    name: "Cumulated Debt Interests"
    doc: "The cumulated amount of debt interests generated in the specific market"
    parameters: [{ name: token, type: Token, optional_name: true }]
  - symbol: debt_collateral_ratio
    name: "Debt Collateral Ratio"
    doc: "The ratio between the total debt value of the actor and her total collateral value"
  - symbol: liquidation_threshold
    name: "Liquidation Threshold"
    doc: "The largest allowed value for debt_collateral_ratio before the position becomes liquidatable"
  - symbol: total_debt
    name: "Total Debt"
    doc: "Total value, in numeraire units, of the actor debt in Compound V2"
  - symbol: total_collateral
    name: "Total Collateral"
    doc: "Total value, in numeraire units, of the actor collateral in Compound V2"
  - symbol: total_cumulated_collateral_interests
    name: "Total Cumulated Collateral Interests"
    doc: "The total amount, in numeraire units, of the collateral interests generated by the actor strategy"
  - symbol: total_cumulated_debt_interests
    name: "Total Cumulated Debt Interests"
    doc: "The total amount, in numeraire units, of the debt interests generated by the actor strategy"
  - symbol: net_position
    name: "Position value"
    doc: "Shows the net value of the actor's position in units of numeraire."
  - symbol: total_fees
    name: "Total Fees"
    doc: "The result of (Total Cumulated collateral interests - Total Cumulated debt interests)"
)yaml";

tl::expected<void, DuplicateSymbol> unique_symbols(const std::vector<ProtocolParserFieldConfig>& metrics) {
  std::set<std::string_view> seen;
  for (const auto& metric : metrics) {
    if (!seen.insert(metric.symbol.as_str()).second) {
      return tl::unexpected(DuplicateSymbol{std::string(metric.symbol.as_str())});
    }
  }
  return {};
}

// The embedded texts always read and check; a failure is a broken build.
ProtocolParserConfig builtin(std::string_view text, const char* failure) {
  auto read = protocol_config_from_yaml(text);
  if (!read) throw std::logic_error(std::string(failure) + ": " + read.error().to_string());
  auto checked = std::move(*read).check();
  if (!checked) throw std::logic_error(std::string(failure) + ": " + checked.error().display());
  return std::move(*checked);
}

ErrorReport report_of(const errors::ChainedError& error) {
  if (error.cause() == nullptr) return ErrorReport::message(error.message());
  return ErrorReport::with_cause(error.message(), report_of(*error.cause()));
}

}  // namespace

std::string DuplicateSymbol::display() const {
  return fmt::format("Encounter metric symbol `{}` multiple times, should be unique", symbol);
}

std::string DuplicateSymbol::debug() const { return "DuplicateSymbol(" + errors::debug_quote(symbol) + ")"; }

tl::expected<ProtocolParserConfig, DuplicateSymbol> ProtocolParserConfigUnchecked::check() && {
  if (auto r = unique_symbols(protocol_metrics); !r) return tl::unexpected(std::move(r.error()));
  if (auto r = unique_symbols(actor_metrics); !r) return tl::unexpected(std::move(r.error()));
  return ProtocolParserConfig(std::move(*this));
}

records::Result<ProtocolParserConfigUnchecked> protocol_config_from_yaml(std::string_view text) {
  auto content = records::parse_yaml(text);
  if (!content) return records::fail(std::move(content.error()));
  // An empty document is an empty mapping (which then misses its `name`).
  if (content->is_null() && !content->position) *content = records::Content(records::Content::Map{});
  return records::from_content<ProtocolParserConfigUnchecked>(*content);
}

records::Result<ProtocolParserConfig> protocol_config_from_json(std::string_view text) {
  auto read = records::from_json<ProtocolParserConfigUnchecked>(text);
  if (!read) return records::fail(std::move(read.error()));
  auto checked = std::move(*read).check();
  if (!checked) return records::fail(records::Error::custom(checked.error().display()));
  return std::move(*checked);
}

std::string_view uniswap_v3_config_text() noexcept { return kUniswapV3Config; }
std::string_view compound_v2_config_text() noexcept { return kCompoundV2Config; }

const ProtocolParserConfig& uniswap_v3_parser_config() {
  static const ProtocolParserConfig config = builtin(kUniswapV3Config, "Failed to parse uniswap_v3 metric name config");
  return config;
}

const ProtocolParserConfig& compound_v2_parser_config() {
  static const ProtocolParserConfig config =
      builtin(kCompoundV2Config, "Failed to parse compound_v2 metric name config");
  return config;
}

std::vector<ConfigFieldDeclaration> field_declarations(std::span<const ProtocolParserFieldConfig> metrics) {
  std::vector<ConfigFieldDeclaration> fields;
  fields.reserve(metrics.size());
  for (const auto& metric : metrics) {
    std::vector<ConfigFieldParserOption> options;
    options.reserve(metric.parameters.size());
    for (const auto& parameter : metric.parameters) {
      options.push_back(ConfigFieldParserOption{parameter.type, parameter.name, parameter.optional_name});
    }
    fields.emplace_back(metric.symbol, std::move(options));
  }
  return fields;
}

tl::expected<void, ErrorReport> add_protocol(ObservableRegistration& registration, const ProtocolParserConfig& config,
                                             std::string_view name, std::span<const records::Content> params) {
  std::vector<ConfigFieldComponent> components;
  components.reserve(config.components().size());
  for (std::size_t i = 0; i < config.components().size(); ++i) {
    // A missing parameter reads as null, which is no token array either.
    static const records::Content kMissing;
    const records::Content& value = i < params.size() ? params[i] : kMissing;
    auto whitelist = Whitelist::from_token_array(value);
    if (!whitelist) return tl::unexpected(report_of(whitelist.error()));
    components.emplace_back(std::move(*whitelist));
  }
  std::string entry_name = config.singleton() ? std::string(config.singleton()->as_str()) : std::string(name);
  auto actor = std::make_unique<ConfigFieldParser>(components, field_declarations(config.actor_metrics()));
  auto protocol = std::make_unique<ConfigFieldParser>(std::move(components), field_declarations(config.protocol_metrics()));
  registration.protocol_entries.push_back(
      ProtocolEntryRegistration{std::move(entry_name), std::move(protocol), std::move(actor)});
  return {};
}

tl::expected<void, ErrorReport> add_uniswap_v3_protocol(ObservableRegistration& registration, std::string_view name,
                                                        std::string_view token0, std::string_view token1) {
  records::Content::Seq tokens;
  tokens.emplace_back(std::string(token0));
  tokens.emplace_back(std::string(token1));
  const records::Content params[] = {records::Content(std::move(tokens))};
  return add_protocol(registration, uniswap_v3_parser_config(), name, params);
}

tl::expected<void, ErrorReport> add_compound_v2_protocol(ObservableRegistration& registration,
                                                         std::span<const std::string> tokens) {
  records::Content::Seq list;
  for (const auto& token : tokens) list.emplace_back(token);
  const records::Content params[] = {records::Content(std::move(list))};
  return add_protocol(registration, compound_v2_parser_config(), "compound_v2", params);
}

}  // namespace corvane::fields
