/*
 * Table-driven checks of parse_unsigned_with_separators. Each case pairs a text with its value, or
 * with nullopt where the text must be refused, and a failing text is shown in the assertion
 * message.
 */
#include "fields/integer_text.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace corvane::fields {
namespace {

struct Case {
  std::string_view text;
  std::optional<std::uint64_t> expected;
};

class IntegerText : public ::testing::TestWithParam<Case> {};

TEST_P(IntegerText, Reads) {
  const auto& c = GetParam();
  EXPECT_EQ(parse_unsigned_with_separators(c.text), c.expected) << c.text;
}

// "1_000e15" is 1000 × 10^15 = 10^18, which fits, while "1_000e18" overflows. "1e19" uses the
// largest power, and "0e19" gives 0 while "0e20" fails on the exponent alone. "1e4294967296"
// exceeds the exponent's 32-bit limit, and "5e_" and "e5" each have an empty part.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerText,
    ::testing::Values(Case{"0", 0}, Case{"42", 42}, Case{"1_000", 1000}, Case{"_1__0_", 10},
                      Case{"1_000e15", 1000000000000000000ULL}, Case{"1_000e18", std::nullopt},
                      Case{"1e1_9", 10000000000000000000ULL}, Case{"1e19", 10000000000000000000ULL},
                      Case{"18_446_744_073_709_551_615", UINT64_MAX},
                      Case{"18446744073709551616", std::nullopt}, Case{"5e0", 5}, Case{"5E2", 500},
                      Case{"18446744073709551615e0", UINT64_MAX}, Case{"2e19", std::nullopt},
                      Case{"0e19", 0}, Case{"0e20", std::nullopt}, Case{"1e4294967296", std::nullopt},
                      Case{"5e", std::nullopt}, Case{"5e_", std::nullopt}, Case{"e5", std::nullopt},
                      Case{"_", std::nullopt}, Case{"", std::nullopt}, Case{"-5", std::nullopt},
                      Case{"+5", std::nullopt}, Case{"5e-1", std::nullopt}, Case{"5e+1", std::nullopt},
                      Case{"5.0", std::nullopt}, Case{" 5", std::nullopt}, Case{"5 ", std::nullopt},
                      Case{"5e1e1", std::nullopt}, Case{"0x10", std::nullopt}));

}  // namespace
}  // namespace corvane::fields
