/*
 * Turns arbitrary bytes into UTF-8 text in one pass. ASCII bytes and well-formed multi-byte
 * sequences are copied unchanged. A byte that cannot start a sequence, or the valid prefix of a
 * broken sequence, is written as one replacement character. The SerializedDecimal reader uses it
 * to show a binary tag inside an error message.
 */
#include "decimal/record_forms.h"

namespace corvane::decimal {

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte by the lead byte.
    std::size_t len = 0;
    // A lead byte of C0, C1 or F5 to FF keeps len 0, because those bytes can never start a
    // sequence.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      // These narrowed second-byte ranges shut out overlong forms for E0 and F0, surrogates for
      // ED, and code points above U+10FFFF for F4.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Maximal subpart: the lead byte and the continuation bytes that fit.
    std::size_t k = 1;
    // For example "\xE2\x82a": 0x82 fits, but "a" does not, so k stops at 2 and the two bytes
    // become one replacement.
    while (k < len && i + k < n) {
      const unsigned char cc = p[i + k];
      const unsigned char min = k == 1 ? lo : 0x80;
      const unsigned char max = k == 1 ? hi : 0xBF;
      if (cc < min || cc > max) break;
      ++k;
    }
    if (k == len) {
      out.append(bytes.substr(i, len));
    } else {
      out += kReplacement;
    }
    // Moving on by k, not len, means a byte that broke the sequence is read again as the start of
    // the next one.
    i += k;
  }
  return out;
}

}  // namespace corvane::decimal
