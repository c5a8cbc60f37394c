/*
 * Checks decode_i24 over a table of inputs. Numbers are built directly as content, and texts cover
 * signs, radix prefixes, underscores, empty digits and each parse error. JSON is passed through
 * records::from_json to show how the reader's value kinds reach the decoder. Each case compares
 * either the decimal tick or the error's text.
 */
#include "market/data/decode_i24.h"

#include <gtest/gtest.h>

#include "records/json.h"

namespace corvane::market::data {
namespace {

using records::Content;

// Both outcomes become strings, so successes and failures share one table of expected texts.
std::string tick(const Content& v) {
  auto r = decode_i24(v);
  return r ? std::to_string(*r) : r.error().to_string();
}
// The value as the JSON reader gives it.
std::string tick_json(std::string_view json) {
  auto v = records::from_json<Content>(json);
  EXPECT_TRUE(v) << json;
  return tick(*v);
}

TEST(DecodeI24, NumbersAndTexts) {
  // Decimal texts named for 2^255 and 2^256. The first probes the signed-range check, which its
  // negative form passes before failing at narrowing. The second probes the 256-bit limit for
  // either sign.
  const std::string two_255 = "57896044618658097711785492504343953926634992332820282019728792003956564819968";
  const std::string two_256 = "115792089237316195423570985008687907853269984665640564039457584007913129639936";
  struct Case {
    std::string got;
    std::string want;
  };
  // In the JSON cases, a number above the unsigned 64-bit range arrives as floating point and is
  // rejected by type. The extreme 64-bit integers reach the I24 range checks instead.
  const Case cases[] = {
      {tick(Content(std::uint64_t{8388607})), "8388607"},
      {tick(Content(std::uint64_t{8388608})), "-8388608"},
      {tick(Content(std::uint64_t{16777215})), "-1"},
      {tick(Content(std::uint64_t{16777216})), "Invalid overflow value for I24"},
      {tick(Content(std::int64_t{-8388608})), "-8388608"},
      {tick(Content(std::int64_t{-8388609})), "Invalid underflow value for I24"},
      {tick(Content(std::int64_t{-1})), "-1"},
      {tick(Content("-887272")), "-887272"},
      {tick(Content("887272")), "887272"},
      {tick(Content("+5")), "5"},
      {tick(Content("0x10")), "16"},
      {tick(Content("-0x10")), "-16"},
      {tick(Content("0b101")), "5"},
      {tick(Content("0o17")), "15"},
      {tick(Content("0XfF")), "255"},
      {tick(Content("1_000")), "1000"},
      {tick(Content("")), "0"},
      {tick(Content("-")), "0"},
      {tick(Content("0x")), "0"},
      {tick(Content("-0")), "0"},
      {tick(Content("1.5")), "invalid digit: ."},
      {tick(Content("1é")), "invalid digit: é"},
      {tick(Content("12a")), "digit 10 is out of range for base 10"},
      {tick(Content("0b102")), "digit 2 is out of range for base 2"},
      {tick(Content(two_255)), "number does not fit in the integer size"},
      {tick(Content("-" + two_255)), "Invalid underflow value for I24"},
      {tick(Content(two_256)), "the value is too large to fit the target type"},
      {tick(Content("-" + two_256)), "the value is too large to fit the target type"},
      {tick_json("18446744073709551615"), "Invalid overflow value for I24"},
      {tick_json("-9223372036854775808"), "Invalid underflow value for I24"},
      {tick_json("18446744073709551616"),
       "invalid type: floating point `18446744073709552000.0`, expected a 256 bit signed integer"},
      {tick_json("1.5"), "invalid type: floating point `1.5`, expected a 256 bit signed integer"},
      {tick_json("true"), "invalid type: boolean `true`, expected a 256 bit signed integer"},
      {tick_json("null"), "invalid type: null, expected a 256 bit signed integer"},
      {tick_json("[1]"), "invalid type: sequence, expected a 256 bit signed integer"},
      {tick(Content(Content::Bytes{"\x01"})), "invalid type: byte array, expected a 256 bit signed integer"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace corvane::market::data
