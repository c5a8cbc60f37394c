/*
 * Tests for parse_condition that compare the debug text of parsed trees with expected strings, and
 * the kind, message, position and depth limit of each failure. In the debug text an unchecked
 * identifier prints as name@offset, where the offset is the byte at which the identifier starts.
 * The expected strings therefore pin down precedence, associativity, number forms, option syntax
 * and error labels together.
 */
#include "micro_language/parser.h"

#include <gtest/gtest.h>

namespace corvane::micro_language {
namespace {

// Returns the tree's debug text, or "ERR " plus the message, so that a failed parse shows up as a
// readable mismatch in EXPECT_EQ instead of an access to an empty result.
std::string tree(std::string_view text) {
  auto r = parse_condition(text);
  if (!r) return "ERR " + r.error().message();
  return debug(*r);
}

struct TreeCase {
  const char* text;
  const char* tree;
};

TEST(ParserTest, PrecedenceAndAssociativity) {
  // Reading the cases: "^" and "**" are the same right-associative power, "-" is left-associative,
  // and power binds tighter than "*". A leading sign belongs to the literal, so "-2 ** 2" is
  // Pow(-2, 2). NOT binds looser than "=" but tighter than AND, and AND tighter than OR. The
  // keywords take either all-upper or all-lower case. "NOTa" is an identifier, and so is "true"
  // where a value is expected. In a window, "t-1/365" becomes Days(1).
  const TreeCase cases[] = {
      {"2 ^ 3 ^ 2 = 0", "Eq(Pow(2, Pow(3, 2)), 0)"},
      {"2 - 3 - 4 = 0", "Eq(Sub(Sub(2, 3), 4), 0)"},
      {"2 ** 3 * 4 = 0", "Eq(Mul(Pow(2, 3), 4), 0)"},
      {"-2 ** 2 = 0", "Eq(Pow(-2, 2), 0)"},
      {"1 + 2 * 3 = 0", "Eq(Add(1, Mul(2, 3)), 0)"},
      {"NOT a = b AND c = d", "And(Not(Eq(a@4, b@8)), Eq(c@14, d@18))"},
      {"NOTa = 1", "Eq(NOTa@0, 1)"},
      {"NOT NOT true", "Not(Not(true))"},
      {"true = x", "Eq(true@0, x@7)"},
      {"a = b OR c = d AND e = f", "Or(Eq(a@0, b@4), And(Eq(c@9, d@13), Eq(e@19, f@23)))"},
      {"a = b AND c = d AND e = f", "And(And(Eq(a@0, b@4), Eq(c@10, d@14)), Eq(e@20, f@24))"},
      {"a = b or c = d and e = f", "Or(Eq(a@0, b@4), And(Eq(c@9, d@13), Eq(e@19, f@23)))"},
      {"a<=b", "Le(a@0, b@3)"},
      {"a < b", "Lt(a@0, b@4)"},
      {"a >= b", "Ge(a@0, b@5)"},
      {"(a + b) > c", "Gt(Add(a@1, b@5), c@10)"},
      {"(a > b)", "Gt(a@1, b@5)"},
      {"x = -5", "Eq(x@0, -5)"},
      {"x = +5", "Eq(x@0, 5)"},
      {"x = 5.", "Eq(x@0, 5)"},
      {"x = 1.e5", "Eq(x@0, 100000)"},
      {"x = 0e3", "Eq(x@0, 0)"},
      {"f() > 0", "Gt(Call(f), 0)"},
      {"f (a,b) > 0", "Gt(Call(f, a@3, b@5), 0)"},
      {"log(8, 2) = 3", "Eq(Call(log, 8, 2), 3)"},
      {"mean of x.y between t=t-days(7) and t > 0",
       "Gt(Aggregation(mean, x.y@8, DelayedCurrentTime(Days(7)), CurrentTime), 0)"},
      {"sum of @x.y between t=t-1/365 and last_update > 0",
       "Gt(Aggregation(sum, x.y@8, DelayedCurrentTime(Days(1)), LastUpdate), 0)"},
      {"max of a.b between t=t- weeks( 2 ) and t=0.5 > 0",
       "Gt(Aggregation(max, a.b@7, DelayedCurrentTime(Weeks(2)), ExactTime(0.5)), 0)"},
      {"x.y:{side=buy, size} > 0", "Gt(x.y:{side=\"buy\", \"size\"}@0, 0)"},
      {"x.y:{side=\"buy\"} > 0", "Gt(x.y:{side=\"buy\"}@0, 0)"},
      {"x.y:{} > 0", "Gt(x.y@0, 0)"},
      {"@x.y > 0", "Gt(x.y@1, 0)"},
      {"0x00000000000000000000000000000000000000aB.fee > 0",
       "Gt(0x00000000000000000000000000000000000000aB.fee@0, 0)"},
      {"a\n=\tb", "Eq(a@0, b@4)"},
  };
  // Streaming the text names the failing case, since all cases share one assertion.
  for (const auto& c : cases) EXPECT_EQ(tree(c.text), c.tree) << c.text;
}

TEST(ParserTest, EquivalentTexts) {
  auto a = parse_condition("a = b");
  ASSERT_TRUE(a);
  // These two texts are only checked to parse; their trees are not compared with a.
  for (const char* text : {"(a = b)", " a = b "}) {
    auto b = parse_condition(text);
    ASSERT_TRUE(b) << text;
  }
  EXPECT_EQ(tree("((a)) = (b)"), "Eq(a@2, b@9)");
  // A window of 1/365 builds exactly the tree that days(1) builds.
  EXPECT_EQ(*parse_condition("mean of x.y between t=t-1/365 and t > 0"),
            *parse_condition("mean of x.y between t=t-days(1) and t > 0"));
  EXPECT_EQ(*parse_condition("x.y:{} > 0"), *parse_condition("x.y > 0"));
  EXPECT_EQ(*parse_condition("x.y:{side=buy} > 0"), *parse_condition("x.y:{side=\"buy\"} > 0"));
  // An option without "=" has no key, so only its quoted value is printed.
  EXPECT_EQ(tree("x.y:{buy} > 0"), "Gt(x.y:{\"buy\"}@0, 0)");
  // The same tree but for the position, one larger after the "@".
  auto plain = parse_condition("x.y > 0");
  auto at = parse_condition("@x.y > 0");
  // Walks Gt, then its left expression, then the Identifier, then the RawIdentifier. std::get
  // throws if the tree has any other shape.
  auto& raw = std::get<RawIdentifier>(
      std::get<Expression::Identifier>(std::get<ConditionNode::Gt>(at->node).left->node).ref);
  EXPECT_EQ(raw.position, 1u);
  // Once the position is zeroed the trees compare equal, which shows that the position is the only
  // difference made by "@".
  raw.position = 0;
  EXPECT_EQ(*plain, *at);
  // The @59 is the byte offset of the second x.y in this longer text.
  EXPECT_EQ(tree("mean of pool.price between t=t-days(7) and t > 1.5 AND NOT x.y:{side=buy} = 0"),
            "And(Gt(Aggregation(mean, pool.price@8, DelayedCurrentTime(Days(7)), CurrentTime), 1.5), "
            "Not(Eq(x.y:{side=\"buy\"}@59, 0)))");
}

struct ErrorCase {
  const char* text;
  const char* message;
};

// Messages read "error at line:column: expected one of", followed by the labels of the rules that
// failed at the furthest position, in the sorted order shown. Columns start at 1. A tab counts as
// one column, so "  \t" fails at 1:4. A carriage return is not skipped as space, so "x = 1\r"
// fails at 1:6.
TEST(ParserTest, ErrorTexts) {
  const ErrorCase cases[] = {
      {"a = b = c",
       "error at 1:7: expected one of \"(\", \"*\", \"**\", \"+\", \"-\", \"/\", \"AND\", \"OR\", \"^\", \"and\", "
       "\"of\", \"or\", EOF"},
      {"", "error at 1:1: expected one of \"(\", \"NOT\", \"false\", \"not\", \"true\", composed identifier, "
           "expression, float, identifier"},
      {"  \t", "error at 1:4: expected one of \"(\", \"NOT\", \"false\", \"not\", \"true\", composed identifier, "
               "expression, float, identifier"},
      {"x.y", "error at 1:4: expected one of \"*\", \"**\", \"+\", \"-\", \"/\", \":{\", \"<\", \"<=\", \"=\", "
              "\">\", \">=\", \"^\", metric options"},
      {"mean of x between t and t > 0", "error at 1:9: expected composed identifier"},
      {"x.y:{side=buy > 0", "error at 1:15: expected one of end of option '}', option separator ','"},
      {"x = 1\r", "error at 1:6: expected one of \"*\", \"**\", \"+\", \"-\", \"/\", \"AND\", \"OR\", \"^\", "
                  "\"and\", \"or\", EOF"},
  };
  for (const auto& c : cases) {
    auto r = parse_condition(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind(), Error::Kind::Parse) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
    // Every parse error carries the same description, whatever its message.
    EXPECT_EQ(r.error().description(), "parse error");
  }
}

TEST(ParserTest, RejectedTexts) {
  // Among these: "f( )" is rejected although "f()" parses, a sign must touch its digits, a leading
  // zero is refused, a unary minus may not precede an identifier, and an address one hex digit
  // shorter than the accepted one fails.
  for (const char* text : {"a=<b", "f( ) > 0", "f(a, ) > 0", "x = 012", "x = - 5", "x = -x", "x.y:{n=1} > 0",
                           "0x000000000000000000000000000000000000000.fee > 0"}) {
    auto r = parse_condition(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind(), Error::Kind::Parse) << text;
  }
  auto r = parse_condition("x = 012");
  // The failure is placed at byte 5, just after the leading zero of "012".
  EXPECT_EQ(r.error().details()->offset, 5u);
}

// The offset counts bytes and the column counts code points. Each "é" is two bytes, so offset 4 is
// column 5, and on the second line the "é" after "AND " is also column 5.
TEST(ParserTest, ColumnsCountCodePoints) {
  auto r = parse_condition("a = \xC3\xA9\xC3\xA9");  // "a = éé"
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().details()->offset, 4u);
  EXPECT_EQ(r.error().details()->column, 5u);
  auto l = parse_condition("a = b\nAND \xC3\xA9 = 1");
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().details()->line, 2u);
  EXPECT_EQ(l.error().details()->column, 5u);
  auto m = parse_condition("\xC3\xA9\xC3\xA9 a");
  ASSERT_FALSE(m);
  // A text that opens with "é" fails at its very first column.
  EXPECT_EQ(m.error().message().substr(0, 13), "error at 1:1:");
}

