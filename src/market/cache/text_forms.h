#pragma once

// Small text helpers of the caches: UTF-8 checks, the lossy display of a path, and the escaping
// that keeps outside text (call texts, error texts) on one log line.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::market::cache {

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when it is ill-formed.
std::size_t utf8_sequence_length(std::string_view bytes);
bool is_utf8(std::string_view bytes);
// Every maximal ill-formed subsequence replaced by U+FFFD.
std::string lossy_text(std::string_view bytes);
// Carriage returns and line feeds become blanks, other control characters \u{hex}: a line
// written from outside text stays one line and carries no terminal escapes.
std::string one_line(std::string_view text);

}  // namespace corvane::market::cache
