/*
 * Names, hashes, parses and writes the actor fields that apply across all protocols. The kKinds
 * table ties each Kind to its text name and debug name; parsing looks names up in it, and writing
 * and text_name index it by the enum value. Only WalletHoldings carries data, a token index in the
 * parser's whitelist, so only that kind takes an option, hashes a second word and compares its
 * token.
 */
#include "fields/actor_any_protocol_field.h"

#include <array>

#include <fmt/format.h>

namespace corvane::fields {

namespace {

struct KindName {
  ActorAnyProtocolField::Kind kind;
  std::string_view text;
  std::string_view debug;
};

// entry() indexes this table by the Kind's integer value, so the rows must stay in enum order from
// 0 to 4.
constexpr std::array<KindName, 5> kKinds{{
    {ActorAnyProtocolField::Kind::WalletHoldings, "wallet_holdings", "WalletHoldings"},
    {ActorAnyProtocolField::Kind::NetPosition, "net_position", "NetPosition"},
    {ActorAnyProtocolField::Kind::TotalHolding, "total_holding", "TotalHolding"},
    {ActorAnyProtocolField::Kind::Pnl, "pnl", "Pnl"},
    {ActorAnyProtocolField::Kind::TotalFees, "total_fees", "TotalFees"},
}};

const KindName& entry(ActorAnyProtocolField::Kind kind) noexcept { return kKinds[static_cast<std::size_t>(kind)]; }

}  // namespace

std::string_view ActorAnyProtocolField::text_name() const noexcept { return entry(kind_).text; }

std::string ActorAnyProtocolField::debug() const {
  if (kind_ == Kind::WalletHoldings) return fmt::format("WalletHoldings {{ token: {} }}", token_.debug());
  return std::string(entry(kind_).debug);
}

void ActorAnyProtocolField::hash_words(FieldHasher& hasher) const {
  // The token is hashed only for WalletHoldings, matching operator==, which ignores the token for
  // every other kind.
  hasher.write_u64(static_cast<std::uint64_t>(static_cast<std::int64_t>(kind_)));
  if (kind_ == Kind::WalletHoldings) hasher.write_u64(token_.position);
}

std::string ActorAnyProtocolFieldParser::debug() const {
  return fmt::format("ActorAnyProtocolFieldParser {{ whitelist: {} }}", whitelist_.debug());
}

tl::expected<DynField, ErrorReport> ActorAnyProtocolFieldParser::parse_field(std::string_view name,
                                                                             const ComposedIdentifier& identifier) const {
  const KindName* found = nullptr;
  for (const auto& kind : kKinds) {
    // The names are distinct, so at most one row matches.
    if (kind.text == name) found = &kind;
  }
  if (found == nullptr) return tl::unexpected(ErrorReport(UnknownField{std::string(name)}));
  if (found->kind != ActorAnyProtocolField::Kind::WalletHoldings) {
    // Every kind other than WalletHoldings refuses any option, positional or named.
    if (auto bound = bind_no_parameters(identifier); !bound) return tl::unexpected(std::move(bound.error()));
    return DynField::make<ActorAnyProtocolField>(found->kind);
  }
  ParameterBinder binder(identifier.positional, identifier.named);
  // The token can be given as the first positional option or as token=, and it is required.
  auto text = binder.take(0, "token", Accepts::NameOrPosition, Required::Yes);
  if (!text) return tl::unexpected(ErrorReport(std::move(text.error())));
  // An unknown token is reported before leftover options, because finish runs only after the
  // lookup.
  auto index = token_option_index(whitelist_, **text);
  if (!index) return tl::unexpected(std::move(index.error()));
  if (auto rest = binder.finish(); !rest) return tl::unexpected(ErrorReport(std::move(rest.error())));
  return DynField::make<ActorAnyProtocolField>(ActorAnyProtocolField::wallet_holdings(*index));
}

void ActorAnyProtocolFieldParser::write_field(std::string& out, const DynField& field) const {
  const auto* actor_field = field.as<ActorAnyProtocolField>();
  // The field must come from this parser type. Any other field throws here.
  if (actor_field == nullptr) throw_parser_switched("Parser was switched during runtime", field);
  if (actor_field->kind() != ActorAnyProtocolField::Kind::WalletHoldings) {
    write_named_field(out, actor_field->text_name(), {});
    return;
  }
  // The stored index is turned back into the whitelist's spelling of the symbol, so the written
  // text can differ from the parsed one in spelling only.
  const auto& symbol = whitelist_.checked_symbol_at(actor_field->token());
  const std::array<FieldOption, 1> options{FieldOption{"token", symbol.as_str()}};
  write_named_field(out, actor_field->text_name(), options);
}

}  // namespace corvane::fields
