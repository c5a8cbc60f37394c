/*
 * Implements the configurable field parser. parse_field finds a declared symbol, and
 * resolve_options binds each declared option through a ParameterBinder. parse_value then turns
 * each text into a typed ConfigFieldParameterValue, giving a ConfigField of the declaration index
 * and one value per option. write_field goes the other way and renders a ConfigField back to
 * `symbol:{name="text",...}` through the same declarations, so the writing parser needs the
 * declarations the field was parsed with. With a whitelist as first component, tokens are stored
 * as whitelist positions and turned back into symbols on output.
 */
#include "fields/config_field.h"

#include <array>

#include <fmt/format.h>

namespace corvane::fields {

namespace {

// Indexed by the numeric value of ConfigFieldParameterType, so the order must match the enum:
// required kind at an even index, its optional form right after.
constexpr std::array<std::string_view, 12> kTypeNames = {
    "Token",      "Option<Token>",      "TokenPair",           "Option<TokenPair>",
    "Identifier", "Option<Identifier>", "IdentifierOrAddress", "Option<IdentifierOrAddress>",
    "Address",    "Option<Address>",    "String",              "Option<String>"};

// The names in the required-value messages: the kind, then the type the value would have had.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kRequiredNames = {{
    {"Token", "TokenSymbol"},
    {"TokenPair", "TokenSymbolPair"},
    {"Identifier", "Identifier"},
    {"IdentifierOrAddress", "IdentifierOrAddr"},
    {"Address", "EthAddress"},
    {"String", "ArcStr"},
}};

// Wraps plain text as the error of any expected-returning function here; the lower-level error
// values are reduced to their display text before reaching it.
tl::unexpected<ErrorReport> fail_text(std::string text) { return tl::unexpected(ErrorReport::message(std::move(text))); }

}  // namespace

std::string_view parameter_type_name(ConfigFieldParameterType type) noexcept {
  const auto i = static_cast<std::size_t>(type);
  // An out-of-range numeric value yields "?" instead of reading past the table.
  return i < kTypeNames.size() ? kTypeNames[i] : std::string_view("?");
}

// The label names the variant alternative held, not the declared parameter type, so a whitelisted
// token shows as "TokenId(...)" and an absent optional as "None".
std::string parameter_value_debug(const ConfigFieldParameterValue& value) {
  struct Visitor {
    std::string operator()(const types::TokenSymbol& v) const { return "Token(" + v.debug() + ")"; }
    std::string operator()(const WhitelistIndex& v) const { return "TokenId(" + v.debug() + ")"; }
    std::string operator()(const types::TokenSymbolPair& v) const { return "TokenPair(" + v.debug() + ")"; }
    std::string operator()(const TokenIdPair& v) const { return "TokenIdPair(" + v.debug() + ")"; }
    std::string operator()(const types::Identifier& v) const { return "Identifier(" + v.debug() + ")"; }
    std::string operator()(const types::IdentifierOrAddr& v) const { return "IdentifierOrAddress(" + v.debug() + ")"; }
    std::string operator()(const types::EthAddress& v) const { return "Address(" + v.debug() + ")"; }
    std::string operator()(const types::SharedStr& v) const { return "String(" + v.debug() + ")"; }
    std::string operator()(std::monostate) const { return "None"; }
  };
  return std::visit(Visitor{}, value);
}

std::string ConfigFieldParserOption::debug() const {
  return fmt::format("ConfigFieldParserOption {{ type: {}, name: {}, positional: {} }}",
                     // The debug name of a kind is its declared name.
                     [this] {
                       // Turns "Option<X>" into "OptionalX" by dropping the 7-character prefix and
                       // the closing '>'. For example, "Option<Token>" (13 characters) gives
                       // substr(7, 5) = "Token", so "OptionalToken".
                       std::string n(parameter_type_name(type));
                       if (n.starts_with("Option<")) n = "Optional" + n.substr(7, n.size() - 8);
                       return n;
                     }(),
                     name.debug(), positional);
}

