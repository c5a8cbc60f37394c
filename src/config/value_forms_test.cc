/*
 * Tests the three value forms. For UInt64Config it checks which integers, whole floats and digit
 * texts are accepted and the exact message for each refusal. It also tests parse_uint64_text and
 * uint64_from_float directly, the range and token types TimestampConfig reads, and AmountConfig's
 * use of the decimal reader. Most cases go through read_both, so the JSON and YAML readings must
 * agree. Results are compared as values, debug forms or message text.
 */
#include "config/value_forms.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "config/common.h"
#include "config/test_forms.h"
#include "records/content_reader.h"

namespace corvane::config {
namespace {

using testing::message_of;
using testing::read_both;

// The expecting text that ends every UInt64Config message.
constexpr std::string_view kU64 = "an unsigned 64-bit integer";

// from_content reads one value of the named form from content that has already been parsed.
auto read_u64 = [](const records::Content& c) { return records::from_content<UInt64Config>(c); };
auto read_ts = [](const records::Content& c) { return records::from_content<TimestampConfig>(c); };
auto read_amount = [](const records::Content& c) { return records::from_content<AmountConfig>(c); };

// Unquoted 1e3 is a float token and goes through uint64_from_float. Quoted "1e3" goes through
// parse_uint64_text. For "1_2e_3", removing the separators gives "12e3", which is 12 × 1000 =
// 12000. "0e19" and "1e19" pass because an exponent of 19 is still within the limit.
TEST(UInt64Config, ReadsIntegersWholeFloatsAndDigitTexts) {
  struct Case {
    std::string_view json;
    uint64_t value;
  };
  const Case cases[] = {
      {"1000", 1000},
      {"1000.0", 1000},
      {"1e3", 1000},
      {R"("1_000")", 1000},
      {R"("1e3")", 1000},
      {R"("12e3")", 12000},
      {R"("12E3")", 12000},
      {R"("1_2e_3")", 12000},
      {R"("0e19")", 0},
      {"-0.0", 0},
      {"18446744073709551615", std::numeric_limits<uint64_t>::max()},
      {R"("18_446_744_073_709_551_615")", std::numeric_limits<uint64_t>::max()},
      {R"("1e19")", 10000000000000000000ULL},
      {"9007199254740992.0", 9007199254740992ULL},
  };
  for (const auto& c : cases) {
    auto r = read_both(read_u64, c.json);
    // The error is streamed only when the value is missing, so a failure shows the reader's
    // message.
    ASSERT_TRUE(r.has_value()) << c.json << ": " << r.error().to_string();
    EXPECT_EQ(r->get(), c.value) << c.json;
  }
}

// Overflow of the digits, of the power of ten or of the product, a fraction, a sign, NaN and
// infinities are all refusals: nothing wraps around and no float reaches an integer conversion
// outside the range.
TEST(UInt64Config, RefusesWhatIsNoUnsigned64BitInteger) {
  struct Case {
    std::string_view json;
    std::string message;
  };
  // Every refusal message ends with the same expected clause.
  const std::string e = std::string(", expected ") + std::string(kU64);
  // "2e19" is refused because 10^19 is greater than max / 2. "1e20" and "0e20" are refused by the
  // exponent limit before the base is checked. The last exponent overflows while its digits are
  // read. A point, a sign, a space or an empty text fails parse_digits. A float that is too large
  // is printed in its float form, for example 18446744073709552000.0.
  const Case cases[] = {
      {"-1", "invalid value: integer `-1`" + e},
      {"2.5", "invalid value: floating point `2.5`" + e},
      {"-1.0", "invalid value: floating point `-1.0`" + e},
      {"18446744073709551616.0", "invalid value: floating point `18446744073709552000.0`" + e},
      {"1e300", "invalid value: floating point `1" + std::string(300, '0') + ".0`" + e},
      {R"("1.2e4")", R"(invalid value: string "1.2e4")" + e},
      {R"("+5")", R"(invalid value: string "+5")" + e},
      {R"("-5")", R"(invalid value: string "-5")" + e},
      {R"("1e")", R"(invalid value: string "1e")" + e},
      {R"("e3")", R"(invalid value: string "e3")" + e},
      {R"("1e-3")", R"(invalid value: string "1e-3")" + e},
      {R"("")", R"(invalid value: string "")" + e},
      {R"("_")", R"(invalid value: string "_")" + e},
      {R"(" 1")", R"(invalid value: string " 1")" + e},
      {R"("99999999999999999999")", R"(invalid value: string "99999999999999999999")" + e},
      {R"("2e19")", R"(invalid value: string "2e19")" + e},
      {R"("1e20")", R"(invalid value: string "1e20")" + e},
      {R"("0e20")", R"(invalid value: string "0e20")" + e},
      {R"("1e99999999999999999999")", R"(invalid value: string "1e99999999999999999999")" + e},
      {"true", "invalid type: boolean `true`" + e},
      {"null", "invalid type: unit value" + e},
      {"[1]", "invalid type: sequence" + e},
      {"{}", "invalid type: map" + e},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(read_both(read_u64, c.json)), c.message) << c.json;
}

// The digit text alone: separators anywhere, an exponent whose power of ten fits in 64 bits, a
// product that does not overflow; nothing else.
struct DigitTextCase {
  std::string_view text;
  std::optional<uint64_t> expected;
};

class DigitTexts : public ::testing::TestWithParam<DigitTextCase> {};

TEST_P(DigitTexts, Reads) {
  const auto& c = GetParam();
  EXPECT_EQ(parse_uint64_text(c.text), c.expected) << c.text;
}

constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();
// "_1__0_" becomes "10". For "1_000e18", 1000 is greater than max / 10^18, so it is refused, while
// 1000e15 = 10^18 fits. "1e1_9" loses its separator and becomes 1e19. The max with e0 has a power
// of 1 and passes. "5e_" leaves an empty exponent. In "5e1e1", the first e splits the text and the
// exponent "1e1" is not all digits. "1e4294967296" reads as digits but is above 19.
INSTANTIATE_TEST_SUITE_P(
    Cases, DigitTexts,
    ::testing::Values(DigitTextCase{"0", 0}, DigitTextCase{"42", 42}, DigitTextCase{"1_000", 1000},
                      DigitTextCase{"_1__0_", 10}, DigitTextCase{"1_000e15", 1000000000000000000ULL},
                      DigitTextCase{"1_000e18", std::nullopt}, DigitTextCase{"1e1_9", 10000000000000000000ULL},
                      DigitTextCase{"1e19", 10000000000000000000ULL},
                      DigitTextCase{"18_446_744_073_709_551_615", kMaxU64},
                      DigitTextCase{"18446744073709551616", std::nullopt}, DigitTextCase{"5e0", 5},
                      DigitTextCase{"5E2", 500}, DigitTextCase{"18446744073709551615e0", kMaxU64},
                      DigitTextCase{"2e19", std::nullopt}, DigitTextCase{"0e19", 0},
                      DigitTextCase{"0e20", std::nullopt}, DigitTextCase{"1e4294967296", std::nullopt},
                      DigitTextCase{"5e", std::nullopt}, DigitTextCase{"5e_", std::nullopt},
                      DigitTextCase{"e5", std::nullopt}, DigitTextCase{"_", std::nullopt},
                      DigitTextCase{"", std::nullopt}, DigitTextCase{"-5", std::nullopt},
                      DigitTextCase{"+5", std::nullopt}, DigitTextCase{"5e-1", std::nullopt},
                      DigitTextCase{"5e+1", std::nullopt}, DigitTextCase{"5.0", std::nullopt},
                      DigitTextCase{" 5", std::nullopt}, DigitTextCase{"5 ", std::nullopt},
                      DigitTextCase{"5e1e1", std::nullopt}, DigitTextCase{"0x10", std::nullopt}));

// Each value is refused both by the helper and by the codec given float content. -0.5 is refused
// because it is below zero, not truncated to 0, and 2^64 fails the >= bound.
TEST(UInt64Config, FloatsThatAreNoNumberAreRefusedBeforeAnyConversion) {
  for (double f : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), 18446744073709551616.0, -0.5}) {
    EXPECT_FALSE(uint64_from_float(f).has_value()) << f;
    EXPECT_FALSE(records::from_content<UInt64Config>(records::Content(f)).has_value()) << f;
  }
  EXPECT_EQ(uint64_from_float(18446744073709549568.0), 18446744073709549568ULL);  // the largest float below 2^64
}

