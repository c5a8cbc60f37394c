// SchemaValidation: the schema check and its report.
#include "config_validation/schema_check.h"

#include <gtest/gtest.h>

#include <string>

#include "config_validation/failure_codes.h"
#include "config_validation/json_content.h"
#include "records/json.h"

namespace corvane::config_validation {
namespace {

using nlohmann::json;

// Builds a failure the way a real one would look, with the title taken from the failure-code
// table. The code must be one the table knows, because the lookup's result is dereferenced without
// a check.
SchemaFailure failure(std::string code, std::string path, std::string message) {
  const auto row = *failure_code(code);
  return SchemaFailure{std::move(code), std::string(row.title), std::move(path), std::nullopt, std::move(message)};
}

// Reduces collect_errors to text: "" when nothing is reported, else the error's whole message.
// Tests can then compare a complete report as one string.
std::string report(const ValidationState& state) {
  auto r = collect_errors(state);
  return r ? "" : r.error().message();
}

// The header line is "> error", then code, title, path and detail, separated by spaces. With no
// detail the line ends in "/pools/0 " with a trailing space. The dump shows an absent detail as
// None.
TEST(SchemaValidation, ReportLayout) {
  EXPECT_TRUE(collect_errors(ValidationState{}).has_value());

  ValidationState required;
  required.errors.push_back(failure("required", "/pools/0", "Missing required property 'address'."));
  EXPECT_EQ(report(required),
            "> error required This property is required /pools/0 \n"
            "  detail: Required {\n"
            "    path: \"/pools/0\",\n"
            "    detail: None,\n"
            "    message: \"Missing required property 'address'.\",\n"
            "}\n");

  // With missing references alone there is no error block, only one "> missing" line per
  // reference.
  ValidationState only_missing;
  only_missing.missing = {"http://127.0.0.1:9/a.json"};
  EXPECT_EQ(report(only_missing), "> missing http://127.0.0.1:9/a.json\n");

  // Missing references are filled in before the failures here, yet the report still lists every
  // error block first and the missing lines last, in their given order. The wrong_type failure has
  // an empty path and no detail, which leaves two spaces before the newline.
  ValidationState both;
  both.missing = {"m1", "m2"};
  both.errors.push_back(failure("wrong_type", "", "Value type not permitted by 'type' constraint."));
  both.errors.push_back(failure("enum", "/a", "Failed to match against any enum values."));
  // A present detail appears twice: bare on the header line ("/a more") and as Some("more") in the
  // dump.
  both.errors.back().detail = "more";
  const std::string text = report(both);
  EXPECT_EQ(text.find("> error wrong_type Type of the value is wrong  \n"), 0u) << text;
  EXPECT_NE(text.find("> error enum Enum conditions are not met /a more\n  detail: Enum {\n    path: \"/a\",\n"
                      "    detail: Some(\"more\"),\n"),
            std::string::npos)
      << text;
  // rfind finds the start of the last error block; the missing lines must begin after it.
  EXPECT_GT(text.find("> missing m1\n> missing m2\n"), text.rfind("> error"));
  EXPECT_TRUE(text.ends_with("}\n> missing m1\n> missing m2\n")) << text;
}

// The ordered form keeps the members as written (z, b, a, then y before x). A byte-for-byte dump
// comparison shows the value comes back unchanged and not re-sorted.
TEST(SchemaValidation, ConformingValueComesBackUnchanged) {
  const json schema = json::parse(R"({"type":"object","properties":{"b":{"type":"integer"}}})");
  JsonValue value = JsonValue::parse(R"({"z":1,"b":2,"a":[3,{"y":4,"x":5}]})");
  auto back = validate_json_against_schema(value, schema);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(back->dump(), R"({"z":1,"b":2,"a":[3,{"y":4,"x":5}]})");
}

// Three ways a schema fails to compile: RE2 rejects the pattern, the validator meets an unknown
// type name, and our format builder meets a non-text. The compiler's text is passed on as it is,
// never wrapped as a "> error" report.
TEST(SchemaValidation, SchemaThatDoesNotCompile) {
  struct Case {
    const char* schema;
    const char* text;
  };
  const Case cases[] = {
      {R"({"pattern":"(a"})", "Invalid pattern /(a/: missing ): (a"},
      {R"({"type":"no-such-type"})", "Unrecognised JSON type name 'no-such-type'"},
      {R"({"format":{"a":1}})", "Expected a string value for 'format' constraint."},
  };
  for (const auto& c : cases) {
    auto r = validate_json_against_schema(JsonValue::parse(R"({"k":1})"), json::parse(c.schema));
    ASSERT_FALSE(r.has_value()) << c.schema;
    EXPECT_NE(r.error().message().find(c.text), std::string::npos) << r.error().message();
    EXPECT_EQ(r.error().message().find("> error"), std::string::npos);
  }
}

// One failing keyword per row; the keywords without a row report under their family's row.
TEST(SchemaValidation, CodesAndTitles) {
  struct Case {
    const char* keyword;
    const char* schema;
    const char* value;
    const char* code;
    const char* path;
  };
  // Some keywords share their family's code: exclusiveMaximum reports as maximum, additionalItems
  // as items, dependencies as required, and additionalProperties, patternProperties and
  // propertyNames as properties. The path "/a~1b~0" shows JSON-pointer escaping of the key "a/b~":
  // "/" becomes ~1 and "~" becomes ~0. The exclusive bounds use the value 1 itself to fail.
  const Case cases[] = {
      {"type", R"({"type":"string"})", "1", "wrong_type", ""},
      {"enum", R"({"enum":["a"]})", R"("b")", "enum", ""},
      {"const", R"({"const":1})", "2", "const", ""},
      {"required", R"({"required":["a"]})", "{}", "required", ""},
      {"properties", R"({"properties":{"a":{"type":"string"}}})", R"({"a":1})", "wrong_type", "/a"},
      {"additionalProperties", R"({"additionalProperties":false})", R"({"a":1})", "properties", ""},
      {"additionalProperties schema", R"({"additionalProperties":{"type":"string"}})", R"({"a/b~":1})", "wrong_type",
       "/a~1b~0"},
      {"patternProperties", R"({"patternProperties":{"^x":false},"additionalProperties":false})", R"({"y":1})",
       "properties", ""},
      {"propertyNames", R"({"propertyNames":{"maxLength":1}})", R"({"ab":1})", "properties", ""},
      {"maximum", R"({"maximum":1})", "2", "maximum", ""},
      {"exclusiveMaximum", R"({"exclusiveMaximum":1})", "1", "maximum", ""},
      {"minimum", R"({"minimum":1})", "0", "minimum", ""},
      {"exclusiveMinimum", R"({"exclusiveMinimum":1})", "1", "minimum", ""},
      {"multipleOf", R"({"multipleOf":2})", "3", "multiple_of", ""},
      {"maxProperties", R"({"maxProperties":0})", R"({"a":1})", "max_properties", ""},
      {"minProperties", R"({"minProperties":1})", "{}", "min_properties", ""},
      {"maxItems", R"({"maxItems":0})", "[1]", "max_items", ""},
      {"minItems", R"({"minItems":1})", "[]", "min_items", ""},
      {"uniqueItems", R"({"uniqueItems":true})", "[1,1]", "unique_items", ""},
      {"items", R"({"items":{"type":"string"}})", R"(["a",1])", "wrong_type", "/1"},
      {"additionalItems", R"({"items":[{}],"additionalItems":false})", "[1,2]", "items", ""},
      {"contains", R"({"contains":{"type":"string"}})", "[1]", "contains", ""},
      {"maxLength", R"({"maxLength":1})", R"("ab")", "max_length", ""},
      {"minLength", R"({"minLength":1})", R"("")", "min_length", ""},
      {"pattern", R"({"pattern":"^a$"})", R"("b")", "pattern", ""},
      {"format", R"({"format":"date-time"})", R"("x")", "format", ""},
      {"not", R"({"not":{}})", "1", "not", ""},
      {"anyOf", R"({"anyOf":[{"type":"string"}]})", "1", "any_of", ""},
      {"oneOf", R"({"oneOf":[{},{}]})", "1", "one_of", ""},
      {"dependencies", R"({"dependencies":{"a":["b"]}})", R"({"a":1})", "required", ""},
  };
  for (const auto& c : cases) {
    auto compiled = compile_schema(json::parse(c.schema));
    ASSERT_TRUE(compiled.has_value()) << c.keyword << ": " << compiled.error();
    auto state = compiled->validate(json::parse(c.value));
    ASSERT_TRUE(state.has_value()) << c.keyword;
    ASSERT_FALSE(state->errors.empty()) << c.keyword;
    // The row of the failure that names the keyword's own location.
    const auto& last = state->errors.back();
    EXPECT_EQ(last.code, c.code) << c.keyword << ": " << last.message;
    EXPECT_EQ(last.title, failure_code(c.code)->title) << c.keyword;
    EXPECT_EQ(last.path, c.path) << c.keyword;
    // Every failure must map to a row of the table, including the enclosing failures pushed before
    // the last one, not just the last.
    for (const auto& e : state->errors) EXPECT_TRUE(failure_code(e.code).has_value()) << e.code;
  }
  // Pins the table: 25 rows, the first titled for contains. A "default" row exists even though no
  // keyword case here produces it.
  EXPECT_EQ(failure_codes().size(), 25u);
  EXPECT_EQ(failure_codes()[0].title, "Contains condition is not met");
  EXPECT_EQ(failure_code("multiple_of")->title, "Wrong number of the value");
  EXPECT_EQ(failure_code("default")->title, "Application of defaults did not converge");
}

// Four references: one local that resolves, one local to an absent definition, and two that are
// not local. None of them is fetched.
TEST(SchemaValidation, OnlyLocalReferencesResolve) {
  const json schema = json::parse(R"({"definitions":{"A":{"type":"string"}},"properties":{
      "a":{"$ref":"#/definitions/A"},"b":{"$ref":"http://127.0.0.1:9/b.json"},"c":{"$ref":"#/definitions/Nope"},
      "d":{"$ref":"file:///etc/passwd"}}})");
  auto compiled = compile_schema(schema);
  ASSERT_TRUE(compiled.has_value()) << compiled.error();
  auto state = compiled->validate(json::parse(R"({"a":"x"})"));
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE(state->errors.empty());
  // The value has none of b, c or d, yet all three unresolved references are listed in property
  // order. So the missing list depends on the schema, not on which properties the value holds.
  // With no failures the state is still not valid.
  EXPECT_EQ(report(*state), "> missing http://127.0.0.1:9/b.json\n> missing #/definitions/Nope\n> missing file:///etc/passwd\n");
  auto wrong = compiled->validate(json::parse(R"({"a":1})"));
  const std::string text = report(*wrong);
  // A real failure and missing references together: the error block comes first, then the missing
  // lines right after its closing brace.
  EXPECT_EQ(text.find("> error wrong_type Type of the value is wrong /a \n"), 0u) << text;
  EXPECT_NE(text.find("}\n> missing http://127.0.0.1:9/b.json\n"), std::string::npos);
}

TEST(SchemaValidation, LongTextsAndDeepValuesFailCleanly) {
  // Linear-time patterns: a text of 10^6 characters is matched without recursion.
  const json schema = json::parse(R"({"pattern":"^(?:[nN][aA][nN]|_*(?:[+-]_*)?(?:[0-9][0-9_]*(?:\\.[0-9_]*)?))$"})");
  auto compiled = compile_schema(schema);
  ASSERT_TRUE(compiled.has_value()) << compiled.error();
  // One million characters are checked against the pattern in one call. Appending "x" gives
  // exactly one failure, coded pattern.
  auto digits = compiled->validate(json(std::string(1'000'000, '7')));
  ASSERT_TRUE(digits.has_value());
  EXPECT_TRUE(digits->errors.empty());
  auto bad = compiled->validate(json(std::string(1'000'000, '7') + "x"));
  ASSERT_TRUE(bad.has_value());
  ASSERT_EQ(bad->errors.size(), 1u);
  EXPECT_EQ(bad->errors[0].code, "pattern");

  // An array nested 10^5 deep is refused before the validator recurses into it.
  json deep = json::array();
  // 100,000 nested arrays far exceed kMaxDepth. Both the compiled schema and the whole road
  // (ordered form, fresh compilation) refuse with the kTooDeep message instead of a report.
  for (int i = 0; i < 100'000; ++i) deep = json::array({std::move(deep)});
  auto refused = compiled->validate(deep);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "recursion limit exceeded");
  JsonValue ordered_deep = JsonValue::array();
  for (int i = 0; i < 100'000; ++i) ordered_deep = JsonValue::array({std::move(ordered_deep)});
  auto r = validate_json_against_schema(std::move(ordered_deep), json::object());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "recursion limit exceeded");
  // 128 levels are read; 129 are not.
  json edge = json::array();
  // The empty array starts at depth 1, and 127 wrappings make it 128, exactly kMaxDepth, which is
  // accepted. One more wrapping gives 129 and is refused, so the limit is inclusive.
  for (int i = 1; i < 128; ++i) edge = json::array({std::move(edge)});
  EXPECT_EQ(nesting_depth(edge), 128u);
  EXPECT_TRUE(compiled->validate(edge).has_value());
  EXPECT_FALSE(compiled->validate(json::array({edge})).has_value());
}

// "format" and "pattern" constrain texts alone: a value of another type passes them and is judged
// by "type", whether it is read as JSON or in place.
TEST(SchemaValidation, FormatsAndPatternsJudgeTextsOnly) {
  using records::Content;
  struct Case {
    const char* schema;
    const char* value;
    const char* codes;  // the failures' codes, in order
  };
  // An object, list, number, boolean or null passes date-time, and so does a text under "uint8", a
  // format the validator does not reject. Where "type" allows only integer and null, every
  // non-integer, including the text "7", fails by wrong_type alone. In the last row {} and []
  // pass. "2022-02-30" matches ^2 but is not a real date, so it fails format. "x" fails pattern
  // and then format.
  const Case cases[] = {
      {R"({"format":"date-time"})", R"({"unit":"token1"})", ""},
      {R"({"format":"date-time"})", "[1]", ""},
      {R"({"format":"date-time"})", "1.5", ""},
      {R"({"format":"date-time"})", "true", ""},
      {R"({"format":"date-time"})", "null", ""},
      {R"({"format":"date-time"})", R"("x")", "format"},
      {R"({"format":"date-time"})", R"("2022-07-18T16:52:45Z")", ""},
      {R"({"format":"uint8"})", R"("x")", ""},
      {R"({"pattern":"^a$"})", R"({"a":"b"})", ""},
      {R"({"pattern":"^a$"})", R"(["b"])", ""},
      {R"({"type":["integer","null"],"format":"uint8","minimum":0})", R"({"unit":"token1"})", "wrong_type"},
      {R"({"type":["integer","null"],"format":"uint8","minimum":0})", "[1]", "wrong_type"},
      {R"({"type":["integer","null"],"format":"uint8","minimum":0})", "1.5", "wrong_type"},
      {R"({"type":["integer","null"],"format":"uint8","minimum":0})", "1e300", "wrong_type"},
      {R"({"type":["integer","null"],"format":"uint8","minimum":0})", R"("7")", "wrong_type"},
      {R"({"type":["integer","null"],"format":"uint8","minimum":0})", "null", ""},
      {R"({"anyOf":[{"type":"string"},{"type":"integer","format":"uint64","minimum":0}]})", R"({"a":[1]})",
       "wrong_type wrong_type any_of"},
      {R"({"items":{"format":"date","pattern":"^2"}})", R"([{}, [], "2022-02-30", "x"])", "format pattern format"},
  };
  // Joins the codes with single spaces; a state with no failures gives "".
  auto codes_of = [](const ValidationState& state) {
    std::string out;
    for (const auto& e : state.errors) out += (out.empty() ? "" : " ") + e.code;
    return out;
  };
  for (const auto& c : cases) {
    auto compiled = compile_schema(json::parse(c.schema));
    ASSERT_TRUE(compiled.has_value()) << c.schema << ": " << compiled.error();
    const auto as_json = compiled->validate(json::parse(c.value));
    // The same value read as a configuration Content must produce the same codes as its JSON form.
    const auto in_place = compiled->validate(*records::from_json<Content>(c.value));
    ASSERT_TRUE(as_json.has_value() && in_place.has_value()) << c.schema << " " << c.value;
    EXPECT_EQ(codes_of(*as_json), c.codes) << c.schema << " " << c.value;
    EXPECT_EQ(codes_of(*in_place), c.codes) << c.schema << " " << c.value;
    // The whole road succeeds exactly when the row expects no codes.
    EXPECT_EQ(validate_json_against_schema(JsonValue::parse(c.value), json::parse(c.schema)).has_value(),
              std::string_view(c.codes).empty())
        << c.schema << " " << c.value;
  }
}

// Draft-07 counts a number without a fraction as an integer, whatever its written form.
TEST(SchemaValidation, WholeFloatsAreIntegers) {
  const json schema = json::parse(R"({"type":"integer","minimum":0})");
  struct Case {
    const char* value;
    bool valid;
  };
  // 6.0 and -0.0 count as integers, and -0.0 meets minimum 0 because it equals 0. -1.0 is an
  // integer but below the minimum. 6.5 has a fraction and fails type.
  const Case cases[] = {{"6", true}, {"6.0", true}, {"-0.0", true}, {"6.5", false},
                        {"-1.0", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(validate_json_against_schema(JsonValue::parse(c.value), schema).has_value(), c.valid) << c.value;
  }
  // Converting to the validator's form turns a whole non-negative float into an unsigned integer
  // and a whole negative one into a signed integer. A float with a fraction stays a float. The
  // value handed back keeps 6.0 as written.
  EXPECT_TRUE(to_validator_json(records::Content(6.0))->is_number_unsigned());
  EXPECT_TRUE(to_validator_json(records::Content(-6.0))->is_number_integer());
  EXPECT_TRUE(to_validator_json(records::Content(6.5))->is_number_float());
  // The value comes back as it was written.
  EXPECT_EQ(validate_json_against_schema(JsonValue::parse("[6.0]"), json::parse(R"({"items":{"type":"integer"}})"))->dump(),
            "[6.0]");
}

// Members keep their order, infinity becomes null, bytes become a text and an empty Content
// becomes null. A map whose key is a number is refused with the same message both by the
// conversion and by validate.
TEST(SchemaValidation, ContentAsJson) {
  using records::Content;
  Content::Map map;
  map.emplace_back(Content("z"), Content(uint64_t{1}));
  map.emplace_back(Content("a"), Content(std::numeric_limits<double>::infinity()));
  map.emplace_back(Content("m"), Content(Content::Seq{Content(int64_t{-2}), Content(Content::Bytes{"b"}), Content()}));
  auto value = to_json_value(Content(std::move(map)));
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->dump(), R"({"z":1,"a":null,"m":[-2,"b",null]})");
  Content::Map bad;
  bad.emplace_back(Content(uint64_t{1}), Content());
  const Content bad_key(std::move(bad));
  EXPECT_EQ(to_json_value(bad_key).error().message(), "a map key is not a text");
  auto compiled = compile_schema(json::object());
  EXPECT_EQ(compiled->validate(bad_key).error().message(), "a map key is not a text");
}

// The validator reads a configuration value in place exactly as it reads its JSON form.
TEST(SchemaValidation, ContentSeenAsJson) {
  using records::Content;
  const json schema = json::parse(R"({"type":"object","required":["i","s"],"additionalProperties":false,"properties":{
      "i":{"type":"integer","minimum":0},"s":{"type":"string","pattern":"^a+$"},"n":{"type":"null"},
      "l":{"type":"array","items":{"type":"number"},"maxItems":2},"b":{"enum":[true]}}})");
  auto compiled = compile_schema(schema);
  ASSERT_TRUE(compiled.has_value());
  // Whole-float integer, minimum, extra member, too many items with a float item, enum mismatch,
  // missing and mistyped members, and a non-object. For each of these, the Content reading must
  // give a report identical to the JSON one, byte for byte.
  const char* values[] = {
      R"({"i":1,"s":"aa"})",        R"({"i":6.0,"s":"a","n":null})", R"({"i":-1,"s":"b"})",
      R"({"i":1.5,"s":"a","x":1})", R"({"i":1,"s":"a","l":[1,2.5,3]})", R"({"i":1,"s":"a","l":["x"],"b":false})",
      R"({"s":5})",                 R"([])",
  };
  for (const char* text : values) {
    const auto from_json = compiled->validate(JsonValue::parse(text));
    const auto from_content = compiled->validate(*records::from_json<Content>(text));
    ASSERT_TRUE(from_json.has_value() && from_content.has_value()) << text;
    EXPECT_EQ(report(*from_content), report(*from_json)) << text;
  }
  // Not finite: null; bytes: a text.
  Content::Map map;
  map.emplace_back(Content("i"), Content(uint64_t{0}));
  map.emplace_back(Content("s"), Content(Content::Bytes{"aaa"}));
  // Bytes "aaa" are read as a text matching ^a+$, and NaN is read as null, which satisfies type
  // null. So the whole map is valid.
  map.emplace_back(Content("n"), Content(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_TRUE(compiled->validate(Content(std::move(map)))->valid());
}

}  // namespace
}  // namespace corvane::config_validation
