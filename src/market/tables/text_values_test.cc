/*
 * Table-driven tests of the column readers. Each result is rendered as text, so a value and an
 * error reason can share one expected column. Every integer text is read both as uint8_t and as
 * int64_t, to show how sign and width change the reason. The float and date tests check values and
 * the exact reason texts.
 */
#include "market/tables/text_values.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace corvane::market::tables {
namespace {

template <class T>
std::string integer(std::string_view text) {
  auto v = parse_integer<T>(text);
  return v ? std::to_string(*v) : "error: " + std::string(v.error());
}

TEST(TextValues, Integers) {
  struct Case {
    std::string text;
    std::string u8;
    std::string i64;
  };
  const std::string empty = "error: cannot parse integer from empty string";
  const std::string digit = "error: invalid digit found in string";
  const std::string large = "error: number too large to fit in target type";
  const std::string small = "error: number too small to fit in target type";
  // "-1" fails as a digit for uint8_t because '-' is only taken for signed types. In "2560x",
  // uint8_t overflows at the final '0' before reaching 'x', while int64_t reaches 'x'.
  // "-9223372036854775808" fits because negative values are built downward toward the minimum.
  const Case cases[] = {
      {"18", "18", "18"},
      {"+18", "18", "18"},
      {"0", "0", "0"},
      {"007", "7", "7"},
      {"255", "255", "255"},
      {"256", large, "256"},
      {"", empty, empty},
      {"+", digit, digit},
      {"-", digit, digit},
      {"-1", digit, "-1"},
      {"-60", digit, "-60"},
      {"--1", digit, digit},
      {" 1", digit, digit},
      {"1 ", digit, digit},
      {"1.0", digit, digit},
      {"2560x", large, digit},
      {"9223372036854775807", large, "9223372036854775807"},
      {"9223372036854775808", large, large},
      {"-9223372036854775808", digit, "-9223372036854775808"},
      {"-9223372036854775809", digit, small},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(integer<std::uint8_t>(c.text), c.u8) << c.text;
    EXPECT_EQ(integer<std::int64_t>(c.text), c.i64) << c.text;
  }
  // The wider unsigned types take their maximum exactly and reject one more.
  EXPECT_EQ(integer<std::uint32_t>("4294967295"), "4294967295");
  EXPECT_EQ(integer<std::uint32_t>("4294967296"), large);
  EXPECT_EQ(integer<std::uint64_t>("18446744073709551615"), "18446744073709551615");
  EXPECT_EQ(integer<std::uint64_t>("18446744073709551616"), large);
}

TEST(TextValues, Floats) {
  struct Case {
    std::string text;
    double value;
  };
  // The doubles are compared exactly. The C++ literals round to nearest, as from_chars does, so
  // the two agree. "1e400" and "1e-400" go through the out-of-range branch.
  const Case good[] = {
      {"0.0", 0.0},      {"25513437.58", 25513437.58}, {"-1.5", -1.5}, {"+2", 2.0},     {"1.", 1.0},
      {".5", 0.5},       {"1e3", 1000.0},              {"1E-2", 0.01}, {"1e+2", 100.0}, {"inf", HUGE_VAL},
      {"-Infinity", -HUGE_VAL}, {"1e400", HUGE_VAL},   {"1e-400", 0.0}, {"0.1", 0.1},
  };
  for (const auto& c : good) {
    auto v = parse_float(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
  }
  // NaN never compares equal, even to itself, so it is tested with isnan outside the table.
  EXPECT_TRUE(std::isnan(*parse_float("NaN")));
  EXPECT_EQ(parse_float("").error(), "cannot parse float from empty string");
  // "0x10" and "nan(1)" are forms from_chars would take by itself; the shape check rejects them.
  for (const char* bad : {"abc", ".", "+", "1e", "1e+", "0x10", " 1", "1 ", "1.2.3", "nan(1)", "1,5"})
    EXPECT_EQ(parse_float(bad).error(), "invalid float literal") << bad;
}

TEST(TextValues, NaiveUtcDates) {
  struct Case {
    std::string text;
    std::string want;
  };
  // "2023-02-29" is out of range because 2023 is not a leap year. "23:60:00" fails because 60 is
  // allowed only in the seconds.
  const Case cases[] = {
      {"2021-05-04 19:52:36", "2021-05-04T19:52:36Z"},
      {"2024-02-29 00:00:00", "2024-02-29T00:00:00Z"},
      {"1970-01-01 00:00:00", "1970-01-01T00:00:00Z"},
      {"2021-5-4 9:2:3", "2021-05-04T09:02:03Z"},
      {"2021-05-04 19:52:36.5", "error: trailing input"},
      {"2021-05-04 19:52:36Z", "error: trailing input"},
      {"2021-05-04T19:52:36", "error: input contains invalid characters"},
      {"2021-05-04 19:52", "error: premature end of input"},
      {"", "error: premature end of input"},
      {"x021-05-04 19:52:36", "error: input contains invalid characters"},
      {"2021-13-04 19:52:36", "error: input is out of range"},
      {"2023-02-29 19:52:36", "error: input is out of range"},
      {"2021-05-04 24:00:00", "error: input is out of range"},
      {"2021-05-04 23:60:00", "error: input is out of range"},
  };
  for (const auto& c : cases) {
    auto v = parse_naive_utc(c.text);
    EXPECT_EQ(v ? records::datetime_text(*v) : "error: " + std::string(v.error()), c.want) << c.text;
  }
}

}  // namespace
}  // namespace corvane::market::tables
