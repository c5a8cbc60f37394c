// The record framework's formats one by one: MessagePack, JSON, date-times, YAML, ordered maps,
// byte leaves and the edges of reading.
#include "records/records.h"

#include "records/records_test_support.h"

namespace corvane::records {
namespace {

// ---- MessagePack ----------------------------------------------------------------------------

TEST(Msgpack, IntegerForms) {
  // Each case writes v through the signed or unsigned writer and expects the shortest MessagePack
  // integer form. 200 written as signed still gets the one-byte unsigned form, and -33 is the
  // first value below the negative fixint range.
  struct Case {
    int64_t v;
    bool is_signed;
    const char* bytes;
  } cases[] = {
      {127, false, "7f"},         {128, false, "cc 80"},        {65535, false, "cd ff ff"},
      {65536, false, "ce 00 01 00 00"}, {4294967296LL, false, "cf 00 00 00 01 00 00 00 00"},
      {-1, true, "ff"},           {-32, true, "e0"},            {-33, true, "d0 df"},
      {-128, true, "d0 80"},      {-129, true, "d1 ff 7f"},     {-32769, true, "d2 ff ff 7f ff"},
      {-2147483649LL, true, "d3 ff ff ff ff 7f ff ff ff"},      {200, true, "cc c8"},
  };
  for (const auto& c : cases) {
    // Only non-negative cases use the unsigned writer. Every case is read back as int64_t, so
    // unsigned forms up to 2^32 must also read into a signed target.
    Bytes out = c.is_signed ? to_msgpack(c.v) : to_msgpack(static_cast<uint64_t>(c.v));
    EXPECT_EQ(hex_of(out), c.bytes) << c.v;
    auto back = from_msgpack<int64_t>(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c.v);
  }
}

// A Pair writes as a two-element array by default and as a map keyed by field names with
// MsgpackLayout::Named. Sixteen elements no longer fit the fixed array header, so only the
// three-byte header prefix is checked.
TEST(Msgpack, Containers) {
  EXPECT_EQ(hex_of(to_msgpack(std::vector<Pair>{})), "90");
  EXPECT_EQ(hex_of(to_msgpack(std::vector<Pair>(16))).substr(0, 8), "dc 00 10");
  EXPECT_EQ(hex_of(to_msgpack(std::optional<Pair>{})), "c0");
  EXPECT_EQ(hex_of(to_msgpack(Pair{1, "a"})), "92 01 a1 61");
  EXPECT_EQ(hex_of(to_msgpack(Pair{1, "a"}, MsgpackLayout::Named)), "82 a1 61 01 a1 62 a1 61");
  DateTime t = DateTime::from_civil(2015, 7, 30, 15, 26, 13);
  // A DateTime writes as its RFC 3339 text. 0xb4 is a fixed string of 20 bytes, the length of
  // "2015-07-30T15:26:13Z"; half a second adds ".500", giving 24 bytes and header 0xb8.
  Bytes b = to_msgpack(t);
  EXPECT_EQ(b[0], 0xb4);
  EXPECT_EQ(std::string(b.begin() + 1, b.end()), "2015-07-30T15:26:13Z");
  t.nanos = 500000000;
  b = to_msgpack(t);
  EXPECT_EQ(b[0], 0xb8);
  EXPECT_EQ(std::string(b.begin() + 1, b.end()), "2015-07-30T15:26:13.500Z");
  // A double always writes as a full 64-bit float, even when its value is integral.
  EXPECT_EQ(hex_of(to_msgpack(1.0)), "cb 3f f0 00 00 00 00 00 00");
}

// Every used input must read as Pair{5, "x"}: keys out of declaration order, unsigned keys naming
// positions, an unknown key whose nested map is skipped, and a binary key matched by name.
TEST(Msgpack, MapFormVariants) {
  const char* inputs[] = {
      "82 a1 62 a1 78 a1 61 05",              // keys in another order
      "82 00 05 01 a1 78",                    // integer keys
      "83 a1 61 05 a3 7a 7a 7a 81 a1 71 90 a1 62 a1 78",  // extra key with a nested map
      "82 c4 01 61 05 a1 62 a1 78",           // binary key
      "93 05 a1 78",                          // (cut off below: not used)
  };
  for (int i = 0; i < 4; ++i) {
    auto r = from_msgpack<Pair>(hex(inputs[i]));
    ASSERT_TRUE(r) << inputs[i] << ": " << r.error().to_string();
    EXPECT_EQ(*r, (Pair{5, "x"}));
  }
}

// Each case follows one failure path: too many or too few elements, a field value of the wrong
// kind or range, input cut at a marker or inside data, a reserved marker, nil for a record,
// duplicate, missing and non-text keys, bad UTF-8, and an empty binary value taken as zero
// elements.
TEST(Msgpack, Errors) {
  struct Case {
    const char* bytes;
    const char* error;
  } cases[] = {
      {"95 01 a1 61 01 02 03", "array had incorrect length, expected 2"},
      {"93 01 a1 61 01", "array had incorrect length, expected 2"},
      {"91 01", "invalid length 1, expected struct Pair with 2 elements"},
      {"92 a1 61 a1 61", "wrong msgpack marker FixStr(1)"},
      {"92 cd 01 2c a1 61", "invalid value: integer `300`, expected u8"},
      {"", "IO error while reading marker: failed to fill whole buffer"},
      {"92 01", "IO error while reading marker: failed to fill whole buffer"},
      {"92 cd 01", "IO error while reading data: failed to fill whole buffer"},
      {"92 01 a5 61", "IO error while reading data: unexpected end of file"},
      {"c1", "wrong msgpack marker Reserved"},
      {"c0", "invalid type: unit value, expected struct Pair"},
      {"82 a1 61 01 a1 61 02", "duplicate field `a`"},
      {"81 a1 62 a1 61", "missing field `a`"},
      {"82 d0 00 01 a1 62 a1 61", "invalid type: integer `0`, expected field identifier"},
      {"82 c0 01 a1 62 a1 61", "invalid type: unit value, expected field identifier"},
      {"92 c3 a1 61", "invalid type: boolean `true`, expected u8"},
      // MessagePack describes floats in plain notation (unlike JSON): 1e16 and 1e-7.
      {"92 cb 43 41 c3 79 37 e0 80 00 a1 61", "invalid type: floating point `10000000000000000.0`, expected u8"},
      {"92 cb 3e 7a d7 f2 9a bc af 48 a1 61", "invalid type: floating point `0.0000001`, expected u8"},
      {"92 01 a2 ff fe", "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"92 01 c4 02 ff fe", "invalid value: byte array, expected a string"},
      {"c4 00", "invalid length 0, expected struct Pair with 2 elements"},
  };
  // The whole to_string text is compared; these MessagePack errors carry no line and column
  // suffix, unlike the JSON ones.
  for (const auto& c : cases) {
    auto r = from_msgpack<Pair>(hex(c.bytes));
    ASSERT_FALSE(r) << c.bytes;
    EXPECT_EQ(r.error().to_string(), c.error) << c.bytes;
  }
  // -1 is refused by an unsigned target rather than wrapped around.
  EXPECT_EQ(from_msgpack<uint64_t>(hex("ff")).error().message(), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(from_msgpack<std::vector<Pair>>(hex("a1 61")).error().message(),
            "invalid type: string \"a\", expected a sequence");
  // For a list target, a binary value reads as a list of its bytes. Here the byte 5 is an element
  // that fails as a record, and an empty binary value gives an empty list.
  EXPECT_EQ(from_msgpack<std::vector<Pair>>(hex("c4 01 05")).error().message(),
            "invalid type: integer `5`, expected struct Pair");
  EXPECT_TRUE(from_msgpack<std::vector<Pair>>(hex("c4 00")).value().empty());
}

TEST(Msgpack, DepthBudget) {
  // An unknown key whose value nests 1021 arrays deep still reads; one more level fails.
  auto nested = [](int levels) {
    // Begins a three-entry Pair map whose third key is unknown to Pair. Its value is the chain of
    // one-element arrays appended below, ending in an empty array, so nested(n) holds n + 1
    // arrays.
    Bytes b = hex("83 a1 61 01 a1 62 a1 78 a1 7a");
    for (int i = 0; i < levels; ++i) b.push_back(0x91);
    b.push_back(0x90);
    return b;
  };
  // The outer one-element list and the Pair map each add a level. nested(1020) stays within the
  // depth budget and nested(1021) exceeds it, even though the deep part is only skipped.
  Bytes list_ok = hex("91");
  Bytes inner = nested(1020);
  list_ok.insert(list_ok.end(), inner.begin(), inner.end());
  auto ok = from_msgpack<std::vector<Pair>>(list_ok);
  ASSERT_TRUE(ok) << ok.error().to_string();
  Bytes list_bad = hex("91");
  inner = nested(1021);
  list_bad.insert(list_bad.end(), inner.begin(), inner.end());
  EXPECT_EQ(from_msgpack<std::vector<Pair>>(list_bad).error().message(), "depth limit exceeded");
}

// Each header claims 2^32 - 1 entries or bytes over almost no input: an array, a string and a map.
// Every read ends with the reader's end-of-input error for the point where the input ran out.
TEST(Msgpack, HugeHeaderDoesNotReserve) {
  // An array header claiming 2^32 - 1 elements over three bytes of input.
  auto r = from_msgpack<std::vector<Pair>>(hex("dd ff ff ff ff 92 01"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "IO error while reading marker: failed to fill whole buffer");
  auto s = from_msgpack<std::string>(hex("db ff ff ff ff 61"));
  EXPECT_EQ(s.error().message(), "IO error while reading data: unexpected end of file");
  auto c = from_msgpack<Content>(hex("df ff ff ff ff"));
  EXPECT_EQ(c.error().message(), "IO error while reading marker: failed to fill whole buffer");
}

// MessagePack reading stops after one complete value, so the two trailing bytes are no error,
// unlike JSON's trailing-characters check.
TEST(Msgpack, TrailingBytesIgnored) {
  EXPECT_EQ(from_msgpack<Pair>(hex("92 01 a1 61 ff ff")).value(), (Pair{1, "a"}));
}

// ---- JSON -----------------------------------------------------------------------------------

TEST(Json, FloatForm) {
  // Integral doubles keep ".0". Plain notation covers 1e-5 up to below 1e16, and exponent form is
  // used outside that range. Negative zero keeps its sign, and NaN and infinity write as null.
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},     {100.0, "100.0"},  {1e15, "1000000000000000.0"}, {1e16, "1e16"},
      {0.00001, "0.00001"}, {1e-6, "1e-6"}, {-0.0, "-0.0"}, {0.0, "0.0"}, {12.34, "12.34"},
      {0.001234, "0.001234"}, {1.5e-7, "1.5e-7"}, {1.234e33, "1.234e33"}, {1.0, "1.0"},
      {std::numeric_limits<double>::quiet_NaN(), "null"}, {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(c.v), c.text) << c.v;
}

TEST(Json, Strings) {
  std::string s = "\"\n\x1f\xc3\xa9/\x7f\\";
  EXPECT_EQ(to_json(s), "\"\\\"\\n\\u001f\xc3\xa9/\x7f\\\\\"");
  EXPECT_EQ(to_json(std::string("\x1b\b\f\r\t")), R"("\u001b\b\f\r\t")");
  // On reading, a surrogate pair escape becomes one four-byte UTF-8 sequence and \/ becomes a
  // plain slash.
  EXPECT_EQ(from_json<std::string>(R"("a\u00e9\ud83d\ude00\/")").value(), "a\xc3\xa9\xf0\x9f\x98\x80/");
}

TEST(Json, PrettyLayout) {
  // Pretty output puts each entry on its own line, indented two spaces per level; empty containers
  // and null stay on one line.
  std::vector<Pair> v{{1, "x"}};
  EXPECT_EQ(to_json(v, JsonStyle::Pretty), "[\n  {\n    \"a\": 1,\n    \"b\": \"x\"\n  }\n]");
  EXPECT_EQ(to_json(std::vector<Pair>{}, JsonStyle::Pretty), "[]");
  EXPECT_EQ(to_json(std::optional<Pair>{}, JsonStyle::Pretty), "null");
  OrderedMap<std::string, Content> empty;
  EXPECT_EQ(to_json(empty, JsonStyle::Pretty), "{}");
}

TEST(Json, ReaderErrors) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"a":1,"b":"x"} {"a":1,"b":"x"})", "trailing characters at line 1 column 17"},
      {R"([1,"x",3])", "trailing characters at line 1 column 8"},
      {R"([1,"x",])", "trailing comma at line 1 column 8"},
      {R"({"a":1,"b":"x",})", "trailing comma at line 1 column 16"},
      {R"([1])", "invalid length 1, expected struct Pair with 2 elements at line 1 column 3"},
      {R"({"b":"x"})", "missing field `a` at line 1 column 9"},
      {"{\"a\":1,\n\"a\":2}", "duplicate field `a` at line 2 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"a":nul})", "expected ident at line 1 column 9"},
      {R"({"a":x})", "expected value at line 1 column 6"},
      {R"({"a":01})", "invalid number at line 1 column 7"},
      {R"({"a":1,"b":"\q"})", "invalid escape at line 1 column 14"},
      {R"({"a":1,"b":"x)", "EOF while parsing a string at line 1 column 13"},
      {"{\"a\":1,\"b\":\"\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
      {R"({"a":1,"b":"\ud800x"})", "lone leading surrogate in hex escape at line 1 column 19"},
      {R"({"a":1,"b":"\u12"})", "unexpected end of hex escape at line 1 column 17"},
      {R"({"a":1e400,"b":"x"})", "number out of range at line 1 column 10"},
      {R"({"a":true,"b":"x"})", "invalid type: boolean `true`, expected u8 at line 1 column 9"},
      {R"({"a":-0,"b":"x"})", "invalid type: floating point `-0.0`, expected u8 at line 1 column 7"},
      {R"({"a":1e2,"b":"x"})", "invalid type: floating point `100.0`, expected u8 at line 1 column 8"},
      // Floats are described in the float form the writer uses: exponent from 10^16 and below 10^-5.
      {R"({"a":1e16,"b":"x"})", "invalid type: floating point `1e16`, expected u8 at line 1 column 9"},
      {R"({"a":1e15,"b":"x"})", "invalid type: floating point `1000000000000000.0`, expected u8 at line 1 column 9"},
      {R"({"a":1e-7,"b":"x"})", "invalid type: floating point `1e-7`, expected u8 at line 1 column 9"},
      {R"({"a":0.00001,"b":"x"})", "invalid type: floating point `0.00001`, expected u8 at line 1 column 12"},
      {R"({"a":-1.5e33,"b":"x"})", "invalid type: floating point `-1.5e33`, expected u8 at line 1 column 12"},
      {R"({"a":18446744073709551616,"b":"x"})",
       "invalid type: floating point `1.8446744073709552e19`, expected u8 at line 1 column 25"},
      {R"("x")", "invalid type: string \"x\", expected struct Pair at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto r = from_json<Pair>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().to_string(), c.error) << c.text;
  }
}

TEST(Json, RecursionLimit) {
  // 127 nested arrays read and 128 exceed the recursion limit. In the Pair case the map counts as
  // one level, so its 126 arrays reach exactly 127 levels and still read, though Pair only skips
  // them.
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(from_json<Content>(ok)) << from_json<Content>(ok).error().to_string();
  std::string bad = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(from_json<Content>(bad).error().message(), "recursion limit exceeded");
  // An unknown key with a deep value still reads when the whole text stays within the limit.
  std::string deep = R"({"a":1,"b":"x","z":)" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_TRUE(from_json<Pair>(deep));
}

TEST(Json, NullFloats) {
  struct F {
    double v = 0;
    static constexpr auto describe() { return record<F>("F", field("v", &F::v)); }
  };
  // Infinity has no JSON number, so it writes as null. Reading that back into a plain double needs
  // null_float_as_nan, while the FloatOrNull codec on G reads null as NaN without options, in both
  // JSON and YAML.
  std::string text = to_json(F{std::numeric_limits<double>::infinity()});
  EXPECT_EQ(text, R"({"v":null})");
  // As the stored form fixes it: null is not an f64 ...
  EXPECT_EQ(from_json<F>(text).error().to_string(), "invalid type: null, expected f64 at line 1 column 9");
  // ... but files we wrote ourselves read back, with NaN in place of the non-finite value.
  auto back = from_json<F>(text, ReadOptions{.null_float_as_nan = true});
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::isnan(back->v));
  struct G {
    double v = 0;
    static constexpr auto describe() { return record<G>("G", field_with<FloatOrNull>("v", &G::v)); }
  };
  EXPECT_TRUE(std::isnan(from_json<G>(text).value().v));
  EXPECT_TRUE(std::isnan(from_yaml<G>("v: null").value().v));
}

TEST(Json, NumbersIntoFloats) {
  // Any number token fits a double target: an integer beyond uint64_t, a negative integer, or an
  // exponent so small it rounds to 0.0. Only a value beyond the double range fails.
  EXPECT_EQ(from_json<double>("0.1").value(), 0.1);
  EXPECT_EQ(from_json<double>("18446744073709551616").value(), 18446744073709551616.0);
  EXPECT_EQ(from_json<double>("-5").value(), -5.0);
  EXPECT_EQ(from_json<double>("1e-400").value(), 0.0);
  EXPECT_EQ(from_json<double>("1e309").error().message(), "number out of range");
}

// ---- date-time ------------------------------------------------------------------------------

TEST(DateTimeText, Writer) {
  DateTime t = DateTime::from_civil(2015, 7, 30, 15, 26, 13);
  // Fraction digits are written in groups of three, as many as the nanoseconds need: 500000000
  // gives .500, 1000 gives .000001 and 120 all nine digits. Years above 9999 get a plus sign,
  // negative years a minus and four digits, and 1000000000 nanoseconds write second 60.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "2015-07-30T15:26:13Z"},
      {500000000, "2015-07-30T15:26:13.500Z"},
      {1000, "2015-07-30T15:26:13.000001Z"},
      {120, "2015-07-30T15:26:13.000000120Z"},
  };
  for (const auto& [nanos, text] : cases) EXPECT_EQ(datetime_text(DateTime{t.seconds, nanos}), text);
  EXPECT_EQ(datetime_text(DateTime::from_civil(10000, 1, 1, 0, 0, 0)), "+10000-01-01T00:00:00Z");
  EXPECT_EQ(datetime_text(DateTime::from_civil(-1, 1, 1, 0, 0, 0)), "-0001-01-01T00:00:00Z");
  EXPECT_EQ(datetime_text(DateTime{DateTime::from_civil(2016, 12, 31, 23, 59, 59).seconds, 1000000000}),
            "2016-12-31T23:59:60Z");
}

