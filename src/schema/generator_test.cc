// SchemaGenerator: the generator's rules on small types of this file.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "schema/blocks.h"
#include "schema/generator.h"
#include "schema/writer.h"

namespace corvane::schema {

namespace test_types {
struct Leaf {};
struct OtherLeaf {};  // same base name as Leaf, another id
struct Tree {};       // contains itself
struct Holder {};     // a record over the others
struct WithExtras {};
struct Root {};
struct Flat {};
struct AnyText {};  // `true`
}  // namespace test_types

using namespace test_types;

// Leaf and OtherLeaf share the base name "Leaf" but have different ids. The tests below expect
// definitions to be named from schema_name and build counts to be keyed by schema_id, so the
// second of the two is named Leaf2.
template <>
struct TypeSchema<Leaf> {
  static constexpr bool kReferenceable = true;
  static std::string schema_name() { return "Leaf"; }
  static std::string schema_id() { return "tests::one::Leaf"; }
  static Schema json_schema(SchemaGenerator&) { return Schema{{"type", "string"}}; }
};

template <>
struct TypeSchema<OtherLeaf> {
  static constexpr bool kReferenceable = true;
  static std::string schema_name() { return "Leaf"; }
  static std::string schema_id() { return "tests::two::Leaf"; }
  static Schema json_schema(SchemaGenerator&) { return Schema{{"type", "integer"}}; }
};

// Tree's only field is a list of Tree, so building its schema asks for Tree again while Tree is
// still being built. The test below expects that inner request to come back as a plain $ref.
template <>
struct TypeSchema<Tree> {
  static constexpr bool kReferenceable = true;
  static std::string schema_name() { return "Tree"; }
  static std::string schema_id() { return "tests::Tree"; }
  static Schema json_schema(SchemaGenerator& gen) {
    return RecordSchema(gen, RecordSchema::Unknown::Refused).field<std::vector<Tree>>("children").done();
  }
};

// Flat allows unknown keys and is only flattened into Holder. Its fields z (a described Leaf) and
// a (uint8) land in Holder's own required list and properties, while Holder keeps
// additionalProperties false.
template <>
struct TypeSchema<Flat> {
  static constexpr bool kReferenceable = true;
  static std::string schema_name() { return "Flat"; }
  static std::string schema_id() { return "tests::Flat"; }
  static Schema json_schema(SchemaGenerator& gen) {
    return RecordSchema(gen, RecordSchema::Unknown::Allowed).field<Leaf>("z", "last").field<std::uint8_t>("a").done();
  }
};

// AnyText is not referenceable and its schema is the boolean true. Wherever it appears it is
// written in place, and its optional form stays true.
template <>
struct TypeSchema<AnyText> {
  static constexpr bool kReferenceable = false;
  static std::string schema_name() { return "AnyText"; }
  static std::string schema_id() { return "AnyText"; }
  static Schema json_schema(SchemaGenerator&) { return true; }
};

// Each field of Holder checks one rule: a description beside a reference, the optional forms, a
// defaulted field left out of required, a lower bound on a number, a bound on array items, a bound
// given for a reference that is dropped, a self-containing type, and a flattened record.
template <>
struct TypeSchema<Holder> {
  static constexpr bool kReferenceable = true;
  static std::string schema_name() { return "Holder"; }
  static std::string schema_id() { return "tests::Holder"; }
  static Schema json_schema(SchemaGenerator& gen) {
    return RecordSchema(gen, RecordSchema::Unknown::Refused)
        .field<Leaf>("leaf", "A leaf.")
        .field<OtherLeaf>("other")
        .field<std::optional<Leaf>>("maybe_leaf")
        .field<std::optional<std::uint8_t>>("small")
        .field<std::optional<AnyText>>("anything")
        .field<std::vector<Leaf>>("leaves", {}, FieldRule::defaulted())
        .field<std::uint64_t>("count", {}, FieldRule::at_least(1.0))
        .field<std::vector<std::uint64_t>>("counts", {}, FieldRule::items_at_least(2.0))
        .field<Leaf>("bounded_ref", {}, FieldRule::at_least(0.0))
        .field<Tree>("tree")
        .flatten<Flat>()
        .done();
  }
};

// The root document's title comes from schema_name. untagged puts the two references under anyOf,
// with the description beside them.
template <>
struct TypeSchema<Root> {
  static constexpr bool kReferenceable = true;
  static std::string schema_name() { return "Root_for_Holder"; }
  static std::string schema_id() { return "tests::Root_for_tests::Holder"; }
  static Schema json_schema(SchemaGenerator& gen) {
    return untagged({gen.subschema_for<Holder>(), gen.subschema_for<Leaf>()}, "Either.");
  }
};

namespace {

// Dumps through the writer's ordering, so the expected strings can be compared byte for byte.
std::string text(const Schema& s) { return ordered(s).dump(); }

// In-place ids are built from the inner type's id: optional as Option<..>, vector as [..], map as
// Map<..>. They nest as in the last line.
TEST(SchemaGenerator, InPlaceIds) {
  EXPECT_EQ(TypeSchema<std::optional<Leaf>>::schema_id(), "Option<tests::one::Leaf>");
  EXPECT_EQ(TypeSchema<std::vector<Leaf>>::schema_id(), "[tests::one::Leaf]");
  EXPECT_EQ(MapSchema<Leaf>::schema_id(), "Map<tests::one::Leaf>");
  EXPECT_EQ(TypeSchema<std::uint8_t>::schema_id(), "uint8");
  EXPECT_EQ(TypeSchema<std::uint64_t>::schema_id(), "uint64");
  EXPECT_EQ(TypeSchema<std::string>::schema_id(), "String");
  EXPECT_EQ(TypeSchema<std::optional<std::vector<std::string>>>::schema_id(), "Option<[String]>");
}

TEST(SchemaGenerator, SecondTypeOfOneBaseNameIsNumbered) {
  SchemaGenerator gen;
  EXPECT_EQ(text(gen.subschema_for<Leaf>()), R"({"$ref":"#/definitions/Leaf"})");
  // A second type whose base name is already taken gets the next number appended.
  EXPECT_EQ(text(gen.subschema_for<OtherLeaf>()), R"({"$ref":"#/definitions/Leaf2"})");
  // Asking again for a type already defined returns the same reference without building it again,
  // so each count stays 1.
  EXPECT_EQ(text(gen.subschema_for<Leaf>()), R"({"$ref":"#/definitions/Leaf"})");
  EXPECT_EQ(gen.build_counts().at("tests::one::Leaf"), 1);
  EXPECT_EQ(gen.build_counts().at("tests::two::Leaf"), 1);
  const auto defs = gen.take_definitions();
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(text(defs.at("Leaf")), R"({"type":"string"})");
  EXPECT_EQ(text(defs.at("Leaf2")), R"({"type":"integer"})");
}

TEST(SchemaGenerator, SelfContainingTypeEndsInReference) {
  SchemaGenerator gen;
  // root_schema_for writes the top type's own schema inline, beside $schema, title and a
  // definitions section.
  const auto root = root_schema_for<Tree>(gen);
  EXPECT_EQ(root.dump(),
            R"({"$schema":"http://json-schema.org/draft-07/schema#","title":"Tree","type":"object",)"
            R"("required":["children"],"properties":{"children":{"type":"array","items":{"$ref":"#/definitions/Tree"}}},)"
            R"("additionalProperties":false,"definitions":{"Tree":{"type":"object","required":["children"],)"
            R"("properties":{"children":{"type":"array","items":{"$ref":"#/definitions/Tree"}}},"additionalProperties":false}}})");
  EXPECT_EQ(gen.build_counts().at("tests::Tree"), 2);  // the top, and its definition once
  // Once building is over, no id is left pending.
  EXPECT_FALSE(gen.is_pending("tests::Tree"));
}

// The rules of a record, in one document: byte order of "required" and "properties", optional
// forms, defaults, bounds only on numeric schemas given in place, flattening, and the reference
// with a description moved into "allOf".
TEST(SchemaGenerator, RecordDocument) {
  SchemaGenerator gen;
  const auto root = root_schema_for<Root>(gen);
  const auto doc = root.to_ordered_json();
  EXPECT_EQ(doc["title"], "Root_for_Holder");
  EXPECT_EQ(doc["description"], "Either.");
  EXPECT_EQ(doc["anyOf"].dump(), R"([{"$ref":"#/definitions/Holder"},{"$ref":"#/definitions/Leaf"}])");
  const auto& holder = doc["definitions"]["Holder"];
  // required holds, in byte order, only the fields that are neither optional nor defaulted. So
  // maybe_leaf, small, anything and leaves are absent, while z and a come from the flattened Flat.
  EXPECT_EQ(holder["required"].dump(),
            R"(["a","bounded_ref","count","counts","leaf","other","tree","z"])");
  std::vector<std::string> keys;
  for (const auto& [k, v] : holder["properties"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "anything", "bounded_ref", "count", "counts", "leaf", "leaves",
                                            "maybe_leaf", "other", "small", "tree", "z"}));
  const auto& p = holder["properties"];
  // A reference with a description keeps no siblings in the written record, so the $ref moves into
  // allOf. other has no description and stays a bare $ref.
  EXPECT_EQ(p["leaf"].dump(), R"({"description":"A leaf.","allOf":[{"$ref":"#/definitions/Leaf"}]})");
  EXPECT_EQ(p["z"].dump(), R"({"description":"last","allOf":[{"$ref":"#/definitions/Leaf"}]})");
  EXPECT_EQ(p["other"].dump(), R"({"$ref":"#/definitions/Leaf2"})");
  EXPECT_EQ(p["maybe_leaf"].dump(), R"({"anyOf":[{"$ref":"#/definitions/Leaf"},{"type":"null"}]})");
  // An optional number adds "null" to a type list and keeps its format and minimum.
  EXPECT_EQ(p["small"].dump(), R"({"type":["integer","null"],"format":"uint8","minimum":0.0})");
  EXPECT_EQ(p["anything"].dump(), "true");
  EXPECT_EQ(p["leaves"].dump(), R"({"type":"array","items":{"$ref":"#/definitions/Leaf"}})");
  EXPECT_EQ(p["count"].dump(), R"({"type":"integer","format":"uint64","minimum":1.0})");
  EXPECT_EQ(p["counts"].dump(), R"({"type":"array","items":{"type":"integer","format":"uint64","minimum":2.0}})");
  // The at_least bound given for a reference is not applied; bounds go only on numeric schemas
  // built in place.
  EXPECT_EQ(p["bounded_ref"].dump(), R"({"$ref":"#/definitions/Leaf"})");
  EXPECT_EQ(p["a"].dump(), R"({"type":"integer","format":"uint8","minimum":0.0})");
  EXPECT_EQ(holder["additionalProperties"], false);  // the record's own, not the flattened one's
  // Flat is flattened only: no definition of its own.
  std::vector<std::string> names;
  for (const auto& [k, v] : doc["definitions"].items()) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"Holder", "Leaf", "Leaf2", "Tree"}));
  // Every named type's schema is built once; in-place types are built where they occur.
  for (const auto& [id, count] : gen.build_counts())
    if (id.starts_with("tests::")) EXPECT_EQ(count, 1) << id;
  // uint64 is built in place, so it is built once for count and once for the items of counts.
  EXPECT_EQ(gen.build_counts().at("uint64"), 2);
}

// set_description with an empty text adds no key. A schema built alone keeps $ref beside its
// description until remove_ref_siblings moves the reference into allOf.
TEST(SchemaGenerator, SchemaBuiltAloneKeepsRefBesideDescription) {
  SchemaGenerator gen;
  Schema s = gen.subschema_for<Leaf>();
  set_description(s, "D");
  EXPECT_EQ(text(s), R"({"description":"D","$ref":"#/definitions/Leaf"})");
  Schema same = gen.subschema_for<Leaf>();
  set_description(same, "");
  EXPECT_EQ(text(same), R"({"$ref":"#/definitions/Leaf"})");
  remove_ref_siblings(s);
  EXPECT_EQ(text(s), R"({"description":"D","allOf":[{"$ref":"#/definitions/Leaf"}]})");
}

// Whatever the input key order, the written form follows the writer's keyword table. required and
// property names come out sorted, nested schemas such as the items entry are reordered too, and
// the unknown key x-ext comes last. enum values keep their given order.
TEST(SchemaGenerator, KeywordOrder) {
  const Schema s = nlohmann::json::parse(
      R"({"x-ext":1,"$ref":"#/definitions/A","propertyNames":{},"additionalProperties":false,"patternProperties":{},
          "properties":{"b":{"type":"string","description":"B"},"a":{}},"required":["b","a"],"minProperties":1,
          "maxProperties":2,"contains":{},"uniqueItems":true,"minItems":1,"maxItems":2,"additionalItems":true,
          "items":[{"title":"t","$id":"i"}],"pattern":"p","minLength":1,"maxLength":2,"exclusiveMinimum":0,
          "minimum":0.0,"exclusiveMaximum":9,"maximum":9.5,"multipleOf":2,"else":{},"then":{},"if":{},"not":{},
          "oneOf":[],"anyOf":[],"allOf":[],"const":1,"enum":["z","a"],"format":"f","type":"object",
          "examples":[],"writeOnly":false,"readOnly":false,"deprecated":false,"default":null,"description":"d",
          "title":"T","$id":"I"})");
  EXPECT_EQ(text(s),
            R"({"$id":"I","title":"T","description":"d","default":null,"deprecated":false,"readOnly":false,)"
            R"("writeOnly":false,"examples":[],"type":"object","format":"f","enum":["z","a"],"const":1,"allOf":[],)"
            R"("anyOf":[],"oneOf":[],"not":{},"if":{},"then":{},"else":{},"multipleOf":2,"maximum":9.5,)"
            R"("exclusiveMaximum":9,"minimum":0.0,"exclusiveMinimum":0,"maxLength":2,"minLength":1,"pattern":"p",)"
            R"("items":[{"$id":"i","title":"t"}],"additionalItems":true,"maxItems":2,"minItems":1,"uniqueItems":true,)"
            R"("contains":{},"maxProperties":2,"minProperties":1,"required":["a","b"],)"
            R"("properties":{"a":{},"b":{"description":"B","type":"string"}},"patternProperties":{},)"
            R"("additionalProperties":false,"propertyNames":{},"$ref":"#/definitions/A","x-ext":1})");
}

TEST(SchemaGenerator, OptionalAndFlattenRules) {
  struct Case {
    const char* inner;
    const char* optional;
  };
  // Each pair is an inner schema and its expected optional form. A single type becomes a list with
  // null, an already nullable type is unchanged, false becomes null only, true stays true, and a
  // reference is wrapped in anyOf with null.
  const Case cases[] = {
      {R"({"type":"string"})", R"({"type":["string","null"]})"},
      {R"({"type":["string","null"]})", R"({"type":["string","null"]})"},
      {R"({"type":["integer"]})", R"({"type":["integer","null"]})"},
      {"false", R"({"type":"null"})"},
      {"true", "true"},
      {R"({"$ref":"#/definitions/R"})", R"({"anyOf":[{"$ref":"#/definitions/R"},{"type":"null"}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(optional_of(Schema::parse(c.inner))), c.optional) << c.inner;

  Schema record = Schema::parse(R"({"type":"object","required":["b"],"properties":{"b":{}}})");
  // Flattening unions the required names, sorted with b kept once, and merges the property maps.
  // Here it takes additionalProperties from the flattened schema because the record has none.
  merge_flattened(record, Schema::parse(R"({"type":"object","required":["a","b"],"properties":{"a":{"type":"string"}},
                                            "additionalProperties":{"$ref":"#/definitions/P"}})"));
  EXPECT_EQ(text(record), R"({"type":"object","required":["a","b"],"properties":{"a":{"type":"string"},"b":{}},)"
                          R"("additionalProperties":{"$ref":"#/definitions/P"}})");
  // A record that is only null is replaced by the flattened schema; a flattened null leaves the
  // record as it was.
  Schema null_record = Schema::parse(R"({"type":"null"})");
  merge_flattened(null_record, Schema::parse(R"({"type":"string"})"));
  EXPECT_EQ(text(null_record), R"({"type":"string"})");
  Schema kept = Schema::parse(R"({"type":"object"})");
  merge_flattened(kept, Schema::parse(R"({"type":"null"})"));
  EXPECT_EQ(text(kept), R"({"type":"object"})");
}

TEST(SchemaGenerator, EnumBlocks) {
  // unit_enum keeps the tokens in the given order.
  EXPECT_EQ(text(unit_enum({"token0", "token1"})), R"({"type":"string","enum":["token0","token1"]})");
  // externally_tagged makes each variant an object whose tag is the one required key, with
  // additionalProperties false. A description goes on the variant object, and an empty one is left
  // out.
  EXPECT_EQ(text(externally_tagged({{"b", Schema{{"type", "string"}}, "Bee"}, {"a", true, {}}})),
            R"({"oneOf":[{"description":"Bee","type":"object","required":["b"],"properties":{"b":{"type":"string"}},)"
            R"("additionalProperties":false},{"type":"object","required":["a"],"properties":{"a":true},)"
            R"("additionalProperties":false}]})");
  // untagged lists the alternatives under anyOf; uint64_schema carries minimum 0.
  EXPECT_EQ(text(untagged({Schema{{"type", "string"}}, uint64_schema()})),
            R"({"anyOf":[{"type":"string"},{"type":"integer","format":"uint64","minimum":0.0}]})");
}

}  // namespace
}  // namespace corvane::schema
