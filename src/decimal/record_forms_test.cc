/*
 * Tests how Decimal, SerializedDecimal and TypedDecimal are read and written in JSON, MessagePack
 * and YAML through the records codecs. It also tests utf8_lossy. Reads are table-driven: each row
 * gives the input and either the canonical text of the value read or the reader's full error text,
 * position included. Written forms are compared as exact JSON text or MessagePack bytes. The
 * SerializedDecimal cases check the tag and value lookup, the named and positional forms, and a
 * TypedDecimal that refuses the other unit.
 */
#include "decimal/record_forms.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "records/records.h"

namespace corvane::decimal {
namespace {

namespace rec = corvane::records;

// One Decimal read case from JSON text.
struct ReadCase {
  std::string json;
  std::optional<std::string> canonical;  // the value read, or nullopt when reading fails
  std::string error;                     // the reader's error text when it fails
};

TEST(DecimalRecords, ReaderTakesIntegersFloatsAndTexts) {
  // Strings go through parse, so "nan" and "1_000" are accepted. JSON numbers go through the
  // integer or float paths, so 1e300 reads as NaN without an error. 2^64 reads back exactly
  // although it is above the u64 range. A string that does not parse gives an invalid value error,
  // and any other kind of token gives an invalid type error.
  const ReadCase cases[] = {
      {R"("1.50")", "1.50", ""},
      {"5", "5", ""},
      {"-5", "-5", ""},
      {"0.1", "0.1", ""},
      {"0.7", "0.7", ""},
      {"-0.0", "-0", ""},
      {"1.5e3", "1500", ""},
      {"18446744073709551616", "18446744073709551616", ""},
      {"1e300", "NaN", ""},
      {R"("nan")", "NaN", ""},
      {R"("1_000")", "1000", ""},
      {R"("1e29")", std::nullopt,
       "invalid value: string \"1e29\", expected a Decimal type representing a fixed-point number at line 1 column 6"},
      {R"("abc")", std::nullopt,
       "invalid value: string \"abc\", expected a Decimal type representing a fixed-point number at line 1 column 5"},
      {"true", std::nullopt,
       "invalid type: boolean `true`, expected a Decimal type representing a fixed-point number at line 1 column 4"},
      {"null", std::nullopt,
       "invalid type: null, expected a Decimal type representing a fixed-point number at line 1 column 4"},
      {"[1]", std::nullopt,
       "invalid type: sequence, expected a Decimal type representing a fixed-point number at line 1 column 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto d = rec::from_json<Decimal>(c.json);
    if (c.canonical) {
      ASSERT_TRUE(d.has_value()) << d.error().to_string();
      EXPECT_EQ(d->to_string(), *c.canonical);
    } else {
      ASSERT_FALSE(d.has_value());
      EXPECT_EQ(d.error().to_string(), c.error);
    }
  }
}

// A decimal is always written as a string. NaN and a float -0 keep their text, "NaN" and "-0".
TEST(DecimalRecords, WrittenAsCanonicalTextInAString) {
  EXPECT_EQ(rec::to_json(Decimal::parse("1.50").value()), R"("1.50")");
  EXPECT_EQ(rec::to_json(Decimal::nan()), R"("NaN")");
  EXPECT_EQ(rec::to_json(Decimal::from_f64(-0.0)), R"("-0")");
  // JSON numbers 0.1, 0.2 and 0.7 read back exactly and sum to 1.
  auto weights = rec::from_json<std::vector<Decimal>>("[0.1, 0.2, 0.7]");
  ASSERT_TRUE(weights.has_value());
  // Each JSON number reads as its short decimal value, so the sum is exactly 1.
  EXPECT_EQ((*weights)[0] + (*weights)[1] + (*weights)[2], Decimal::from_u64(1));
}

using SD = SerializedDecimal;

TEST(DecimalRecords, SerializedDecimalWrittenForms) {
  const TypedDecimal<Unscaled> one_token{Decimal::parse("1000000000000000000").value()};
  // A TypedDecimal writes through SerializedDecimal::from, so both give the same JSON.
  EXPECT_EQ(rec::to_json(SD::from(one_token)), R"({"type":"Unscaled","value":"1000000000000000000"})");
  EXPECT_EQ(rec::to_json(one_token), R"({"type":"Unscaled","value":"1000000000000000000"})");
  EXPECT_EQ(rec::to_json(SD{SD::Variant::Scaled, Decimal::nan()}), R"({"type":"Scaled","value":"NaN"})");

  // The named layout writes a map and the positional layout an array. The reader accepts either
  // form, so both must read back to the same value.
  const SD five{SD::Variant::Unscaled, Decimal::from_u64(5)};
  const std::vector<uint8_t> named = {0x82, 0xa4, 't', 'y', 'p', 'e', 0xa8, 'U', 'n', 's', 'c', 'a', 'l', 'e', 'd',
                                      0xa5, 'v', 'a', 'l', 'u', 'e', 0xa1, '5'};
  const std::vector<uint8_t> positional = {0x92, 0xa8, 'U', 'n', 's', 'c', 'a', 'l', 'e', 'd', 0xa1, '5'};
  EXPECT_EQ(rec::to_msgpack(five, rec::MsgpackLayout::Named), named);
  EXPECT_EQ(rec::to_msgpack(five, rec::MsgpackLayout::Positional), positional);
  EXPECT_EQ(rec::from_msgpack<SD>(named).value(), five);
  EXPECT_EQ(rec::from_msgpack<SD>(positional).value(), five);
}

// One TypedDecimal<Unscaled> read case, with the reader's error text when it fails.
struct SdCase {
  std::string json;
  std::optional<std::string> value;  // canonical text of the value read as Unscaled
  std::string error;
};

TEST(DecimalRecords, SerializedDecimalReader) {
  // The map is buffered whole, so the keys may come in any order, other keys are ignored, and an
  // integer value is accepted. The tag must match exactly, so "unscaled" fails. In the array form
  // the length reported excludes the tag. A valid Scaled value fails only at the TypedDecimal
  // step.
  const SdCase cases[] = {
      {R"({"type":"Unscaled","value":"5"})", "5", ""},
      {R"({"value":"5","type":"Unscaled"})", "5", ""},
      {R"({"type":"Unscaled","value":5})", "5", ""},
      {R"({"type":"Unscaled","note":true,"value":"1.50"})", "1.50", ""},
      {R"(["Unscaled","7"])", "7", ""},
      {R"({"type":"unscaled","value":"5"})", std::nullopt,
       "unknown variant `unscaled`, expected `Scaled` or `Unscaled` at line 1 column 31"},
      {R"({"value":"5"})", std::nullopt, "missing field `type` at line 1 column 13"},
      {R"({"type":"Unscaled","type":"Unscaled","value":"5"})", std::nullopt,
       "duplicate field `type` at line 1 column 49"},
      {R"({"type":"Unscaled"})", std::nullopt, "missing field `value` at line 1 column 19"},
      {R"({"type":"Unscaled","value":"5","value":"6"})", std::nullopt,
       "duplicate field `value` at line 1 column 43"},
      {R"({"type":5,"value":"5"})", std::nullopt,
       "invalid type: integer `5`, expected variant identifier at line 1 column 22"},
      {R"({"type":"Unscaled","value":"x"})", std::nullopt,
       "invalid value: string \"x\", expected a Decimal type representing a fixed-point number at line 1 column 31"},
      {R"(["Unscaled"])", std::nullopt,
       "invalid length 0, expected tuple variant SerializedDecimal::Unscaled with 1 element at line 1 column 12"},
      {R"(["Scaled","5","6"])", std::nullopt,
       "invalid length 2, expected tuple variant SerializedDecimal::Scaled with 1 element at line 1 column 18"},
      {R"([])", std::nullopt,
       "invalid length 0, expected internally tagged enum SerializedDecimal at line 1 column 2"},
      {R"("5")", std::nullopt,
       "invalid type: string \"5\", expected internally tagged enum SerializedDecimal at line 1 column 3"},
      {"5", std::nullopt, "invalid type: integer `5`, expected internally tagged enum SerializedDecimal at line 1 column 1"},
      {R"({"type":"Scaled","value":"5"})", std::nullopt, "expected Unscaled, found Scaled at line 1 column 29"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto d = rec::from_json<TypedDecimal<Unscaled>>(c.json);
    if (c.value) {
      ASSERT_TRUE(d.has_value()) << d.error().to_string();
      EXPECT_EQ(d->inner.to_string(), *c.value);
    } else {
      ASSERT_FALSE(d.has_value());
      EXPECT_EQ(d.error().to_string(), c.error);
    }
  }
  // A Scaled tag is a valid SerializedDecimal of its own.
  auto scaled = rec::from_json<SD>(R"({"type":"Scaled","value":"2.5"})");
  ASSERT_TRUE(scaled.has_value());
  EXPECT_EQ(scaled->type, SD::Variant::Scaled);
}

TEST(DecimalRecords, SerializedDecimalFromYamlAndBinaryTags) {
  // YAML with the value before the tag, and an unquoted number as the value, reads as well.
  auto y = rec::from_yaml<TypedDecimal<Unscaled>>("value: 1.5\ntype: Unscaled\n");
  ASSERT_TRUE(y.has_value()) << y.error().to_string();
  EXPECT_EQ(y->inner.to_string(), "1.5");

  // MessagePack binary data as a tag compares byte for byte.
  const std::vector<uint8_t> bin_tag = {0x92, 0xc4, 0x06, 'S', 'c', 'a', 'l', 'e', 'd', 0xa1, '5'};
  // A binary tag that matches a variant name byte for byte is accepted.
  auto b = rec::from_msgpack<SD>(bin_tag);
  ASSERT_TRUE(b.has_value()) << b.error().to_string();
  EXPECT_EQ(b->type, SD::Variant::Scaled);
  const std::vector<uint8_t> bad_tag = {0x92, 0xc4, 0x03, 'S', 0xff, 'x', 0xa1, '5'};
  // A binary tag that is not UTF-8 reaches the error message through utf8_lossy, with the bad byte
  // shown as a replacement character.
  auto bad = rec::from_msgpack<SD>(bad_tag);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "unknown variant `S\xEF\xBF\xBDx`, expected `Scaled` or `Unscaled`");
}

TEST(DecimalRecords, Utf8Lossy) {
  EXPECT_EQ(utf8_lossy("plain"), "plain");
  EXPECT_EQ(utf8_lossy("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A truncated three-byte sequence is one replacement.
  EXPECT_EQ(utf8_lossy("\xE2\x82" "a"), "\xEF\xBF\xBD" "a");
  // Surrogates are not UTF-8: each byte is replaced.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace corvane::decimal