// Only integer tokens are read, so a string, 1.5 and even 0.0 give "invalid type". The bounds
// 253402300799 and -62167219200 are accepted, and one past either is refused. The unsigned maximum
// is refused before any cast to a signed value, and the signed minimum is refused by the range
// check.
TEST(TimestampConfig, ReadsWholeSecondsAroundTheEpoch) {
  struct Case {
    std::string_view json;
    std::string result;  // the debug form, or the message
  };
  const Case cases[] = {
      {"0", "TimestampConfig(1970-01-01T00:00:00Z)"},
      {"-86400", "TimestampConfig(1969-12-31T00:00:00Z)"},
      {"-1", "TimestampConfig(1969-12-31T23:59:59Z)"},
      {"1700000000", "TimestampConfig(2023-11-14T22:13:20Z)"},
      {"253402300799", "TimestampConfig(9999-12-31T23:59:59Z)"},
      {"-62167219200", "TimestampConfig(0000-01-01T00:00:00Z)"},
      {"253402300800", "invalid or out-of-range datetime"},
      {"-62167219201", "invalid or out-of-range datetime"},
      {"18446744073709551615", "invalid or out-of-range datetime"},
      {"-9223372036854775808", "invalid or out-of-range datetime"},
      {R"("1970-01-01T00:00:00Z")",
       R"(invalid type: string "1970-01-01T00:00:00Z", expected a unix timestamp in seconds)"},
      {"1.5", "invalid type: floating point `1.5`, expected a unix timestamp in seconds"},
      {"0.0", "invalid type: floating point `0.0`, expected a unix timestamp in seconds"},
      {"true", "invalid type: boolean `true`, expected a unix timestamp in seconds"},
      {"null", "invalid type: unit value, expected a unix timestamp in seconds"},
  };
  for (const auto& c : cases) {
    auto r = read_both(read_ts, c.json);
    EXPECT_EQ(r ? debug_string(*r) : r.error().message(), c.result) << c.json;
  }
}

