#pragma once

// Bounds a TOML text must keep before the parser sees it. The parser recurses once per part of a
// dotted key and per nested array or inline table, and the table it builds is as deep, so a key of
// 40,000 parts overflows the stack. No real configuration comes near these bounds.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::market::service {

inline constexpr std::size_t kMaxTomlKeyParts = 64;
inline constexpr std::size_t kMaxTomlNesting = 16;

// The first bound the text breaks, as the reader's message with the position where the key or the
// nesting starts ("key of more than 64 parts at line 1 column 1"), or nothing. A linear scan that
// knows comments and the four kinds of string; anything it does not understand is left to the parser.
std::optional<std::string> toml_bounds_fault(std::string_view text);

}  // namespace corvane::market::service
