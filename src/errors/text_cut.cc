#include "errors/text_cut.h"

namespace corvane::errors {

namespace {

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length a lead byte announces (2 to 4), or 0 for a byte that leads no sequence.
std::size_t announced_length(unsigned char b) {
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

std::string_view cut_text(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // The byte after the cut continues a sequence only when its lead stands at most three bytes
  // before it, with continuation bytes in between, and announces a length that reaches it.
  if (continuation(static_cast<unsigned char>(text[max_bytes]))) {
    for (std::size_t back = 1; back <= 3 && back <= max_bytes; ++back) {
      const auto b = static_cast<unsigned char>(text[max_bytes - back]);
      if (continuation(b)) continue;
      if (announced_length(b) > back) return text.substr(0, max_bytes - back);
      break;
    }
  }
  return text.substr(0, max_bytes);
}

}  // namespace corvane::errors
