#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include "records/records.h"

namespace corvane::records {
namespace {

// Every finite double written in its shortest text must read back bit for bit: simulator state
// (price paths, fee growth) is written to JSON and read back to continue a run identically.
TEST(JsonFloat, ShortestTextReadsBackBitForBit) {
  EXPECT_EQ(from_json<double>("2005.8611652452087").value(), 2005.8611652452087);
  EXPECT_EQ(from_json<double>("-0.0").value(), 0.0);
  EXPECT_TRUE(std::signbit(from_json<double>("-0.0").value()));
  EXPECT_EQ(from_json<double>("5e-324").value(), 5e-324);
  EXPECT_EQ(from_json<double>("1.7976931348623157e308").value(), 1.7976931348623157e308);

  std::mt19937_64 bits(7);
  int checked = 0;
  while (checked < 200000) {
    const double value = std::bit_cast<double>(bits());
    if (!std::isfinite(value)) continue;
    const auto text = to_json(value);
    const auto back = from_json<double>(text);
    ASSERT_TRUE(back.has_value()) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(value)) << text;
    ++checked;
  }
}

TEST(JsonFloat, OutOfRangeAndUnderflow) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: reads as zero
  };
  const Case cases[] = {
      {"1e309", "number out of range at line 1 column 5"},
      {"-2e308", "number out of range at line 1 column 6"},
      {"123456789012345678901234567890e300", "number out of range at line 1 column 34"},
      {"1e-400", nullptr},
      {"0.000000000000000000001e-330", nullptr},
      {"0e999999999", nullptr},
  };
  for (const auto& c : cases) {
    const auto read = from_json<double>(c.text);
    if (c.error) {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_EQ(read.error().to_string(), c.error) << c.text;
    } else {
      ASSERT_TRUE(read.has_value()) << c.text;
      EXPECT_EQ(*read, 0.0) << c.text;
    }
  }
}

}  // namespace
}  // namespace corvane::records
