// BuiltinKeccak: KECCAK256 through the builtin (published vectors, charges, the empty input) and
// the memo of digests (generations, rotation, its bounds, concurrent use).

#include <thread>

#include "evm/evm_test_support.h"
#include "evm/keccak_memo.h"

namespace corvane::evm::testing {
namespace {

// The digest as the builtin leaves it in the word: byte-reversed, so the word's hex is the digest.
TEST(BuiltinKeccak, PublishedVectorsByteReversedIntoTheWord) {
  struct Case {
    Bytes input;
    const char* digest;
  };
  const Case cases[] = {
      {{}, "0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
      {{'a', 'b', 'c'}, "0x4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
  };
  for (const auto& c : cases) {
    Frame f;
    f.poke(0, c.input);
    auto ops = block({c.input.empty() ? "0x0" : "0x3", "0x0"});
    ASSERT_EQ(__velkor_builtin_keccak256(&f.ctx, ops.data()), RESULT_CONTINUE);
    EXPECT_EQ(hex(ops[0]), c.digest);
    // The low byte of the word is the digest's last byte.
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&ops[0]);
    EXPECT_EQ(raw[0], c.input.empty() ? 0x70 : 0x45);
  }
}

TEST(BuiltinKeccak, EmptyInputAtAHugeOffsetChargesNothingAndSkipsTheMemo) {
  Frame f;
  const std::uint64_t computed = KeccakMemo::process().hashes_computed();
  const std::uint64_t counter = KeccakMemo::process().counter();
  auto ops = block({"0x0", "0x100000000000000000000000000000000000000000000000000"});  // length 0, offset 2^200
  ASSERT_EQ(__velkor_builtin_keccak256(&f.ctx, ops.data()), RESULT_CONTINUE);
  EXPECT_EQ(hex(ops[0]), "0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  EXPECT_EQ(f.used(), 0u);
  EXPECT_EQ(f.memory_len(), 0u);
  EXPECT_EQ(KeccakMemo::process().hashes_computed(), computed);
  EXPECT_EQ(KeccakMemo::process().counter(), counter);
}

TEST(BuiltinKeccak, Charges) {
  struct Case {
    const char* name;
    const char* length;
    const char* offset;
    std::uint64_t gas;
    ResultCode code;
    std::uint64_t charged;
  };
  const Case cases[] = {
      // 33 bytes: two words at 6 each, then memory 0 -> 64 bytes (3 per word).
      {"33 bytes", "0x21", "0x0", 1000, RESULT_CONTINUE, 12 + 6},
      {"32 bytes at 32", "0x20", "0x20", 1000, RESULT_CONTINUE, 6 + 6},
      {"word charge one short", "0x21", "0x0", 11, RESULT_OUT_OF_GAS, 0},
      {"memory one short", "0x21", "0x0", 17, RESULT_MEMORY_OUT_OF_GAS, 12},
      {"offset of 2^64", "0x1", "0x10000000000000000", 1000, RESULT_OPERAND_TOO_LARGE, 6},
  };
  for (const auto& c : cases) {
    Frame f(c.gas);
    auto ops = block({c.length, c.offset});
    EXPECT_EQ(__velkor_builtin_keccak256(&f.ctx, ops.data()), c.code) << c.name;
    EXPECT_EQ(f.used(), c.charged) << c.name;
  }
}

TEST(BuiltinKeccak, SameBytesTwiceAreHashedOnce) {
  Frame f;
  f.poke(0, bytes("0x5e1ec7ed0b17e5f0c0ffee57"));  // bytes no other test hashes
  KeccakMemo& memo = KeccakMemo::process();
  const std::uint64_t before = memo.hashes_computed();
  auto first = block({"0xc", "0x0"});
  auto second = block({"0xc", "0x0"});
  ASSERT_EQ(__velkor_builtin_keccak256(&f.ctx, first.data()), RESULT_CONTINUE);
  ASSERT_EQ(__velkor_builtin_keccak256(&f.ctx, second.data()), RESULT_CONTINUE);
  EXPECT_EQ(memo.hashes_computed(), before + 1);
  EXPECT_EQ(hex(first[0]), hex(second[0]));
}

std::string input_of(std::uint64_t i) { return "input " + std::to_string(i); }

keccak::Digest memo_digest(KeccakMemo& memo, const std::string& s) {
  return memo.digest(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

TEST(BuiltinKeccak, MemoRotatesAfterOneMillionAndOneInsertions) {
  KeccakMemo memo;
  const std::string early = input_of(0);
  const keccak::Digest expected = keccak::keccak256(early);
  EXPECT_EQ(memo_digest(memo, early), expected);
  for (std::uint64_t i = 1; i < 1'000'000; ++i) memo_digest(memo, input_of(i));
  // 1,000,000 insertions: the generation still holds every one.
  EXPECT_EQ(memo.counter(), 1'000'000u);
  EXPECT_TRUE(memo.in_current(early));
  memo_digest(memo, input_of(1'000'000));  // the 1,000,001st rotates
  EXPECT_EQ(memo.counter(), 0u);
  EXPECT_FALSE(memo.in_current(early));
  EXPECT_TRUE(memo.in_previous(early));
  const std::uint64_t computed = memo.hashes_computed();
  EXPECT_EQ(computed, 1'000'001u);
  // Served from the previous generation, not hashed again, and copied forward.
  EXPECT_EQ(memo_digest(memo, early), expected);
  EXPECT_EQ(memo.hashes_computed(), computed);
  EXPECT_TRUE(memo.in_current(early));
  EXPECT_EQ(memo.counter(), 1u);
}

TEST(BuiltinKeccak, MemoBoundsAGenerationTo64MiBAndSkipsInputsAbove4KiB) {
  KeccakMemo memo;
  const auto input = [](std::uint64_t i, std::size_t size) {
    std::string s(size, 'k');
    std::memcpy(s.data(), &i, sizeof i);
    return s;
  };
  // 16,384 inputs of 4 KiB fill a generation's 64 MiB exactly; the next insertion rotates first.
  for (std::uint64_t i = 0; i < 16'384; ++i) memo_digest(memo, input(i, 4096));
  EXPECT_EQ(memo.current_bytes(), std::size_t{64} << 20);
  EXPECT_TRUE(memo.in_current(input(0, 4096)));
  memo_digest(memo, input(16'384, 4096));
  EXPECT_EQ(memo.current_bytes(), 4096u);
  EXPECT_TRUE(memo.in_previous(input(0, 4096)));
  EXPECT_TRUE(memo.in_current(input(16'384, 4096)));

  // Above 4 KiB: hashed each time, never kept.
  const std::string big = input(1, 4097);
  const std::uint64_t computed = memo.hashes_computed();
  EXPECT_EQ(memo_digest(memo, big), keccak::keccak256(big));
  EXPECT_EQ(memo_digest(memo, big), keccak::keccak256(big));
  EXPECT_EQ(memo.hashes_computed(), computed + 2);
  EXPECT_FALSE(memo.in_current(big));
  EXPECT_EQ(memo.current_bytes(), 4096u);
}

TEST(BuiltinKeccak, ConcurrentLookupsAgreeWithTheDirectHash) {
  KeccakMemo memo;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&memo, &wrong] {
      for (std::uint64_t i = 0; i < 2000; ++i) {
        const std::string s = input_of(i % 500);
        if (memo_digest(memo, s) != keccak::keccak256(s)) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(memo.hashes_computed(), 8u * 500u);
  EXPECT_GE(memo.hashes_computed(), 500u);
}

}  // namespace
}  // namespace corvane::evm::testing
