// BuiltinRules: narrowing, gas charges, memory expansion, bytes from memory, the access-cost table,
// forks past the last one and host failure, shared by every builtin.

#include "evm/evm_test_support.h"

namespace corvane::evm::testing {
namespace {

// Each case expects C_mem(new words) − C_mem(old words). For example, 0 → 1024 bytes is 32 words:
// 3·32 + ⌊1024/512⌋ = 98. With 97 gas the charge fails, and with exactly 98 it succeeds.
TEST(BuiltinRules, MemoryExpansion) {
  struct Case {
    const char* name;
    std::uint64_t start_len;  // frame memory before (a multiple of 32)
    std::uint64_t end;        // the byte range to cover ends here
    std::uint64_t gas;
    ResultCode code;
    std::uint64_t charged;
    std::uint64_t len_after;
  };
  const Case cases[] = {
      {"0 -> 1 byte", 0, 1, 1000, RESULT_CONTINUE, 3, 32},
      {"0 -> 1024 bytes", 0, 1024, 1000, RESULT_CONTINUE, 3 * 32 + 2, 1024},
      {"to the current length", 64, 64, 1000, RESULT_CONTINUE, 0, 64},
      {"below the current length", 64, 33, 1000, RESULT_CONTINUE, 0, 64},
      {"32 -> 1024 bytes", 32, 1024, 1000, RESULT_CONTINUE, 98 - 3, 1024},
      {"remaining = charge - 1", 0, 1024, 97, RESULT_MEMORY_OUT_OF_GAS, 0, 0},
      {"remaining = charge", 0, 1024, 98, RESULT_CONTINUE, 98, 1024},
      // Past 2^32 bytes the answer is 81 whatever the gas, before any allocation.
      {"past the frame memory cap", 0, (std::uint64_t{1} << 32) + 1, UINT64_MAX, RESULT_MEMORY_OUT_OF_GAS, 0, 0},
      {"a saturated end", 0, UINT64_MAX, UINT64_MAX, RESULT_MEMORY_OUT_OF_GAS, 0, 0},
  };
  for (const auto& c : cases) {
    Frame f(UINT64_MAX);
    if (c.start_len > 0) f.poke(0, Bytes(c.start_len, 0));
    // The gas is reset here, so `used` counts only the expansion charge.
    f.gas = GasRecord{c.gas, c.gas, 0};
    EXPECT_EQ(expand_memory(&f.ctx, c.end), c.code) << c.name;
    EXPECT_EQ(f.used(), c.charged) << c.name;
    // A failed expansion must leave the frame length where it started.
    EXPECT_EQ(f.memory_len(), c.code == RESULT_CONTINUE ? c.len_after : c.start_len) << c.name;
  }
}

// At 2^27 words the square is 2^54, and divided by 512 that gives 2^45. At 2^33 words the square
// would be 2^66, so it saturates to UINT64_MAX before the division.
TEST(BuiltinRules, MemoryCostSquareSaturates) {
  EXPECT_EQ(memory_cost(0), 0u);
  EXPECT_EQ(memory_cost(32), 96u + 2u);
  EXPECT_EQ(memory_cost(std::uint64_t{1} << 27), 3 * (std::uint64_t{1} << 27) + (std::uint64_t{1} << 45));
  // 2^33 words: the square does not fit in 64 bits and saturates before the division.
  EXPECT_EQ(memory_cost(std::uint64_t{1} << 33), 3 * (std::uint64_t{1} << 33) + UINT64_MAX / 512);
}

// The frame is set up with 0xee in bytes 0 to 63 of the buffer, then the checkpoint and length are
// moved to 32. The nested frame is empty, but buffer bytes 32 to 63 still hold 0xee.
TEST(BuiltinRules, MemoryGrowthZeroesBytesAnEarlierFrameLeft) {
  Frame f;
  f.poke(0, Bytes(64, 0xee));
  // A nested frame starts at a checkpoint; the parent's bytes past it were released.
  f.memory.checkpoint = 32;
  f.memory.len = 32;
  // Growing the frame to 32 bytes reuses those stale buffer bytes, which must come back as 32 zero
  // bytes (64 hex zeros).
  ASSERT_EQ(expand_memory(&f.ctx, 32), RESULT_CONTINUE);
  EXPECT_EQ(f.memory_hex(0, 32), std::string(64, '0'));
}

// Both huge sizes must fail with 81 and leave the gas and length unchanged. Then 100 bytes rounds
// up to 4 words (128 bytes) at 3·4 + ⌊16/512⌋ = 12 gas.
TEST(BuiltinRules, ResizeMemoryWithHugeSizeAndGasIsOutOfGas) {
  Frame f(UINT64_MAX);
  EXPECT_EQ(__velkor_builtin_resize_memory(&f.ctx, UINT64_MAX), RESULT_MEMORY_OUT_OF_GAS);
  EXPECT_EQ(__velkor_builtin_resize_memory(&f.ctx, std::uint64_t{1} << 40), RESULT_MEMORY_OUT_OF_GAS);
  EXPECT_EQ(f.memory_len(), 0u);
  EXPECT_EQ(f.gas.remaining, UINT64_MAX);
  EXPECT_EQ(__velkor_builtin_resize_memory(&f.ctx, 100), RESULT_CONTINUE);
  EXPECT_EQ(__velkor_builtin_msize(&f.ctx), 128u);
  EXPECT_EQ(f.used(), 12u);
}

// Any word of 2^64 or more fails strict narrowing and saturates to UINT64_MAX. Its value is
// checked only when it fits, because `v` starts at a marker value.
TEST(BuiltinRules, Narrowing) {
  struct Case {
    const char* word;
    bool strict_fits;
    std::uint64_t strict;
    std::uint64_t saturating;
  };
  const Case cases[] = {
      {"0x0", true, 0, 0},
      {"0xffffffffffffffff", true, UINT64_MAX, UINT64_MAX},
      {"0x10000000000000000", false, 0, UINT64_MAX},  // 2^64
      {"0x400000000000000000", false, 0, UINT64_MAX},  // 2^70
      {"0x100000000000000000000000000000000000000000000000000", false, 0, UINT64_MAX},  // 2^200
  };
  for (const auto& c : cases) {
    std::uint64_t v = 12345;
    EXPECT_EQ(narrow_strict(word(c.word), &v), c.strict_fits) << c.word;
    if (c.strict_fits) {
      EXPECT_EQ(v, c.strict) << c.word;
    }
    EXPECT_EQ(narrow_saturating(word(c.word)), c.saturating) << c.word;
  }
  EXPECT_EQ(saturating_add(UINT64_MAX - 1, 5), UINT64_MAX);
  EXPECT_EQ(word_count(0), 0u);
  EXPECT_EQ(word_count(33), 2u);
  // UINT64_MAX + 31 saturates rather than wrapping, so the count is UINT64_MAX/32 and not a small
  // number.
  EXPECT_EQ(word_count(UINT64_MAX), UINT64_MAX / 32);
}

// A charge one gas short must return out of gas with the remaining gas and the operand both
// unchanged.
TEST(BuiltinRules, ChargeOneShortIsOutOfGasAndLeavesRemaining) {
  // EXP with a one-byte exponent costs 50 from fork 5.
  Frame f(49);
  auto ops = block({"0x3", "0x2"});
  EXPECT_EQ(__velkor_builtin_exp(&f.ctx, ops.data(), 16), RESULT_OUT_OF_GAS);
  EXPECT_EQ(f.gas.remaining, 49u);
  EXPECT_EQ(hex(ops[0]), "0x3");
}

// 2^64 is the smallest length word that fails strict narrowing; both builtins must reject it
// before charging anything.
TEST(BuiltinRules, LengthWordOfTwoTo64IsOperandTooLarge) {
  Frame f;
  auto ops = block({"0x10000000000000000", "0x0"});  // KECCAK256: length 0, offset 1
  EXPECT_EQ(__velkor_builtin_keccak256(&f.ctx, ops.data()), RESULT_OPERAND_TOO_LARGE);
  auto copy = block({"0x10000000000000000", "0x0", "0x0"});
  EXPECT_EQ(__velkor_builtin_calldatacopy(&f.ctx, copy.data()), RESULT_OPERAND_TOO_LARGE);
  EXPECT_EQ(f.used(), 0u);
}

// A zero length must succeed with an empty span even when the offset is 2^200, without growing
// memory or charging gas.
TEST(BuiltinRules, ZeroLengthBytesFromMemoryIgnoreTheOffset) {
  Frame f;
  ByteSpan out{reinterpret_cast<const std::uint8_t*>("x"), 1};
  EXPECT_EQ(memory_bytes(&f.ctx, word("0x100000000000000000000000000000000000000000000000000"), word("0x0"), &out),
            RESULT_CONTINUE);
  EXPECT_EQ(out.len, 0u);
  EXPECT_EQ(f.memory_len(), 0u);
  EXPECT_EQ(f.used(), 0u);
  EXPECT_EQ(memory_bytes(&f.ctx, word("0x10000000000000000"), word("0x1"), &out), RESULT_OPERAND_TOO_LARGE);
  // Offset 32 with length 2 ends at byte 34, which rounds up to 2 words, so memory becomes 64
  // bytes.
  EXPECT_EQ(memory_bytes(&f.ctx, word("0x20"), word("0x2"), &out), RESULT_CONTINUE);
  EXPECT_EQ(out.len, 2u);
  EXPECT_EQ(f.memory_len(), 64u);
}

// The columns are the price sets by fork range. Fork 200 checks that forks past the last named one
// take the newest prices.
TEST(BuiltinRules, AccessCostTable) {
  struct Case {
    Access access;
    const char* name;
    std::uint64_t cold_from_11, warm_from_11, at_9_10, at_4_8, before_4;
  };
  const Case cases[] = {
      {Access::kBalance, "balance", 2600, 100, 700, 400, 20},
      {Access::kExtCode, "extcodesize/extcodecopy", 2600, 100, 700, 700, 20},
      {Access::kExtCodeHash, "extcodehash", 2600, 100, 700, 400, 400},
      {Access::kStorageLoad, "storage load", 2100, 100, 800, 200, 50},
  };
  for (const auto& c : cases) {
    for (ForkId fork : {11, 12, 16, 200}) {
      EXPECT_EQ(access_cost(c.access, fork, true), c.cold_from_11) << c.name << " fork " << int(fork);
      EXPECT_EQ(access_cost(c.access, fork, false), c.warm_from_11) << c.name << " fork " << int(fork);
    }
    for (ForkId fork : {9, 10}) {
      EXPECT_EQ(access_cost(c.access, fork, true), c.at_9_10) << c.name << " fork " << int(fork);
    }
    // Before Berlin, these checks pass false as the cold flag and the others pass true, which
    // shows the flag does not change the price.
    for (ForkId fork : {4, 5, 8}) EXPECT_EQ(access_cost(c.access, fork, false), c.at_4_8) << c.name << int(fork);
    for (ForkId fork : {0, 3}) EXPECT_EQ(access_cost(c.access, fork, true), c.before_4) << c.name << int(fork);
  }
  // Calls: the account's charge plus its delegation target's from fork 11.
  EXPECT_EQ(call_access_cost(11, AccountLoad{1, 0, 0, 0}), 2600u);
  EXPECT_EQ(call_access_cost(11, AccountLoad{0, 0, 0, 0}), 100u);
  // A cold account plus a cold delegation target: 2600 + 2600.
  EXPECT_EQ(call_access_cost(16, AccountLoad{1, 1, 1, 0}), 5200u);
  EXPECT_EQ(call_access_cost(16, AccountLoad{0, 1, 0, 0}), 200u);
  // A cold account plus a warm delegation target: 2600 + 100.
  EXPECT_EQ(call_access_cost(16, AccountLoad{1, 1, 0, 0}), 2700u);
  // Before Berlin, the flags are ignored and the price is 700 from fork 4 and 40 before it.
  EXPECT_EQ(call_access_cost(10, AccountLoad{1, 1, 1, 0}), 700u);
  EXPECT_EQ(call_access_cost(4, AccountLoad{1, 0, 0, 0}), 700u);
  EXPECT_EQ(call_access_cost(3, AccountLoad{1, 0, 0, 0}), 40u);
}

// `used` adds up across the two builtins: EXP costs 100, then a cold BALANCE adds 2600, giving
// 2700 at each fork from 16 up.
TEST(BuiltinRules, ForkAboveSixteenActsAsSixteen) {
  for (ForkId fork : {16, 17, 200, 255}) {
    Frame f;
    auto ops = block({"0x100", "0x3"});  // EXP 3^256: two exponent bytes
    ASSERT_EQ(__velkor_builtin_exp(&f.ctx, ops.data(), fork), RESULT_CONTINUE);
    EXPECT_EQ(f.used(), 100u) << int(fork);
    f.host.balance_cold = true;
    auto balance = block({"0x1"});
    ASSERT_EQ(__velkor_builtin_balance(&f.ctx, balance.data(), fork), RESULT_CONTINUE);
    EXPECT_EQ(f.used(), 2700u) << int(fork);
  }
}

// The top 96 bits of the word are all ones, and only the low 20 bytes reach the host.
TEST(BuiltinRules, AddressIsTheLow160BitsOfTheWord) {
  Frame f;
  f.host.balance = word("0x7");
  auto ops = block({"0xffffffffffffffffffffffff00112233445566778899aabbccddeeff01020304"});
  ASSERT_EQ(__velkor_builtin_balance(&f.ctx, ops.data(), 16), RESULT_CONTINUE);
  EXPECT_EQ(f.host.calls, std::vector<std::string>{"balance 0x00112233445566778899aabbccddeeff01020304"});
}

// With the host answers missing, each builtin must return a host failure without writing its
// result slot or operand, charging gas or growing memory.
TEST(BuiltinRules, HostAbsenceIsHostFailureWithNothingWrittenOrCharged) {
  Frame f;
  f.host.balance.reset();
  f.host.code.reset();
  const char* kAddress = "0x1234";
  auto ops = block({kAddress});
  EXPECT_EQ(__velkor_builtin_balance(&f.ctx, ops.data(), 16), RESULT_HOST_FAILURE);
  EXPECT_EQ(__velkor_builtin_extcodesize(&f.ctx, ops.data(), 16), RESULT_HOST_FAILURE);
  EXPECT_EQ(__velkor_builtin_extcodehash(&f.ctx, ops.data(), 16), RESULT_HOST_FAILURE);
  auto copy = block({"0x20", "0x0", "0x0", kAddress});
  EXPECT_EQ(__velkor_builtin_extcodecopy(&f.ctx, copy.data(), 16), RESULT_HOST_FAILURE);
  StackWord slot = word("0x99");
  EXPECT_EQ(__velkor_builtin_self_balance(&f.ctx, &slot), RESULT_HOST_FAILURE);
  EXPECT_EQ(hex(slot), "0x99");
  EXPECT_EQ(hex(ops[0]), kAddress);
  EXPECT_EQ(f.used(), 0u);
  EXPECT_EQ(f.memory_len(), 0u);
}

}  // namespace
}  // namespace corvane::evm::testing
