/*
 * Implements the pool's field parser, which turns a field name and its parameters into a pool
 * field and writes a pool field back as a name with at most one option. Token symbols are stored
 * as positions in the parser's whitelist and are written by looking the position up again, so
 * reading and writing go through the same whitelist. Unit kinds take no parameters, the tick kind
 * takes a tick text by name only, and the token kinds take one token. That token is required
 * except for total fees.
 */
#include "protocols/uniswap_v3/fields/uniswap_v3_parser.h"

#include <array>
#include <optional>
#include <span>

#include <fmt/format.h>

namespace corvane::uniswap_v3::fields {

namespace {

using corvane::fields::Accepts;
using corvane::fields::DynField;
using corvane::fields::ErrorReport;
using corvane::fields::ParameterBinder;
using corvane::fields::ParameterError;
using corvane::fields::Required;
using Kind = FieldUniswapV3::Kind;

// Lists every kind once, sized by kVariantCount, so that name lookup can scan all of them.
constexpr std::array<Kind, FieldUniswapV3::kVariantCount> kParsedKinds{
    Kind::DexSpot,   Kind::Liquidity,        Kind::TotalVolumeNumeraire, Kind::TotalVolume,     Kind::TotalHoldings,
    Kind::TotalFees, Kind::TotalValueLocked, Kind::CurrentTick,          Kind::TickLiquidityNet};

// A linear scan comparing each kind's text name with the input; "current_tick", for example, gives
// CurrentTick. An unknown name gives nullopt.
std::optional<Kind> kind_named(std::string_view name) noexcept {
  for (const Kind kind : kParsedKinds) {
    if (FieldUniswapV3::text_name(kind) == name) return kind;
  }
  return std::nullopt;
}

}  // namespace

tl::expected<UniswapV3Parser, errors::ChainedError> UniswapV3Parser::for_pool(std::string_view token0,
                                                                              std::string_view token1) {
  // Builds the whitelist from the two pool tokens; any error is passed through unchanged.
  auto whitelist = corvane::fields::Whitelist::from_pool_tokens(token0, token1);
  if (!whitelist) return tl::unexpected(std::move(whitelist.error()));
  return UniswapV3Parser(std::move(*whitelist));
}

std::string UniswapV3Parser::debug() const {
  return fmt::format("UniswapV3Parser {{ whitelist: {} }}", whitelist_.debug());
}

tl::expected<DynField, ErrorReport> UniswapV3Parser::parse_field(std::string_view name,
                                                                 const corvane::fields::ComposedIdentifier& identifier) const {
  const auto kind = kind_named(name);
  // The unknown-field error carries the name as it was given.
  if (!kind) return tl::unexpected(ErrorReport(corvane::fields::UnknownField{std::string(name)}));

  if (FieldUniswapV3::is_unit(*kind)) {
    // Any parameter given to a unit kind is an error.
    if (auto bound = corvane::fields::bind_no_parameters(identifier); !bound) return tl::unexpected(std::move(bound.error()));
    return DynField::make<FieldUniswapV3>(FieldUniswapV3::unit(*kind));
  }

  ParameterBinder binder(identifier.positional, identifier.named);
  if (*kind == Kind::TickLiquidityNet) {
    // By name only; its absence is reported before anything else, even a positional value.
    auto tick = binder.take(0, "tick", Accepts::NameOnly, Required::No);
    if (!tick) return tl::unexpected(ErrorReport(std::move(tick.error())));
    // A missing tick is reported as a missing named parameter. The tick text is not validated
    // here; it is stored exactly as given.
    if (!*tick) return tl::unexpected(ErrorReport(ParameterError(ParameterError::MissingNamedParameter{"tick"})));
    // finish reports any parameter that was given but not taken, such as an extra positional
    // value.
    if (auto rest = binder.finish(); !rest) return tl::unexpected(ErrorReport(std::move(rest.error())));
    return DynField::make<FieldUniswapV3>(FieldUniswapV3::tick_liquidity_net(types::SharedStr(**tick)));
  }

  // The token is required for total volume and total holdings. When the switch below reaches those
  // cases, the token is therefore set.
  const bool required = *kind != Kind::TotalFees;
  auto text = binder.take(0, "token", Accepts::NameOrPosition, required ? Required::Yes : Required::No);
  if (!text) return tl::unexpected(ErrorReport(std::move(text.error())));
  std::optional<WhitelistIndex> token;
  if (*text) {
    // Maps a symbol to its whitelist position; in [USDC, WETH], WETH gives 1.
    auto index = corvane::fields::token_option_index(whitelist_, **text);
    if (!index) return tl::unexpected(std::move(index.error()));
    token = *index;
  }
  if (auto rest = binder.finish(); !rest) return tl::unexpected(ErrorReport(std::move(rest.error())));
  switch (*kind) {
    case Kind::TotalVolume: return DynField::make<FieldUniswapV3>(FieldUniswapV3::total_volume(*token));
    case Kind::TotalHoldings: return DynField::make<FieldUniswapV3>(FieldUniswapV3::total_holdings(*token));
    // TotalFees is the only other kind that reaches this switch, and its token may be absent.
    default: return DynField::make<FieldUniswapV3>(FieldUniswapV3::total_fees(token));
  }
}

void UniswapV3Parser::write_field(std::string& out, const DynField& field) const {
  const auto* pool_field = field.as<FieldUniswapV3>();
  // A field of any other type means the parser was switched while running; the call throws instead
  // of writing.
  if (pool_field == nullptr) corvane::fields::throw_parser_switched("Parser was switched during runtime", field);
  // The single option lives in this local array. options stays empty for fields with neither tick
  // nor token, so only the name is written.
  std::array<corvane::fields::FieldOption, 1> option{};
  std::span<const corvane::fields::FieldOption> options;
  if (pool_field->kind() == Kind::TickLiquidityNet) {
    option[0] = corvane::fields::FieldOption{"tick", pool_field->tick().as_str()};
    options = option;
  } else if (pool_field->token()) {
    // checked_symbol_at maps the stored position back to its symbol.
    option[0] = corvane::fields::FieldOption{"token", whitelist_.checked_symbol_at(*pool_field->token()).as_str()};
    options = option;
  }
  // For example, total_fees with index 1 writes total_fees:{token="WETH"}, while dex_spot writes
  // dex_spot.
  corvane::fields::write_named_field(out, pool_field->text_name(), options);
}

}  // namespace corvane::uniswap_v3::fields