TEST(DateTimeText, Reader) {
  // The parser accepts a space or lowercase t as separator, unpadded fields, spaces around parts,
  // z or utc in any case, and a non-ASCII sign that acts as minus: 00:00 at offset -01 30 gives
  // 01:30Z. Offsets fold into UTC, so +02:00 at midnight moves to the previous day. Fraction
  // digits past nine are dropped.
  const std::pair<const char*, const char*> ok[] = {
      {"2024-01-01 00:00:00+02:00", "2023-12-31T22:00:00Z"},
      {"2024-01-01T02:00:00+02:00", "2024-01-01T00:00:00Z"},
      {"2024-1-1t2:0:0z", "2024-01-01T02:00:00Z"},
      {"2024-01-01T00:00:00.1234567891UTC", "2024-01-01T00:00:00.123456789Z"},
      {" 2024 - 01 - 01T 00 : 00 : 00 utc ", "2024-01-01T00:00:00Z"},
      {"2024-01-01T00:00:00\xe2\x88\x92" "01 30", "2024-01-01T01:30:00Z"},
      {"+10000-01-01T00:00:00Z", "+10000-01-01T00:00:00Z"},
  };
  for (const auto& [in, out] : ok) {
    auto r = parse_datetime(in);
    ASSERT_TRUE(r) << in << ": " << r.error();
    EXPECT_EQ(datetime_text(*r), out) << in;
  }
  // The failures come down to four messages: input ending before the offset, bytes after a
  // complete value, a field out of range (month 13, February 31, offset hour 24, minute 60), and
  // wrong separators.
  const std::pair<const char*, const char*> bad[] = {
      {"2024-01-01", "premature end of input"},
      {"2024-01-01T00:00:00", "premature end of input"},
      {"2024-01-01T00:00:00Zx", "trailing input"},
      {"2024-13-01T00:00:00Z", "input is out of range"},
      {"2024-02-31T00:00:00Z", "input is out of range"},
      {"2024-01-01T00:00:00+24:00", "input is out of range"},
      {"2024-01-01T00:00:00+01:60", "input is out of range"},
      {"2024/01/01T00:00:00Z", "input contains invalid characters"},
      {"2024-01-01X00:00:00Z", "input contains invalid characters"},
  };
  for (const auto& [in, msg] : bad) {
    auto r = parse_datetime(in);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error(), msg) << in;
  }
  // A JSON integer where a DateTime is expected is a type error that names the text form it needs.
  EXPECT_EQ(from_json<DateTime>("5").error().message(),
            "invalid type: integer `5`, expected an RFC 3339 formatted date and time string");
}

