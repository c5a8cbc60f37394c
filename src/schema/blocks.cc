/*
 * Builds the JSON-schema fragments that the types' json_schema operations assemble, editing
 * nlohmann::json values in place or returning fresh ones. Before keywords are set, boolean schemas
 * pass through as_object, and false becomes {"not": {}} so that it still rejects every value.
 * RecordSchema calls set_description, apply_lower_bound and insert_property for each field, and
 * merge_flattened for each flattened type. The enum helpers wrap their variants through
 * tagged_variant.
 */
#include "schema/blocks.h"

#include <algorithm>
#include <utility>

namespace corvane::schema {

namespace {

// true, or any other non-object value, becomes the empty object, which accepts everything just as
// true does.
Schema as_object(Schema schema) {
  if (schema.is_object()) return schema;
  if (schema.is_boolean() && !schema.get<bool>()) return Schema{{"not", Schema::object()}};
  return Schema::object();
}

// Only a literal "type" counts, so a "$ref" or "anyOf" schema is not numeric and gets no bound.
// For example, {"type": ["integer", "null"]} counts as numeric.
bool has_numeric_type(const Schema& schema) {
  if (!schema.is_object()) return false;
  auto type = schema.find("type");
  if (type == schema.end()) return false;
  auto numeric = [](const Schema& t) { return t == "integer" || t == "number"; };
  if (type->is_array()) return std::any_of(type->begin(), type->end(), numeric);
  return numeric(*type);
}

// Only exactly {"type": "null"} matches; a description or any other keyword beside it makes this
// false.
bool is_null_only(const Schema& schema) {
  return schema.is_object() && schema.size() == 1 && schema.contains("type") && schema["type"] == "null";
}

}  // namespace

void set_description(Schema& schema, std::string_view text) {
  if (text.empty()) return;
  schema = as_object(std::move(schema));
  schema["description"] = std::string(text);
}

Schema optional_of(Schema inner) {
  // false would also reject null, so it is replaced by a null-only schema; true already admits
  // null.
  if (inner.is_boolean()) return inner.get<bool>() ? inner : Schema{{"type", "null"}};
  if (inner.is_object()) {
    if (auto type = inner.find("type"); type != inner.end()) {
      if (type->is_array()) {
        // A list of types gets "null" appended once; a single type T becomes [T, "null"], so
        // "integer" turns into ["integer", "null"].
        if (std::find(type->begin(), type->end(), Schema("null")) == type->end()) type->push_back("null");
      } else if (*type != "null") {
        *type = Schema::array({*type, "null"});
      }
      return inner;
    }
  }
  // There is no "type" to extend (a "$ref", or an object without one), so null is offered as a
  // second alternative.
  return Schema{{"anyOf", Schema::array({std::move(inner), Schema{{"type", "null"}}})}};
}

void merge_flattened(Schema& record, Schema flattened) {
  // A null-only side adds nothing; a null-only record is replaced whole by the flattened schema.
  if (is_null_only(flattened)) return;
  if (is_null_only(record)) {
    record = std::move(flattened);
    return;
  }
  record = as_object(std::move(record));
  flattened = as_object(std::move(flattened));
  for (auto& [key, value] : flattened.items()) {
    if (key == "properties") {
      auto& into = record["properties"];
      if (!into.is_object()) into = Schema::object();
      // A flattened property overwrites a record property of the same name; required names are
      // appended after the record's own, without duplicates.
      for (auto& [name, sub] : value.items()) into[name] = std::move(sub);
    } else if (key == "required") {
      auto& into = record["required"];
      if (!into.is_array()) into = Schema::array();
      for (auto& name : value)
        if (std::find(into.begin(), into.end(), name) == into.end()) into.push_back(name);
    } else if (!record.contains(key)) {
      record[key] = std::move(value);
    }
  }
}

void insert_property(Schema& record, std::string_view name, Schema schema, bool required) {
  const std::string key(name);
  // operator[] creates "properties" when it is absent and turns a null record into an object.
  auto& properties = record["properties"];
  if (!properties.is_object()) properties = Schema::object();
  properties[key] = std::move(schema);
  if (!required) return;
  auto& names = record["required"];
  if (!names.is_array()) names = Schema::array();
  if (std::find(names.begin(), names.end(), Schema(key)) == names.end()) names.push_back(key);
}

void apply_lower_bound(Schema& schema, double bound, bool on_items) {
  Schema* target = &schema;
  if (on_items) {
    // With on_items, a schema without "items" (a reference, for instance) is left unbounded.
    if (!schema.is_object() || !schema.contains("items")) return;
    target = &schema["items"];
  }
  if (has_numeric_type(*target)) (*target)["minimum"] = bound;
}

Schema tagged_variant(std::string_view name, Schema inner, std::string_view description) {
  const std::string key(name);
  Schema out = Schema::object();
  set_description(out, description);
  out["type"] = "object";
  out["required"] = Schema::array({key});
  out["properties"] = Schema::object();
  out["properties"][key] = std::move(inner);
  // With additionalProperties set to false, the variant's name is the only key allowed.
  out["additionalProperties"] = false;
  return out;
}

Schema externally_tagged(std::vector<TaggedVariant> variants) {
  Schema list = Schema::array();
  for (auto& v : variants) list.push_back(tagged_variant(v.name, std::move(v.schema), v.description));
  return Schema{{"oneOf", std::move(list)}};
}

Schema unit_enum(std::initializer_list<std::string_view> names) {
  Schema list = Schema::array();
  for (auto n : names) list.push_back(std::string(n));
  return Schema{{"type", "string"}, {"enum", std::move(list)}};
}

Schema untagged(std::vector<Schema> variants, std::string_view description) {
  Schema list = Schema::array();
  for (auto& v : variants) list.push_back(std::move(v));
  Schema out{{"anyOf", std::move(list)}};
  set_description(out, description);
  return out;
}

Schema array_of(Schema items) { return Schema{{"type", "array"}, {"items", std::move(items)}}; }

Schema map_of(Schema values) { return Schema{{"type", "object"}, {"additionalProperties", std::move(values)}}; }

Schema uint8_schema() { return Schema{{"type", "integer"}, {"format", "uint8"}, {"minimum", 0.0}}; }

Schema uint64_schema() { return Schema{{"type", "integer"}, {"format", "uint64"}, {"minimum", 0.0}}; }

Schema string_schema() { return Schema{{"type", "string"}}; }

}  // namespace corvane::schema
