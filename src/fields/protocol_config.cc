/*
 * Reads protocol parser configurations from YAML or JSON, checks that metric symbols are unique
 * within each list, and turns a checked configuration into a registry entry. Reading yields a
 * ProtocolParserConfigUnchecked, and only its check produces a ProtocolParserConfig. add_protocol
 * expands that configuration into per-component whitelists and two ConfigFieldParsers, one for
 * protocol metrics and one for actor metrics, which share those components.
 */
#include "fields/protocol_config.h"

#include <set>

#include <fmt/format.h>

#include "errors/chained_error.h"
#include "records/json.h"
#include "records/yaml.h"

namespace corvane::fields {

namespace {

// The set holds views into the metrics' own symbols; the first symbol seen twice is the one
// reported.
tl::expected<void, DuplicateSymbol> unique_symbols(const std::vector<ProtocolParserFieldConfig>& metrics) {
  std::set<std::string_view> seen;
  for (const auto& metric : metrics) {
    if (!seen.insert(metric.symbol.as_str()).second) {
      return tl::unexpected(DuplicateSymbol{std::string(metric.symbol.as_str())});
    }
  }
  return {};
}

// Rebuilds the cause chain recursively with the innermost cause as the leaf, so every message is
// kept in order.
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
  // The check's message becomes a custom error, so a duplicate symbol carries no position.
  if (!checked) return records::fail(records::Error::custom(checked.error().display()));
  return std::move(*checked);
}

std::vector<ConfigFieldDeclaration> field_declarations(std::span<const ProtocolParserFieldConfig> metrics) {
  std::vector<ConfigFieldDeclaration> fields;
  fields.reserve(metrics.size());
  // Each metric becomes one declaration: its symbol plus its parameters as options, in declaration
  // order.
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
  // One whitelist per declared component, built from params[i]. Params beyond the component count
  // are ignored.
  for (std::size_t i = 0; i < config.components().size(); ++i) {
    // A missing parameter reads as null, which is no token array either.
    static const records::Content kMissing;
    const records::Content& value = i < params.size() ? params[i] : kMissing;
    auto whitelist = Whitelist::from_token_array(value);
    // The first value that is not a token array ends the call before the registration is touched.
    if (!whitelist) return tl::unexpected(report_of(whitelist.error()));
    components.emplace_back(std::move(*whitelist));
  }
  std::string entry_name = config.singleton() ? std::string(config.singleton()->as_str()) : std::string(name);
  // The actor parser is built before components is moved into the protocol parser; swapping these
  // lines would give the actor a moved-from vector.
  auto actor = std::make_unique<ConfigFieldParser>(components, field_declarations(config.actor_metrics()));
  auto protocol = std::make_unique<ConfigFieldParser>(std::move(components), field_declarations(config.protocol_metrics()));
  // This push is the only change to the registration, and it comes after every step that can fail.
  registration.protocol_entries.push_back(
      ProtocolEntryRegistration{std::move(entry_name), std::move(protocol), std::move(actor)});
  return {};
}

}  // namespace corvane::fields