TEST(FeeFraction, ExactDecimalText) {
  // The fee counts millionths: 3000 gives 0.003 and 1500000 gives 1.5. Trailing zeros are dropped,
  // and whole numbers have no decimal point.
  const std::pair<uint32_t, const char*> cases[] = {
      {3000, "0.003"}, {500, "0.0005"}, {100, "0.0001"}, {1000000, "1"}, {10000, "0.01"}, {0, "0"}, {1500000, "1.5"}};
  for (const auto& [fee, text] : cases) EXPECT_EQ(fee_fraction_text(fee), text);
}

// ---- YAML -----------------------------------------------------------------------------------

TEST(Yaml, CoreSchemaScalars) {
  // Plain scalars resolve by the YAML core schema: ~ and an empty value give null, True a boolean,
  // 0x1f 31, 0o17 15, -12 a signed integer, 1.5e3 1500.0 and .inf infinity. The quoted '12' stays
  // a string. Entries keep text order, so m[i] is the i-th key.
  auto c = parse_yaml("a: ~\nb: True\nc: 0x1f\nd: -12\ne: 1.5e3\nf: .inf\ng: '12'\nh: 0o17\ni: hello\nj:\n");
  ASSERT_TRUE(c) << c.error().to_string();
  const auto& m = *c->get<Content::Map>();
  ASSERT_EQ(m.size(), 10u);
  EXPECT_TRUE(m[0].second.is_null());
  EXPECT_EQ(m[1].second, Content(true));
  EXPECT_EQ(m[2].second, Content(uint64_t{31}));
  EXPECT_EQ(m[3].second, Content(int64_t{-12}));
  EXPECT_EQ(m[4].second, Content(1500.0));
  EXPECT_TRUE(std::isinf(*m[5].second.get<double>()));
  EXPECT_EQ(m[6].second, Content("12"));
  EXPECT_EQ(m[7].second, Content(uint64_t{15}));
  EXPECT_EQ(m[8].second, Content("hello"));
  EXPECT_TRUE(m[9].second.is_null());
}

