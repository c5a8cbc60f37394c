#include "types/shared_str.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace corvane::types {
namespace {

TEST(SharedStr, CopiesShareOneBuffer) {
  SharedStr a("uniswap_v3");
  EXPECT_EQ(a.use_count(), 1u);
  SharedStr b = a;
  EXPECT_TRUE(a.same_buffer(b));
  EXPECT_EQ(a.use_count(), 2u);
  EXPECT_EQ(b.data(), a.data());
  {
    SharedStr c;
    c = b;
    EXPECT_EQ(a.use_count(), 3u);
  }
  EXPECT_EQ(a.use_count(), 2u);
  SharedStr moved = std::move(b);
  EXPECT_EQ(a.use_count(), 2u);
  EXPECT_TRUE(b.empty());  // NOLINT: moved-from value is the empty text
}

// A batch of copies counts as many copies as it hands out: after the batch ends, each count is the
// one that copying one by one gives.
TEST(SharedStr, BatchOfCopiesCountsLikeCopiesMadeOneByOne) {
  struct Case {
    std::size_t count;
    std::size_t taken;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{5, 2}, Case{4, 0}}) {
    SCOPED_TRACE(fmt::format("count {} taken {}", c.count, c.taken));
    SharedStr id("generator");
    std::vector<SharedStr> batch(c.taken);
    std::vector<SharedStr> one_by_one(c.taken);
    {
      SharedStr::Copies copies(id, c.count);
      for (SharedStr& copy : batch) copy = copies.take();
    }
    const std::size_t after_batch = id.use_count();
    for (SharedStr& copy : one_by_one) copy = id;
    EXPECT_EQ(after_batch, 1 + c.taken);
    EXPECT_EQ(id.use_count(), 1 + 2 * c.taken);
    for (const SharedStr& copy : batch) {
      EXPECT_TRUE(copy.same_buffer(id));
      EXPECT_EQ(copy.as_str(), "generator");
    }
  }
}

TEST(SharedStr, BatchOfCopiesOutlivesItsTextAndEndsEmpty) {
  std::vector<SharedStr> kept(2);
  {
    auto id = std::make_unique<SharedStr>("generator");
    SharedStr::Copies copies(*id, 3);
    id.reset();  // the batch's copies keep the buffer
    kept[0] = copies.take();
    kept[1] = copies.take();
    EXPECT_EQ(kept[0].use_count(), 3u);  // two taken, one left in the batch
  }
  EXPECT_EQ(kept[0].use_count(), 2u);
  EXPECT_EQ(kept[1].as_str(), "generator");
  SharedStr::Copies none(SharedStr(), 2);
  EXPECT_TRUE(none.take().empty());
  SharedStr::Copies used_up(kept[0], 1);
  EXPECT_TRUE(used_up.take().same_buffer(kept[0]));
  EXPECT_TRUE(used_up.take().empty());  // past the count: the empty text
}

// A stock counts as many copies as it has handed out once it ends (or is replaced), across the
// batches it counts ahead; copies it handed out outlive it.
TEST(SharedStr, StockCountsLikeCopiesMadeOneByOne) {
  constexpr std::size_t kBatch = SharedStr::Stock::kBatch;
  for (const std::size_t taken : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, kBatch - 1, kBatch,
                                  kBatch + 1, 3 * kBatch + 2}) {
    SCOPED_TRACE(fmt::format("taken {}", taken));
    SharedStr id("weth_usdc");
    std::vector<SharedStr> copies(taken);
    {
      SharedStr::Stock stock(id);
      for (SharedStr& copy : copies) copy = stock.take();
      // While it lasts: the text, the copies and at most one batch counted ahead.
      EXPECT_GE(id.use_count(), 1 + taken);
      EXPECT_LE(id.use_count(), 1 + taken + kBatch);
    }
    EXPECT_EQ(id.use_count(), 1 + taken);
    for (const SharedStr& copy : copies) EXPECT_TRUE(copy.same_buffer(id));
    copies.clear();
    EXPECT_EQ(id.use_count(), 1u);
  }
}

// The references counted ahead keep the buffer: the holder may drop its text before the stock
// ends, and the stock then frees it. Replacing or moving a stock gives back what it counted.
TEST(SharedStr, StockOutlivesItsTextAndGivesBackWhenReplacedOrMoved) {
  auto id = std::make_unique<SharedStr>("sender");
  SharedStr::Stock stock(*id);
  SharedStr first = stock.take();
  SharedStr second = stock.take();  // the second batch (of two) leaves one counted ahead
  EXPECT_EQ(id->use_count(), 4u);
  id.reset();
  second = SharedStr();
  EXPECT_EQ(first.use_count(), 2u);
  SharedStr other("other");
  stock = SharedStr::Stock(other);  // the first text's last counted reference goes back
  EXPECT_EQ(first.use_count(), 1u);
  EXPECT_EQ(first.as_str(), "sender");
  SharedStr copy = stock.take();
  {
    SharedStr::Stock moved(std::move(stock));
    EXPECT_TRUE(moved.take().same_buffer(other));
    EXPECT_EQ(other.use_count(), 3u);  // the text, `copy` and one counted ahead
    EXPECT_TRUE(stock.take().empty());  // NOLINT: a moved-from stock is the empty one
  }
  EXPECT_EQ(other.use_count(), 2u);
  EXPECT_TRUE(SharedStr::Stock().take().empty());
  EXPECT_TRUE(SharedStr::Stock(SharedStr("")).take().empty());
}

