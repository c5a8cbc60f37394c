#pragma once

// The JSON-schema generator (draft-07): one generator collects the schemas of every type reachable
// from a root type into one document, the root's schema at the top and each named type's schema
// once under "definitions", referred to elsewhere by "$ref".
//
// A type takes part through its description, a specialisation of `TypeSchema<T>`:
//
//   template <> struct TypeSchema<MyRecord> {
//     static constexpr bool kReferenceable = true;   // false: always written in place
//     static std::string schema_name() { return "MyRecord"; }          // base of its definition name
//     static std::string schema_id() { return "my::module::MyRecord"; }  // unique per type
//     static Schema json_schema(SchemaGenerator& gen);                  // asks gen for inner types
//   };
//
// A generator is single use: `root_schema_for<T>(gen)` takes its definitions.

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

namespace corvane::schema {

// `true`, `false` or an object of keywords. Keywords are kept by name; the written text puts them in
// the fixed keyword order (writer.h), never in the order they were set.
using Schema = nlohmann::json;

// The one settings set the system uses.
inline constexpr std::string_view kDefinitionsPath = "#/definitions/";
inline constexpr std::string_view kMetaSchema = "http://json-schema.org/draft-07/schema#";

template <class T>
struct TypeSchema;

// {"$ref": "#/definitions/<name>"}
Schema reference_to(std::string_view definition_name);

class SchemaGenerator {
 public:
  // Where a value of T occurs: a reference for a named type (registered, and its schema built, on
  // first use), the schema itself for the others.
  template <class T>
  Schema subschema_for() {
    using D = TypeSchema<T>;
    std::string id = D::schema_id();
    if constexpr (!D::kReferenceable) {
      return build_schema<T>(id);
    } else {
      auto [name, is_new] = name_for(id, D::schema_name());
      if (is_new) {
        // The placeholder keeps a type that contains itself finite: its inner use finds the name.
        definitions_[name] = false;
        Schema built = build_schema<T>(id);
        definitions_[name] = std::move(built);
      }
      return reference_to(name);
    }
  }

  // T's schema with T's id marked pending while it is built.
  template <class T>
  Schema build_schema(const std::string& id) {
    const bool added = pending_ids_.insert(id).second;
    ++build_counts_[id];
    Schema out = TypeSchema<T>::json_schema(*this);
    if (added) pending_ids_.erase(id);
    return out;
  }

  bool is_pending(const std::string& id) const { return pending_ids_.contains(id); }
  // How often each type's `json_schema` ran, by id (a type met again only gets its reference).
  const std::unordered_map<std::string, int>& build_counts() const { return build_counts_; }
  std::map<std::string, Schema> take_definitions() { return std::move(definitions_); }

 private:
  // The definition name of `id` and whether its definition is still to be built: a known id keeps
  // its name; a new one takes `base`, or `base` followed by 2, 3, ... when that is given out.
  std::pair<std::string, bool> name_for(const std::string& id, const std::string& base);

  std::map<std::string, Schema> definitions_;
  std::unordered_set<std::string> pending_ids_;
  std::unordered_map<std::string, std::string> id_to_name_;
  std::unordered_set<std::string> used_names_;
  std::unordered_map<std::string, int> build_counts_;
};

// A whole document: "$schema", the top schema's keywords, then "definitions" in name order.
struct RootSchema {
  Schema schema = Schema::object();
  std::map<std::string, Schema> definitions;

  // The text: compact with `indent` < 0, else pretty with that many blanks per level.
  std::string dump(int indent = -1) const;
  nlohmann::ordered_json to_ordered_json() const;
  // The same document as a plain JSON value (for a validator).
  nlohmann::json to_json() const;
};

// Moves a "$ref" that has sibling keywords into "allOf" (see generator.cc).
void remove_ref_siblings(Schema& schema);

RootSchema finish_root(Schema top, std::string_view title, std::map<std::string, Schema> definitions);

// T's document: T's schema at the top (titled with T's definition-style name unless it has a
// title), the collected definitions, then the reference clean-up.
template <class T>
RootSchema root_schema_for(SchemaGenerator& gen) {
  Schema top = gen.build_schema<T>(TypeSchema<T>::schema_id());
  return finish_root(std::move(top), TypeSchema<T>::schema_name(), gen.take_definitions());
}

}  // namespace corvane::schema
