/*
 * Tests the records library's reading and writing of described types in JSON, YAML and msgpack,
 * plus the OrderedMap container it uses. Most tests parse JSON text into one Content value and
 * read it back through every format with read_as, expecting the same value or the same error
 * message from each. Test types declare their fields and tagging through a static describe() that
 * returns record, field and tagging builders. Several tests rely on printed output keeping field
 * order, and on OrderedMap keeping insertion order across copies, erases and its indexed sizes.
 */
#include "records/records.h"

#include "records/records_test_support.h"

namespace corvane::records {
namespace {

TEST(Toy, RoundTripsInEveryFormat) {
  Toy t = sample_toy();
  // Each round trip writes then reads back, so equality holds only if both directions agree on
  // every field of sample_toy.
  auto j = from_json<Toy>(to_json(t));
  ASSERT_TRUE(j) << j.error().to_string();
  EXPECT_EQ(*j, t);
  auto jp = from_json<Toy>(to_json(t, JsonStyle::Pretty));
  ASSERT_TRUE(jp) << jp.error().to_string();
  EXPECT_EQ(*jp, t);
  // Both msgpack layouts must read back, so a record is accepted keyed by position as well as by
  // name.
  for (auto layout : {MsgpackLayout::Positional, MsgpackLayout::Named}) {
    auto m = from_msgpack<Toy>(to_msgpack(t, layout));
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(*m, t);
  }
  // The YAML reader is given pretty-printed JSON text, so the test also requires it to accept JSON
  // syntax.
  auto y = from_yaml<Toy>(to_json(t, JsonStyle::Pretty));
  ASSERT_TRUE(y) << y.error().to_string();
  EXPECT_EQ(*y, t);
}

struct DerivedCase {
  const char* name;
  const char* json;    // the input, as buffered content
  const char* error;   // expected message (without position); empty: reads
};

class DerivedReader : public ::testing::TestWithParam<DerivedCase> {};

// One input drives all three formats, so a format whose reader accepts or rejects differently from
// the others fails here.
TEST_P(DerivedReader, SameResultInEveryFormat) {
  const auto& c = GetParam();
  Content input = parse(c.json);
  std::optional<Pair> first;
  for (Fmt f : {Fmt::Json, Fmt::Yaml, Fmt::Msgpack}) {
    auto r = read_as<Pair>(f, input);
    // An expected message whose first character is the terminator marks a case that must read.
    if (*c.error == 0) {  // reads
      ASSERT_TRUE(r) << static_cast<int>(f) << ": " << r.error().to_string();
      // The first format's result is kept, and each later format must equal it rather than a fixed
      // value.
      if (first) {
        EXPECT_EQ(*r, *first);
      }
      first = *r;
    } else {
      ASSERT_FALSE(r) << static_cast<int>(f);
      EXPECT_EQ(r.error().message(), c.error) << static_cast<int>(f);
    }
  }
}

// Each case is named by its name field, so a failure shows as, for example,
// Records/DerivedReader.missing. By the expected messages, Pair has a u8 field `a` and a string
// field `b`. The `{}` case shows that when both are missing, the one declared first is reported.
INSTANTIATE_TEST_SUITE_P(
    Records, DerivedReader,
    ::testing::Values(DerivedCase{"map", R"({"a":1,"b":"x"})", ""},
                      DerivedCase{"reordered", R"({"b":"x","a":1})", ""},
                      DerivedCase{"unknown_key_skipped", R"({"a":1,"zz":{"q":[1,2,{"r":null}]},"b":"x"})", ""},
                      DerivedCase{"missing", R"({"b":"x"})", "missing field `a`"},
                      DerivedCase{"missing_first_in_order", R"({})", "missing field `a`"},
                      DerivedCase{"duplicate", R"({"a":1,"a":2,"b":"x"})", "duplicate field `a`"},
                      DerivedCase{"sequence", R"([1,"x"])", ""},
                      DerivedCase{"short_sequence", R"([1])", "invalid length 1, expected struct Pair with 2 elements"},
                      DerivedCase{"wrong_kind", R"(5)", "invalid type: integer `5`, expected struct Pair"},
                      DerivedCase{"out_of_range", R"({"a":300,"b":"x"})", "invalid value: integer `300`, expected u8"},
                      DerivedCase{"negative", R"({"a":-1,"b":"x"})", "invalid value: integer `-1`, expected u8"},
                      DerivedCase{"float_for_int", R"({"a":1.5,"b":"x"})",
                                  "invalid type: floating point `1.5`, expected u8"},
                      DerivedCase{"bool_for_text", R"({"a":1,"b":true})",
                                  "invalid type: boolean `true`, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

// Positional layout with trailing defaults.
TEST(Toy, SequenceWithTrailingDefault) {
  // The final equality with t passes only if sample_toy's own extra equals the value filled in for
  // the dropped trailing element.
  Toy t = sample_toy();
  Content c = parse(to_json(t));
  // Drop "extra" by writing the fields as a sequence without the last one.
  Content::Seq seq;
  // Values go into the sequence in the order to_json wrote them, which must match field
  // declaration order for a positional read to place them.
  for (auto& [k, v] : *c.get<Content::Map>()) {
    if (*k.get<std::string>() != "extra") seq.push_back(v);
  }
  Content in{std::move(seq)};
  for (Fmt f : {Fmt::Json, Fmt::Yaml, Fmt::Msgpack}) {
    auto r = read_as<Toy>(f, in);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->extra, 42u);
    EXPECT_EQ(*r, t);
  }
}

// ---- enums of every tagging ----------------------------------------------------------------------

struct Circle {
  double r = 0;
  // Every tagging of Shape below refers to this record, so its field name `r` appears in each
  // expected JSON text.
  static constexpr auto describe() { return record<Circle>("Circle", field("r", &Circle::r)); }
  friend bool operator==(const Circle&, const Circle&) = default;
};
struct Square {
  uint32_t side = 0;
  static constexpr auto describe() { return record<Square>("Square", field("side", &Square::side)); }
  friend bool operator==(const Square&, const Square&) = default;
};

// Kind picks the tagging: 0 external, 1 internal under key "type", 2 adjacent with tag "t" and
// content "c", any other value untagged. The alternative indexes are positions in the base
// variant, with index 2 a unit variant called "None".
template <int Kind>
struct Shape : std::variant<Circle, Square, std::monostate> {
  using std::variant<Circle, Square, std::monostate>::variant;
  using Base = std::variant<Circle, Square, std::monostate>;
  static constexpr auto describe() {
    if constexpr (Kind == 0)
      return externally_tagged<Shape>("Shape", alternative<0>("Circle"), alternative<1>("Square"), unit_alternative<2>("None"));
    else if constexpr (Kind == 1)
      return internally_tagged<Shape>("Shape", "type", alternative<0>("Circle"), alternative<1>("Square"),
                                      unit_alternative<2>("None"));
    else if constexpr (Kind == 2)
      return adjacently_tagged<Shape>("Shape", "t", "c", alternative<0>("Circle"), alternative<1>("Square"),
                                      unit_alternative<2>("None"));
    else
      return untagged<Shape>("Shape", alternative<0>("Circle"), alternative<1>("Square"), unit_alternative<2>("None"));
  }
};

}  // namespace
}  // namespace corvane::records

// The standard variant traits are not inherited by a derived class, so these specializations give
// Shape<K> itself the base's size of three and its alternatives.
template <int K>
struct std::variant_size<corvane::records::Shape<K>> : std::integral_constant<size_t, 3> {};
template <size_t I, int K>
struct std::variant_alternative<I, corvane::records::Shape<K>>
    : std::variant_alternative<I, std::variant<corvane::records::Circle, corvane::records::Square, std::monostate>> {};

namespace corvane::records {
namespace {

// Each value must print exactly as the given text, and that text must read back through every
// format.
template <int K>
void check_shape(const char* circle, const char* square, const char* none) {
  const std::pair<Shape<K>, const char*> cases[] = {
      {Shape<K>(Circle{1.5}), circle}, {Shape<K>(Square{3}), square}, {Shape<K>(std::monostate{}), none}};
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(to_json(value), text);
    Content c = parse(text);
    for (Fmt f : {Fmt::Json, Fmt::Yaml, Fmt::Msgpack}) {
      auto r = read_as<Shape<K>>(f, c);
      ASSERT_TRUE(r) << text << " " << static_cast<int>(f) << ": " << r.error().to_string();
      // Both sides are cast to Base, so the comparison uses std::variant's equality over Circle,
      // Square and std::monostate.
      EXPECT_TRUE(static_cast<const typename Shape<K>::Base&>(*r) == static_cast<const typename Shape<K>::Base&>(value))
          << text;
    }
    // The msgpack round trip is only required to succeed; its result is not compared.
    auto m = from_msgpack<Shape<K>>(to_msgpack(value));
    ASSERT_TRUE(m) << m.error().to_string();
  }
}

TEST(Enums, EveryTaggingWritesAndReads) {
  check_shape<0>(R"({"Circle":{"r":1.5}})", R"({"Square":{"side":3}})", R"("None")");
  check_shape<1>(R"({"type":"Circle","r":1.5})", R"({"type":"Square","side":3})", R"({"type":"None"})");
  check_shape<2>(R"({"t":"Circle","c":{"r":1.5}})", R"({"t":"Square","c":{"side":3}})", R"({"t":"None"})");
  // Untagged output carries no variant name, and the unit variant writes and reads as null.
  check_shape<3>(R"({"r":1.5})", R"({"side":3})", R"(null)");
}

TEST(Enums, Errors) {
  struct Case {
    const char* json;
    int kind;
    const char* error;
  } cases[] = {
      {R"("Triangle")", 0, "unknown variant `Triangle`, expected one of `Circle`, `Square`, `None`"},
      {R"({"Circle":{"r":true}})", 0, "invalid type: boolean `true`, expected f64"},
      {R"({"r":1.5})", 1, "missing field `type`"},
      {R"({"type":"Hex"})", 1, "unknown variant `Hex`, expected one of `Circle`, `Square`, `None`"},
      {R"({"c":{"r":1}})", 2, "missing field `t`"},
      {R"({"t":"Circle"})", 2, "missing field `c`"},
      {R"({"q":1})", 3, "data did not match any variant of untagged enum Shape"},
      {R"({"r":"text"})", 3, "data did not match any variant of untagged enum Shape"},
      {R"([])", 3, "data did not match any variant of untagged enum Shape"},
  };
  for (const auto& c : cases) {
    Content in = parse(c.json);
    for (Fmt f : {Fmt::Json, Fmt::Yaml, Fmt::Msgpack}) {
      // Shape<K> needs a compile-time K, so the switch picks the instantiation and folds each
      // failure into a Result<int>, letting one assertion check all four kinds.
      Result<int> r = [&]() -> Result<int> {
        switch (c.kind) {
          case 0: if (auto x = read_as<Shape<0>>(f, in); !x) return fail(x.error()); break;
          case 1: if (auto x = read_as<Shape<1>>(f, in); !x) return fail(x.error()); break;
          case 2: if (auto x = read_as<Shape<2>>(f, in); !x) return fail(x.error()); break;
          default: if (auto x = read_as<Shape<3>>(f, in); !x) return fail(x.error()); break;
        }
        // Reaching here means the read succeeded, which makes the ASSERT_FALSE below fail for that
        // case.
        return 0;
      }();
      ASSERT_FALSE(r) << c.json;
      // For the untagged kind, `{"r":"text"}` matches Circle's key yet still gets only the generic
      // message, not the inner type error.
      EXPECT_EQ(r.error().message(), c.error) << c.json << " format " << static_cast<int>(f);
    }
  }
}

TEST(Enums, NamedEnum) {
  EXPECT_EQ(to_json(Color::Green), R"("green")");
  EXPECT_EQ(from_json<Color>(R"("red")").value(), Color::Red);
  // A named enum also reads from a one-entry map with a null payload, and names are matched
  // case-sensitively, as the `Red` case shows.
  EXPECT_EQ(from_json<Color>(R"({"green":null})").value(), Color::Green);
  EXPECT_EQ(from_json<Color>(R"("Red")").error().message(), "unknown variant `Red`, expected `red` or `green`");
}

TEST(Leaf, TextLeafUsesItsOwnMessage) {
  auto r = from_json<Symbol>(R"("A/B")");
  ASSERT_FALSE(r);
  // to_string appends the position to the message; the message itself comes from the leaf's own
  // check rather than a generic type error.
  EXPECT_EQ(r.error().to_string(), "invalid token symbol: A/B at line 1 column 5");
  EXPECT_EQ(from_json<Symbol>("5").error().message(), "invalid type: integer `5`, expected a string");
}

// ---- flatten and unknown fields ------------------------------------------------------------------

struct Common {
  uint32_t seed = 0;
  static constexpr auto describe() { return record<Common>("Common", field("seed", &Common::seed)); }
};
struct WithFlatten {
  std::string name;
  Common common;
  // With flatten on this map, every input key not claimed by another field lands here in input
  // order, and on writing its entries follow the named fields.
  OrderedMap<std::string, Content> rest;
  static constexpr auto describe() {
    return record<WithFlatten>("WithFlatten", field("name", &WithFlatten::name),
                               field("common", &WithFlatten::common).flatten(),
                               field("rest", &WithFlatten::rest).flatten());
  }
};
struct Strict {
  std::string name;
  Common common;
  static constexpr auto describe() {
    // With a flattened member, unknown-field errors list no expected names, unlike StrictPlain
    // below.
    return record<Strict>("Strict", field("name", &Strict::name), field("common", &Strict::common).flatten())
        .deny_unknown_fields();
  }
};
struct StrictPlain {
  uint8_t a = 0;
  uint8_t b = 0;
  static constexpr auto describe() {
    return record<StrictPlain>("StrictPlain", field("a", &StrictPlain::a), field("b", &StrictPlain::b))
        .deny_unknown_fields();
  }
};

TEST(Flatten, LeftoversGoToTheFlattenedMap) {
  // Leftover keys sit before and after the known ones, so the order check on rest shows they keep
  // input order, not key order.
  Content in = parse(R"({"x":1,"name":"n","seed":7,"y":[true]})");
  for (Fmt f : {Fmt::Json, Fmt::Yaml, Fmt::Msgpack}) {
    auto r = read_as<WithFlatten>(f, in);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->name, "n");
    EXPECT_EQ(r->common.seed, 7u);
    ASSERT_EQ(r->rest.size(), 2u);
    EXPECT_EQ(r->rest.at_index(0).first, "x");
    EXPECT_EQ(r->rest.at_index(1).first, "y");
  }
  WithFlatten w{"n", {7}, {}};
  w.rest.insert_or_assign("x", Content(uint64_t{1}));
  // Flattened members write inline: seed appears at top level, then the rest entries after it.
  EXPECT_EQ(to_json(w), R"({"name":"n","seed":7,"x":1})");
  // Only the leading byte of the named-layout output is checked.
  EXPECT_EQ(hex_of(to_msgpack(w, MsgpackLayout::Named)).substr(0, 2), "83");
}

TEST(Flatten, StrictRecordsReportLeftovers) {
  for (Fmt f : {Fmt::Json, Fmt::Yaml, Fmt::Msgpack}) {
    auto r = read_as<Strict>(f, parse(R"({"name":"n","seed":1,"sed":2})"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "unknown field `sed`");
    auto p = read_as<StrictPlain>(f, parse(R"({"a":1,"c":2})"));
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message(), "unknown field `c`, expected `a` or `b`");
  }
}

}  // namespace
}  // namespace corvane::records

