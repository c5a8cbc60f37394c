#pragma once

// "format" on texts only. Draft-07 lets "format" constrain strings alone (a value of another type is
// judged by "type"), but the validator's own format check reads every value as a text and throws on
// a map or a list. The schema's "format" keywords are therefore renamed to `kFormatKeyword` before
// compilation and checked by this constraint: a text gets the validator's own format check, any
// other value passes.

#include <string_view>

namespace valijson {
class SchemaParser;
}

namespace corvane::config_validation {

inline constexpr std::string_view kFormatKeyword = "corvane:string-format";

// Lets `parser` compile `kFormatKeyword` into the constraint. A format that is not a text (or is empty)
// makes the compilation fail with "Expected a string value for 'format' constraint."
void add_format_keyword(valijson::SchemaParser& parser);

}  // namespace corvane::config_validation
