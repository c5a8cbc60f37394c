/*
 * Checks parse_block_number on accepted texts, including leading zeros and the exact 64-bit
 * maximum, and on refused texts, comparing the full message of each refusal.
 */
#include "engine/python_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace corvane::engine {
namespace {

// "00042" shows that leading zeros are read, and 18446744073709551615 is the largest text that
// still fits.
TEST(ParseBlockNumber, ReadsDigitsWithAnOptionalPlus) {
  const struct {
    const char* text;
    std::uint64_t value;
  } cases[] = {{"0", 0}, {"+17", 17}, {"00042", 42}, {"18446744073709551615", UINT64_MAX}};
  for (const auto& c : cases) {
    auto parsed = parse_block_number(c.text);
    // ASSERT ends the test at the first text that fails to parse, so the dereference below only
    // ever runs on a value.
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.value) << c.text;
  }
}

// The last two cases share a too-large prefix: the trailing x turns the overflow message into the
// invalid-digit one, because every character is scanned before overflow is reported.
TEST(ParseBlockNumber, RefusesOtherTexts) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "Invalid block number: cannot parse integer from empty string"},
      {"-1", "Invalid block number: invalid digit found in string"},
      {"+", "Invalid block number: invalid digit found in string"},
      {"-", "Invalid block number: invalid digit found in string"},
      {"1_000", "Invalid block number: invalid digit found in string"},
      {" 1", "Invalid block number: invalid digit found in string"},
      {"1 ", "Invalid block number: invalid digit found in string"},
      {"++1", "Invalid block number: invalid digit found in string"},
      {"18446744073709551616", "Invalid block number: number too large to fit in target type"},
      {"99999999999999999999999", "Invalid block number: number too large to fit in target type"},
      {"99999999999999999999999x", "Invalid block number: invalid digit found in string"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_block_number(c.text);
    ASSERT_FALSE(parsed) << c.text;
    // The whole message is compared, prefix included, so a change to the prefix or to any reason
    // text fails here.
    EXPECT_EQ(parsed.error().message(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace corvane::engine
