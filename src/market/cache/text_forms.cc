/*
 * Byte-level text helpers for the caches. `utf8_sequence_length` validates one sequence, `is_utf8`
 * chains it over a whole text, `lossy_text` hands off to the decimal library, and `one_line`
 * escapes text for single log lines.
 */
#include "market/cache/text_forms.h"

#include <cstdio>

#include "decimal/record_forms.h"

namespace corvane::market::cache {

std::size_t utf8_sequence_length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto c = static_cast<unsigned char>(bytes[0]);
  if (c < 0x80) return 1;
  std::size_t len = 0;
  // The second-byte range is narrowed for E0, ED, F0 and F4, which rules out overlong forms,
  // surrogates and code points above U+10FFFF. C0, C1 and F5 through FF are never accepted as lead
  // bytes.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text is ill-formed.
  if (bytes.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
  }
  return len;
}

bool is_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8_sequence_length(bytes.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_text(std::string_view bytes) { return decimal::utf8_lossy(bytes); }

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r') {
      out += ' ';
    } else if (b < 0x20 || b == 0x7F) {
      char buf[12];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(b));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace corvane::market::cache