namespace corvane::records {
namespace {

struct WithSkip {
  uint8_t a = 0;
  uint8_t hidden = 7;
  static constexpr auto describe() {
    // A skipped field is neither read nor written, so it keeps its default, and its name in input
    // counts as an unknown key.
    return record<WithSkip>("WithSkip", field("a", &WithSkip::a), field("hidden", &WithSkip::hidden).skip());
  }
};

TEST(Fields, SkippedAndFlattenedNamesAreUnknownKeys) {
  auto r = from_json<WithSkip>(R"({"a":1,"hidden":9})");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->hidden, 7);
  EXPECT_EQ(to_json(*r), R"({"a":1})");
  EXPECT_EQ(hex_of(to_msgpack(*r)), "91 01");
  // A flattened member's own name is not a key: "common" falls into rest, and seed is read from
  // the top-level key.
  auto f = from_json<WithFlatten>(R"({"name":"n","common":{"seed":3},"seed":4})");
  ASSERT_TRUE(f) << f.error().to_string();
  EXPECT_EQ(f->common.seed, 4u);
  EXPECT_EQ(f->rest.size(), 1u);
}


// Keys by alias and by position, the binary form of a record and a flattened record's missing
// field: the reading rules every record shares.
struct Levelled {
  std::optional<uint8_t> level;
  uint8_t weight = 0;
  static constexpr auto describe() {
    // `level` is optional, so its absence reads as none; "w" is accepted as another key for
    // weight; any other key is an error.
    return record<Levelled>("Levelled", field("level", &Levelled::level),
                            field("weight", &Levelled::weight).also_accept("w"))
        .deny_unknown_fields();
  }
};

TEST(Fields, SharedReadingRules) {
  struct Case {
    std::string_view bytes;
    std::string_view error;  // empty: reads as level 3 (or none when `level` is absent), weight 7
    bool has_level = true;
  };
  const Case cases[] = {
      {"82 a1 77 07 a5 6c 65 76 65 6c 03", ""},                   // {"w":7,"level":3}
      {"81 a6 77 65 69 67 68 74 07", "", false},                  // {"weight":7}: level reads as none
      {"82 00 03 01 07", ""},                                     // {0:3,1:7}
      {"81 02 07", "invalid value: integer `2`, expected field index 0 <= i < 2"},
      {"82 a1 77 07 a6 77 65 69 67 68 74 07", "duplicate field `weight`"},
      {"81 a1 78 07", "unknown field `x`, expected `level` or `weight`"},
      {"c4 02 03 07", "invalid type: integer `3`, expected option"},  // a byte is never an option
  };
  for (const auto& c : cases) {
    auto r = from_msgpack<Levelled>(hex(c.bytes));
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.bytes;
      EXPECT_EQ(r.error().message(), c.error) << c.bytes;
      continue;
    }
    ASSERT_TRUE(r) << c.bytes << ": " << r.error().to_string();
    EXPECT_EQ(r->level, c.has_level ? std::optional<uint8_t>(3) : std::nullopt) << c.bytes;
    EXPECT_EQ(r->weight, 7) << c.bytes;
  }
  // In this binary form a record reads positionally, and too many elements give a different
  // message from too few.
  EXPECT_EQ(from_msgpack<StrictPlain>(hex("c4 02 01 02")).value().b, 2);
  EXPECT_EQ(from_msgpack<StrictPlain>(hex("c4 03 01 02 03")).error().message(), "array had incorrect length, expected 2");
  EXPECT_EQ(from_msgpack<StrictPlain>(hex("c4 01 01")).error().message(),
            "invalid length 1, expected struct StrictPlain with 2 elements");
  // A field missing inside a flattened member is reported by its own name, not by the member's.
  EXPECT_EQ(from_json<WithFlatten>(R"({"name":"n"})").error().message(), "missing field `seed`");
}

