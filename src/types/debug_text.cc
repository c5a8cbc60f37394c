/*
 * Appends text wrapped in double quotes, escaping quotes, backslashes, tab, carriage return,
 * newline and NUL by name.
 */
#include "types/debug_text.h"

#include <fmt/format.h>

namespace corvane::types {

void append_debug_quoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        // Every other control byte and DEL becomes a braced lowercase hex escape; all other bytes
        // pass through unchanged.
        if (byte < 0x20 || byte == 0x7f) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<unsigned>(byte));
        } else {
          out.push_back(c);
        }
      }
    }
  }
  out.push_back('"');
}

}  // namespace corvane::types
