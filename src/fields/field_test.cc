/*
 * Checks the text that write_named_field appends against a table of cases. The cases cover dropped
 * absent values, stable byte-order key sorting, repeated keys, unescaped values, and ten present
 * options, which is more than the eight inline slots and so takes the heap path.
 */
#include "fields/field.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::fields {
namespace {

struct OptionCase {
  std::string_view name;
  std::vector<FieldOption> options;
  std::string expected;
};

TEST(WriteNamedField, CanonicalText) {
  const OptionCase cases[] = {
      {"total_fees", {}, "total_fees"},
      {"f", {{"a", std::nullopt}, {"b", std::nullopt}}, "f"},
      {"market_spot", {{"pair", "A/B"}}, R"(market_spot:{pair="A/B"})"},
      {"f", {{"b", "2"}, {"a", "1"}}, R"(f:{a="1", b="2"})"},
      {"f", {{"b", "2"}, {"ab", "3"}, {"a", "1"}}, R"(f:{a="1", ab="3", b="2"})"},
      {"f", {{"b", "2"}, {"a", std::nullopt}}, R"(f:{b="2"})"},
      {"f", {{"k", "x"}, {"k", "y"}}, R"(f:{k="x", k="y"})"},
      {"f", {{"k", R"(a"b, c})"}}, R"(f:{k="a"b, c}"})"},
      {"f", {{"k", ""}}, R"(f:{k=""})"},
      {"f",
       {{"j", "9"}, {"i", "8"}, {"h", "7"}, {"g", "6"}, {"f", "5"}, {"e", "4"}, {"d", "3"}, {"c", "2"}, {"b", "1"},
        {"a", "0"}},
       R"(f:{a="0", b="1", c="2", d="3", e="4", f="5", g="6", h="7", i="8", j="9"})"},
  };
  for (const auto& c : cases) {
    // The non-empty prefix shows that the function appends to `out` rather than replacing it.
    std::string out = "prefix.";
    write_named_field(out, c.name, c.options);
    EXPECT_EQ(out, "prefix." + c.expected);
  }
}

}  // namespace
}  // namespace corvane::fields
