/*
 * Formats, parses and writes actor variable fields. The parser checks a three-part identifier
 * against its map of declared variables per actor. The resulting field keeps only the variable
 * name, so writing it emits that name alone.
 */
#include "fields/actor_variable.h"

#include <fmt/format.h>

namespace corvane::fields {

std::string ActorVariable::debug() const { return "ActorVariable(" + name_.debug() + ")"; }

std::string ActorVariableParser::debug() const {
  std::string out = "ActorVariableParser { variables: {";
  bool first_actor = true;
  // Produces `actor: {name, name}` groups, in map order, separated by commas.
  for (const auto& [actor, names] : variables_) {
    if (!first_actor) out += ", ";
    first_actor = false;
    out += actor.debug() + ": {";
    bool first = true;
    for (const auto& name : names) {
      if (!first) out += ", ";
      first = false;
      out += name.debug();
    }
    out += "}";
  }
  out += "} }";
  return out;
}

tl::expected<DynField, ErrorReport> ActorVariableParser::parse_field(std::string_view /*name*/,
                                                                     const ComposedIdentifier& identifier) const {
  // Options are refused before the shape is checked, so a malformed name that also carries options
  // reports the option error.
  if (auto bound = bind_no_parameters(identifier); !bound) return tl::unexpected(std::move(bound.error()));
  const auto& parts = identifier.components;
  if (parts.size() != 3 || parts[1] != "variables") {
    return tl::unexpected(
        ErrorReport::message("Actor variable parser only supports three-part identifiers: <actor>.variables.<name>"));
  }
  // Every failure after the shape check gives this one message, built from the raw components,
  // even when a component is not a valid identifier.
  const auto not_possessed = [&] {
    return tl::unexpected(ErrorReport::message(fmt::format("Actor {} doesn't possess variable {}", parts[0], parts[2])));
  };
  auto actor = types::Identifier::make(parts[0]);
  if (!actor) return not_possessed();
  auto declared = variables_.find(*actor);
  if (declared == variables_.end()) return not_possessed();
  auto variable = types::Identifier::make(parts[2]);
  if (!variable) return not_possessed();
  // Lookup is by exact bytes, so a different letter case counts as undeclared.
  if (!declared->second.contains(*variable)) return not_possessed();
  // The actor is dropped: equal variable names under different actors give equal fields.
  return DynField::make<ActorVariable>(std::move(*variable));
}

void ActorVariableParser::write_field(std::string& out, const DynField& field) const {
  const auto* variable = field.as<ActorVariable>();
  if (variable == nullptr) throw_parser_switched("Parser has been changed during runtime", field);
  out += variable->name().as_str();
}

}  // namespace corvane::fields