TEST(Yaml, EscapesGiveUtf8AsJsonDoes) {
  // \N and \_ stand for U+0085 and U+00A0; the text of each case holds the same content in JSON.
  struct EscapeCase {
    const char* yaml;
    const char* json;
  };
  const EscapeCase cases[] = {
      {R"(a: "c\N1")", R"({"a": "c\u00851"})"},
      {R"(a: "US\_DC")", R"({"a": "US\u00a0DC"})"},
      {R"(a: "\N\_\N")", R"({"a": "\u0085\u00a0\u0085"})"},
      {R"("k\_": "à\_…\N")", R"({"k\u00a0": "à\u00a0…\u0085"})"},
      {R"(a: "\x85\xa0\L\P\u00e9")", R"({"a": "\u0085\u00a0\u2028\u2029é"})"},
  };
  // Both parsers must yield identical key and value strings, and utf8_check returning nullopt
  // shows the YAML value is valid UTF-8.
  for (const auto& c : cases) {
    const auto yaml = parse_yaml(c.yaml);
    const auto json = from_json<Content>(c.json);
    ASSERT_TRUE(yaml) << c.yaml << ": " << yaml.error().to_string();
    ASSERT_TRUE(json) << c.json;
    const auto& got = *yaml->get<Content::Map>();
    const auto& want = *json->get<Content::Map>();
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(*got[0].first.get<std::string>(), *want[0].first.get<std::string>()) << c.yaml;
    EXPECT_EQ(*got[0].second.get<std::string>(), *want[0].second.get<std::string>()) << c.yaml;
    EXPECT_EQ(utf8_check(*got[0].second.get<std::string>()), std::nullopt) << c.yaml;
  }
}

