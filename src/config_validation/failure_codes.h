#pragma once

// The codes and titles of schema failures, one row per failing keyword family, and the mapping
// from the validator's messages onto them. Keywords without a row of their own report under their
// family's row: "additionalProperties", "patternProperties" and "propertyNames" under
// "properties", "additionalItems" under "items", "exclusiveMaximum" and "exclusiveMinimum" under
// "maximum" and "minimum", "dependencies" under "required".

#include <optional>
#include <span>
#include <string_view>

namespace corvane::config_validation {

struct FailureCode {
  std::string_view code;
  std::string_view title;
};

// The 25 rows, in table order.
std::span<const FailureCode> failure_codes();

// The row of a code ("required" → "This property is required"); none for an unknown code.
std::optional<FailureCode> failure_code(std::string_view code);

// What a validator message stands for: its row, or none when the message only restates a nested
// failure (a property, an item, a child schema of "allOf" or a conditional that failed below),
// which the report leaves out in favour of the nested failure itself.
std::optional<FailureCode> classify_message(std::string_view message);

// The name a failure's dump carries: the code in upper camel case ("wrong_type" → "WrongType").
std::string kind_name(std::string_view code);

}  // namespace corvane::config_validation
