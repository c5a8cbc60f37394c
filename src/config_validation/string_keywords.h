#pragma once

// "pattern" and "format", our way. The schema's keywords are renamed before compilation
// (`kPatternKeyword`, `kFormatKeyword`) and checked by our constraints:
//
// - "pattern" on RE2: the validator's own pattern check runs a backtracking engine that recurses
//   per character (a long text overflows the stack); RE2 matches in linear time.
// - "format" on texts only. Draft-07 lets "format" constrain strings alone (a value of another type
//   is judged by "type"), but the validator's own format check reads every value as a text and
//   throws on a map or a list. A text gets the validator's own format check; any other value passes.

#include <string_view>

namespace valijson {
class SchemaParser;
}

namespace corvane::config_validation {

inline constexpr std::string_view kPatternKeyword = "corvane:re2-pattern";
inline constexpr std::string_view kFormatKeyword = "corvane:string-format";

// Lets `parser` compile both keywords into our constraints. A pattern RE2 cannot compile makes the
// compilation fail with "Invalid pattern /{pattern}/: {reason}"; a pattern that is not a text with
// "Expected a string value for 'pattern' constraint.", a format that is not a text (or is empty)
// with "Expected a string value for 'format' constraint."
void add_string_keywords(valijson::SchemaParser& parser);

}  // namespace corvane::config_validation
