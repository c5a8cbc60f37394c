/*
 * Implements the non-template parts of SchemaGenerator and RootSchema: definition naming, the $ref
 * clean-up, and the two ways of writing the finished document. finish_root normalises the top
 * schema, adds a title, then runs remove_ref_siblings over the top and each definition.
 * remove_ref_siblings first recurses through visit_sub_schemas, so nested references are rewritten
 * before their parent. to_ordered_json passes each schema through ordered from writer.h, while
 * to_json keeps nlohmann::json's sorted keys.
 */
#include "schema/generator.h"

#include <array>
#include <string>

#include "schema/writer.h"

namespace corvane::schema {

Schema reference_to(std::string_view definition_name) {
  Schema out = Schema::object();
  out["$ref"] = std::string(kDefinitionsPath) + std::string(definition_name);
  return out;
}

std::pair<std::string, bool> SchemaGenerator::name_for(const std::string& id, const std::string& base) {
  std::string name;
  if (auto known = id_to_name_.find(id); known != id_to_name_.end()) {
    name = known->second;
  } else {
    name = base;
    // For example, if "Item" already belongs to another id, a new id with base "Item" tries
    // "Item2", then "Item3", and keeps the first free one.
    for (unsigned n = 2; used_names_.contains(name); ++n) name = base + std::to_string(n);
    used_names_.insert(name);
    id_to_name_.emplace(id, name);
  }
  // is_new stays false once anything is stored under the name, even the false placeholder, so a
  // type met again during its own build is not rebuilt.
  const bool is_new = !definitions_.contains(name);
  return {std::move(name), is_new};
}

namespace {

// The keywords whose value is one schema, a list of schemas, or a map of them, in visiting order.
constexpr std::array kSchemaLists = {"allOf", "anyOf", "oneOf"};
constexpr std::array kSingleSchemas = {"not", "if", "then", "else"};
constexpr std::array kTrailingSingles = {"additionalItems", "contains"};
constexpr std::array kSchemaMaps = {"properties", "patternProperties"};
constexpr std::array kLastSingles = {"additionalProperties", "propertyNames"};

// Only the listed schema-valued keywords are entered; "items" may hold one schema or a list, and
// values such as a list-valued "type" are never visited.
void visit_sub_schemas(Schema& schema) {
  for (const char* key : kSchemaLists)
    if (auto it = schema.find(key); it != schema.end() && it->is_array())
      for (auto& sub : *it) remove_ref_siblings(sub);
  for (const char* key : kSingleSchemas)
    if (auto it = schema.find(key); it != schema.end()) remove_ref_siblings(*it);
  if (auto it = schema.find("items"); it != schema.end()) {
    if (it->is_array()) {
      for (auto& sub : *it) remove_ref_siblings(sub);
    } else {
      remove_ref_siblings(*it);
    }
  }
  for (const char* key : kTrailingSingles)
    if (auto it = schema.find(key); it != schema.end()) remove_ref_siblings(*it);
  for (const char* key : kSchemaMaps)
    if (auto it = schema.find(key); it != schema.end() && it->is_object())
      for (auto& [name, sub] : it->items()) remove_ref_siblings(sub);
  for (const char* key : kLastSingles)
    if (auto it = schema.find(key); it != schema.end()) remove_ref_siblings(*it);
}

}  // namespace

// Draft-07 validators ignore every keyword beside "$ref", so a reference that gained a sibling (a
// description, most often) moves into "allOf", where both take effect.
void remove_ref_siblings(Schema& schema) {
  if (!schema.is_object()) return;
  visit_sub_schemas(schema);
  auto ref = schema.find("$ref");
  // A lone "$ref" is left as is. With siblings, {"$ref": R, "description": D} becomes
  // {"description": D, "allOf": [{"$ref": R}]}, appended after any existing allOf entries.
  if (ref == schema.end() || schema.size() == 1) return;
  Schema moved = Schema::object();
  moved["$ref"] = std::move(*ref);
  schema.erase("$ref");
  auto& all_of = schema["allOf"];
  if (!all_of.is_array()) all_of = Schema::array();
  all_of.push_back(std::move(moved));
}

RootSchema finish_root(Schema top, std::string_view title, std::map<std::string, Schema> definitions) {
  // A boolean cannot carry a title, so it becomes its object equivalent: {} for true, {"not": {}}
  // for false.
  if (top.is_boolean()) top = top.get<bool>() ? Schema::object() : Schema{{"not", Schema::object()}};
  // A title the type set itself is kept.
  if (!top.contains("title")) top["title"] = std::string(title);
  RootSchema root{std::move(top), std::move(definitions)};
  remove_ref_siblings(root.schema);
  for (auto& [name, definition] : root.definitions) remove_ref_siblings(definition);
  return root;
}

nlohmann::ordered_json RootSchema::to_ordered_json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // ordered_json keeps insertion order, so "$schema" leads, then the top keywords as ordered()
  // returns them, then definitions in std::map name order.
  out["$schema"] = std::string(kMetaSchema);
  const nlohmann::ordered_json top = ordered(schema);
  for (const auto& [key, value] : top.items()) out[key] = value;
  if (!definitions.empty()) {
    auto& defs = out["definitions"] = nlohmann::ordered_json::object();
    for (const auto& [name, definition] : definitions) defs[name] = ordered(definition);
  }
  return out;
}

nlohmann::json RootSchema::to_json() const {
  // The copy's own keys are sorted by nlohmann::json, and a "$schema" or "definitions" it already
  // had is overwritten.
  nlohmann::json out = schema;
  out["$schema"] = std::string(kMetaSchema);
  if (!definitions.empty()) {
    auto& defs = out["definitions"] = nlohmann::json::object();
    for (const auto& [name, definition] : definitions) defs[name] = definition;
  }
  return out;
}

std::string RootSchema::dump(int indent) const { return to_ordered_json().dump(indent); }

}  // namespace corvane::schema
