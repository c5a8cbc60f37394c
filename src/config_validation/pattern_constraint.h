#pragma once

// "pattern" on RE2. The validator's own pattern check runs a backtracking engine that recurses per
// character (a long text overflows the stack); the schema's "pattern" keywords are therefore renamed
// to `kPatternKeyword` before compilation and checked by this constraint, in linear time.

#include <string_view>

namespace valijson {
class SchemaParser;
}

namespace corvane::config_validation {

inline constexpr std::string_view kPatternKeyword = "corvane:re2-pattern";

// Lets `parser` compile `kPatternKeyword` into the RE2 constraint. A pattern RE2 cannot compile
// makes the compilation fail with "Invalid pattern /{pattern}/: {reason}".
void add_pattern_keyword(valijson::SchemaParser& parser);

}  // namespace corvane::config_validation