TEST(Yaml, DuplicateKeysKeptAndPositions) {
  // For a record, a repeated key fails at the start of its second occurrence. A sequence in b is
  // reported at its opening bracket, column 4. A map target instead takes the last value for x and
  // keeps x at its first index.
  auto r = from_yaml<Pair>("a: 1\nb: x\na: 2\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "duplicate field `a` at line 3 column 1");
  auto t = from_yaml<Pair>("a: 1\nb: [1]\n");
  EXPECT_EQ(t.error().to_string(), "invalid type: sequence, expected a string at line 2 column 4");
  auto m = from_yaml<OrderedMap<std::string, uint64_t>>("x: 1\ny: 2\nx: 3\n");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ(m->at_index(0).first, "x");
  EXPECT_EQ(m->at_index(0).second, 3u);
}

TEST(Yaml, AliasBombAndDepthAreBounded) {
  // Each of the eleven anchors a to k lists ten items, and from b on each item aliases the
  // previous anchor, so k would expand to 10^11 scalars; the parser must stop at its node limit.
  // 5000 nested brackets fail while 100 read, and an alias to a mapping fills a second record.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  char prev = 'a';
  for (char c = 'b'; c <= 'k'; ++c) {
    bomb += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; ++i) bomb += std::string(i ? ", *" : "*") + prev;
    bomb += "]\n";
    prev = c;
  }
  auto r = parse_yaml(bomb);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message(), ::testing::HasSubstr("node limit"));
  std::string deep = std::string(5000, '[') + std::string(5000, ']');
  EXPECT_FALSE(parse_yaml(deep));
  std::string deep_ok = std::string(100, '[') + std::string(100, ']');
  EXPECT_TRUE(parse_yaml(deep_ok));
  auto aliases = from_yaml<std::vector<Pair>>("- &p {a: 1, b: x}\n- *p\n");
  ASSERT_TRUE(aliases) << aliases.error().to_string();
  EXPECT_EQ(aliases->size(), 2u);
}

TEST(Yaml, SyntaxErrorsHavePositions) {
  // Even a syntax error such as an unclosed flow sequence carries a position.
  auto r = parse_yaml("a: [1, 2\n");
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().position().has_value());
}

// ---- ordered map ------------------------------------------------------------------------------

TEST(OrderedMapTest, KeepsFirstPositionTakesLastValue) {
  // After twenty inserts, reassigning k3 keeps the size at 20 and k3 at index 3 with value 99, and
  // lookup still finds k19. JSON output follows insertion order, so b precedes a.
  OrderedMap<std::string, int> m;
  for (int i = 0; i < 20; ++i) m.insert_or_assign("k" + std::to_string(i), i);
  m.insert_or_assign("k3", 99);
  EXPECT_EQ(m.size(), 20u);
  EXPECT_EQ(m.at_index(3).second, 99);
  EXPECT_EQ(*m.find(std::string("k19")), 19);
  EXPECT_EQ(to_json(OrderedMap<std::string, int>{{"b", 1}, {"a", 2}}), R"({"b":1,"a":2})");
}

}  // namespace
}  // namespace corvane::records

