#include "records/tuple_codec.h"

#include "records/records.h"
#include "records/records_test_support.h"

// Its own namespace: the test program builds its files as one unit, and other files define
// fixtures of the same names.
namespace corvane::records::tuple_codec_cases {
namespace {

// A surplus element caught by counting, with "a tuple of size 3".
struct CountedTriple {
  static constexpr TupleFaults faults{"a tuple of size 3", "a tuple of size 3", SeqSurplus::Counted, false};
};
// Named like a tuple struct; a surplus per the format.
struct NamedPair {
  static constexpr TupleFaults faults{"tuple struct Two", "tuple struct Two with 2 elements"};
};

struct Point {
  uint64_t block = 0;
  std::string label;
  double price = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Doubles its value on the way out, halves it on the way in: shows the part's own codec is used.
struct Twice {
  template <class W>
  static void write(W& w, uint64_t v) {
    w.u64(v * 2);
  }
  template <class R>
  static Status read(R& r, Token& t, uint64_t& out) {
    if (auto st = Codec<uint64_t>::read(r, t, out); !st) return st;
    out /= 2;
    return {};
  }
};

using PointCodec = TupleCodec<Point, CountedTriple, part<&Point::block, Twice>, part<&Point::label>, part<&Point::price>>;
using TwoCodec = PairCodec<NamedPair>;

struct Holder {
  Point point;
  std::pair<uint32_t, std::string> two;
  static constexpr auto describe() {
    return record<Holder>("Holder", field_with<PointCodec>("point", &Holder::point),
                          field_with<TwoCodec>("two", &Holder::two));
  }
  friend bool operator==(const Holder&, const Holder&) = default;
};

TEST(TupleCodec, WritesMembersInOrderWithTheirCodecs) {
  Holder h{Point{21, "x", 1.5}, {7, "y"}};
  EXPECT_EQ(to_json(h), R"({"point":[42,"x",1.5],"two":[7,"y"]})");
  for (Fmt f : {Fmt::Json, Fmt::Yaml, Fmt::Msgpack}) {
    auto back = read_as<Holder>(f, parse(to_json(h)));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, h);
  }
}

struct TupleCase {
  const char* name;
  const char* json;
  const char* error;
};
class TupleReader : public ::testing::TestWithParam<TupleCase> {};

TEST_P(TupleReader, SameMessageInEveryFormat) {
  const auto& c = GetParam();
  for (Fmt f : {Fmt::Json, Fmt::Yaml, Fmt::Msgpack}) {
    auto r = read_as<Holder>(f, parse(c.json));
    ASSERT_FALSE(r) << static_cast<int>(f);
    EXPECT_EQ(r.error().message(), c.error) << static_cast<int>(f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, TupleReader,
    ::testing::Values(
        TupleCase{"short", R"({"point":[2,"x"],"two":[1,"y"]})", "invalid length 2, expected a tuple of size 3"},
        TupleCase{"counted_surplus", R"({"point":[2,"x",1.0,4],"two":[1,"y"]})",
                  "invalid length 4, expected a tuple of size 3"},
        TupleCase{"not_a_sequence", R"({"point":{"a":1},"two":[1,"y"]})", "invalid type: map, expected a tuple of size 3"},
        TupleCase{"element", R"({"point":[2,3,1.0],"two":[1,"y"]})", "invalid type: integer `3`, expected a string"},
        TupleCase{"named_short", R"({"point":[2,"x",1.0],"two":[1]})",
                  "invalid length 1, expected tuple struct Two with 2 elements"},
        TupleCase{"named_type", R"({"point":[2,"x",1.0],"two":"y"})",
                  "invalid type: string \"y\", expected tuple struct Two"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TupleCodec, SurplusPerFormatUnlessCounted) {
  // A record-like surplus fails as the format says.
  EXPECT_EQ(from_json<Holder>(R"({"point":[2,"x",1.0],"two":[1,"y",3]})").error().message(), "trailing characters");
  Content extra = parse(R"({"point":[2,"x",1.0],"two":[1,"y",3]})");
  EXPECT_EQ(from_msgpack<Holder>(to_msgpack(extra)).error().message(), "array had incorrect length, expected 2");
}

TEST(TupleCodec, TextThatIsNotUtf8IsReportedOnlyWhereAsked) {
  // MessagePack text 0xff is not UTF-8: the counted triple calls it a wrong type, std::pair's
  // codec reports the UTF-8 fault.
  const Bytes point = hex("81 a5 70 6f 69 6e 74 a1 ff");
  auto h = from_msgpack<Holder>(point);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().message().rfind("invalid type: string ", 0), 0u) << h.error().message();
  EXPECT_TRUE(h.error().message().ends_with(", expected a tuple of size 3")) << h.error().message();
  auto p = from_msgpack<std::pair<uint32_t, uint32_t>>(hex("a1 ff"));
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message().rfind("string found to be invalid utf8: ", 0), 0u) << p.error().message();
}

}  // namespace
}  // namespace corvane::records::tuple_codec_cases
