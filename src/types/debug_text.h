#pragma once

#include <string>
#include <string_view>

namespace corvane::types {

// Appends `text` as a double-quoted string literal to `out`: quote, backslash, tab, carriage return,
// line feed and NUL get their backslash escapes, other control characters are written as \u{hex};
// every other byte (UTF-8 included) is kept. This is the text form that debug texts of records and
// messages embed.
void append_debug_quoted(std::string& out, std::string_view text);

inline std::string debug_quoted(std::string_view text) {
  std::string out;
  append_debug_quoted(out, text);
  return out;
}

}  // namespace corvane::types
