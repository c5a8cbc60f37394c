/*
 * Tests the three parse entry points of ComposedIdentifier and the text they produce. Error cases
 * are table-driven: error_text turns each parse into "ok" or the displayed error, so one table
 * holds both successes and exact messages. The text-form test parses each input, compares to_text
 * with an expected form, then parses that form again to check it prints the same. The remaining
 * tests check the fields of a Syntax error, the three parsed lists, that "*" is accepted only by
 * parse_with_star, and the spacing allowed around "->".
 */
#include "composed_identifier/composed_identifier.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::composed_identifier {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Selects which of the three static parsers error_text calls.
enum class Entry { kParse, kStar, kMapping };

// The switch covers every enumerator and each case returns, so a case's expected text can be
// either "ok" or the complete displayed message.
std::string error_text(Entry entry, std::string_view text) {
  switch (entry) {
    case Entry::kParse: {
      auto r = ComposedIdentifier::parse(text);
      return r ? "ok" : r.error().display();
    }
    case Entry::kStar: {
      auto r = ComposedIdentifier::parse_with_star(text);
      return r ? "ok" : r.error().display();
    }
    case Entry::kMapping: {
      auto r = ComposedIdentifier::parse_mapping(text);
      return r ? "ok" : r.error().display();
    }
  }
  // Reached only for a value outside the three enumerators; the empty string then matches no
  // expected text.
  return "";
}

// "0x" followed by 40 hex digits in mixed case, the address form of a component. substr(0, 41) is
// one digit short and fails at 1:1. Appending "a" makes 41 digits, so the parse stops after the
// 42-character address and reports column 43.
const std::string kAddr40 = "0x1f9840a85d5aF5bf1D1762F925BDADdC4201F984";