namespace corvane::records {
namespace {

struct Holder {
  AddressBytes addr{};
  unsigned __int128 amount = 0;
  friend bool operator==(const Holder&, const Holder&) = default;
};
// Field codec that sends the 128-bit amount through write_u128 and read_u128 for any writer or
// reader.
struct U128Field {
  template <class W>
  static void write(W& w, unsigned __int128 v) { write_u128(w, v); }
  template <class R>
  static Status read(R& r, Token& t, unsigned __int128& v) { return read_u128(r, t, v); }
};
struct AddrRecord {
  AddressBytes addr{};
  unsigned __int128 amount = 0;
  // addr uses AddressField and amount uses U128Field instead of the default codecs for their
  // types.
  static constexpr auto describe() {
    return record<AddrRecord>("AddrRecord", field_with<AddressField>("addr", &AddrRecord::addr),
                              field_with<U128Field>("amount", &AddrRecord::amount));
  }
  friend bool operator==(const AddrRecord&, const AddrRecord&) = default;
};

AddrRecord sample_addr() {
  AddrRecord a;
  // Address bytes 1 to 20 and amount 500 make the expected written forms easy to check.
  for (int i = 0; i < 20; ++i) a.addr[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);
  a.amount = 500;
  return a;
}

TEST(ByteLeaves, WrittenForms) {
  AddrRecord a = sample_addr();
  // In JSON the address is 0x plus 40 lowercase hex digits. The amount is the shortest hex of its
  // value: 500 gives 0x1f4 and 0 gives 0x0.
  EXPECT_EQ(to_json(a), R"({"addr":"0x0102030405060708090a0b0c0d0e0f1011121314","amount":"0x1f4"})");
  a.amount = 0;
  EXPECT_EQ(to_json(a), R"({"addr":"0x0102030405060708090a0b0c0d0e0f1011121314","amount":"0x0"})");
  a.amount = 500;
  Bytes mp = to_msgpack(a);
  // In MessagePack the record is a two-element array: 1 header byte, the address as 20 binary
  // bytes behind a two-byte header (22), then the amount as 16 big-endian bytes behind its own
  // two-byte header (18). Bytes 0 to 2 and 23 to 24 are those headers.
  EXPECT_EQ(mp.size(), 1u + 22u + 18u);
  EXPECT_EQ(hex_of(Bytes(mp.begin(), mp.begin() + 3)), "92 c4 14");
  EXPECT_EQ(hex_of(Bytes(mp.begin() + 23, mp.begin() + 25)), "c4 10");
  EXPECT_EQ(from_msgpack<AddrRecord>(mp).value(), a);
  EXPECT_EQ(from_json<AddrRecord>(to_json(a)).value(), a);
}

TEST(ByteLeaves, AddressReading) {
  AddrRecord want = sample_addr();
  // Mixed-case hex string in MessagePack reads as the binary form.
  std::string mixed = "0x0102030405060708090A0b0C0d0e0f1011121314";
  // The address is a 42-character string (0x plus 40 mixed-case digits), and the amount is a
  // 16-byte binary value. Only the address is compared.
  Bytes mp = hex("92 d9 2a");
  mp.insert(mp.end(), mixed.begin(), mixed.end());
  mp.push_back(0xc4);
  mp.push_back(0x10);
  for (int i = 0; i < 15; ++i) mp.push_back(0);
  mp.push_back(0xf4);
  auto r = from_msgpack<AddrRecord>(mp);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->addr, want.addr);
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"addr":"0X0102030405060708090a0b0c0d0e0f1011121314","amount":"0x1"})", "Invalid string length"},
      {R"({"addr":"0x010","amount":"0x1"})", "Odd number of digits"},
      {R"({"addr":"0x01020304050607080g0a0b0c0d0e0f1011121314","amount":"0x1"})", "Invalid character 'g' at position 17"},
      {R"({"addr":[1,2,3],"amount":"0x1"})", "invalid length 3, expected exactly 20 bytes"},
      {R"({"addr":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21],"amount":"0x1"})",
       "invalid length 21, expected exactly 20 bytes"},
      {R"({"addr":5,"amount":"0x1"})",
       "invalid type: integer `5`, expected 20 bytes, represented as a hex string of length 40, an array of u8, or raw bytes"},
  };
  for (const auto& c : cases) {
    auto e = from_json<AddrRecord>(c.json);
    ASSERT_FALSE(e) << c.json;
    EXPECT_EQ(e.error().message(), c.error) << c.json;
  }
  // In MessagePack, a two-byte binary address fails conversion to the 20-byte array. The amount
  // must be exactly 16 binary bytes, and a text amount is a type error here.
  EXPECT_EQ(from_msgpack<AddrRecord>(hex("92 c4 02 01 02 c4 10")).error().message(), "could not convert slice to array");
  Bytes u = hex("92 c4 14 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 c4 03 01 02 03");
  EXPECT_EQ(from_msgpack<AddrRecord>(u).error().message(),
            "invalid length 3, expected 128 bits of binary data in big endian order");
  u = hex("92 c4 14 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 a1 31");
  EXPECT_EQ(from_msgpack<AddrRecord>(u).error().message(),
            "invalid type: string \"1\", expected 128 bits of binary data in big endian order");
}

}  // namespace
}  // namespace corvane::records

