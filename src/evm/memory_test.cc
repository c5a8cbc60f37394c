// BuiltinMemory: CALLDATACOPY, CODECOPY, CODESIZE, RETURNDATACOPY, EXTCODECOPY, MCOPY, MSIZE.

#include "evm/evm_test_support.h"

namespace corvane::evm::testing {
namespace {

TEST(BuiltinMemory, CallDataCopy) {
  struct Case {
    const char* name;
    std::vector<const char*> ops;  // memory offset 2, data offset 1, length 0 (index 0 first)
    ResultCode code;
    std::uint64_t charged;
    std::uint64_t memory_len;
    const char* memory;  // the first bytes of memory after the copy
  };
  // Call data 0x0102030405; memory starts as 8 bytes of 0xff (one word).
  const Case cases[] = {
      {"whole data", {"0x5", "0x0", "0x0"}, RESULT_CONTINUE, 3, 32, "0102030405ffffff"},
      {"data offset 2^70", {"0x5", "0x400000000000000000", "0x0"}, RESULT_CONTINUE, 3, 32, "0000000000ffffff"},
      {"tail past the data", {"0x6", "0x3", "0x1"}, RESULT_CONTINUE, 3, 32, "ff040500000000ff"},
      {"length 0, any offsets", {"0x0", "0x400000000000000000", "0x400000000000000000"}, RESULT_CONTINUE, 0, 32,
       "ffffffffffffffff"},
      {"growing memory", {"0x2", "0x3", "0x20"}, RESULT_CONTINUE, 3 + 3, 64, "ffffffffffffffff"},
      {"memory offset 2^64", {"0x1", "0x0", "0x10000000000000000"}, RESULT_OPERAND_TOO_LARGE, 3, 32,
       "ffffffffffffffff"},
  };
  // Worked case "tail past the data": length 6 from data offset 3 to memory offset 1 writes 04 05
  // and four zeros over bytes 1 to 6, leaving 0xff at bytes 0 and 7. "growing memory" pays 3 for
  // one copied word and 3 to grow memory from 32 to 64 bytes. "memory offset 2^64" still pays the
  // word charge before failing.
  for (const auto& c : cases) {
    Frame f;
    f.set_input(bytes("0x0102030405"));
    // Poking 8 bytes makes memory one word long without charging, so used() counts only the
    // builtin's own charges.
    f.poke(0, Bytes(8, 0xff));
    std::vector<StackWord> ops;
    for (auto w : c.ops) ops.push_back(word(w));
    EXPECT_EQ(__velkor_builtin_calldatacopy(&f.ctx, ops.data()), c.code) << c.name;
    EXPECT_EQ(f.used(), c.charged) << c.name;
    EXPECT_EQ(f.memory_len(), c.memory_len) << c.name;
    EXPECT_EQ(f.memory_hex(0, 8), c.memory) << c.name;
  }
  // A fresh frame shows the bytes at 32: data bytes 3 and 4, then the zeros of newly grown memory.
  Frame f;
  f.set_input(bytes("0x0102030405"));
  auto ops = block({"0x2", "0x3", "0x20"});
  ASSERT_EQ(__velkor_builtin_calldatacopy(&f.ctx, ops.data()), RESULT_CONTINUE);
  EXPECT_EQ(f.memory_hex(32, 4), "04050000");
}

TEST(BuiltinMemory, CodeCopyAndCodeSizeUseTheOriginalCode) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    std::uint64_t size;
    const char* copied;  // 8 bytes copied from code offset 0
  };
  const Case cases[] = {
      {"raw legacy", CODE_LEGACY_RAW, 3, "6001000000000000"},
      {"analysed legacy: not the padding", CODE_LEGACY_ANALYSED, 3, "6001000000000000"},
      {"EOF: the whole container", CODE_EOF, 6, "ef0001aabbcc0000"},
  };
  for (const auto& c : cases) {
    Frame f;
    if (c.kind == CODE_LEGACY_RAW) f.set_raw_code(bytes("0x600100"));
    if (c.kind == CODE_LEGACY_ANALYSED) f.set_analysed_code(bytes("0x600100"), 33);
    if (c.kind == CODE_EOF) {
      f.set_raw_code(bytes("0xef0001aabbcc"));
      // EOF code is copied whole, header bytes included, so CODESIZE is 6.
      f.contract.code_kind = CODE_EOF;
    }
    // Writing 0x5b just past the 3 original bytes makes any copied padding visible in the compared
    // bytes.
    if (c.kind == CODE_LEGACY_ANALYSED) f.code[3] = 0x5b;  // padding that must not be copied
    EXPECT_EQ(__velkor_builtin_codesize(&f.ctx), c.size) << c.name;
    auto ops = block({"0x8", "0x0", "0x0"});
    // An 8-byte copy from 3- or 6-byte code zero-fills the rest.
    ASSERT_EQ(__velkor_builtin_codecopy(&f.ctx, ops.data()), RESULT_CONTINUE) << c.name;
    EXPECT_EQ(f.memory_hex(0, 8), c.copied) << c.name;
  }
}