// A single element of the wrong type fails the whole list, with that element's message and no
// partial result.
TEST(TimestampConfig, ListFailsAsAWholeOnOneBadElement) {
  auto ok = read_timestamp_list(testing::json_content("[0, 60, -60]"));
  ASSERT_TRUE(ok.has_value());
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[2].value.unix_seconds, -60);
  auto bad = read_timestamp_list(testing::json_content(R"([0, "60"])"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), R"(invalid type: string "60", expected a unix timestamp in seconds)");
}

// UInt64Config is written as a plain unsigned integer, up to the maximum, and TimestampConfig as
// signed whole seconds.
TEST(ValueForms, WrittenForms) {
  EXPECT_EQ(uint64_config_to_json(UInt64Config{{7}}), "7");
  EXPECT_EQ(uint64_config_to_json(UInt64Config{{std::numeric_limits<uint64_t>::max()}}), "18446744073709551615");
  EXPECT_EQ(timestamp_config_to_json(TimestampConfig{clock::DateTime{-86400, 0}}), "-86400");
  EXPECT_EQ(timestamp_config_to_json(TimestampConfig{clock::DateTime{1700000000, 0}}), "1700000000");
}

TEST(ValueForms, DebugForms) {
  EXPECT_EQ(debug_string(UInt64Config{{7}}), "UInt64Config(UInt64(7))");
  EXPECT_EQ(debug_string(AmountConfig{*decimal::Decimal::parse("0.5")}), "AmountConfig(Normal(0.5))");
  EXPECT_EQ(debug_string(AmountConfig{decimal::Decimal::nan()}), "AmountConfig(NaN)");
  // A default TimestampConfig holds zero seconds, which is the epoch.
  EXPECT_EQ(debug_string(TimestampConfig{}), "TimestampConfig(1970-01-01T00:00:00Z)");
}

// Number and text forms give the same value. "nan" is accepted in any case, but a trailing space
// is refused. Separators and exponents are read, and 1e300 gives NaN. The messages carry the
// decimal reader's expected text.
TEST(AmountConfig, TheDecimalReaderOfEveryConfigurationRecord) {
  struct Case {
    std::string_view json;
    std::string result;  // debug form or message
  };
  const std::string e = ", expected a Decimal type representing a fixed-point number";
  const Case cases[] = {
      {"0.0005", "AmountConfig(Normal(0.0005))"},
      {R"("0.0005")", "AmountConfig(Normal(0.0005))"},
      {R"("nan")", "AmountConfig(NaN)"},
      {R"("NAN")", "AmountConfig(NaN)"},
      {R"("NaN")", "AmountConfig(NaN)"},
      {R"("1_000")", "AmountConfig(Normal(1000))"},
      {R"("1.5e3")", "AmountConfig(Normal(1500))"},
      {"-3", "AmountConfig(Normal(-3))"},
      {"18446744073709551615", "AmountConfig(Normal(18446744073709551615))"},
      {"1e300", "AmountConfig(NaN)"},
      {R"("1.2.3")", R"(invalid value: string "1.2.3")" + e},
      {R"("nan ")", R"(invalid value: string "nan ")" + e},
      {"true", "invalid type: boolean `true`" + e},
      {"null", "invalid type: unit value" + e},
      {"[1]", "invalid type: sequence" + e},
      {R"({"a":1})", "invalid type: map" + e},
  };
  for (const auto& c : cases) {
    auto r = read_both(read_amount, c.json);
    EXPECT_EQ(r ? debug_string(*r) : r.error().message(), c.result) << c.json;
  }
  // The float and the text give the same representation.
  auto f = records::from_content<AmountConfig>(testing::json_content("0.0005"));
  auto t = records::from_content<AmountConfig>(testing::json_content(R"("0.0005")"));
  ASSERT_TRUE(f && t);
  EXPECT_TRUE(*f == *t);
}

}  // namespace
}  // namespace corvane::config