// Maps of a few and of many entries (looked up in order, then through the index made past eight),
// copied, assigned and moved: every copy finds each key at its own value, keeps the insertion order,
// and changes apart from the original.
TEST(OrderedMaps, CopiesFindTheirOwnEntriesAtEverySize) {
  // Sizes up to eight use in-order lookup and nine or more use the index, per the comment above.
  // Keys go in from k<n> down to k1, so insertion order differs from sorted order.
  for (std::size_t n : {0u, 1u, 8u, 9u, 40u}) {
    SCOPED_TRACE(n);
    OrderedMap<std::string, int> m;
    for (std::size_t i = 0; i < n; ++i) m.insert_or_assign("k" + std::to_string(n - i), static_cast<int>(i));
    OrderedMap<std::string, int> copy(m);
    OrderedMap<std::string, int> assigned;
    assigned.insert_or_assign("old", 1);
    // Assigning over a map that held "old" must drop it, as checked below.
    assigned = m;
    // The source is a temporary, so this construction takes the move path.
    OrderedMap<std::string, int> moved{OrderedMap<std::string, int>(m)};
    // The copy is changed only after all four maps exist, so any storage shared with m, assigned
    // or moved would show up as -1 or a "new" key there.
    for (std::size_t i = 0; i < n; ++i) copy.insert_or_assign("k" + std::to_string(n - i), -1);
    copy.insert_or_assign("new", 7);
    for (const auto* other : {&m, &assigned, &moved}) {
      ASSERT_EQ(other->size(), n);
      EXPECT_EQ(other->find(std::string("new")), nullptr);
      EXPECT_EQ(other->find(std::string("old")), nullptr);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_NE(other->find("k" + std::to_string(n - i)), nullptr);
        EXPECT_EQ(*other->find("k" + std::to_string(n - i)), static_cast<int>(i));
        EXPECT_EQ(other->at_index(i).first, "k" + std::to_string(n - i));
      }
    }
    ASSERT_EQ(copy.size(), n + 1);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(*copy.find("k" + std::to_string(n - i)), -1);
    EXPECT_EQ(*copy.find(std::string("new")), 7);
    // After clear, lookups must miss and a fresh insert must be found.
    m.clear();
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.find(std::string("k1")), nullptr);
    m.insert_or_assign("k1", 3);
    EXPECT_EQ(*m.find(std::string("k1")), 3);
  }
}