TEST(BuiltinMemory, ReturnDataCopy) {
  struct Case {
    const char* name;
    std::vector<const char*> ops;  // memory offset 2, data offset 1, length 0
    ResultCode code;
    std::uint64_t charged;
    const char* memory;
  };
  // Return data 0xa1a2a3a4 (4 bytes).
  const Case cases[] = {
      {"all of it", {"0x4", "0x0", "0x0"}, RESULT_CONTINUE, 3 + 3, "a1a2a3a4"},
      {"inside", {"0x2", "0x1", "0x1"}, RESULT_CONTINUE, 3 + 3, "00a2a300"},
      {"length 0 at length + 1", {"0x0", "0x5", "0x0"}, RESULT_RETURN_DATA_OUT_OF_BOUNDS, 0, nullptr},
      {"length 0 at length", {"0x0", "0x4", "0x0"}, RESULT_CONTINUE, 0, nullptr},
      {"past the end", {"0x2", "0x3", "0x0"}, RESULT_RETURN_DATA_OUT_OF_BOUNDS, 3, nullptr},
      // offset + length overflows 64 bits: the length is charged first.
      {"sum overflowing 64 bits", {"0x2", "0xffffffffffffffff", "0x0"}, RESULT_RETURN_DATA_OUT_OF_BOUNDS, 3, nullptr},
      {"data offset 2^64 saturated", {"0x0", "0x10000000000000000", "0x0"}, RESULT_RETURN_DATA_OUT_OF_BOUNDS, 0,
       nullptr},
      {"length 2^64", {"0x10000000000000000", "0x0", "0x0"}, RESULT_OPERAND_TOO_LARGE, 0, nullptr},
      {"memory offset 2^64", {"0x1", "0x0", "0x10000000000000000"}, RESULT_OPERAND_TOO_LARGE, 3, nullptr},
  };
  // Worked cases: "inside" copies a2 a3 to memory 1, paying 3 for the word and 3 to grow memory.
  // With length 0, offset 5 fails because it lies past the 4 bytes, while offset 4 is accepted.
  // The data offset 2^64 saturates and fails the bound check instead of being too large.
  for (const auto& c : cases) {
    Frame f;
    f.set_return_data(bytes("0xa1a2a3a4"));
    std::vector<StackWord> ops;
    for (auto w : c.ops) ops.push_back(word(w));
    EXPECT_EQ(__velkor_builtin_returndatacopy(&f.ctx, ops.data()), c.code) << c.name;
    EXPECT_EQ(f.used(), c.charged) << c.name;
    if (c.memory != nullptr) {
      EXPECT_EQ(f.memory_hex(0, 4), c.memory) << c.name;
    }
    // Each failing case and each length-0 case leaves memory unexpanded.
    if (c.memory == nullptr) {
      EXPECT_EQ(f.memory_len(), 0u) << c.name;
    }
  }
}

