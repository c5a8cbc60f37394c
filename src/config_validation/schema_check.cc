/*
 * Compiles JSON schema documents into validator schemas and validates values against them, turning
 * the validator's sentences into coded reports. compile_schema bounds the document's depth,
 * rewrites a copy through prepare and parses it as draft-07. prepare renames keywords, drops
 * references that leave the document, removes annotations and collapses single-schema allOf. The
 * dropped references travel with the compiled schema into every ValidationState. Each validate
 * overload bounds its input's depth before the recursive validator sees it and ends in
 * validate_with, whose failures collect_errors joins into one error text.
 */
#include "config_validation/schema_check.h"

#include <array>
#include <exception>
#include <string_view>
#include <utility>

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include "config_validation/failure_codes.h"
#include "config_validation/content_adapter.h"
#include "config_validation/json_content.h"
#include "config_validation/string_keywords.h"
#include "types/debug_text.h"

namespace corvane::config_validation {

namespace {

// Raised only through count_compilation, which thread_schema calls on each cache miss;
// compile_schema itself does not count.
thread_local std::size_t t_compilations = 0;

// ---- the document before compilation ----------------------------------------------------------

constexpr std::array kSchemaLists = {"allOf", "anyOf", "oneOf"};
constexpr std::array kSingleSchemas = {"not", "if", "then", "else", "additionalItems", "contains",
                                       "additionalProperties", "propertyNames"};
// A "dependencies" entry that lists property names is skipped, since prepare returns at once on
// anything but an object.
constexpr std::array kSchemaMaps = {"properties", "patternProperties", "definitions", "dependencies"};
constexpr std::array kAnnotations = {"title", "description", "default", "examples", "deprecated", "readOnly",
                                     "writeOnly", "$comment"};

// Examples: "#" names the whole document, and "#/definitions/Pool" resolves when that pointer
// exists in the original document. "other.json#/x" never resolves, and "#Pool" fails as a pointer.
bool resolves_locally(std::string_view ref, const nlohmann::json& root) {
  if (!ref.starts_with("#")) return false;
  const std::string pointer(ref.substr(1));
  if (pointer.empty()) return true;
  try {
    return root.contains(nlohmann::json::json_pointer(pointer));
  } catch (const nlohmann::json::exception&) {
    return false;  // not a JSON pointer
  }
}

void rename_keyword(nlohmann::json& schema, const char* from, std::string_view to) {
  if (auto it = schema.find(from); it != schema.end()) {
    nlohmann::json value = std::move(*it);
    schema.erase(it);
    schema[std::string(to)] = std::move(value);
  }
}

// Renames "pattern" and "format" to our keywords (RE2; texts only) and takes out every reference
// that does not point into the document itself, noting it as missing: nothing is ever fetched from
// elsewhere.
void prepare(nlohmann::json& schema, const nlohmann::json& root, std::vector<std::string>& missing) {
  if (!schema.is_object()) return;
  if (auto ref = schema.find("$ref"); ref != schema.end()) {
    // A non-text $ref is recorded as its JSON dump, so it still appears, once, in the missing
    // list.
    const std::string text = ref->is_string() ? ref->get<std::string>() : ref->dump();
    if (!ref->is_string() || !resolves_locally(text, root)) {
      if (std::find(missing.begin(), missing.end(), text) == missing.end()) missing.push_back(text);
      // Only "$ref" is removed; the schema's other keywords stay and still apply.
      schema.erase("$ref");
    }
  }
  rename_keyword(schema, "pattern", kPatternKeyword);
  rename_keyword(schema, "format", kFormatKeyword);
  for (const char* key : kSchemaLists)
    if (auto it = schema.find(key); it != schema.end() && it->is_array())
      for (auto& sub : *it) prepare(sub, root, missing);
  for (const char* key : kSingleSchemas)
    if (auto it = schema.find(key); it != schema.end()) prepare(*it, root, missing);
  if (auto it = schema.find("items"); it != schema.end()) {
    if (it->is_array()) {
      for (auto& sub : *it) prepare(sub, root, missing);
    } else {
      prepare(*it, root, missing);
    }
  }
  for (const char* key : kSchemaMaps)
    if (auto it = schema.find(key); it != schema.end() && it->is_object())
      for (auto& [name, sub] : it->items()) prepare(sub, root, missing);
  // A described reference, {"description": D, "allOf": [R]}, validates exactly as R: the
  // annotations assert nothing, and "allOf" of one schema is that schema. Validating R directly
  // spares a nested validation per such property.
  for (const char* key : kAnnotations) schema.erase(key);
  // Runs after subschemas were prepared and annotations erased. So {"description": "D", "allOf":
  // [{"$ref": "#/definitions/X"}]} becomes the already prepared {"$ref": "#/definitions/X"}, while
  // any other remaining keyword keeps the allOf.
  if (auto all_of = schema.find("allOf");
      all_of != schema.end() && schema.size() == 1 && all_of->is_array() && all_of->size() == 1) {
    nlohmann::json only = std::move(all_of->front());
    schema = std::move(only);
  }
}

// ---- results ----------------------------------------------------------------------------------

// The validator's location ("<root>", "[pools]", "[0]") as a JSON pointer ("/pools/0").
std::string pointer_of(const std::vector<std::string>& context) {
  // context[0], the root marker, is skipped. Brackets are stripped and '~' and '/' escaped as JSON
  // pointers require, so a key "a/b" becomes "/a~1b" and the root itself gives an empty path.
  std::string out;
  for (std::size_t i = 1; i < context.size(); ++i) {
    std::string_view part = context[i];
    if (part.size() >= 2 && part.front() == '[' && part.back() == ']') part = part.substr(1, part.size() - 2);
    out.push_back('/');
    for (char c : part) {
      if (c == '~') {
        out += "~0";
      } else if (c == '/') {
        out += "~1";
      } else {
        out.push_back(c);
      }
    }
  }
  return out;
}

tl::unexpected<ChainedError> too_deep() { return tl::make_unexpected(ChainedError(kTooDeep)); }

}  // namespace

// Renders the failure as its kind name followed by path, detail and message on separate lines,
// with detail shown as Some(...) or None.
std::string SchemaFailure::dump() const {
  std::string out = kind_name(code) + " {\n    path: ";
  types::append_debug_quoted(out, path);
  out += ",\n    detail: ";
  if (detail) {
    out += "Some(";
    types::append_debug_quoted(out, *detail);
    out += ")";
  } else {
    out += "None";
  }
  out += ",\n    message: ";
  types::append_debug_quoted(out, message);
  out += ",\n}";
  return out;
}

// Each failure gives an "> error" line of code, title, path and detail, followed by its dump.
// Unresolved references follow as "> missing" lines, and the whole text becomes one ChainedError.
tl::expected<void, ChainedError> collect_errors(const ValidationState& state) {
  if (state.valid()) return {};
  std::string text;
  for (const auto& e : state.errors) {
    text += "> error ";
    text += e.code;
    text += ' ';
    text += e.title;
    text += ' ';
    text += e.path;
    text += ' ';
    if (e.detail) text += *e.detail;
    text += "\n  detail: ";
    text += e.dump();
    text += '\n';
  }
  for (const auto& url : state.missing) {
    text += "> missing ";
    text += url;
    text += '\n';
  }
  return tl::make_unexpected(ChainedError(std::move(text)));
}

struct CompiledSchema::Impl {
  valijson::Schema schema;
  std::vector<std::string> missing;
};

CompiledSchema::CompiledSchema(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CompiledSchema::~CompiledSchema() = default;
CompiledSchema::CompiledSchema(CompiledSchema&&) noexcept = default;
CompiledSchema& CompiledSchema::operator=(CompiledSchema&&) noexcept = default;

// The depth bound comes first because prepare recurses once per level. References are checked
// against the untouched document while only the copy is rewritten.
tl::expected<CompiledSchema, std::string> compile_schema(const nlohmann::json& document) {
  if (nesting_depth(document) > kMaxDepth) return tl::make_unexpected(std::string(kTooDeep));
  auto impl = std::make_unique<CompiledSchema::Impl>();
  nlohmann::json prepared = document;
  prepare(prepared, document, impl->missing);
  // Any exception thrown while parsing, such as a keyword builder's refusal, comes back as its
  // text.
  try {
    valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
    add_string_keywords(parser);
    valijson::adapters::NlohmannJsonAdapter adapter(prepared);
    parser.populateSchema(adapter, impl->schema);
  } catch (const std::exception& e) {
    return tl::make_unexpected(std::string(e.what()));
  }
  return CompiledSchema(std::move(impl));
}

std::size_t compilations_on_this_thread() { return t_compilations; }
void count_compilation() { ++t_compilations; }

template <class Adapter>
ValidationState CompiledSchema::validate_with(const Adapter& target) const {
  ValidationState state;
  // Copied into every state, so even a valid result carries the references dropped at compile
  // time.
  state.missing = impl_->missing;
  valijson::Validator validator;
  // Without a results list the validator stops at the first failure and writes no failure texts
  // (every failed branch of a "oneOf" would otherwise write its own); a value that fails is
  // validated again for its report.
  if (validator.validate(impl_->schema, target, nullptr)) return state;
  valijson::ValidationResults results;
  if (validator.validate(impl_->schema, target, &results)) return state;
  std::vector<SchemaFailure> restated;  // kept only if nothing else explains the failure
  valijson::ValidationResults::Error error;
  while (results.popError(error)) {
    // A code means the sentence names a failing keyword. Nothing means it restates a nested
    // failure, which is kept under "properties" only as a fallback.
    const auto code = classify_message(error.description);
    SchemaFailure failure{"", "", pointer_of(error.context), std::nullopt, std::move(error.description)};
    if (code) {
      failure.code = std::string(code->code);
      failure.title = std::string(code->title);
      state.errors.push_back(std::move(failure));
    } else {
      const auto properties = *failure_code("properties");
      failure.code = std::string(properties.code);
      failure.title = std::string(properties.title);
      restated.push_back(std::move(failure));
    }
  }
  // Restating sentences are reported only when no sentence explains the failure directly.
  if (state.errors.empty()) state.errors = std::move(restated);
  if (state.errors.empty()) {
    // The validator refuses property names without saying why.
    const auto properties = *failure_code("properties");
    state.errors.push_back(SchemaFailure{std::string(properties.code), std::string(properties.title), "", std::nullopt,
                                         "A property name fails the 'propertyNames' constraint."});
  }
  return state;
}

tl::expected<ValidationState, ChainedError> CompiledSchema::validate(const nlohmann::json& value) const {
  // The validator recurses once per level of the value.
  if (nesting_depth(value) > kMaxDepth) return too_deep();
  return validate_with(valijson::adapters::NlohmannJsonAdapter(value));
}

tl::expected<ValidationState, ChainedError> CompiledSchema::validate(const records::Content& value) const {
  // check_content applies the same depth bound and also refuses non-text keys before the content
  // adapter walks the value.
  if (auto checked = check_content(value); !checked) return tl::make_unexpected(std::move(checked).error());
  return validate_with(adapter::ContentAdapter(value));
}

tl::expected<ValidationState, ChainedError> CompiledSchema::validate(const JsonValue& value) const {
  if (nesting_depth(value) > kMaxDepth) return too_deep();
  // Conversion narrows integral floats, so 6.0 meets "type": "integer". The overload called next
  // checks depth again.
  return validate(to_validator_json(value));
}

// Compiles root anew on every call, without the thread cache, and returns value untouched when it
// passes.
tl::expected<JsonValue, ChainedError> validate_json_against_schema(JsonValue value, const nlohmann::json& root) {
  auto compiled = compile_schema(root);
  if (!compiled) return tl::make_unexpected(ChainedError(std::move(compiled).error()));
  auto state = compiled->validate(value);
  if (!state) return tl::make_unexpected(std::move(state).error());
  auto checked = collect_errors(*state);
  if (!checked) return tl::make_unexpected(std::move(checked).error());
  return value;
}

tl::expected<JsonValue, ChainedError> validate_json_against_schema(JsonValue value, const schema::RootSchema& root) {
  return validate_json_against_schema(std::move(value), root.to_json());
}

namespace {

// Returns the depth, with a scalar counting 0 and a container one more than its deepest item:
// [[1]] is 2 and {} is 1. Once a branch proves the total above limit, counting stops and some
// number above limit comes back. For example, with limit 2, [[[1]]] returns 3.
template <class Json>
std::size_t depth_of(const Json& value, std::size_t limit, std::size_t level) {
  if (!value.is_structured()) return 0;
  if (level > limit) return 1;  // deep enough: the caller refuses it, counting stops here
  std::size_t deepest = 0;
  for (const auto& item : value) {
    deepest = std::max(deepest, depth_of(item, limit, level + 1));
    if (level + deepest > limit) break;
  }
  return deepest + 1;
}

}  // namespace

std::size_t nesting_depth(const JsonValue& value, std::size_t limit) { return depth_of(value, limit, 1); }
std::size_t nesting_depth(const nlohmann::json& value, std::size_t limit) { return depth_of(value, limit, 1); }

}  // namespace corvane::config_validation