// Erasing keeps the order of the rest and every lookup right, below and beyond the indexed size;
// a key erased and given again goes last.
TEST(OrderedMaps, EraseKeepsTheOtherEntriesInOrder) {
  // Sizes nine and ten straddle the point where the index starts, so erasing must keep both lookup
  // paths right.
  for (std::size_t n : {1u, 3u, 9u, 10u, 40u}) {
    SCOPED_TRACE(n);
    OrderedMap<std::string, int> m;
    for (std::size_t i = 0; i < n; ++i) m.insert_or_assign("k" + std::to_string(i), static_cast<int>(i));
    EXPECT_FALSE(m.erase(std::string("absent")));
    // Erasing the first entry shifts every other one down by one position, which the at_index
    // checks below trace.
    ASSERT_TRUE(m.erase(std::string("k0")));
    EXPECT_FALSE(m.erase(std::string("k0")));
    ASSERT_EQ(m.size(), n - 1);
    EXPECT_EQ(m.find(std::string("k0")), nullptr);
    for (std::size_t i = 1; i < n; ++i) {
      EXPECT_EQ(m.at_index(i - 1).first, "k" + std::to_string(i));
      ASSERT_NE(m.find("k" + std::to_string(i)), nullptr);
      EXPECT_EQ(*m.find("k" + std::to_string(i)), static_cast<int>(i));
    }
    // The erased key counts as new, so it is appended at the last position, n - 1, rather than
    // returning to its old place.
    EXPECT_TRUE(m.insert_or_assign("k0", -1));
    EXPECT_EQ(m.at_index(n - 1).first, "k0");
    EXPECT_EQ(*m.find(std::string("k0")), -1);
  }
}

}  // namespace
}  // namespace corvane::records
