/*
 * Tests the keyed-map codec through three key forms: a text form with its own parser, refusing by
 * `expecting` or by the parser's message; a key type with no empty value, given a start value by
 * its key codec; and a key written as a two-text sequence rather than as text. `Maps` and
 * `PairKeyed` attach these codecs to fields, and the tests check sorted output, the same error
 * text from the JSON, YAML and msgpack readers, last-value-wins for repeated keys, and
 * `read_single_entry` with and without its two error callbacks.
 */
#include "records/keyed_map.h"

#include <map>
#include <unordered_map>

#include "records/records.h"
#include "records/records_test_support.h"

namespace corvane::records {
namespace {

// A key with a text form of its own: "lower:upper".
struct Span {
  int lower = 0;
  int upper = 0;
  friend bool operator==(const Span&, const Span&) = default;
  friend bool operator<(const Span& a, const Span& b) {
    return a.lower != b.lower ? a.lower < b.lower : a.upper < b.upper;
  }
};
struct SpanHash {
  // Combines both bounds into one int before hashing, e.g. Span{1, 2} hashes the value 33; spans
  // that collide only share a bucket, since equality still compares both fields.
  size_t operator()(const Span& s) const { return std::hash<int>{}(s.lower * 31 + s.upper); }
};
struct SpanText {
  using Key = Span;
  static constexpr std::string_view expecting = "a span \"lower:upper\"";
  static std::string text(const Span& s) { return std::to_string(s.lower) + ":" + std::to_string(s.upper); }
  static std::optional<Span> parse(std::string_view t) {
    auto colon = t.find(':');
    // Refuses a text with no colon, nothing before it or nothing after it; "1-2" has no colon and
    // so fails with the `expecting` text. The first colon splits the text, so "-60:-10" splits at
    // index 3.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == t.size()) return std::nullopt;
    return Span{std::stoi(std::string(t.substr(0, colon))), std::stoi(std::string(t.substr(colon + 1)))};
  }
};

// Integer keys read from their decimal text, refused with the parser's own message.
struct SmallIntText {
  using Key = int16_t;
  static std::string text(int16_t v) { return std::to_string(v); }
  static tl::expected<int16_t, std::string> parse(std::string_view t) {
    // Texts longer than five characters are refused with this message before any conversion, so
    // "123456" never reaches `stoi`.
    if (t.empty() || t.size() > 5) return tl::unexpected("not a small integer: " + std::string(t));
    return static_cast<int16_t>(std::stoi(std::string(t)));
  }
};

// A key without an empty value, and a key written as a two-text sequence.
struct Named {
  // With no default constructor, `K{}` cannot build this key, which is why `NamedKey` supplies
  // `initial_key`.
  explicit Named(std::string n) : name(std::move(n)) {}
  std::string name;
  // `NamedKey` has no `write_key`, so `write_map_key` writes this key through `as_str()`.
  std::string_view as_str() const { return name; }
  friend bool operator<(const Named& a, const Named& b) { return a.name < b.name; }
};
struct NamedKey {
  static Named initial_key() { return Named("?"); }
  template <class R>
  static Status read(R& r, Token& t, Named& out) {
    std::string s;
    if (auto st = Codec<std::string>::read(r, t, s); !st) return st;
    out = Named(std::move(s));
    return {};
  }
};
using TwoTexts = std::pair<std::string, std::string>;
struct TwoTextsKey {
  template <class W>
  static void write_key(W& w, const TwoTexts& k) {
    // The pair goes out as a whole value, not through `w.key`; in msgpack this is a two-element
    // array in key position.
    write_value(w, k);
  }
  template <class R>
  static Status read(R& r, Token& t, TwoTexts& out) {
    return Codec<TwoTexts>::read(r, t, out);
  }
};

using SpanMap = std::unordered_map<Span, std::string, SpanHash>;
using IntMap = std::unordered_map<int16_t, uint32_t>;

struct Maps {
  SpanMap spans;
  IntMap ints;
  std::map<Named, uint32_t> named;
  static constexpr auto describe() {
    // `spans` and `ints` are unordered maps, so they are written with `SortedByKey` to give the
    // same bytes for equal maps; `named` is a `std::map` and is written in its iteration order.
    return record<Maps>("Maps",
                        field_with<KeyedMapCodec<SpanMap, TextKey<SpanText>, Codec<std::string>, SortedByKey<>>>(
                            "spans", &Maps::spans),
                        field_with<KeyedMapCodec<IntMap, TextKey<SmallIntText>, Codec<uint32_t>, SortedByKey<>>>(
                            "ints", &Maps::ints),
                        field_with<KeyedMapCodec<std::map<Named, uint32_t>, NamedKey>>("named", &Maps::named));
  }
};

struct PairKeyed {
  std::map<TwoTexts, uint32_t> ids;
  static constexpr auto describe() {
    return record<PairKeyed>("PairKeyed",
                             field_with<KeyedMapCodec<std::map<TwoTexts, uint32_t>, TwoTextsKey>>("ids", &PairKeyed::ids));
  }
};

TEST(KeyedMap, WritesSortedKeyTextsAndReadsThemBack) {
  Maps m;
  m.spans = {{Span{60, 120}, "b"}, {Span{-60, 60}, "a"}, {Span{-60, -10}, "c"}};
  m.ints = {{7, 1}, {-5, 2}, {300, 3}};
  m.named.emplace(Named("x"), 1);
  const std::string text = to_json(m);
  // Integer keys sort by value, not by text: -5, 7, 300, although "300" would come before "7" as
  // text. Spans sort by lower then upper, so -60:-10 precedes -60:60.
  EXPECT_EQ(text, R"({"spans":{"-60:-10":"c","-60:60":"a","60:120":"b"},"ints":{"-5":2,"7":1,"300":3},"named":{"x":1}})");
  for (Fmt f : {Fmt::Json, Fmt::Yaml, Fmt::Msgpack}) {
    auto back = read_as<Maps>(f, parse(text));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back->spans, m.spans);
    EXPECT_EQ(back->ints, m.ints);
    ASSERT_EQ(back->named.size(), 1u);
    // `Named` has no `operator==`, so only the key's name is compared.
    EXPECT_EQ(back->named.begin()->first.name, "x");
  }
}

struct MapCase {
  const char* name;
  const char* json;
  const char* error;  // empty: reads
};
class KeyedMapReader : public ::testing::TestWithParam<MapCase> {};

TEST_P(KeyedMapReader, SameMessageInEveryFormat) {
  const auto& c = GetParam();
  for (Fmt f : {Fmt::Json, Fmt::Yaml, Fmt::Msgpack}) {
    auto r = read_as<Maps>(f, parse(c.json));
    if (*c.error == 0) {
      ASSERT_TRUE(r) << r.error().to_string();
      continue;
    }
    // The format is streamed as its number so a failure shows which reader produced it.
    ASSERT_FALSE(r) << static_cast<int>(f);
    EXPECT_EQ(r.error().message(), c.error) << static_cast<int>(f);
  }
}

// Each case's `name` becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Records, KeyedMapReader,
    ::testing::Values(
        MapCase{"empty", R"({"spans":{},"ints":{},"named":{}})", ""},
        MapCase{"bad_text_key", R"({"spans":{"1-2":"x"},"ints":{},"named":{}})",
                "invalid value: string \"1-2\", expected a span \"lower:upper\""},
        MapCase{"parser_message", R"({"spans":{},"ints":{"123456":1},"named":{}})", "not a small integer: 123456"},
        MapCase{"not_a_map", R"({"spans":["1:2"],"ints":{},"named":{}})", "invalid type: sequence, expected a map"},
        MapCase{"bad_value", R"({"spans":{"1:2":7},"ints":{},"named":{}})",
                "invalid type: integer `7`, expected a string"},
        MapCase{"value_out_of_range", R"({"spans":{},"ints":{},"named":{"x":-1}})",
                "invalid value: integer `-1`, expected u32"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyedMap, RepeatedKeyTakesItsLastValue) {
  // Both maps repeat a key; the codec stores entries with `insert_or_assign`, so the second value
  // replaces the first.
  auto m = from_json<Maps>(R"({"spans":{"1:2":"a","1:2":"b"},"ints":{"3":1,"3":2},"named":{}})");
  ASSERT_TRUE(m) << m.error().to_string();
  EXPECT_EQ(m->spans.at(Span{1, 2}), "b");
  EXPECT_EQ(m->ints.at(3), 2u);
}

TEST(KeyedMap, KeyCodecWritesAKeyThatIsNoText) {
  PairKeyed p;
  p.ids = {{{"7", "pool"}, 1}, {{"8", "pool"}, 2}};
  // A map of one entry under a two-text key: 81 92 a1 37 a4 "pool" 01 …
  EXPECT_EQ(hex_of(to_msgpack(p)), "91 82 92 a1 37 a4 70 6f 6f 6c 01 92 a1 38 a4 70 6f 6f 6c 02");
  auto back = from_msgpack<PairKeyed>(to_msgpack(p));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(back->ids, p.ids);
}

// ---- one-entry maps ----------------------------------------------------------------------------

struct OneEntryCase {
  const char* json;
  const char* error;  // empty: reads `{"k": 5}`
};
class SingleEntry : public ::testing::TestWithParam<OneEntryCase> {};

template <class R>
Status read_one(R& r, Token& t, std::string& key, uint64_t& value, bool custom) {
  auto entry = [&](Token& kt) -> Status {
    if (auto st = Codec<std::string>::read(r, kt, key); !st) return st;
    return read_value(r, value);
  };
  if (!custom) return read_single_entry(r, t, entry);
  return read_single_entry(
      r, t, entry, [&] { return r.error(Error::custom("no tag")); }, [&] { return r.error(Error::custom("two tags")); });
}

TEST_P(SingleEntry, HoldsExactlyOneEntry) {
  const auto& c = GetParam();
  for (bool custom : {false, true}) {
    // The map token is taken from the reader first, as `read_single_entry` works on an already
    // opened container.
    JsonReader r(c.json);
    auto t = r.next();
    ASSERT_TRUE(t);
    std::string key;
    uint64_t value = 0;
    auto st = read_one(r, *t, key, value, custom);
    if (*c.error == 0) {
      ASSERT_TRUE(st) << st.error().to_string();
      EXPECT_EQ(key, "k");
      EXPECT_EQ(value, 5u);
      continue;
    }
    ASSERT_FALSE(st);
    // With custom callbacks the expected text depends on the case: "{}" has no entry, every other
    // failing case has two.
    const std::string expected = !custom                      ? c.error
                                 : std::string(c.json) == "{}" ? "no tag"
                                                               : "two tags";
    EXPECT_EQ(st.error().message(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Records, SingleEntry,
                         ::testing::Values(OneEntryCase{R"({"k":5})", ""},
                                           OneEntryCase{"{}", "invalid value: map, expected map with a single key"},
                                           OneEntryCase{R"({"k":5,"j":6})",
                                                        "invalid value: map, expected map with a single key"}));

}  // namespace
}  // namespace corvane::records