// A number that cannot be converted ends the parse with its own kind and no position details. The
// message quotes only the part that failed, here the exponent's digits.
TEST(ParserTest, ConversionFailuresStopTheParse) {
  auto big = parse_condition("x = 1e99999999999999999999");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind(), Error::Kind::IntegerConversion);
  EXPECT_EQ(big.error().message(), "while parsing integer number '99999999999999999999'");
  EXPECT_FALSE(big.error().details());
  auto range = parse_condition("x = 1e100");
  ASSERT_FALSE(range);
  EXPECT_EQ(range.error().kind(), Error::Kind::FloatConversion);
  EXPECT_EQ(range.error().message(), "while parsing float number '1e100'");
  // A day count of 2^63 does not fit a signed 64-bit integer, while 2^63 - 1 still does.
  auto count = parse_condition("mean of x.y between t=t-days(9223372036854775808) and t > 0");
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().message(), "while parsing integer number '9223372036854775808'");
  EXPECT_EQ(tree("mean of x.y between t=t-days(9223372036854775807) and t > 0"),
            "Gt(Aggregation(mean, x.y@8, DelayedCurrentTime(Days(9223372036854775807)), CurrentTime), 0)");
}

TEST(ParserTest, DeepNestingFailsInsteadOfExhaustingTheStack) {
  // One hundred levels of parentheses stay under kMaxNestingDepth (256) and parse.
  std::string ok = std::string(100, '(') + "a" + std::string(100, ')') + " = 1";
  EXPECT_TRUE(parse_condition(ok));
  // Parentheses, NOT and calls each count as a level. 100000 of any of them fails with
  // NestingTooDeep instead of recursing.
  for (std::string open : {"(", "NOT ", "f("}) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += open;
    deep += "a";
    auto r = parse_condition(deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::NestingTooDeep);
    EXPECT_EQ(r.error().message(), "condition nested deeper than 256 levels");
  }
}

TEST(ParserTest, LongOperatorChainsAreBoundedLikeNesting) {
  // A chain of infix operators builds a tree as deep as the chain is long: without a bound, a long
  // enough text overflowed the stack when the tree was walked or dropped.
  for (const char* link : {" + 1", " * 1", " ^ 1", " - 1"}) {
    std::string chain = "1";
    // 200000 links of each operator, including the right-associative "^".
    for (int i = 0; i < 200000; ++i) chain += link;
    auto r = parse_condition(chain + " > 0");
    ASSERT_FALSE(r) << link;
    EXPECT_EQ(r.error().kind(), Error::Kind::NestingTooDeep) << link;
  }
  std::string conditions = "a = 1";
  for (int i = 0; i < 200000; ++i) conditions += " AND a = 1";
  // A chain of AND conditions is bounded the same way.
  EXPECT_EQ(parse_condition(conditions).error().kind(), Error::Kind::NestingTooDeep);
  std::string ok = "1";
  // 200 links stay under the bound of 256 and parse.
  for (int i = 0; i < 200; ++i) ok += " + 1";
  EXPECT_TRUE(parse_condition(ok + " > 0"));
}

}  // namespace
}  // namespace corvane::micro_language
