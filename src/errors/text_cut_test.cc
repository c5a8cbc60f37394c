#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/text_cut.h"

namespace corvane::errors {
namespace {

TEST(CutText, EndsOnACharacterBoundaryWithinTheLimit) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string head;
  };
  const std::vector<Case> cases = {
      // ASCII: cut at the limit; a text within the limit whole.
      {"abcdef", 4, "abcd"},
      {"abcdef", 6, "abcdef"},
      {"abc", 200, "abc"},
      {"abc", 0, ""},
      // é (C3 A9) across the limit is left out; up to the limit it is kept.
      {"ab\xC3\xA9z", 3, "ab"},
      {"ab\xC3\xA9z", 4, "ab\xC3\xA9"},
      {"ab\xC3\xA9z", 2, "ab"},
      {"\xC3\xA9", 1, ""},
      // € (E2 82 AC) cut after its first or second byte.
      {"a\xE2\x82\xAC" "b", 2, "a"},
      {"a\xE2\x82\xAC" "b", 3, "a"},
      {"a\xE2\x82\xAC" "b", 4, "a\xE2\x82\xAC"},
      // U+1F600 (F0 9F 98 80) cut after its first, second or third byte.
      {"a\xF0\x9F\x98\x80", 2, "a"},
      {"a\xF0\x9F\x98\x80", 3, "a"},
      {"a\xF0\x9F\x98\x80", 4, "a"},
      {"a\xF0\x9F\x98\x80", 5, "a\xF0\x9F\x98\x80"},
      // Bytes that start no sequence are cut like single characters and kept as they are.
      {"a\x80\x80\x80\x80" "b", 3, "a\x80\x80"},
      {"\xFF\x80z", 1, "\xFF"},
      {"\xC3\xA9\x80z", 2, "\xC3\xA9"},          // a stray byte after a whole character
      {"\xC3\xA9\x80z", 3, "\xC3\xA9\x80"},
      {"\xF0\x9F\x98\x80\x80z", 4, "\xF0\x9F\x98\x80"},  // four continuations: the fourth is stray
      {"a\xE2\x82z", 2, "a"},                      // a sequence that ends early is left out too
      {"a\xC3z", 2, "a\xC3"},                      // a lead followed by no continuation
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(cut_text(c.text, c.limit)), c.head) << "limit " << c.limit << " of " << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace corvane::errors
