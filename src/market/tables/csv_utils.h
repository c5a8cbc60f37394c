#pragma once

// The line rules shared by the two embedded tables: lines end in "\n" with an optional "\r"
// before it, and fields are split at commas outside double quotes.

#include <cstddef>
#include <string_view>
#include <vector>

namespace corvane::market::tables::csv_utils {

// Clears `fields` and fills it with views of the fields of `line` (without its line end). Every
// double quote flips an inside-quotes flag; a comma outside quotes ends a field. A field of at
// least two characters that begins and ends with a double quote loses those two; nothing else
// changes (doubled quotes stay doubled, no trimming). An empty line gives one empty field.
void split_line(std::string_view line, std::vector<std::string_view>& fields);

// Calls `on_line(line, number)` for every line after the first (the header, skipped unread), the
// line without its "\n" or "\r\n", numbered from 1 at the header. A final "\n" makes no extra
// line. Stops at the first call that returns false; returns whether all lines were visited.
template <class F>
bool for_each_data_line(std::string_view text, F&& on_line) {
  std::size_t pos = 0;
  std::size_t number = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number;
    if (number > 1 && !on_line(line, number)) return false;
    pos = next;
  }
  return true;
}

}  // namespace corvane::market::tables::csv_utils
