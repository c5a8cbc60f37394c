/*
 * Turns a field's text name and its options into a FieldActorUniswapV3, and writes such a field
 * back as text. parse_field looks up the kind by text name and takes the token option (by position
 * or by name) only for kinds that declare one. It converts that token to an index in this parser's
 * whitelist, then takes the position label by name only, and finishes the binder. write_field maps
 * the token index back to its whitelist symbol, so a field should be written by a parser holding
 * the whitelist that parsed it.
 */
#include "protocols/uniswap_v3/actor_fields/actor_parser.h"

#include <array>
#include <optional>

#include <fmt/format.h>

namespace corvane::uniswap_v3::actor_fields {

namespace {

using corvane::fields::Accepts;
using corvane::fields::ErrorReport;
using corvane::fields::ParameterError;
using corvane::fields::Required;
using Kind = FieldActorUniswapV3::Kind;
using TokenOption = FieldActorUniswapV3::TokenOption;

// The token takes positional slot 0; the position is a named option only.
constexpr std::size_t kTokenSlot = 0;
constexpr std::size_t kPositionSlot = 1;

}  // namespace

std::string ActorUniswapV3Parser::debug() const {
  return fmt::format("ActorUniswapV3Parser {{ whitelist: {} }}", whitelist_.debug());
}

tl::expected<corvane::fields::DynField, ErrorReport> ActorUniswapV3Parser::parse_field(
    std::string_view name, const corvane::fields::ComposedIdentifier& identifier) const {
  const auto kind = FieldActorUniswapV3::kind_of_text_name(name);
  // An unknown name fails before any option is read, so the error reports the name rather than an
  // option.
  if (!kind) return tl::unexpected(ErrorReport(corvane::fields::UnknownField{std::string(name)}));

  corvane::fields::ParameterBinder binder(identifier.positional, identifier.named);

  std::optional<WhitelistIndex> token;
  const TokenOption token_option = FieldActorUniswapV3::token_option(*kind);
  if (token_option != TokenOption::None) {
    // Required::Yes is passed only for TokenAmount; for the fee kinds an absent token leaves token
    // empty, which the field reads as both tokens.
    auto text = binder.take(kTokenSlot, "token", Accepts::NameOrPosition,
                            token_option == TokenOption::Required ? Required::Yes : Required::No);
    if (!text) return tl::unexpected(ErrorReport(std::move(text.error())));
    if (*text) {
      // The option text is mapped to an index in this parser's whitelist, and a failure is
      // returned as is.
      auto index = corvane::fields::token_option_index(whitelist_, **text);
      if (!index) return tl::unexpected(std::move(index.error()));
      token = *index;
    }
  }

  std::optional<SharedStr> position;
  auto label = binder.take(kPositionSlot, "position", Accepts::NameOnly, Required::No);
  if (!label) return tl::unexpected(ErrorReport(std::move(label.error())));
  if (*label) {
    position.emplace(**label);
  } else if (FieldActorUniswapV3::requires_position(*kind)) {
    return tl::unexpected(ErrorReport(ParameterError(ParameterError::MissingNamedParameter{"position"})));
  }

  if (auto rest = binder.finish(); !rest) return tl::unexpected(ErrorReport(std::move(rest.error())));
  // By this point a token is set only for kinds that take one and Liquidity has its label, so
  // make's checks are not expected to throw.
  return corvane::fields::DynField::make<FieldActorUniswapV3>(FieldActorUniswapV3::make(*kind, token, std::move(position)));
}

void ActorUniswapV3Parser::write_field(std::string& out, const corvane::fields::DynField& field) const {
  const auto* actor_field = field.as<FieldActorUniswapV3>();
  // A field of another type reaching this parser throws rather than writing text for the wrong
  // kind.
  if (actor_field == nullptr) corvane::fields::throw_parser_switched("Parser was switched during runtime", field);
  write_field(out, *actor_field);
}

void ActorUniswapV3Parser::write_field(std::string& out, const FieldActorUniswapV3& field) const {
  // Options are listed position first, then token; an option left as nullopt is one the field does
  // not have.
  std::array<corvane::fields::FieldOption, 2> options{corvane::fields::FieldOption{"position", std::nullopt},
                                             corvane::fields::FieldOption{"token", std::nullopt}};
  if (field.position()) options[0].value = field.position()->as_str();
  // An index beyond this whitelist means the field was made by another pool's parser.
  if (field.token()) options[1].value = whitelist_.checked_symbol_at(*field.token()).as_str();
  corvane::fields::write_named_field(out, field.text_name(), options);
}

}  // namespace corvane::uniswap_v3::actor_fields