tl::expected<ConfigFieldParameterValue, ErrorReport> parse_value(ConfigFieldParameterType type,
                                                                 std::optional<std::string_view> text,
                                                                 const Whitelist* whitelist) {
  // Both forms of a kind share a row: OptionalTokenPair (3) and TokenPair (2) both give kind 1.
  const auto kind = static_cast<std::uint8_t>(type) / 2U;  // the required kind of both forms
  if (!text) {
    // An absent optional value becomes the None alternative, so every option still gets exactly
    // one value.
    if (!is_required(type)) return ConfigFieldParameterValue(std::monostate{});
    const auto& [name, expected] = kRequiredNames[kind];
    return fail_text(fmt::format("Required configuration value not provided for {}: expected {} type, got None", name,
                                 expected));
  }
  // Only tokens and token pairs depend on the whitelist; the other kinds parse the same with or
  // without one.
  switch (kind) {
    case 0: {  // Token
      if (whitelist != nullptr) {
        // With a whitelist the symbol must be listed, and its position is stored instead of the
        // text. With [WETH, USDC], "USDC" gives position 1 and "DAI" fails.
        auto index = whitelist->index_of(*text);
        if (!index) return fail_text(index.error().display());
        return ConfigFieldParameterValue(*index);
      }
      auto symbol = types::TokenSymbol::make(*text);
      if (!symbol) return fail_text(symbol.error().display());
      return ConfigFieldParameterValue(std::move(*symbol));
    }
    case 1: {  // TokenPair
      if (whitelist != nullptr) {
        // Looks up both halves of a "BASE/QUOTE" text; the first unlisted half gives the error.
        auto pair = whitelist->pair_indices(*text);
        if (!pair) return fail_text(pair.error().display());
        return ConfigFieldParameterValue(*pair);
      }
      auto pair = types::TokenSymbolPair::from_str(*text);
      if (!pair) return fail_text(pair.error().display());
      return ConfigFieldParameterValue(std::move(*pair));
    }
    case 2: {
      auto identifier = types::Identifier::make(*text);
      if (!identifier) return fail_text(identifier.error().display());
      return ConfigFieldParameterValue(std::move(*identifier));
    }
    case 3: {
      auto id = types::IdentifierOrAddr::from_str(*text);
      if (!id) return fail_text(id.error().display());
      return ConfigFieldParameterValue(std::move(*id));
    }
    case 4: {
      auto address = types::EthAddress::from_str(*text);
      if (!address) return fail_text(address.error().display());
      return ConfigFieldParameterValue(std::move(*address));
    }
    default:
      // The String kind: any text is accepted as is, the empty string included.
      return ConfigFieldParameterValue(types::SharedStr(*text));
  }
}

// Produces the values in option order, one per option, so a value's index is its option's index.
tl::expected<std::vector<ConfigFieldParameterValue>, ErrorReport> resolve_options(
    std::span<const ConfigFieldParserOption> options, ParameterBinder& binder, const Whitelist* whitelist) {
  std::vector<ConfigFieldParameterValue> values;
  values.reserve(options.size());
  for (std::size_t i = 0; i < options.size(); ++i) {
    const auto& option = options[i];
    // Passes the option's index so the binder can match it to positional argument i.
    // Non-positional options only accept a named argument, and required options make the binder
    // fail when nothing is given.
    auto text = binder.take(i, option.name.as_str(), option.positional ? Accepts::NameOrPosition : Accepts::NameOnly,
                            is_required(option.type) ? Required::Yes : Required::No);
    // A binding error is returned before any conversion of this option is tried.
    if (!text) return tl::unexpected(ErrorReport(std::move(text.error())));
    auto value = parse_value(option.type, *text, whitelist);
    if (!value) return tl::unexpected(std::move(value.error()));
    values.push_back(std::move(*value));
  }
  return values;
}

// ---- ConfigField ----

std::string ConfigField::debug() const {
  // Lists only the index and the values; option names live in the parser's declarations, not in
  // the field.
  std::string out = fmt::format("ConfigField {{ index: {}, options: [", index_);
  for (std::size_t i = 0; i < options_.size(); ++i) {
    if (i != 0) out += ", ";
    out += parameter_value_debug(options_[i]);
  }
  out += "] }";
  return out;
}

void ConfigField::hash_words(FieldHasher& hasher) const {
  // Writes the declaration index and the value count first, so fields of different declarations or
  // lengths hash apart.
  hasher.write_u64(index_);
  hasher.write_u64(options_.size());
  for (const auto& option : options_) {
    // The alternative's index acts as a tag, so a token symbol and a string with the same text
    // hash differently, and None adds nothing beyond its tag.
    hasher.write_u64(option.index());
    struct Visitor {
      FieldHasher& h;
      void operator()(const types::TokenSymbol& v) const { h.write(v.as_str()); }
      void operator()(const WhitelistIndex& v) const { h.write_u64(v.position); }
      void operator()(const types::TokenSymbolPair& v) const {
        h.write(v.base().as_str());
        h.write_u8(0xff);  // no symbol holds this byte alone: keeps ("ab","c") apart from ("a","bc")
        h.write(v.quote().as_str());
      }
      void operator()(const TokenIdPair& v) const {
        h.write_u64(v.base.position);
        h.write_u64(v.quote.position);
      }
      void operator()(const types::Identifier& v) const { h.write(v.as_str()); }
      void operator()(const types::IdentifierOrAddr& v) const {
        // Addresses are equal by their bytes, whatever their letter case.
        if (const auto* address = v.address()) {
          // Tags 0 and 1 keep an address and an identifier apart even when their written bytes
          // would coincide.
          h.write_u8(0);
          h.write(address->to_address().data(), address->to_address().size());
        } else {
          h.write_u8(1);
          h.write(v.as_str());
        }
      }
      void operator()(const types::EthAddress& v) const { h.write(v.to_address().data(), v.to_address().size()); }
      void operator()(const types::SharedStr& v) const { h.write(v.as_str()); }
      void operator()(std::monostate) const {}
    };
    std::visit(Visitor{hasher}, option);
  }
}

