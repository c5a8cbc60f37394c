#pragma once

// The schema check of a protocol configuration: a JSON value against a draft-07 schema document.
//
//   auto value = validate_json_against_schema(std::move(json), protocol_config_schema());
//   // the value back unchanged, or the report:
//   // > error required This property is required /pools/0 \n  detail: Required {\n ...
//
// The validator decides validity; the codes, titles and JSON-pointer paths of the report are ours
// (failure_codes.h). Patterns run on RE2 (linear time, no recursion); patterns and formats judge
// texts only (any other value is judged by "type"); only references inside the
// document ("#/...") are resolved, any other is reported as missing and never fetched; a value
// nested deeper than `kMaxDepth` is refused before it is validated.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "errors/chained_error.h"
#include "records/content.h"
#include "schema/generator.h"

namespace corvane::config_validation {

using errors::ChainedError;

// The configuration value: object members in their written order.
using JsonValue = nlohmann::ordered_json;

inline constexpr std::size_t kMaxDepth = 128;
inline constexpr const char* kTooDeep = "recursion limit exceeded";

struct SchemaFailure {
  std::string code;
  std::string title;
  std::string path;  // JSON pointer into the value
  std::optional<std::string> detail;
  std::string message;  // the validator's own sentence, shown in the dump

  // The multi-line diagnostic form: the kind's name, then its fields one per line.
  std::string dump() const;
};

struct ValidationState {
  std::vector<SchemaFailure> errors;
  std::vector<std::string> missing;  // references that did not resolve
  bool valid() const { return errors.empty() && missing.empty(); }
};

// Nothing when the state holds neither failures nor missing references; else one error whose
// message is, per failure, "> error {code} {title} {path} {detail}\n  detail: {dump}\n", then per
// missing reference "> missing {url}\n".
tl::expected<void, ChainedError> collect_errors(const ValidationState& state);

// A schema document compiled for validation. Owns everything it refers to (its compiled form and
// its compiled patterns), so it lives exactly as long as its holder keeps it.
class CompiledSchema {
 public:
  ~CompiledSchema();
  CompiledSchema(CompiledSchema&&) noexcept;
  CompiledSchema& operator=(CompiledSchema&&) noexcept;

  // The failures of `value`; a value nested deeper than `kMaxDepth` is refused with `kTooDeep`
  // before the validator sees it. The validator's own form is taken as it is (a float stays a
  // float); the other two forms count a whole float as an integer, as draft-07 does.
  tl::expected<ValidationState, ChainedError> validate(const nlohmann::json& value) const;
  tl::expected<ValidationState, ChainedError> validate(const JsonValue& value) const;
  // A configuration value as it was read, seen in the JSON model without a copy; a map key that is
  // not a text is refused ("a map key is not a text").
  tl::expected<ValidationState, ChainedError> validate(const records::Content& value) const;

 private:
  friend tl::expected<CompiledSchema, std::string> compile_schema(const nlohmann::json& document);
  struct Impl;
  explicit CompiledSchema(std::unique_ptr<Impl> impl);
  template <class Adapter>
  ValidationState validate_with(const Adapter& target) const;
  std::unique_ptr<Impl> impl_;
};

// Compiles a draft-07 document (unknown keywords are ignored); the error is the compiler's text.
tl::expected<CompiledSchema, std::string> compile_schema(const nlohmann::json& document);

// How many schemas the cache compiled on this thread (a test hook; schema_cache.h counts them).
std::size_t compilations_on_this_thread();
void count_compilation();

// The first road's check: a fresh compilation of `root`, then the value. The value comes back
// unchanged when it conforms; else the report (collect_errors), or the compiler's text when the
// schema does not compile (the value untouched).
tl::expected<JsonValue, ChainedError> validate_json_against_schema(JsonValue value, const schema::RootSchema& root);
tl::expected<JsonValue, ChainedError> validate_json_against_schema(JsonValue value, const nlohmann::json& root);

// How deep the value nests (a scalar is 0), counting no further than `limit` + 1.
std::size_t nesting_depth(const JsonValue& value, std::size_t limit = kMaxDepth);
std::size_t nesting_depth(const nlohmann::json& value, std::size_t limit = kMaxDepth);

}  // namespace corvane::config_validation
