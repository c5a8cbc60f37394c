#pragma once

// Building blocks of the types' `json_schema` operations: records, enums (externally tagged, unit,
// untagged), optional values, flattened fields, descriptions, property insertion, lower bounds,
// lists, maps and the primitives; and the descriptions of the in-place types (optional values,
// lists, maps, unsigned 8 and 64-bit integers, texts).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "schema/generator.h"

namespace corvane::schema {

// Sets "description"; an empty text changes nothing. A boolean schema becomes an object first.
void set_description(Schema& schema, std::string_view text);

// T's schema made to admit null as well: "null" joins a "type"; `false` becomes {"type": "null"};
// `true` stays; anything else (a reference R) becomes {"anyOf": [R, {"type": "null"}]}.
Schema optional_of(Schema inner);

// Merges the full schema of a flattened field into its record's: the record keeps its "type",
// "properties" and "required" are united, a keyword only the flattened side has is taken over.
// When either side is exactly {"type": "null"} the other side is the result.
void merge_flattened(Schema& record, Schema flattened);

// Stores `schema` under `name` in "properties" and lists the name in "required" when asked.
void insert_property(Schema& record, std::string_view name, Schema schema, bool required);

// Sets "minimum" on a numeric schema given in place (on its "items" with `on_items`); a reference
// gets no bound.
void apply_lower_bound(Schema& schema, double bound, bool on_items);

// {"description"?, "type": "object", "required": [name], "properties": {name: inner},
//  "additionalProperties": false}: one variant of an enum written with its name as the only key.
Schema tagged_variant(std::string_view name, Schema inner, std::string_view description = {});

struct TaggedVariant {
  std::string name;
  Schema schema;
  std::string_view description;
};
// {"oneOf": [the variant wrappers in declaration order]}
Schema externally_tagged(std::vector<TaggedVariant> variants);
// {"type": "string", "enum": [names in declaration order]}
Schema unit_enum(std::initializer_list<std::string_view> names);
// {"anyOf": [schemas in declaration order]}: variants tried in turn, the first that reads wins.
Schema untagged(std::vector<Schema> variants, std::string_view description = {});
// {"type": "array", "items": items}
Schema array_of(Schema items);
// {"type": "object", "additionalProperties": values}
Schema map_of(Schema values);

Schema uint8_schema();   // {"type": "integer", "format": "uint8", "minimum": 0.0}
Schema uint64_schema();  // {"type": "integer", "format": "uint64", "minimum": 0.0}
Schema string_schema();  // {"type": "string"}

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

struct FieldRule {
  // The field may be left out when reading (it is then not required).
  bool has_default = false;
  std::optional<double> minimum;
  // The bound is on the list's items rather than on the field.
  bool bound_on_items = false;

  static FieldRule defaulted() { return FieldRule{true, std::nullopt, false}; }
  static FieldRule at_least(double bound) { return FieldRule{false, bound, false}; }
  static FieldRule items_at_least(double bound) { return FieldRule{false, bound, true}; }
  FieldRule& with_default() {
    has_default = true;
    return *this;
  }
};

// A record's schema: {"type": "object"}, "additionalProperties": false when closed, the fields in
// declaration order, then the flattened fields merged in.
class RecordSchema {
 public:
  enum class Unknown { Allowed, Refused };
  RecordSchema(SchemaGenerator& gen, Unknown unknown) : gen_(gen) {
    schema_["type"] = "object";
    if (unknown == Unknown::Refused) schema_["additionalProperties"] = false;
  }

  template <class T>
  RecordSchema& field(std::string_view name, std::string_view description = {}, FieldRule rule = {}) {
    Schema s = gen_.subschema_for<T>();
    set_description(s, description);
    if (rule.minimum) apply_lower_bound(s, *rule.minimum, rule.bound_on_items);
    insert_property(schema_, name, std::move(s), !rule.has_default && !kIsOptional<T>);
    return *this;
  }

  // F's full schema (never a reference), merged; F gets no definition of its own.
  template <class F>
  RecordSchema& flatten() {
    merge_flattened(schema_, gen_.build_schema<F>(TypeSchema<F>::schema_id()));
    return *this;
  }

  Schema done() { return std::move(schema_); }

 private:
  SchemaGenerator& gen_;
  Schema schema_ = Schema::object();
};

// ---- in-place types ---------------------------------------------------------------------------

template <class T>
struct TypeSchema<std::optional<T>> {
  static constexpr bool kReferenceable = false;
  static std::string schema_name() { return "Nullable_" + TypeSchema<T>::schema_name(); }
  static std::string schema_id() { return "Option<" + TypeSchema<T>::schema_id() + ">"; }
  static Schema json_schema(SchemaGenerator& gen) { return optional_of(gen.subschema_for<T>()); }
};

template <class T>
struct TypeSchema<std::vector<T>> {
  static constexpr bool kReferenceable = false;
  static std::string schema_name() { return "Array_of_" + TypeSchema<T>::schema_name(); }
  static std::string schema_id() { return "[" + TypeSchema<T>::schema_id() + "]"; }
  static Schema json_schema(SchemaGenerator& gen) { return array_of(gen.subschema_for<T>()); }
};

// A map from texts to V; a map type of its own derives its description from this one.
template <class V>
struct MapSchema {
  static constexpr bool kReferenceable = false;
  static std::string schema_name() { return "Map_of_" + TypeSchema<V>::schema_name(); }
  static std::string schema_id() { return "Map<" + TypeSchema<V>::schema_id() + ">"; }
  static Schema json_schema(SchemaGenerator& gen) { return map_of(gen.subschema_for<V>()); }
};

template <>
struct TypeSchema<std::uint8_t> {
  static constexpr bool kReferenceable = false;
  static std::string schema_name() { return "uint8"; }
  static std::string schema_id() { return "uint8"; }
  static Schema json_schema(SchemaGenerator&) { return uint8_schema(); }
};

template <>
struct TypeSchema<std::uint64_t> {
  static constexpr bool kReferenceable = false;
  static std::string schema_name() { return "uint64"; }
  static std::string schema_id() { return "uint64"; }
  static Schema json_schema(SchemaGenerator&) { return uint64_schema(); }
};

template <>
struct TypeSchema<std::string> {
  static constexpr bool kReferenceable = false;
  static std::string schema_name() { return "String"; }
  static std::string schema_id() { return "String"; }
  static Schema json_schema(SchemaGenerator&) { return string_schema(); }
};

}  // namespace corvane::schema
