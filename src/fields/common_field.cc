/*
 * Implements the market spot field, its whitelist-backed parser and a parser that accepts no field
 * at all. CommonFieldParser turns the pair option into a pair of whitelist indices when parsing.
 * When writing, it turns those indices back into symbols and rebuilds
 * `market_spot:{pair="base/quote"}`.
 */
#include "fields/common_field.h"

#include <array>

#include <fmt/format.h>

namespace corvane::fields {

std::string CommonField::debug() const { return fmt::format("MarketSpot {{ pair: {} }}", pair_.debug()); }

void CommonField::hash_words(FieldHasher& hasher) const {
  // Base and then quote are hashed, so swapping the pair's tokens gives a different hash.
  hasher.write_u64(pair_.base.position);
  hasher.write_u64(pair_.quote.position);
}

std::string CommonFieldParser::debug() const {
  return fmt::format("CommonFieldParser {{ whitelist: {} }}", whitelist_.debug());
}

tl::expected<DynField, ErrorReport> CommonFieldParser::parse_field(std::string_view name,
                                                                   const ComposedIdentifier& identifier) const {
  if (name != "market_spot") return tl::unexpected(ErrorReport(UnknownField{std::string(name)}));
  ParameterBinder binder(identifier.positional, identifier.named);
  // The pair can be given as the first positional option or as pair=, and it is required.
  auto text = binder.take(0, "pair", Accepts::NameOrPosition, Required::Yes);
  if (!text) return tl::unexpected(ErrorReport(std::move(text.error())));
  auto pair = whitelist_.pair_indices(**text);
  if (!pair) {
    // The whitelist's own error is kept as the cause beneath an "Error in option pair:" line.
    return tl::unexpected(ErrorReport::with_cause("Error in option pair:", ErrorReport::message(pair.error().display())));
  }
  // Leftover options are refused only after the pair has resolved.
  if (auto rest = binder.finish(); !rest) return tl::unexpected(ErrorReport(std::move(rest.error())));
  return DynField::make<CommonField>(CommonField::market_spot(*pair));
}

void CommonFieldParser::write_field(std::string& out, const DynField& field) const {
  const auto* common = field.as<CommonField>();
  if (common == nullptr) throw_parser_switched("Parser was switched during runtime", field);
  // Symbols are looked up again from the stored indices, so the written pair uses the whitelist's
  // spelling.
  const auto& base = whitelist_.checked_symbol_at(common->pair().base);
  const auto& quote = whitelist_.checked_symbol_at(common->pair().quote);
  std::string pair;
  // Reserves room for base, the slash and quote, so the string is allocated only once.
  pair.reserve(base.text().size() + 1 + quote.text().size());
  pair += base.as_str();
  pair += '/';
  pair += quote.as_str();
  const std::array<FieldOption, 1> options{FieldOption{"pair", pair}};
  write_named_field(out, "market_spot", options);
}

tl::expected<DynField, ErrorReport> EmptyFieldParser::parse_field(std::string_view name,
                                                                  const ComposedIdentifier& /*identifier*/) const {
  // The name is echoed in the error and the identifier is ignored, so no name ever parses.
  return tl::unexpected(ErrorReport(UnknownField{std::string(name)}));
}

void EmptyFieldParser::write_field(std::string& /*out*/, const DynField& field) const {
  // This parser never produces a field, so writing one always throws.
  throw_parser_switched("EmptyFieldParser cannot write fields", field);
}

}  // namespace corvane::fields
