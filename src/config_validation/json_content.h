#pragma once

// A configuration value (the record framework's buffered content) as the JSON value the schema
// check reads. Members keep their written order; a float that is not finite becomes null (as in the
// configuration's own JSON model), byte strings become texts. Nesting is bounded by `kMaxDepth`
// ("recursion limit exceeded"), and a map key that is not a text is refused ("a map key is not a
// text"), before anything is built.

#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "config_validation/schema_check.h"
#include "records/content.h"

namespace corvane::config_validation {

tl::expected<JsonValue, ChainedError> to_json_value(const records::Content& content);
// The same in the validator's own form (members in byte order, a float with no fraction that fits
// a 64-bit integer as that integer: draft-07 counts 6.0 as an "integer", the validator only
// integers it holds as such).
tl::expected<nlohmann::json, ChainedError> to_validator_json(const records::Content& content);
// Nothing when the content nests `kMaxDepth` levels at most and every map key is a text.
tl::expected<void, ChainedError> check_content(const records::Content& content);
// A value of `kMaxDepth` levels at most in the validator's form.
nlohmann::json to_validator_json(const JsonValue& value);

}  // namespace corvane::config_validation