namespace corvane::records {
namespace {

TEST(Json, ContainerOfWrongKindIsReportedBeforeItsBracket) {
  // A JSON type error for a container points at the column just before its opening bracket: 5 in
  // {"a":[1] and 0 for a bare {}. Leading space before null is fine, and a cut or misspelled null
  // gives the lexer's errors.
  EXPECT_EQ(from_json<Pair>(R"({"a":[1],"b":"x"})").error().to_string(),
            "invalid type: sequence, expected u8 at line 1 column 5");
  EXPECT_EQ(from_json<std::vector<Pair>>(R"({})").error().to_string(),
            "invalid type: map, expected a sequence at line 1 column 0");
  EXPECT_EQ(from_json<std::optional<Pair>>(" null").value(), std::nullopt);
  EXPECT_EQ(from_json<std::optional<Pair>>("nul").error().message(), "EOF while parsing a value");
  EXPECT_EQ(from_json<std::optional<Pair>>("nulx").error().message(), "expected ident");
}

TEST(Msgpack, InvalidUtf8WhereARecordOrListIsExpected) {
  // Bad UTF-8 text where a record or list is expected reports the UTF-8 error, not a type error.
  // For a string target, a sequence cut after its first byte is reported as incomplete at index 1.
  EXPECT_EQ(from_msgpack<Pair>(hex("a1 ff")).error().message(),
            "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(from_msgpack<std::vector<Pair>>(hex("a2 c3 28")).error().message(),
            "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(from_msgpack<std::string>(hex("a2 61 e2")).error().message(),
            "string found to be invalid utf8: incomplete utf-8 byte sequence from index 1");
}

}  // namespace
}  // namespace corvane::records

namespace corvane::records {
namespace {

TEST(FixedSequences, PairsAndArrays) {
  // std::pair and std::array read and write as fixed-length sequences. Each kind words its length
  // error differently, and the YAML reader words it differently again.
  std::pair<uint8_t, std::string> p{1, "a"};
  EXPECT_EQ(to_json(p), R"([1,"a"])");
  EXPECT_EQ((from_json<std::pair<uint8_t, std::string>>(R"([1,"a"])").value()), p);
  EXPECT_EQ((from_json<std::pair<uint8_t, std::string>>(R"([1])").error().message()),
            "invalid length 1, expected a tuple of size 2");
  EXPECT_EQ((from_json<std::array<uint8_t, 3>>(R"([1,2])").error().message()),
            "invalid length 2, expected an array of length 3");
  EXPECT_EQ((from_yaml<std::array<uint8_t, 2>>("[1, 2, 3]").error().message()),
            "invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ((from_msgpack<std::array<uint8_t, 2>>(to_msgpack(std::array<uint8_t, 2>{4, 5})).value()),
            (std::array<uint8_t, 2>{4, 5}));
}

}  // namespace
}  // namespace corvane::records

namespace corvane::records {
namespace {

TEST(Extension, DynamicReaderAndWriterGiveTheSameResults) {
  Toy t = sample_toy();
  // The dynamic writer and reader must give byte-identical JSON and an equal value. Errors keep
  // the underlying reader's position: {"a":1} is 7 characters, so the missing b is at column 7.
  std::string direct = to_json(t);
  std::string via;
  JsonWriter jw(via);
  DynamicWriterFor<JsonWriter> dw(jw);
  write_dynamic(dw, t);
  EXPECT_EQ(via, direct);
  JsonReader jr(direct);
  DynamicReaderFor<JsonReader> dr(jr);
  auto back = read_dynamic<Toy>(dr);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, t);
  JsonReader bad(R"({"a":1})");
  DynamicReaderFor<JsonReader> dbad(bad);
  EXPECT_EQ(read_dynamic<Pair>(dbad).error().to_string(), "missing field `b` at line 1 column 7");
}

TEST(Extension, ContentWriterRoundTrip) {
  Toy t = sample_toy();
  // Writing the Content tree as JSON must give the same text as writing the record directly, and
  // reading the tree must give the record back.
  Content c = to_content(t);
  EXPECT_EQ(to_json(c), to_json(t));
  EXPECT_EQ(from_content<Toy>(c).value(), t);
}

}  // namespace
}  // namespace corvane::records

namespace corvane::records {
namespace {

// A leaf that keeps the number text as written (decimal amounts read from a number).
struct RawNumber {
  std::string text;
};
// Accepts the three number token kinds and keeps the token's text as it stands in the input; any
// other kind is a type error expecting a number.
struct RawNumberCodec {
  template <class R>
  static Status read(R& r, Token& t, RawNumber& out) {
    if (t.kind != Tok::UInt && t.kind != Tok::NegInt && t.kind != Tok::Float)
      return fail(r.invalid_type(t, "a number", Want::Number));
    out.text = std::string(t.s);
    return {};
  }
};

TEST(Json, NumberTokensCarryTheirText) {
  // Each text would change if parsed to a value and written again: a trailing zero, a capital E
  // exponent with a sign, and an integer beyond uint64_t. Each must come back exactly as written.
  const char* texts[] = {"0.10", "-5", "18446744073709551616", "12", "1.5E+3"};
  for (const char* text : texts) {
    JsonReader r(text);
    auto t = r.next();
    ASSERT_TRUE(t);
    RawNumber n;
    ASSERT_TRUE(RawNumberCodec::read(r, *t, n));
    EXPECT_EQ(n.text, text);
  }
}

}  // namespace
}  // namespace corvane::records

namespace corvane::records {
namespace {

TEST(Maps, StdMapsWithTextKeys) {
  // std::map writes in key order, so b and a swap places. A repeated JSON key keeps the last
  // value, and a sequence for a map target is a type error.
  std::map<std::string, uint32_t> m{{"b", 2}, {"a", 1}};
  EXPECT_EQ(to_json(m), R"({"a":1,"b":2})");
  EXPECT_EQ((from_json<std::map<std::string, uint32_t>>(R"({"x":1,"x":3})").value()),
            (std::map<std::string, uint32_t>{{"x", 3}}));
  EXPECT_EQ((from_msgpack<std::unordered_map<std::string, uint32_t>>(to_msgpack(m)).value().at("b")), 2u);
  EXPECT_EQ((from_json<std::map<std::string, uint32_t>>("[1]").error().message()),
            "invalid type: sequence, expected a map");
}

}  // namespace
}  // namespace corvane::records

