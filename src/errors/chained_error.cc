/*
 * Renders an error chain for debugging: the outermost message quoted, then each cause numbered
 * from 0 on its own indented line.
 */
#include "errors/chained_error.h"

#include <cstdio>

namespace corvane::errors {

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string ChainedError::debug() const {
  std::string text = debug_quote(message_);
  if (!cause_) return text;
  text += "\n\nCaused by:";
  int index = 0;
  // Cause messages are not quoted. For A on B on C the result is "A" in quotes, then "Caused by:",
  // then "0: B" and "1: C".
  for (const ChainedError* inner = cause_.get(); inner; inner = inner->cause_.get()) {
    text += "\n    " + std::to_string(index++) + ": " + inner->message_;
  }
  return text;
}

}  // namespace corvane::errors
