/*
 * Checks that the fixed-position fast path of parse_datetime agrees with the general parser, and
 * pins a few values and error texts.
 */
#include "records/datetime.h"

#include <gtest/gtest.h>

namespace corvane::records {
namespace {

// Renders a result as seconds+nanos or as the error text, so successes and failures compare as one
// string.
std::string read(std::string_view text) {
  auto v = parse_datetime(text);
  if (!v) return v.error();
  return std::to_string(v->seconds) + "+" + std::to_string(v->nanos);
}

// The written form is read by a short path; a text that differs only in the case of its
// separators takes the general parser and must give the same value.
TEST(DateTime, WrittenFormReadsAsTheGeneralParserReadsIt) {
  const char* const texts[] = {
      "1970-01-01T00:00:00Z",           "2021-05-05T21:42:11Z",          "2024-02-29T23:59:59Z",
      "0000-01-01T00:00:00Z",           "9999-12-31T23:59:59Z",          "2015-07-30T15:26:13.5Z",
      "2015-07-30T15:26:13.500Z",       "2015-07-30T15:26:13.000001Z",   "2015-07-30T15:26:13.123456789Z",
      "2015-07-30T15:26:13.1234567891Z", "2016-12-31T23:59:60Z",          "2023-02-29T00:00:00Z",
      "2024-13-01T00:00:00Z",           "2024-01-01T24:00:00Z",          "2024-01-01T00:60:00Z",
      "2024-01-01T00:00:61Z",           "2024-01-00T00:00:00Z",          "2024-01-01T00:00:00.Z",
      "2024-0a-01T00:00:00Z",           "1900-02-29T00:00:00Z",          "2000-02-29T00:00:00Z",
  };
  for (std::string text : texts) {
    std::string general = text;
    // Lowercasing the T at position 10 and the final Z makes the fast path decline, which forces
    // the general parser onto the same instant.
    general[10] = 't';
    general.back() = 'z';
    EXPECT_EQ(read(text), read(general)) << text;
  }
  struct Case {
    std::string text;
    std::string want;
  };
  // The leap second reads as 23:59:59 with nanos of a full second, and ten fraction digits keep
  // only nine.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", "0+0"},
      {"2015-07-30T15:26:13.5Z", "1438269973+500000000"},
      {"2015-07-30T15:26:13.1234567891Z", "1438269973+123456789"},
      {"2016-12-31T23:59:60Z", "1483228799+1000000000"},
      {"2023-02-29T00:00:00Z", "input is out of range"},
      {"2024-01-01T00:00:00.Z", "input contains invalid characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace corvane::records
