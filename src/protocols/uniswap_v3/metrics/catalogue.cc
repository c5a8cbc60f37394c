/*
 * Keeps the pool's metric catalogue as YAML text, registers it with the field layer once and adds
 * pools to a registration under it. register_metric_catalogue parses the text on its first call
 * and hands back the same configuration afterwards. add_pool_protocol goes through it, so adding a
 * pool works even if start-up code has not registered the catalogue yet. A pool's only parameter
 * is its pair of token names, which fills the catalogue's one component, Whitelist<Token>.
 */
#include "protocols/uniswap_v3/metrics/catalogue.h"

#include "fields/metric_catalogues.h"

namespace corvane::uniswap_v3::metrics {

namespace {

// Pool-level metrics sit under protocol_metrics and per-actor metrics under actor_metrics. The
// symbols liquidity and total_fees appear in both lists with different parameters, so a symbol
// alone does not say which list it belongs to. Renaming a symbol or changing a parameter's type
// changes what callers must pass when they ask for that metric.
constexpr std::string_view kCatalogue = R"yaml(name: UniswapV3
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

}  // namespace

// The view points at a string literal with static storage, so it stays valid for the whole
// program.
std::string_view catalogue_text() noexcept { return kCatalogue; }

const corvane::fields::ProtocolParserConfig& register_metric_catalogue() {
  // A function-local static is initialised once, even under concurrent first calls, so the text is
  // parsed and registered only on the first call. Every later call returns the same reference. The
  // second argument is the message used if the text fails to parse.
  static const corvane::fields::ProtocolParserConfig& catalogue =
      corvane::fields::register_metric_catalogue(kCatalogue, "Failed to parse uniswap_v3 metric name config");
  return catalogue;
}

tl::expected<void, corvane::fields::ErrorReport> add_pool_protocol(corvane::fields::ObservableRegistration& registration,
                                                                   std::string_view name, std::string_view token0,
                                                                   std::string_view token1) {
  // The catalogue's single component is the token whitelist, so the pool's one parameter is a
  // sequence of its two token names.
  records::Content::Seq tokens;
  // token0 goes in before token1, so the sequence keeps the pool's token order. Each name is
  // copied into a std::string, so the content does not depend on the caller's views outliving this
  // call.
  tokens.emplace_back(std::string(token0));
  tokens.emplace_back(std::string(token1));
  // This is an array of one Content, one entry for the catalogue's one component.
  const records::Content params[] = {records::Content(std::move(tokens))};
  // Fetching the catalogue through register_metric_catalogue registers it here if that has not
  // happened yet. The result is passed through unchanged, so the caller receives any error the
  // field layer reports.
  return corvane::fields::add_protocol(registration, register_metric_catalogue(), name, params);
}

}  // namespace corvane::uniswap_v3::metrics
