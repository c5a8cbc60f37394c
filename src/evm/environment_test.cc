// BuiltinEnvironment: account queries, block and transaction data, the diagnostics, and the
// preconditions that end the process.

#include "evm/evm_test_support.h"

namespace corvane::evm::testing {
namespace {

// Each row picks one of the three account queries and gives a fork, the cold flag, the gas budget,
// and the expected result code, charge and answer. The short rows show that the answer is already
// in ops[0] when the charge fails, and that nothing is charged. For example, "balance short" has
// 2599 gas, one below the 2600 cold charge at fork 16, so it ends in RESULT_OUT_OF_GAS with used()
// at 0 and ops[0] still "0x64".
TEST(BuiltinEnvironment, AccountQueriesWriteTheAnswerBeforeTheCharge) {
  enum Which { kBalance, kExtCodeSize, kExtCodeHash };
  struct Case {
    const char* name;
    Which which;
    ForkId fork;
    bool cold;
    std::uint64_t gas;
    ResultCode code;
    std::uint64_t charged;
    const char* result;
  };
  // The code hash the host answers; hex() prints it unchanged because its first byte is not zero.
  const char* kHash = "0x1122334455667788990011223344556677889900112233445566778899aabbcc";
  const Case cases[] = {
      {"balance cold", kBalance, 16, true, 10'000, RESULT_CONTINUE, 2600, "0x64"},
      {"balance warm", kBalance, 11, false, 10'000, RESULT_CONTINUE, 100, "0x64"},
      {"balance fork 9", kBalance, 9, true, 10'000, RESULT_CONTINUE, 700, "0x64"},
      {"balance fork 4", kBalance, 4, true, 10'000, RESULT_CONTINUE, 400, "0x64"},
      {"balance fork 0", kBalance, 0, true, 10'000, RESULT_CONTINUE, 20, "0x64"},
      {"balance short", kBalance, 16, true, 2599, RESULT_OUT_OF_GAS, 0, "0x64"},
      {"extcodesize cold", kExtCodeSize, 16, true, 10'000, RESULT_CONTINUE, 2600, "0x3"},
      {"extcodesize fork 4", kExtCodeSize, 4, true, 10'000, RESULT_CONTINUE, 700, "0x3"},
      {"extcodesize short", kExtCodeSize, 3, true, 19, RESULT_OUT_OF_GAS, 0, "0x3"},
      {"extcodehash warm", kExtCodeHash, 12, false, 10'000, RESULT_CONTINUE, 100, kHash},
      {"extcodehash fork 3", kExtCodeHash, 3, false, 10'000, RESULT_CONTINUE, 400, kHash},
      {"extcodehash short", kExtCodeHash, 10, false, 699, RESULT_OUT_OF_GAS, 0, kHash},
  };
  for (const auto& c : cases) {
    // The limit and the remaining gas both start at c.gas, so used() is exactly what the builtin
    // charged.
    Frame f(c.gas);
    // All three host answers are set in every case, so a row differs from another only in its
    // builtin, fork, coldness and gas.
    f.host.balance = word("0x64");
    f.host.balance_cold = c.cold;
    // Three bytes, which is why the extcodesize rows expect "0x3".
    f.host.code = bytes("0x600100");
    f.host.code_cold = c.cold;
    f.host.code_hash = hash32(kHash);
    f.host.code_hash_cold = c.cold;
    // The address operand; each builtin overwrites this same slot with its answer.
    auto ops = block({"0xabc"});
    ResultCode code = 0;
    switch (c.which) {
      case kBalance: code = __velkor_builtin_balance(&f.ctx, ops.data(), c.fork); break;
      case kExtCodeSize: code = __velkor_builtin_extcodesize(&f.ctx, ops.data(), c.fork); break;
      case kExtCodeHash: code = __velkor_builtin_extcodehash(&f.ctx, ops.data(), c.fork); break;
    }
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(f.used(), c.charged) << c.name;
    // This is checked even for RESULT_OUT_OF_GAS, which is the point of the test name.
    EXPECT_EQ(hex(ops[0]), c.result) << c.name;
  }
}

// The builtin writes the target's balance into its output slot without charging gas, and it makes
// exactly one host call.
TEST(BuiltinEnvironment, SelfBalanceAsksForTheTargetAndChargesNothing) {
  Frame f;
  f.host.balance = word("0x1234");
  StackWord slot{};
  ASSERT_EQ(__velkor_builtin_self_balance(&f.ctx, &slot), RESULT_CONTINUE);
  EXPECT_EQ(hex(slot), "0x1234");
  EXPECT_EQ(f.used(), 0u);
  // The host log proves that the address asked about is the frame's contract target (kTarget) and
  // that nothing else was queried.
  EXPECT_EQ(f.host.calls, std::vector<std::string>{"balance " + address_hex(kTarget)});
}

// The block number is clamped to 64 bits before the host is asked. 0x10000000000000000 (2^64) and
// a 2^152 number both arrive as 18446744073709551615. When the host has no answer, the result is
// RESULT_HOST_FAILURE and ops[0] keeps the number. No gas is charged in any case.
TEST(BuiltinEnvironment, BlockHash) {
  // Only the last byte is set; hex() drops leading zeros, so the expected word is "0xff".
  const char* kHash = "0x00000000000000000000000000000000000000000000000000000000000000ff";
  struct Case {
    const char* number;
    bool present;
    ResultCode code;
    const char* asked;
    const char* result;
  };
  const Case cases[] = {
      {"0x10", true, RESULT_CONTINUE, "block_hash 16", "0xff"},
      {"0x10000000000000000", true, RESULT_CONTINUE, "block_hash 18446744073709551615", "0xff"},
      {"0x100000000000000000000000000000000000000", true, RESULT_CONTINUE, "block_hash 18446744073709551615", "0xff"},
      {"0x10000000000000000", false, RESULT_HOST_FAILURE, "block_hash 18446744073709551615", "0x10000000000000000"},
  };
  for (const auto& c : cases) {
    Frame f;
    // Without this, block_hash stays nullopt and the mock's op_block_hash returns 0.
    if (c.present) f.host.block_hash = hash32(kHash);
    auto ops = block({c.number});
    EXPECT_EQ(__velkor_builtin_blockhash(&f.ctx, ops.data()), c.code) << c.number;
    EXPECT_EQ(f.host.calls, std::vector<std::string>{c.asked}) << c.number;
    EXPECT_EQ(hex(ops[0]), c.result) << c.number;
    EXPECT_EQ(f.used(), 0u);
  }
}

// BLOBHASH returns the indexed hash, or zero when the index is at or past the count, including an
// index above 64 bits such as 2^64 + 1, which does not wrap to 1. The blob base fee is zero
// without has_blob_gas, and otherwise is hi·2^64 + lo: 0x99 and 0x1122334455667788 give
// 0x991122334455667788.
TEST(BuiltinEnvironment, BlobHashAndBlobBaseFee) {
  Frame f;
  const std::uint8_t hashes[2][32] = {{0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a},
                                      {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0b}};
  // env only points at the local array, which lives for the whole test.
  f.host.env.blob_hashes = hashes;
  f.host.env.blob_hash_count = 2;
  const struct {
    const char* index;
    const char* result;
  } cases[] = {
      {"0x0", "0x10000000000000000000000000000000000000000000000000000000000000a"},
      {"0x1", "0x20000000000000000000000000000000000000000000000000000000000000b"},
      {"0x2", "0x0"},  // the count itself
      {"0x10000000000000001", "0x0"},
  };
  for (const auto& c : cases) {
    auto ops = block({c.index});
    // The result code is not checked here; only the word written back matters.
    __velkor_builtin_blob_hash(&f.ctx, ops.data());
    EXPECT_EQ(hex(ops[0]), c.result) << c.index;
  }
  // The word starts at 0x5 to show that the fee builtin overwrites it with zero rather than
  // leaving it.
  StackWord fee = word("0x5");
  __velkor_builtin_blob_base_fee(&f.ctx, &fee);
  EXPECT_EQ(hex(fee), "0x0");
  f.host.env.has_blob_gas = 1;
  f.host.env.blob_gas_price_lo = 0x1122334455667788;
  f.host.env.blob_gas_price_hi = 0x99;
  __velkor_builtin_blob_base_fee(&f.ctx, &fee);
  EXPECT_EQ(hex(fee), "0x991122334455667788");
  EXPECT_EQ(f.used(), 0u);
}

// Forks 0 and 14 answer the difficulty (0x2a). Forks 15, 16 and 200 answer the 32 prevrandao bytes
// as a word, printed without its leading zero nibble.
TEST(BuiltinEnvironment, DifficultyIsPrevrandaoFromTheMerge) {
  Frame f;
  f.host.env.difficulty = word("0x2a");
  f.host.env.has_prevrandao = 1;
  const Hash randao = hash32("0x0102030405060708091011121314151617181920212223242526272829303132");
  // prevrandao is a raw 32-byte array in the environment, so it is filled with memcpy rather than
  // with word().
  std::memcpy(f.host.env.prevrandao, randao.data(), 32);
  const struct {
    ForkId fork;
    const char* result;
  } cases[] = {
      {14, "0x2a"},
      {0, "0x2a"},
      {15, "0x102030405060708091011121314151617181920212223242526272829303132"},
      {16, "0x102030405060708091011121314151617181920212223242526272829303132"},
      {200, "0x102030405060708091011121314151617181920212223242526272829303132"},
  };
  for (const auto& c : cases) {
    StackWord slot{};
    __velkor_builtin_difficulty(&f.ctx, &slot, c.fork);
    EXPECT_EQ(hex(slot), c.result) << int(c.fork);
  }
}

// With a priority fee the price is min(gas_price, base_fee + priority_fee); without one it is
// gas_price. In the overflow row a wrapped sum would be 60 + (2^256 − 1) mod 2^256 = 59 (0x3b),
// but the expected 0x64 shows that the builtin does not take the wrapped value.
TEST(BuiltinEnvironment, GasPrice) {
  const struct {
    const char* name;
    const char* priority;  // nullptr: none
    const char* result;
  } cases[] = {
      {"priority 30", "0x1e", "0x5a"},   // min(100, 60 + 30) = 90
      {"priority 50", "0x32", "0x64"},   // min(100, 110) = 100
      {"no priority fee", nullptr, "0x64"},
      {"base fee + priority overflowing 256 bits", "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "0x64"},
  };
  for (const auto& c : cases) {
    Frame f;
    f.host.env.gas_price = word("0x64");
    f.host.env.base_fee = word("0x3c");
    if (c.priority != nullptr) {
      f.host.env.has_priority_fee = 1;
      f.host.env.priority_fee = word(c.priority);
    }
    StackWord slot{};
    __velkor_builtin_gas_price(&f.ctx, &slot);
    EXPECT_EQ(hex(slot), c.result) << c.name;
  }
}

// The output is the signed number, " STACK: ", then each word from base up to top in decimal, each
// preceded by a space, then a newline. An empty range still prints the prefix, and 2^256 − 1
// prints in full.
TEST(BuiltinEnvironment, DumpStackWritesTheWordsToStandardError) {
  const auto ops = block({"0x1", "0x2"});
  ::testing::internal::CaptureStderr();
  // No context is passed; dumpstack needs only the number and the word range.
  __velkor_builtin_dumpstack(nullptr, 7, ops.data(), ops.data() + 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "7 STACK:  1 2\n");
  const auto big = block({"0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"});
  ::testing::internal::CaptureStderr();
  __velkor_builtin_dumpstack(nullptr, -3, big.data(), big.data() + 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "-3 STACK:  115792089237316195423570985008687907853269984665640564039457584007913129639935\n");
  ::testing::internal::CaptureStderr();
  __velkor_builtin_dumpstack(nullptr, 0, ops.data(), ops.data());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "0 STACK: \n");
}

using BuiltinEnvironmentDeathTest = ::testing::Test;

// Each statement must end the process with a message matching the regex. dumpstack needs base <=
// top. panic prints the given bytes, whose length excludes the terminating NUL. difficulty at fork
// 15 dies when the environment has no prevrandao. resize_memory needs a size strictly above the
// current memory length, and after poke that length is already 32.
TEST(BuiltinEnvironmentDeathTest, FatalPreconditions) {
  // The threadsafe style re-runs the test binary for each death statement instead of forking the
  // current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto ops = block({"0x1", "0x2"});
  EXPECT_DEATH(__velkor_builtin_dumpstack(nullptr, 7, ops.data() + 2, ops.data()), "assertion failed: base <= top");
  const char kMessage[] = "unreachable code reached at pc 17";
  EXPECT_DEATH(__velkor_builtin_panic(reinterpret_cast<const std::uint8_t*>(kMessage), sizeof kMessage - 1),
               "unreachable code reached at pc 17");
  EXPECT_DEATH(
      {
        Frame f;
        StackWord slot{};
        __velkor_builtin_difficulty(&f.ctx, &slot, 15);
      },
      "prevrandao");
  EXPECT_DEATH(
      {
        Frame f;
        f.poke(0, Bytes(32, 0));
        (void)__velkor_builtin_resize_memory(&f.ctx, 32);
      },
      "assertion failed: new_size > memory length");
}

}  // namespace
}  // namespace corvane::evm::testing
