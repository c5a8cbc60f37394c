#pragma once

#include <cstddef>
#include <string_view>

namespace corvane::errors {

// The head of `text` of at most `max_bytes` bytes, for quoting outside text (a node's answer, a
// body) in a message: when the limit falls inside a UTF-8 sequence, the whole sequence is left
// out, so a text that was UTF-8 stays UTF-8. Bytes that start no sequence (stray continuation
// bytes, bytes no UTF-8 text holds) are cut like single characters; they stay as they were.
std::string_view cut_text(std::string_view text, std::size_t max_bytes);

}  // namespace corvane::errors
