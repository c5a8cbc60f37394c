/*
 * Checks that kDecimalPattern and Decimal::parse agree. Listed texts each name an expected
 * outcome, random short texts must agree one way or both, and the generated definition is compared
 * with a literal JSON copy. The pattern only judges syntax, so a text that is well-formed but too
 * large must match the pattern and still fail the parse with a range error.
 */
#include "decimal/schema.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

#include "decimal/decimal.h"

namespace corvane::decimal {
namespace {

// JSON-schema validators search for the pattern (ECMAScript semantics); the
// anchors alone make it a whole-text match.
bool pattern_accepts(const std::string& text) {
  // The function-local static compiles the pattern once, on the first call. The test reuses it for
  // tens of thousands of texts.
  static const std::regex re(std::string(schema::kDecimalPattern), std::regex::ECMAScript);
  return std::regex_search(text, re);
}

// These are the only parse errors the pattern cannot foresee, because they depend on magnitude
// rather than on the characters.
bool is_range_failure(ParseError e) { return e == ParseError::Overflow || e == ParseError::ScaleOutOfRange; }

// OutOfRange means the pattern matches but the parse fails with one of the range errors above.
enum class Expect { Accepted, Rejected, OutOfRange };

struct Case {
  std::string text;
  Expect expect;
};

TEST(DecimalSchema, PatternAgreesWithParse) {
  // The cases pin down the order rules. "1e-+3" is accepted but "1e+-3" is rejected, because a
  // minus may come before a plus and not after it. "79228162514264337593543950335" is 2^96 - 1,
  // the largest mantissa, so adding one overflows. "1\n" and "\n1" check that the anchors do not
  // match at a line break.
  const Case cases[] = {
      {"NaN", Expect::Accepted},
      {"nan", Expect::Accepted},
      {"nAN", Expect::Accepted},
      {"0", Expect::Accepted},
      {"-1.50", Expect::Accepted},
      {"+5", Expect::Accepted},
      {".5", Expect::Accepted},
      {"-.5", Expect::Accepted},
      {"5.", Expect::Accepted},
      {"1_000.000_1", Expect::Accepted},
      {"_1_000", Expect::Accepted},
      {"-_5", Expect::Accepted},
      {"_-_5", Expect::Accepted},
      {"1e1_0", Expect::Accepted},
      {"1e_5", Expect::Accepted},
      {"1e-+3", Expect::Accepted},
      {"1E+3", Expect::Accepted},
      {"1.50e1", Expect::Accepted},
      {"._5", Expect::Accepted},
      {"1._5e-_+_2_", Expect::Accepted},
      {"79228162514264337593543950335", Expect::Accepted},
      {"0.000000000000000000000000000149", Expect::Accepted},
      {"", Expect::Rejected},
      {"_", Expect::Rejected},
      {".", Expect::Rejected},
      {"-", Expect::Rejected},
      {"e5", Expect::Rejected},
      {"1e", Expect::Rejected},
      {"1e+-3", Expect::Rejected},
      {"1..2", Expect::Rejected},
      {"1.2.3", Expect::Rejected},
      {" nan", Expect::Rejected},
      {"nan0", Expect::Rejected},
      {"nana", Expect::Rejected},
      {"1abc", Expect::Rejected},
      {"1 ", Expect::Rejected},
      {"1\n", Expect::Rejected},
      {"\n1", Expect::Rejected},
      {"0x10", Expect::Rejected},
      {"1e3.0", Expect::Rejected},
      {"--1", Expect::Rejected},
      {"inf", Expect::Rejected},
      {"0." + std::string(28, '0') + "1.1", Expect::Rejected},
      // Well-formed, but beyond the mantissa or the scale limit.
      {"79228162514264337593543950336", Expect::OutOfRange},
      {"1e29", Expect::OutOfRange},
      {"1e-29", Expect::OutOfRange},
      {"10e28", Expect::OutOfRange},
      {"0.1e-28", Expect::OutOfRange},
      {"1e4294967296", Expect::OutOfRange},
      {"1_e9_9", Expect::OutOfRange},
  };
  for (const auto& c : cases) {
    // Labels every failure with the text under test, since one test body runs all the cases.
    SCOPED_TRACE("text: \"" + c.text + "\"");
    const auto parsed = Decimal::parse(c.text);
    const bool matches = pattern_accepts(c.text);
    switch (c.expect) {
      case Expect::Accepted:
        EXPECT_TRUE(parsed.has_value());
        EXPECT_TRUE(matches);
        break;
      case Expect::Rejected:
        EXPECT_FALSE(parsed.has_value());
        EXPECT_FALSE(matches);
        break;
      case Expect::OutOfRange:
        // This is ASSERT rather than EXPECT because parsed.error() must not be read when the parse
        // succeeded; a failure here ends the whole test.
        ASSERT_FALSE(parsed.has_value());
        EXPECT_TRUE(is_range_failure(parsed.error()));
        EXPECT_TRUE(matches);
        break;
    }
  }
}

TEST(DecimalSchema, PatternAgreesWithParseOnGeneratedTexts) {
  // Short texts over the characters that matter: whatever the parse accepts the
  // pattern matches, and whatever the pattern matches the parse accepts unless
  // the number is out of range.
  const std::string alphabet = "0159_.+-eEnaN x";
  // The fixed seed makes every run generate the same texts, so a failure can be reproduced.
  std::mt19937 gen(4242);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  // Lengths start at 0, so the empty text is also generated.
  std::uniform_int_distribution<int> length(0, 8);
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const int n = length(gen);
    for (int k = 0; k < n; ++k) text.push_back(alphabet[pick(gen)]);
    const auto parsed = Decimal::parse(text);
    const bool matches = pattern_accepts(text);
    if (parsed) {
      ++accepted;
      EXPECT_TRUE(matches) << "parse accepts \"" << text << "\"";
    } else if (matches) {
      // When the pattern matches but the parse fails, the only acceptable reason is a range error.
      EXPECT_TRUE(is_range_failure(parsed.error())) << "pattern accepts \"" << text << "\"";
    }
  }
  // This guards against a run in which almost nothing parses, which would make the first check
  // hollow.
  EXPECT_GT(accepted, 500);
}

TEST(DecimalSchema, Definition) {
  // The pattern is spelled out literally, so any change to kDecimalPattern must also change this
  // test. The raw string's "\\." is JSON for "\.", the same text as the C++ constant.
  const nlohmann::json expected = nlohmann::json::parse(R"({"oneOf": [{"type": "number"},
      {"type": "string", "pattern": "^(?:[nN][aA][nN]|_*(?:[+-]_*)?(?:[0-9][0-9_]*(?:\\.[0-9_]*)?|\\._*[0-9][0-9_]*)(?:[eE]_*(?:-_*)?(?:\\+_*)?[0-9][0-9_]*)?)$"}]})");
  EXPECT_EQ(schema::decimal_schema(), expected);
  corvane::schema::SchemaGenerator gen;
  // TypeSchema marks Decimal as referenceable, so the generator returns a $ref and files the
  // schema under its id.
  EXPECT_EQ(gen.subschema_for<Decimal>().dump(), R"({"$ref":"#/definitions/Decimal"})");
  const auto definitions = gen.take_definitions();
  // One subschema_for call for one type must leave exactly one definition.
  ASSERT_EQ(definitions.size(), 1u);
  EXPECT_EQ(definitions.at("Decimal"), expected);
}

}  // namespace
}  // namespace corvane::decimal
