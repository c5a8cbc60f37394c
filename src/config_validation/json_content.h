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
// The same in the validator's own form (members in byte order).
tl::expected<nlohmann::json, ChainedError> to_validator_json(const records::Content& content);

}  // namespace corvane::config_validation