namespace corvane::records {
namespace {

TEST(Yaml, OnlyOneDocument) {
  // A --- marker starting a second document is refused outright. A mapping after a top-level
  // sequence is trailing content and carries its position. Empty text reads as null.
  EXPECT_EQ(parse_yaml("a: 1\n---\nb: 2\n").error().message(),
            "deserializing from YAML containing more than one document is not supported");
  EXPECT_EQ(parse_yaml("- a\nb: 1\n").error().to_string(), "unexpected content after the end of the document at line 2 column 1");
  EXPECT_TRUE(parse_yaml("").value().is_null());
}

// Outside text reaches the YAML readers as bytes: whatever it holds, the reader answers with a
// message (never an exception or an abort), and a second document is told apart from other
// trailing content by the bytes of the text itself.
TEST(Yaml, OutsideTextIsRefusedWithAMessage) {
  std::string cjk;
  for (int i = 0; i < 16; ++i) cjk += "\xE4\xB8\x80";  // U+4E00
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      // Starts like UTF-16 (a quote, then NUL); not UTF-8 at all.
      {"eighteen bytes", std::string("\x22\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x22\x00\x7d\x5d", 18),
       "invalid utf-8 sequence of 1 bytes from index 2 at line 1 column 3"},
      // The same start in valid UTF-8, as a Python string can carry it.
      {"quote NUL and CJK", std::string("\"\0", 2) + cjk + std::string("\"\0}]", 4),
       "control characters are not allowed at line 1 column 2"},
      {"UTF-16 byte-order mark", std::string("\xff\xfe" "a\0:\0 \0" "1\0", 10),
       "invalid utf-8 sequence of 1 bytes from index 0 at line 1 column 1"},
      {"cut sequence on line 2", "a: 1\nb: \xE4\xB8", "incomplete utf-8 byte sequence from index 8 at line 2 column 4"},
      {"surrogate in UTF-8", "a: \xED\xA0\x80\n", "invalid utf-8 sequence of 1 bytes from index 3 at line 1 column 4"},
      // Raw control characters are not YAML text (escapes in double quotes are).
      {"end-of-transmission byte", "a: 1\x04\nb: 2\n", "control characters are not allowed at line 1 column 5"},
      {"DEL", "a: x\x7f\n", "control characters are not allowed at line 1 column 5"},
      {"second document after wide characters", "a: " + cjk + "\n---\nb: 2\n",
       "deserializing from YAML containing more than one document is not supported"},
      {"second document after a byte-order mark", "\xEF\xBB\xBF" "a: 1\n---\nb: 2\n",
       "deserializing from YAML containing more than one document is not supported"},
      {"content after an end marker", "a: " + cjk + "\n...\nb: 2\n",
       "unexpected content after the end of the document at line 3 column 1"},
      {"bare second document after wide characters", "- " + cjk + "\nb: 1\n",
       "unexpected content after the end of the document at line 2 column 1"},
  };
  // to_string adds the position when the error has one; the second-document cases have none.
  for (const auto& c : cases) {
    auto r = parse_yaml(c.text);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().to_string(), c.error) << c.name;
  }
  // Positions on the first line are counted from the first byte of the text.
  EXPECT_EQ(from_yaml<Pair>("a: [1]\nb: x\n").error().to_string(),
            "invalid type: sequence, expected u8 at line 1 column 4");
  // Tab, carriage return, wide characters and a leading byte-order mark are text like any other.
  auto ok = from_yaml<Pair>("\xEF\xBB\xBF" "a: 7\r\nb:\t\"" + cjk + "\"\r\n");
  ASSERT_TRUE(ok) << ok.error().to_string();
  EXPECT_EQ(ok->a, 7u);
  EXPECT_EQ(ok->b, cjk);
  // Inside double quotes, escapes for control bytes and NUL are allowed and the NUL is kept, so
  // the expected string is built with an explicit length of 3.
  auto escaped = from_yaml<Pair>("a: 1\nb: \"\\u0001\\0\\x7f\"\n");
  ASSERT_TRUE(escaped) << escaped.error().to_string();
  EXPECT_EQ(escaped->b, std::string("\x01\0\x7f", 3));
}

}  // namespace
}  // namespace corvane::records

namespace corvane::records {
namespace {

TEST(Edges, OptionalFieldsAndTrailingWhiteSpace) {
  // Map form without the optional field: absent; without the required one: missing.
  auto r = from_msgpack<Inner>(hex("81 a5 64 65 70 74 68 05"));
  // Inner has a required depth and an optional label. An absent label goes through the optional
  // path of finish_record_fields and reads as nullopt, while an absent depth fails as missing.
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(*r, (Inner{5, std::nullopt}));
  EXPECT_EQ(from_msgpack<Inner>(hex("81 a5 6c 61 62 65 6c a1 78")).error().message(), "missing field `depth`");
  // JSON white space after the value, including tabs and carriage returns, is accepted.
  EXPECT_EQ(from_json<Inner>("{\"depth\":1}\n \t\r\n").value(), (Inner{1, std::nullopt}));
  // Absent and empty optional texts write differently, so compact texts tell them apart.
  EXPECT_NE(to_json(Inner{1, std::nullopt}), to_json(Inner{1, std::string()}));
  // An absent optional writes as null rather than leaving the key out.
  EXPECT_EQ(to_json(Inner{1, std::nullopt}), R"({"depth":1,"label":null})");
}

}  // namespace
}  // namespace corvane::records
