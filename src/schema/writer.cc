/*
 * Turns a schema held as nlohmann::json into an ordered_json whose keys follow the kOrder table,
 * then any other keys. ordered walks the table and passes each present value to written. written
 * calls ordered again on every nested schema according to the keyword's Kind, so the order holds
 * at every depth. Keys not in the table are copied as data after the known ones.
 */
#include "schema/writer.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::schema {

namespace {

// How a keyword's value is written: as data, as one schema, as a list of schemas, as either of
// those (items), as a map of names to schemas, or as a list of names to be sorted.
enum class Kind { Value, Schema, SchemaList, SchemaOrList, SchemaMap, SortedNames };

struct Keyword {
  std::string_view name;
  Kind kind;
};

// A keyword's position in this table is its position in the output. $ref is last among the known
// keys, so it follows every sibling.
constexpr std::array kOrder = {
    Keyword{"$id", Kind::Value},           Keyword{"title", Kind::Value},
    Keyword{"description", Kind::Value},   Keyword{"default", Kind::Value},
    Keyword{"deprecated", Kind::Value},    Keyword{"readOnly", Kind::Value},
    Keyword{"writeOnly", Kind::Value},     Keyword{"examples", Kind::Value},
    Keyword{"type", Kind::Value},          Keyword{"format", Kind::Value},
    Keyword{"enum", Kind::Value},          Keyword{"const", Kind::Value},
    Keyword{"allOf", Kind::SchemaList},    Keyword{"anyOf", Kind::SchemaList},
    Keyword{"oneOf", Kind::SchemaList},    Keyword{"not", Kind::Schema},
    Keyword{"if", Kind::Schema},           Keyword{"then", Kind::Schema},
    Keyword{"else", Kind::Schema},         Keyword{"multipleOf", Kind::Value},
    Keyword{"maximum", Kind::Value},       Keyword{"exclusiveMaximum", Kind::Value},
    Keyword{"minimum", Kind::Value},       Keyword{"exclusiveMinimum", Kind::Value},
    Keyword{"maxLength", Kind::Value},     Keyword{"minLength", Kind::Value},
    Keyword{"pattern", Kind::Value},       Keyword{"items", Kind::SchemaOrList},
    Keyword{"additionalItems", Kind::Schema}, Keyword{"maxItems", Kind::Value},
    Keyword{"minItems", Kind::Value},      Keyword{"uniqueItems", Kind::Value},
    Keyword{"contains", Kind::Schema},     Keyword{"maxProperties", Kind::Value},
    Keyword{"minProperties", Kind::Value}, Keyword{"required", Kind::SortedNames},
    Keyword{"properties", Kind::SchemaMap}, Keyword{"patternProperties", Kind::SchemaMap},
    Keyword{"additionalProperties", Kind::Schema}, Keyword{"propertyNames", Kind::Schema},
    Keyword{"$ref", Kind::Value},
};

// Linear search of the table, run once for each key of each object written.
bool is_known(std::string_view key) {
  return std::any_of(kOrder.begin(), kOrder.end(), [&](const Keyword& k) { return k.name == key; });
}

nlohmann::ordered_json plain(const nlohmann::json& value) {
  // Data (enum values, defaults): written as held; object keys of plain JSON are already in byte order.
  return nlohmann::ordered_json(value);
}

nlohmann::ordered_json written(const nlohmann::json& value, Kind kind) {
  switch (kind) {
    case Kind::Value:
      return plain(value);
    case Kind::Schema:
      return ordered(value);
    case Kind::SchemaList:
    case Kind::SchemaOrList: {
      // A single schema under allOf, anyOf, oneOf or items is written as a schema, not as a list.
      if (!value.is_array()) return ordered(value);
      auto out = nlohmann::ordered_json::array();
      for (const auto& sub : value) out.push_back(ordered(sub));
      return out;
    }
    case Kind::SchemaMap: {
      if (!value.is_object()) return plain(value);
      auto out = nlohmann::ordered_json::object();
      for (const auto& [name, sub] : value.items()) out[name] = ordered(sub);  // std::map: byte order
      return out;
    }
    case Kind::SortedNames: {
      // Entries that are not strings are dropped and duplicates removed, so ["b","a","b"] is
      // written as ["a","b"].
      if (!value.is_array()) return plain(value);
      std::vector<std::string> names;
      for (const auto& n : value)
        if (n.is_string()) names.push_back(n.get<std::string>());
      std::sort(names.begin(), names.end());
      names.erase(std::unique(names.begin(), names.end()), names.end());
      return nlohmann::ordered_json(names);
    }
  }
  return plain(value);
}

}  // namespace

nlohmann::ordered_json ordered(const Schema& schema) {
  // Boolean schemas such as true and false, and any other non-object, are written unchanged.
  if (!schema.is_object()) return plain(schema);
  auto out = nlohmann::ordered_json::object();
  for (const auto& k : kOrder) {
    auto it = schema.find(std::string(k.name));
    if (it != schema.end()) out[std::string(k.name)] = written(*it, k.kind);
  }
  // Known keys were already written by the first loop and are skipped here.
  for (const auto& [key, value] : schema.items())  // extension keys, in byte order
    if (!is_known(key)) out[key] = plain(value);
  return out;
}

}  // namespace corvane::schema
