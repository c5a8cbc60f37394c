#pragma once

// The grammar of conditions: an ordered-choice grammar without a tokenizer, read by a hand-written
// recursive-descent parser with precedence climbing for the two operator tables (conditions,
// values). A failed parse reports the furthest position at which a reported rule failed and the
// labels of every rule that failed there.

#include <string_view>

#include "micro_language/error.h"
#include "micro_language/tree.h"

namespace corvane::micro_language {

// The deepest nesting of parentheses, operators and calls the parser follows; deeper texts fail
// with Error::Kind::NestingTooDeep instead of exhausting the stack.
inline constexpr int kMaxNestingDepth = 256;

// The tree of the whole text (every identifier unchecked), or a parse error (Kind::Parse, with
// details), or a number conversion failure (Kind::IntegerConversion / FloatConversion, no
// position), or Kind::NestingTooDeep.
Result<ConditionNode> parse_condition(std::string_view text);

}  // namespace corvane::micro_language