// ---- ConfigFieldParser ----

const Whitelist* ConfigFieldParser::whitelist() const noexcept {
  // Only the first component is consulted; without components, tokens stay as symbols.
  return components_.empty() ? nullptr : &std::get<0>(components_.front());
}

std::string ConfigFieldParser::debug() const {
  std::string out = "ConfigFieldParser { components: [";
  for (std::size_t i = 0; i < components_.size(); ++i) {
    if (i != 0) out += ", ";
    out += "TokenWhitelist(" + std::get<0>(components_[i]).debug() + ")";
  }
  out += "], fields: [";
  // Each declaration prints as (symbol, [option debug, ...]) in declaration order.
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (i != 0) out += ", ";
    out += "(" + fields_[i].first.debug() + ", [";
    for (std::size_t j = 0; j < fields_[i].second.size(); ++j) {
      if (j != 0) out += ", ";
      out += fields_[i].second[j].debug();
    }
    out += "])";
  }
  out += "] }";
  return out;
}

tl::expected<DynField, ErrorReport> ConfigFieldParser::parse_field(std::string_view name,
                                                                   const ComposedIdentifier& identifier) const {
  // Linear search by symbol text; the position found becomes the field's index, so reordering
  // declarations changes stored indices and hashes.
  std::size_t index = 0;
  while (index < fields_.size() && fields_[index].first.as_str() != name) ++index;
  if (index == fields_.size()) return fail_text(fmt::format("Invalid field {}", name));
  // The binder holds the identifier's positional and named arguments and tracks which ones the
  // options take.
  ParameterBinder binder(identifier.positional, identifier.named);
  auto values = resolve_options(fields_[index].second, binder, whitelist());
  if (!values) return tl::unexpected(std::move(values.error()));
  // Runs only after every option succeeded. It reports arguments that no option took, such as a
  // second positional argument when only option 0 is positional.
  if (auto rest = binder.finish(); !rest) return tl::unexpected(ErrorReport(std::move(rest.error())));
  return DynField::make<ConfigField>(index, std::move(*values));
}

void ConfigFieldParser::write_field(std::string& out, const DynField& field) const {
  const auto* config = field.as<ConfigField>();
  // A field from another parser type throws a FieldInvariantError carrying this text instead of
  // being written.
  if (config == nullptr) throw_parser_switched("Parser swapped during runtime: expected ConfigField", field);
  // Guards the lookup below against a field built for a parser with more declarations; an empty
  // parser rejects index 0.
  if (config->index() >= fields_.size()) {
    throw FieldInvariantError(fmt::format("ConfigField index {} outside a parser of {} fields", config->index(),
                                          fields_.size()));
  }
  const auto& [symbol, options] = fields_[static_cast<std::size_t>(config->index())];
  out += symbol.as_str();
  const auto& values = config->options();
  bool any = false;
  // When every value is None, only the bare symbol is written: "fees", not "fees:{}".
  for (const auto& value : values) any = any || !std::holds_alternative<std::monostate>(value);
  if (!any) return;
  const Whitelist* list = whitelist();
  out += ":{";
  bool first = true;
  // Pairs each value with its option by index; anything beyond the shorter list is not written.
  const std::size_t n = std::min(options.size(), values.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::string text;
    bool has_text = true;
    struct Render {
      const Whitelist* list;
      std::string& text;
      bool& has_text;
      void operator()(const types::TokenSymbol& v) const { text = v.as_str(); }
      void operator()(const WhitelistIndex& v) const {
        if (list == nullptr) {
          has_text = false;
          return;
        }
        // Turns the stored position back into its symbol, so position 1 in [WETH, USDC] is written
        // as "USDC".
        text = list->checked_symbol_at(v).as_str();
      }
      void operator()(const types::TokenSymbolPair& v) const { text = v.display(); }
      void operator()(const TokenIdPair& v) const {
        if (list == nullptr) {
          has_text = false;
          return;
        }
        // Written as "BASE/QUOTE" in stored order: positions (1, 0) give "USDC/WETH".
        text = fmt::format("{}/{}", list->checked_symbol_at(v.base).as_str(), list->checked_symbol_at(v.quote).as_str());
      }
      void operator()(const types::Identifier& v) const { text = v.as_str(); }
      void operator()(const types::IdentifierOrAddr& v) const { text = v.as_str(); }
      void operator()(const types::EthAddress& v) const { text = v.as_str(); }
      void operator()(const types::SharedStr& v) const { text = v.as_str(); }
      void operator()(std::monostate) const { has_text = false; }
    };
    std::visit(Render{list, text, has_text}, values[i]);
    // Skipped values leave no trace, and the comma is only placed between written entries. For f
    // with a="1" and b absent the output is `f:{a="1"}`.
    if (!has_text) continue;
    if (!first) out += ',';
    first = false;
    out += options[i].name.as_str();
    out += "=\"";
    out += text;
    out += '"';
  }
  out += '}';
}

}  // namespace corvane::fields
