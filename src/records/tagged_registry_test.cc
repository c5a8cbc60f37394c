// The type-tagged family registry: reading and writing through it, ambiguous tags, late
// registrations and the one table that concurrent first readers end up sharing.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "records/record.h"
#include "records/tagged_registry.h"

// Its own namespace: the test program builds its files as one unit, and other files define
// fixtures of the same names.
namespace corvane::records::tagged_registry_cases {
namespace {

struct Shape {
  virtual ~Shape() = default;
};
struct Circle final : Shape {
  double r = 0;
};
struct Square final : Shape {
  double side = 0;
};

struct CircleBody {
  double r = 0;
  static constexpr auto describe() { return record<CircleBody>("Circle", field("r", &CircleBody::r)); }
};
struct SquareBody {
  double side = 0;
  static constexpr auto describe() { return record<SquareBody>("Square", field("side", &SquareBody::side)); }
};

// Gives tagged_type the tag used as the map key and the concrete type that typeid is matched
// against when writing. It also converts between a Circle and the CircleBody record that carries
// its field.
struct CircleAdapter {
  static constexpr std::string_view tag = "Circle";
  using Concrete = Circle;
  using Body = CircleBody;
  static std::unique_ptr<Shape> make(Body&& b) {
    auto c = std::make_unique<Circle>();
    c->r = b.r;
    return c;
  }
  static Body body(const Circle& c) { return {c.r}; }
};
struct SquareAdapter {
  static constexpr std::string_view tag = "Square";
  using Concrete = Square;
  using Body = SquareBody;
  static std::unique_ptr<Shape> make(Body&& b) {
    auto s = std::make_unique<Square>();
    s->side = b.side;
    return s;
  }
  static Body body(const Square& s) { return {s.side}; }
};
// A second registration under the tag "Square".
struct OtherSquareAdapter : SquareAdapter {
  using Concrete = Circle;
  // Shares the inherited tag "Square" while naming Circle as its concrete type. find_type returns
  // the first match in registration order, so a Circle would still be written through the built-in
  // circle().
  static Body body(const Circle&) { return {}; }
};

using Family = TaggedFamily<std::unique_ptr<Shape>, Shape>;

Family::Type circle() { return tagged_type<std::unique_ptr<Shape>, Shape, CircleAdapter>(); }
Family::Type square() { return tagged_type<std::unique_ptr<Shape>, Shape, SquareAdapter>(); }

// Reads one JSON value through the family and returns its full error text, position included, or
// an empty string on success.
std::string read_error(const Family& family, std::string_view text) {
  JsonReader r(text);
  auto t = r.next();
  std::unique_ptr<Shape> out;
  auto st = family.read(r, *t, out);
  return st ? "" : st.error().to_string();
}

TEST(TaggedFamily, ReadsWritesAndRefuses) {
  // Square is registered before Circle, yet the unknown-variant message lists Circle first,
  // because the names are sorted by bytes.
  Family family("Shape", {square(), circle()});
  Circle c;
  c.r = 1.5;
  std::string json;
  JsonWriter w(json);
  // The first write builds and publishes the table, which also seals the family against further
  // add calls.
  family.write(w, c);
  EXPECT_EQ(json, R"({"Circle":{"r":1.5}})");
  std::vector<std::uint8_t> packed;
  MsgpackWriter mw(packed);
  family.write(mw, c);
  MsgpackReader mr(packed);
  auto t = mr.next();
  std::unique_ptr<Shape> back;
  ASSERT_TRUE(family.read(mr, *t, back));
  ASSERT_NE(dynamic_cast<Circle*>(back.get()), nullptr);
  EXPECT_EQ(dynamic_cast<Circle*>(back.get())->r, 1.5);

  struct Case {
    std::string text;
    std::string error;
  };
  // In the last case the second entry's comma sits at column 18 of {"Circle":{"r":1},. For JSON
  // this surplus entry is reported as a trailing comma.
  const std::vector<Case> cases = {
      {R"({"Square":{"side":2}})", ""},
      {"{}", "expected externally tagged dyn Shape at line 1 column 2"},
      {"[1]", "invalid type: sequence, expected dyn Shape at line 1 column 0"},
      {R"({"Triangle":{}})", "unknown variant `Triangle`, expected `Circle` or `Square` at line 1 column 11"},
      {R"({"Circle":{}})", "missing field `r` at line 1 column 12"},
      {R"({"Circle":{"r":1},"Square":{}})", "trailing comma at line 1 column 18"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(family, c.text), c.error) << c.text;
  // The table is in use: registering now is refused.
  EXPECT_FALSE(family.add(square()));
}

TEST(TaggedFamily, TagRegisteredTwiceIsAmbiguous) {
  Family family("Shape", {square(), circle()});
  // Accepted because nothing has read or written through the table yet.
  ASSERT_TRUE(family.add(tagged_type<std::unique_ptr<Shape>, Shape, OtherSquareAdapter>()));
  // The duplicate only fails when its tag is read: the slot for "Square" holds no type. The names
  // list still shows the tag twice, and other tags read normally.
  EXPECT_EQ(read_error(family, R"({"Square":{"side":1}})"), "non-unique tag of dyn Shape: \"Square\" at line 1 column 9");
  EXPECT_EQ(read_error(family, R"({"x":1})"), "unknown variant `x`, expected one of `Circle`, `Square`, `Square` at line 1 column 4");
  EXPECT_EQ(read_error(family, R"({"Circle":{"r":1}})"), "");
}

// Runs twenty rounds of four threads each. Every thread spins on go so that all first reads start
// together. All threads must end up with the same published table. The build count lies between
// one and the thread count, because each thread that loses the compare-and-set deletes its own
// table.
TEST(TaggedFamily, ConcurrentFirstReadersShareOneTable) {
  for (int round = 0; round < 20; ++round) {
    Family family("Shape", {square(), circle()});
    std::atomic<bool> go{false};
    std::vector<const Family::Registry*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&, i] {
        while (!go.load()) {
        }
        EXPECT_EQ(read_error(family, R"({"Circle":{"r":2}})"), "");
        seen[i] = &family.registry();
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    for (const auto* s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_GE(family.builds(), 1U);
    EXPECT_LE(family.builds(), seen.size());
  }
}

}  // namespace
}  // namespace corvane::records::tagged_registry_cases