TEST(SharedStr, EmptyTextsShareTheStaticInstance) {
  SharedStr a;
  SharedStr b("");
  SharedStr c(std::string_view{});
  EXPECT_TRUE(a.same_buffer(b));
  EXPECT_TRUE(a.same_buffer(c));
  EXPECT_EQ(a.use_count(), 0u);
  EXPECT_EQ(a.as_str(), "");
  EXPECT_EQ(a.data()[0], '\0');
}

TEST(SharedStr, EqualityIsByContent) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"ETH", "ETH", true}, {"ETH", "eth", false}, {"ETH", "ETHX", false}, {"", "", true}, {"a\0b", "a", true},
  };
  for (const auto& c : cases) {
    SharedStr a(c.a), b(c.b);
    EXPECT_EQ(a == b, c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(a.hash() == b.hash(), c.equal) << c.a << " vs " << c.b;
  }
  EXPECT_LT(SharedStr("a"), SharedStr("b"));
}

// Order and equality are the texts' byte order and equality, for short texts (compared a word at a
// time, the last word with the zeros after the text) and long ones alike: texts ending inside, at
// and just past a word, NUL bytes at the end and inside, bytes above 0x7f; a shared buffer is
// equal to itself.
TEST(SharedStr, OrdersLikeTheTexts) {
  const std::string long64(64, 'x');
  const std::string long65 = long64 + "a";
  const std::string long65_low = long64 + std::string(1, '\0');
  const std::string long80 = long64 + "0123456789abcdef";
  const std::string long80_high = long64 + "0123456789abcdeg";
  const std::string_view texts[] = {"",           "a",           "ab",         "b",          "USDC",
                                    "WETH",       "WETH2",       "\xc3\xa9", "\x7f",       "Z",
                                    std::string_view("a\0b", 3), "0123456789abcdef", "0123456789abcdeg",
                                    "0123456789abcdef0", "0123456789abcdefX", "0123456789abcdeF0",
                                    std::string_view("a\0", 2), std::string_view("a\0\0\0\0\0\0\0\0", 9),
                                    "abcdefg",    "abcdefgh",    std::string_view("abcdefgh\0", 9),
                                    "abcdefgi",   "abcdefgh\xff", "abcdefg\xff", long64, long65, long65_low,
                                    long80, long80_high};
  for (std::string_view x : texts) {
    for (std::string_view y : texts) {
      EXPECT_EQ(SharedStr(x) <=> SharedStr(y), x <=> y) << x << " / " << y;
      EXPECT_EQ(SharedStr(x) == SharedStr(y), x == y) << x << " / " << y;
    }
    const SharedStr same(x);
    EXPECT_EQ(same <=> SharedStr(same), std::strong_ordering::equal);
  }
}

TEST(SharedStr, EmbeddedNulAndNonAsciiAreKept) {
  const std::string text("a\0\xc3\xa9", 4);
  SharedStr s(text);
  EXPECT_EQ(s.size(), 4u);
  EXPECT_EQ(s.as_str(), text);
}

TEST(SharedStr, DisplayAndDebug) {
  struct Case {
    std::string text;
    const char* debug;
  };
  const Case cases[] = {
      {"abc", R"(SharedStr("abc"))"},
      {"", R"(SharedStr(""))"},
      {"a\"b\\c", R"(SharedStr("a\"b\\c"))"},
      {"l1\nl2\t\r", R"(SharedStr("l1\nl2\t\r"))"},
      {std::string("\x01\x7f", 2), R"(SharedStr("\u{1}\u{7f}"))"},
      {"caf\xc3\xa9", "SharedStr(\"caf\xc3\xa9\")"},
  };
  for (const auto& c : cases) {
    SharedStr s(c.text);
    EXPECT_EQ(fmt::format("{}", s), c.text);
    EXPECT_EQ(fmt::format("{:?}", s), c.debug);
  }
}

TEST(SharedStr, WorksAsHashMapKey) {
  std::unordered_map<SharedStr, int, FixedHash<SharedStr>> map;
  map.emplace(SharedStr("a"), 1);
  map.emplace(SharedStr("b"), 2);
  EXPECT_EQ(map.at(SharedStr("a")), 1);
  EXPECT_EQ(map.count(SharedStr("c")), 0u);
}

}  // namespace
}  // namespace corvane::types
