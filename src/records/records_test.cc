#include "records/records.h"

#include <gtest/gtest.h>

namespace corvane::records {
namespace {

struct Pair {
  uint8_t a = 0;
  std::string b;
  static constexpr auto describe() { return record<Pair>("Pair", field("a", &Pair::a), field("b", &Pair::b)); }
  friend bool operator==(const Pair&, const Pair&) = default;
};

TEST(Records, PairRoundTrip) {
  Pair p{7, "x"};
  EXPECT_EQ(to_json(p), R"({"a":7,"b":"x"})");
  auto back = from_json<Pair>(to_json(p));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, p);
  auto mp = to_msgpack(p);
  EXPECT_EQ(mp.front(), 0x92);
  auto back2 = from_msgpack<Pair>(mp);
  ASSERT_TRUE(back2) << back2.error().to_string();
  EXPECT_EQ(*back2, p);
  auto back3 = from_yaml<Pair>("a: 7\nb: x\n");
  ASSERT_TRUE(back3) << back3.error().to_string();
  EXPECT_EQ(*back3, p);
}

}  // namespace
}  // namespace corvane::records