TEST(ComposedIdentifier, ErrorTexts) {
  struct Case {
    Entry entry;
    std::string text;
    std::string error;
  };
  // Positions are those of the furthest failure. For "a." the failure is reported at the dot, 1:2,
  // with the same names as "a b". Columns count characters, not bytes: in the case with the two
  // two-byte "é", the x is column 9 but byte 10.
  const std::vector<Case> cases = {
      // The documented failures, verbatim.
      {Entry::kParse, "", "Syntax Error: error at 1:1: expected composed identifier"},
      {Entry::kParse, "a b", R"(Syntax Error: error at 1:2: expected one of ":{", EOF, metric options)"},
      {Entry::kParse, "a:{", "Syntax Error: error at 1:4: expected one of end of option '}', metric option"},
      {Entry::kParse, "a:{k=1", "Syntax Error: error at 1:7: expected one of end of option '}', option separator ','"},
      {Entry::kParse, "a:{x=1,}", "Syntax Error: error at 1:8: expected metric option"},
      {Entry::kMapping, "a", R"(Syntax Error: error at 1:2: expected one of "->", ":{", metric options)"},
      {Entry::kMapping, "a ->", "Syntax Error: error at 1:5: expected composed identifier"},
      // Edge cases.
      {Entry::kParse, "@", "Syntax Error: error at 1:2: expected composed identifier"},
      {Entry::kParse, "*.fees", "Syntax Error: error at 1:1: expected composed identifier"},
      {Entry::kParse, kAddr40.substr(0, 41), "Syntax Error: error at 1:1: expected composed identifier"},
      {Entry::kParse, kAddr40 + "a", R"(Syntax Error: error at 1:43: expected one of ":{", EOF, metric options)"},
      {Entry::kParse, "a.", R"(Syntax Error: error at 1:2: expected one of ":{", EOF, metric options)"},
      {Entry::kParse, "a.:{x=1}", R"(Syntax Error: error at 1:2: expected one of ":{", EOF, metric options)"},
      {Entry::kParse, "a..b", R"(Syntax Error: error at 1:2: expected one of ":{", EOF, metric options)"},
      {Entry::kParse, ".a", "Syntax Error: error at 1:1: expected composed identifier"},
      {Entry::kParse, " a", "Syntax Error: error at 1:1: expected composed identifier"},
      {Entry::kParse, "a ", R"(Syntax Error: error at 1:2: expected one of ":{", EOF, metric options)"},
      {Entry::kParse, "a\t:{}", R"(Syntax Error: error at 1:2: expected one of ":{", EOF, metric options)"},
      {Entry::kParse, "a: {}", R"(Syntax Error: error at 1:2: expected one of ":{", EOF, metric options)"},
      {Entry::kParse, "a:{,}", "Syntax Error: error at 1:4: expected one of end of option '}', metric option"},
      {Entry::kParse, "a:{007}", "Syntax Error: error at 1:5: expected one of end of option '}', option separator ','"},
      {Entry::kParse, "a:{k=}", "Syntax Error: error at 1:5: expected one of end of option '}', option separator ','"},
      {Entry::kParse, "a:{-}", "Syntax Error: error at 1:4: expected one of end of option '}', metric option"},
      {Entry::kParse, "a:{.5}", "Syntax Error: error at 1:4: expected one of end of option '}', metric option"},
      {Entry::kParse, "a:{\"x}", "Syntax Error: error at 1:4: expected one of end of option '}', metric option"},
      {Entry::kParse, "a:{\nk=1", "Syntax Error: error at 2:4: expected one of end of option '}', option separator ','"},
      {Entry::kParse, "a:{\"\xc3\xa9\xc3\xa9\" x}",
       "Syntax Error: error at 1:9: expected one of end of option '}', option separator ','"},
      {Entry::kMapping, "x.y - > *.y", R"(Syntax Error: error at 1:5: expected "->")"},
      {Entry::kMapping, "", "Syntax Error: error at 1:1: expected one of composed identifier, composed identifier mapping"},
      {Entry::kMapping, "a->b c", R"(Syntax Error: error at 1:5: expected one of ":{", EOF, metric options)"},
  };
  // Streaming the input text names the failing case in the test output.
  for (const auto& c : cases) {
    EXPECT_EQ(error_text(c.entry, c.text), c.error) << "text: " << c.text;
  }
}

TEST(ComposedIdentifier, SyntaxErrorFields) {
  auto r = ComposedIdentifier::parse("a:{\nk=1");
  ASSERT_FALSE(r);
  const auto* s = r.error().syntax();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->line, 2u);
  EXPECT_EQ(s->column, 4u);
  EXPECT_EQ(s->offset, 7u);
  // Expected names come out distinct and in byte order.
  EXPECT_THAT(s->expected, ElementsAre("end of option '}'", "option separator ','"));
  EXPECT_EQ(ComposedIdentifierError(ComposedIdentifierError::Parse{"boom"}).display(), "Parse Error: boom");
  // With an empty expected list the message reads "<unreported>" in place of the names.
  EXPECT_EQ(ComposedIdentifierError(ComposedIdentifierError::Syntax{1, 1, 0, {}}).display(),
            "Syntax Error: error at 1:1: expected <unreported>");
}

// Shows the normal form. Values are always quoted and keep their written text, so 1.5e-3 stays
// "1.5e-3". Positional values come before named ones, and named keys are sorted stably, so "k=2,
// k=1" keeps its order. Empty braces and a leading "@" both disappear.
TEST(ComposedIdentifier, TextForm) {
  struct Case {
    std::string text;
    std::string form;
  };
  const std::vector<Case> cases = {
      {"a.b.c", "a.b.c"},
      {"a.b:{}", "a.b"},
      {"a:{k=1}", R"(a:{k="1"})"},
      {"a:{ y = b , x = c }", R"(a:{x="c", y="b"})"},
      {R"(a:{ k = "x y" , 5 , z=w })", R"(a:{"5", k="x y", z="w"})"},
      {"a:{k=2, k=1}", R"(a:{k="2", k="1"})"},
      {"@a.b", "a.b"},
      {kAddr40 + ".fees", kAddr40 + ".fees"},
      {"pool.fee_growth:{token=USDC}", R"(pool.fee_growth:{token="USDC"})"},
      {R"(a:{"USDC", 1.5e-3, -0, 2., 3E+4, "multi
line"})", "a:{\"USDC\", \"1.5e-3\", \"-0\", \"2.\", \"3E+4\", \"multi\nline\"}"},
      {"a:{ b=1 ,\n c }", R"(a:{"c", b="1"})"},
  };
  for (const auto& c : cases) {
    auto r = ComposedIdentifier::parse(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().display();
    EXPECT_EQ(r->to_text(), c.form) << c.text;
    // The text form reads back as the same identifier.
    auto again = ComposedIdentifier::parse(c.form);
    ASSERT_TRUE(again) << c.form;
    EXPECT_EQ(again->to_text(), c.form);
  }
}

TEST(ComposedIdentifier, ParsedStructure) {
  // Spaces around "=" and "," are skipped. A quoted positional value is stored without its quotes.
  auto r = ComposedIdentifier::parse(R"(pool.x:{ "p1", k = v, 2, k=w })");
  ASSERT_TRUE(r);
  EXPECT_THAT(r->components, ElementsAre("pool", "x"));
  EXPECT_THAT(r->positional, ElementsAre("p1", "2"));
  // Duplicate named keys are both kept, in source order.
  EXPECT_THAT(r->named, ElementsAre(Pair("k", "v"), Pair("k", "w")));
  // The "{:?}" format goes through debug(), which quotes each view.
  EXPECT_EQ(fmt::format("{:?}", *r),
            R"(ComposedIdentifier { components: ["pool", "x"], positional: ["p1", "2"], named: [("k", "v"), ("k", "w")] })");
}

TEST(ComposedIdentifier, StarOnlyInPatterns) {
  // A pattern component fails through parse but is kept as the literal "*" through
  // parse_with_star.
  EXPECT_FALSE(ComposedIdentifier::parse("*.fees"));
  auto r = ComposedIdentifier::parse_with_star("*.fees");
  ASSERT_TRUE(r);
  EXPECT_THAT(r->components, ElementsAre("*", "fees"));
}

TEST(ComposedIdentifier, Mapping) {
  // Any spaces, tabs or newlines may surround "->", but the two characters must be adjacent: "- >"
  // fails at 1:5.
  for (const std::string text : {"x.y -> *.y", "x.y->*.y", "x.y\n->\t*.y"}) {
    auto r = ComposedIdentifier::parse_mapping(text);
    ASSERT_TRUE(r) << text;
    EXPECT_THAT(r->first.components, ElementsAre("x", "y"));
    EXPECT_THAT(r->second.components, ElementsAre("*", "y"));
  }
  // Options are allowed on both sides of the arrow, and each side normalises on its own.
  auto r = ComposedIdentifier::parse_mapping("a:{k=1} -> b:{2}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first.to_text(), R"(a:{k="1"})");
  EXPECT_EQ(r->second.to_text(), R"(b:{"2"})");
}

}  // namespace
}  // namespace corvane::composed_identifier
