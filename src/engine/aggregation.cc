/*
 * Parses aggregation field texts of the form (*.)?<protocol>.<metric>(:{<options>})? against the
 * simulator registry. A mapping "from -> to" is parsed into an AggregationOutputInfo, with both
 * sides going through the same from_composed step. A leading star marks a per-actor field, which
 * expand turns into one field per registry actor; without it the result is a single protocol
 * field. The rest of the file writes the debug text for these types and for ObservableDescription.
 */
#include "engine/aggregation.h"

#include "engine/observable.h"

#include <fmt/format.h>

namespace corvane::engine {

using composed_identifier::ComposedIdentifier;
using errors::ChainedError;
using fields::SimulationField;
using fields::SimulatorRegistry;

tl::expected<AggregationField, ChainedError> AggregationField::parse(std::string_view text,
                                                                     const SimulatorRegistry& registry) {
  // Syntax errors in the identifier are returned with the expected grammar added as context.
  auto identifier = ComposedIdentifier::parse_with_star(text);
  if (!identifier) {
    return tl::make_unexpected(
        ChainedError::from(identifier.error())
            .context(fmt::format("{} is not a valid aggregation field, should be (*.)?<protocol>.<metric>(:{{<options>}})?",
                                 errors::debug_quote(text))));
  }
  return from_composed(*identifier, registry);
}

tl::expected<AggregationField, ChainedError> AggregationField::from_composed(const ComposedIdentifier& identifier,
                                                                             const SimulatorRegistry& registry) {
  const auto& components = identifier.components;
  bool actor = false;
  std::string_view protocol;
  std::string_view metric;
  // "*.pool" has two components: the star is then looked up as a protocol name like any other,
  // so the registry's own error names it.
  if (components.size() == 2) {
    protocol = components[0];
    metric = components[1];
  } else if (components.size() == 3 && components[0] == "*") {
    actor = true;
    protocol = components[1];
    metric = components[2];
  } else {
    return tl::make_unexpected(ChainedError(fmt::format(
        "{} is not a valid aggregation field: should be (*.)?<protocol>.<metric>(:{{<options>}})?", identifier.to_text())));
  }
  auto lookup = registry.protocol_parser(protocol);
  // An unknown protocol is reported with the registry's own error, unchanged.
  if (!lookup) return tl::make_unexpected(std::move(lookup).error());
  // A per-actor field is named by the protocol's actor parser, a protocol field by its protocol
  // parser: `all` knows its metrics only per actor.
  const fields::FieldParser& parser = actor ? *lookup->entry->actor : *lookup->entry->protocol;
  auto field = parser.parse_field(metric, identifier);
  if (!field) return tl::make_unexpected(field.error().to_chained());
  // The protocol text must also convert to an IdentifierOrAddr, and a failure there is returned.
  auto id = types::IdentifierOrAddr::from_str(protocol);
  if (!id) return tl::make_unexpected(ChainedError::from(id.error()));
  return AggregationField{actor, std::move(*id), std::move(*field)};
}

// For a per-actor field the result follows the order of the registry's actors; registry actors
// alice and bob give two fields, and no actors give an empty vector.
std::vector<SimulationField> AggregationField::expand(const SimulatorRegistry& registry) const {
  std::vector<SimulationField> out;
  if (!actor) {
    out.push_back(SimulationField::protocol_field(field, protocol));
    return out;
  }
  out.reserve(registry.actors().size());
  for (const auto& name : registry.actors()) out.push_back(SimulationField::actor_protocol_field(field, protocol, name));
  return out;
}

std::string AggregationField::debug() const {
  return fmt::format("AggregationField {{ actor: {}, protocol: {}, field: {} }}", actor ? "true" : "false",
                     protocol.debug(), field.debug());
}

std::string AggregationTargetInfo::debug() const {
  // The operation is written as Sum in every case.
  return fmt::format("AggregationTargetInfo {{ field: {}, op: Sum }}", field.debug());
}

tl::expected<AggregationOutputInfo, ChainedError> AggregationOutputInfo::parse(std::string_view text,
                                                                               const SimulatorRegistry& registry) {
  auto mapping = ComposedIdentifier::parse_mapping(text);
  if (!mapping) {
    return tl::make_unexpected(
        ChainedError::from(mapping.error())
            .context(fmt::format("{} is not a valid aggregation field mapping, should be "
                                 "(*.)?<protocol>.<metric>(:{{<options>}})? -> (*.)?<protocol>.<metric>(:{{<options>}})?",
                                 errors::debug_quote(text))));
  }
  // The from side is parsed first, so its error is the one returned when both sides are invalid.
  auto from = AggregationField::from_composed(mapping->first, registry);
  if (!from) return tl::make_unexpected(std::move(from).error());
  auto to = AggregationField::from_composed(mapping->second, registry);
  if (!to) return tl::make_unexpected(std::move(to).error());
  return AggregationOutputInfo{std::move(*from), std::move(*to)};
}

std::string AggregationOutputInfo::debug() const {
  return fmt::format("AggregationOutputInfo {{ from: {}, to: {} }}", from.debug(), to.debug());
}

// Parses the texts in order and stops at the first failure, returning only that error.
tl::expected<std::vector<AggregationField>, ChainedError> parse_aggregation_texts(const std::vector<std::string>& texts,
                                                                                  const SimulatorRegistry& registry) {
  std::vector<AggregationField> out;
  out.reserve(texts.size());
  for (const auto& text : texts) {
    auto field = AggregationField::parse(text, registry);
    if (!field) return tl::make_unexpected(std::move(field).error());
    out.push_back(std::move(*field));
  }
  return out;
}

}  // namespace corvane::engine

namespace corvane::engine {

// Each of the three lists is written with its entries separated by ", ".
std::string ObservableDescription::debug() const {
  std::string out = "ObservableDescription { protocol_ids: [";
  for (std::size_t i = 0; i < protocol_ids.size(); ++i) {
    if (i != 0) out += ", ";
    out += protocol_ids[i].debug();
  }
  out += "], aggregation_targets: [";
  for (std::size_t i = 0; i < aggregation_targets.size(); ++i) {
    if (i != 0) out += ", ";
    out += aggregation_targets[i].debug();
  }
  out += "], aggregation_outputs: [";
  for (std::size_t i = 0; i < aggregation_outputs.size(); ++i) {
    if (i != 0) out += ", ";
    out += aggregation_outputs[i].debug();
  }
  out += "] }";
  return out;
}

}  // namespace corvane::engine
