/*
 * Splits one CSV line into views at commas outside double quotes. One pair of enclosing quotes is
 * stripped from each field.
 */
#include "market/tables/csv_utils.h"

namespace corvane::market::tables::csv_utils {

namespace {

std::string_view unquote(std::string_view field) {
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') return field.substr(1, field.size() - 2);
  return field;
}

}  // namespace

void split_line(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      // Every quote toggles the flag, so a doubled "" inside a quoted field flips it twice and
      // leaves it as it was.
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.push_back(unquote(line.substr(start, i - start)));
      start = i + 1;
    }
  }
  // The last field is pushed after the loop, so a trailing comma yields a final empty field.
  fields.push_back(unquote(line.substr(start)));
}

}  // namespace corvane::market::tables::csv_utils
