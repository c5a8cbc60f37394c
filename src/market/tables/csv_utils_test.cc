/*
 * Table tests of the two CSV helpers. split_line is checked on quoting, empty and spacing cases.
 * for_each_data_line is checked on header skipping, LF and CRLF ends, numbering and stopping
 * early.
 */
#include "market/tables/csv_utils.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::market::tables {
namespace {

TEST(CsvUtils, SplitLine) {
  struct Case {
    std::string line;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {R"(a,"b,c",d)", {"a", "b,c", "d"}},
      {R"(BKX,"""BANKEX"" project",18)", {"BKX", R"(""BANKEX"" project)", "18"}},
      {R"(")", {R"(")"}},
      {R"("")", {""}},
      {R"("abc,d)", {R"("abc,d)"}},
      {R"("abc",d)", {"abc", "d"}},
      {"", {""}},
      {",", {"", ""}},
      {"a,,b", {"a", "", "b"}},
      {" a , b ", {" a ", " b "}},
      {"a,b\r", {"a", "b\r"}},
  };
  std::vector<std::string_view> fields;
  for (const auto& c : cases) {
    csv_utils::split_line(c.line, fields);
    EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()), c.fields) << c.line;
  }
}

TEST(CsvUtils, DataLinesSkipTheHeaderAndTakeLfOrCrlf) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, std::size_t>> lines;
  };
  const Case cases[] = {
      {"h\na\nb", {{"a", 2}, {"b", 3}}},
      {"h\na\nb\n", {{"a", 2}, {"b", 3}}},
      {"h\r\na\r\nb\r\n", {{"a", 2}, {"b", 3}}},
      {"h\na\n\nb\n", {{"a", 2}, {"", 3}, {"b", 4}}},
      {"header only\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::size_t>> seen;
    EXPECT_TRUE(csv_utils::for_each_data_line(c.text, [&](std::string_view line, std::size_t n) {
      seen.emplace_back(std::string(line), n);
      return true;
    }));
    EXPECT_EQ(seen, c.lines) << c.text;
  }
  std::size_t calls = 0;
  EXPECT_FALSE(csv_utils::for_each_data_line("h\na\nb\n", [&](std::string_view, std::size_t) { return ++calls > 5; }));
  EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace corvane::market::tables
