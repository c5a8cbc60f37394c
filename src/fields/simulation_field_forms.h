#pragma once

// Stored forms of simulation fields and of the field-parser registry, as they travel inside the
// simulator's JSON and in pickled metric names (MessagePack).
//
//   SimulationField  {"ProtocolField":{"field":F,"protocol":"pool"}}    F: a tagged field object
//                    MessagePack: {"ActorProtocolField":[F,P,A]}; the variant may also be given by
//                    its position (0 BaseField, 1 ProtocolField, 2 ActorProtocolField) and the
//                    content as a map; members in any order, unknown members skipped.
//   SimulatorRegistry {"base_parser":P,"actors":["alice"],"parsers":{"common":{"actor":P,"protocol":P}}}
//
// A registry read back is used as it is: reserved keys and build rules are not checked again.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fields/registry.h"
#include "fields/simulation_field.h"
#include "fields/tagged_forms.h"
#include "records/codec.h"
#include "records/json.h"
#include "records/msgpack.h"
#include "types/identifier.h"

namespace corvane::fields {

// Reads one simulation field from any reader of the record framework.
template <class R>
records::Result<SimulationField> read_simulation_field(R& r, records::Token& t);
template <class R>
records::Result<SimulatorRegistry> read_registry(R& r, records::Token& t);

std::string simulation_field_to_json(const SimulationField& field);
records::Result<SimulationField> simulation_field_from_json(std::string_view text);
// The pickled form: the variant name to the array of members.
std::vector<std::uint8_t> simulation_field_to_msgpack(const SimulationField& field);
records::Result<SimulationField> simulation_field_from_msgpack(std::string_view bytes);

std::string registry_to_json(const SimulatorRegistry& registry, records::JsonStyle style = records::JsonStyle::Compact);
records::Result<SimulatorRegistry> registry_from_json(std::string_view text);

}  // namespace corvane::fields

namespace corvane::records {

template <>
struct Codec<fields::SimulationField> {
  template <class W>
  static void write(W& w, const fields::SimulationField& field);
  template <class R>
  static Status read(R& r, Token& t, fields::SimulationField& out) {
    auto field = fields::read_simulation_field(r, t);
    if (!field) return fail(std::move(field.error()));
    out = std::move(*field);
    return {};
  }
};

template <>
struct Codec<fields::SimulatorRegistry> {
  template <class W>
  static void write(W& w, const fields::SimulatorRegistry& registry);
  template <class R>
  static Status read(R& r, Token& t, fields::SimulatorRegistry& out) {
    auto registry = fields::read_registry(r, t);
    if (!registry) return fail(std::move(registry.error()));
    out = std::move(*registry);
    return {};
  }
};

// ---- writers ----

template <class W>
void Codec<fields::SimulationField>::write(W& w, const fields::SimulationField& field) {
  using fields::SimulationField;
  w.begin_map(1);
  std::visit(
      [&w](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, SimulationField::BaseField>) {
          w.key("BaseField");
          w.begin_record("BaseField", 1);
          w.field("field", 0);
          write_value(w, v.field);
          w.end_record();
        } else if constexpr (std::is_same_v<V, SimulationField::ProtocolField>) {
          w.key("ProtocolField");
          w.begin_record("ProtocolField", 2);
          w.field("field", 0);
          write_value(w, v.field);
          w.field("protocol", 1);
          w.str(v.protocol.as_str());
          w.end_record();
        } else {
          w.key("ActorProtocolField");
          w.begin_record("ActorProtocolField", 3);
          w.field("field", 0);
          write_value(w, v.field);
          w.field("protocol", 1);
          w.str(v.protocol.as_str());
          w.field("actor", 2);
          w.str(v.actor.as_str());
          w.end_record();
        }
      },
      field.variant());
  w.end_map();
}

template <class W>
void Codec<fields::SimulatorRegistry>::write(W& w, const fields::SimulatorRegistry& registry) {
  // Sorted by text, so that a registry is always written the same way.
  std::vector<std::string_view> actors;
  for (const auto& actor : registry.actors()) actors.push_back(actor.as_str());
  std::sort(actors.begin(), actors.end());
  std::vector<std::pair<std::string_view, const fields::ProtocolRegistryEntry*>> entries;
  for (const auto& [key, entry] : registry.parsers()) entries.emplace_back(key.as_str(), &entry);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  w.begin_record("SimulatorRegistry", 3);
  w.field("base_parser", 0);
  fields::field_parser_family().write(w, registry.base_parser());
  w.field("actors", 1);
  w.begin_seq(actors.size());
  for (auto actor : actors) w.str(actor);
  w.end_seq();
  w.field("parsers", 2);
  w.begin_map(entries.size());
  for (const auto& [key, entry] : entries) {
    w.key(key);
    w.begin_record("ProtocolRegistryEntry", 2);
    w.field("actor", 0);
    fields::field_parser_family().write(w, *entry->actor);
    w.field("protocol", 1);
    fields::field_parser_family().write(w, *entry->protocol);
    w.end_record();
  }
  w.end_map();
  w.end_record();
}

}  // namespace corvane::records