TEST(BuiltinMemory, ExtCodeCopy) {
  struct Case {
    const char* name;
    bool present;
    bool cold;
    ForkId fork;
    std::vector<const char*> ops;  // address 3, memory offset 2, code offset 1, length 0
    ResultCode code;
    std::uint64_t charged;
    const char* memory;
  };
  const Case cases[] = {
      {"absent", false, false, 16, {"0x4", "0x0", "0x0", "0xbeef"}, RESULT_HOST_FAILURE, 0, nullptr},
      // The access cost and 3 per word in one charge, then memory.
      {"cold at fork 16", true, true, 16, {"0x4", "0x0", "0x0", "0xbeef"}, RESULT_CONTINUE, 2600 + 3 + 3,
       "deadbeef"},
      {"warm, tail zero-filled", true, false, 16, {"0x4", "0x2", "0x0", "0xbeef"}, RESULT_CONTINUE, 100 + 3 + 3,
       "beef0000"},
      {"code offset 2^70 clamped", true, false, 9, {"0x4", "0x400000000000000000", "0x0", "0xbeef"},
       RESULT_CONTINUE, 700 + 3 + 3, "00000000"},
      {"length 0", true, true, 16, {"0x0", "0x0", "0x10000000000000000", "0xbeef"}, RESULT_CONTINUE, 2600, nullptr},
      {"access one short", true, true, 2, {"0x4", "0x0", "0x0", "0xbeef"}, RESULT_OUT_OF_GAS, 0, nullptr},
  };
  for (const auto& c : cases) {
    // Fork 2 gets only 22 gas, so its single charge of access and copy cost fails and nothing is
    // taken. The length-0 case pays only the 2600 access cost and never reads its 2^64 memory
    // offset.
    Frame f(c.fork == 2 ? 22 : 1'000'000);
    if (c.present) {
      // For "warm, tail zero-filled", length 4 from code offset 2 copies be ef and then two zeros
      // to memory 0.
      f.host.code = bytes("0xdeadbeef");
      f.host.code_cold = c.cold;
    } else {
      f.host.code.reset();
    }
    std::vector<StackWord> ops;
    for (auto w : c.ops) ops.push_back(word(w));
    EXPECT_EQ(__velkor_builtin_extcodecopy(&f.ctx, ops.data(), c.fork), c.code) << c.name;
    EXPECT_EQ(f.used(), c.charged) << c.name;
    if (c.memory != nullptr) {
      EXPECT_EQ(f.memory_hex(0, 4), c.memory) << c.name;
    }
    // The host is queried in every case, including when it has no code and when the length is 0.
    EXPECT_EQ(f.host.calls, std::vector<std::string>{"code 0x000000000000000000000000000000000000beef"}) << c.name;
  }
}

TEST(BuiltinMemory, MCopy) {
  struct Case {
    const char* name;
    std::vector<const char*> ops;  // destination 2, source 1, length 0
    ResultCode code;
    std::uint64_t charged;
    std::uint64_t memory_len;
    const char* memory;  // the first 8 bytes
  };
  // Memory starts as 0x0102030405060708 and zeros (one word).
  const Case cases[] = {
      {"overlapping forward", {"0x4", "0x0", "0x2"}, RESULT_CONTINUE, 3, 32, "0102010203040708"},
      {"overlapping backward", {"0x4", "0x2", "0x0"}, RESULT_CONTINUE, 3, 32, "0304050605060708"},
      {"length 0", {"0x0", "0x400000000000000000", "0x400000000000000000"}, RESULT_CONTINUE, 0, 32,
       "0102030405060708"},
      // Expanded to max(destination, source) + length: 40 + 8 = 48 bytes -> two words.
      {"expands to the larger end", {"0x8", "0x0", "0x28"}, RESULT_CONTINUE, 3 + 3, 64, "0102030405060708"},
      {"source beyond memory", {"0x4", "0x40", "0x0"}, RESULT_CONTINUE, 3 + 6 + 0, 96, "0000000005060708"},
      {"destination 2^64", {"0x1", "0x0", "0x10000000000000000"}, RESULT_OPERAND_TOO_LARGE, 3, 32,
       "0102030405060708"},
      {"source 2^64", {"0x1", "0x10000000000000000", "0x0"}, RESULT_OPERAND_TOO_LARGE, 3, 32, "0102030405060708"},
  };
  // Worked case "source beyond memory": source 64 plus length 4 ends at 68. Memory grows from 32
  // to 96 bytes for 6 gas plus 3 for the word, and zeros from the new memory land at bytes 0 to 3.
  // "overlapping forward" moves 01020304 to offset 2, giving 0102010203040708.
  for (const auto& c : cases) {
    Frame f;
    f.poke(0, bytes("0x0102030405060708"));
    std::vector<StackWord> ops;
    for (auto w : c.ops) ops.push_back(word(w));
    EXPECT_EQ(__velkor_builtin_mcopy(&f.ctx, ops.data()), c.code) << c.name;
    EXPECT_EQ(f.used(), c.charged) << c.name;
    EXPECT_EQ(f.memory_len(), c.memory_len) << c.name;
    EXPECT_EQ(f.memory_hex(0, 8), c.memory) << c.name;
  }
  // A fresh frame checks where "expands to the larger end" put the bytes: at destination 40, with
  // MSIZE reporting the 64 bytes memory grew to.
  Frame f;
  f.poke(0, bytes("0x0102030405060708"));
  auto ops = block({"0x8", "0x0", "0x28"});
  ASSERT_EQ(__velkor_builtin_mcopy(&f.ctx, ops.data()), RESULT_CONTINUE);
  EXPECT_EQ(f.memory_hex(40, 8), "0102030405060708");
  EXPECT_EQ(__velkor_builtin_msize(&f.ctx), 64u);
}

}  // namespace
}  // namespace corvane::evm::testing
