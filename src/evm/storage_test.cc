// BuiltinStorage: SLOAD, SSTORE (with the published gas tables of EIP-2200 and EIP-3529), TLOAD and
// TSTORE over a mock host whose storage is a plain map.

#include "evm/evm_test_support.h"

namespace corvane::evm::testing {
namespace {

// The target address as hex, used to match the host's recorded calls.
const std::string kTargetHex = address_hex(kTarget);

// Before fork 11 the warm set does not matter: forks 9–10 cost 800, 4–8 cost 200, and 0–3 cost 50.
TEST(BuiltinStorage, SloadCostsByFork) {
  struct Case {
    ForkId fork;
    bool warm;
    std::uint64_t cost;
  };
  const Case cases[] = {{11, false, 2100}, {11, true, 100}, {16, false, 2100}, {200, true, 100}, {9, false, 800},
                        {10, true, 800},   {4, false, 200},  {8, true, 200},    {0, false, 50},   {3, true, 50}};
  for (const auto& c : cases) {
    Frame f;
    f.host.present["0x7"] = word("0x2a");
    if (c.warm) f.host.warm_slots.insert("0x7");
    auto ops = block({"0x7"});
    ASSERT_EQ(__velkor_builtin_sload(&f.ctx, ops.data(), c.fork), RESULT_CONTINUE);
    EXPECT_EQ(hex(ops[0]), "0x2a");
    EXPECT_EQ(f.used(), c.cost) << int(c.fork) << (c.warm ? " warm" : " cold");
    // Each load must reach the host exactly once, with the frame's target and the key.
    EXPECT_EQ(f.host.calls, std::vector<std::string>{"storage_load " + kTargetHex + " 0x7"});
  }
}

// 2099 is one short of a cold load at fork 16, so the value is not written and no gas is taken.
TEST(BuiltinStorage, SloadShortOfGasOrHostAbsent) {
  Frame f(2099);
  auto ops = block({"0x7"});
  EXPECT_EQ(__velkor_builtin_sload(&f.ctx, ops.data(), 16), RESULT_OUT_OF_GAS);
  EXPECT_EQ(hex(ops[0]), "0x7");
  EXPECT_EQ(f.used(), 0u);
  // Storage reports the host's failure as 84, not 101.
  Frame absent;
  absent.host.storage_absent = true;
  EXPECT_EQ(__velkor_builtin_sload(&absent.ctx, ops.data(), 16), RESULT_OPERAND_TOO_LARGE);
  auto store = block({"0x1", "0x7"});
  // SSTORE asks the host before charging, so a missing host also gives 84 and charges nothing.
  EXPECT_EQ(__velkor_builtin_sstore(&absent.ctx, store.data(), 16), RESULT_OPERAND_TOO_LARGE);
  EXPECT_EQ(absent.used(), 0u);
}

// Example: fork 11, cold, O = P = 0, N = 1 costs 20000 + 2100 = 22100. Then O = 0, P = 1, N = 0
// while warm costs a warm read of 100 and refunds 19900 for the return to the original value.
TEST(BuiltinStorage, SstoreCases) {
  struct Case {
    const char* name;
    ForkId fork;
    const char* original;
    const char* present;
    const char* value;
    bool warm;
    std::uint64_t gas;
    ResultCode code;
    std::uint64_t cost;
    std::int64_t refund;
  };
  const Case cases[] = {
      {"fork 11, cold, O = P = 0, N = 1", 11, "0x0", "0x0", "0x1", false, 100'000, RESULT_CONTINUE, 22100, 0},
      {"then O = 0, P = 1, N = 0", 11, "0x0", "0x1", "0x0", true, 100'000, RESULT_CONTINUE, 100, 19900},
      {"before fork 9, P != 0, N = 0", 8, "0x5", "0x5", "0x0", false, 100'000, RESULT_CONTINUE, 5000, 15000},
      {"before fork 9, P = 0, N != 0", 0, "0x0", "0x0", "0x5", false, 100'000, RESULT_CONTINUE, 20000, 0},
      {"fork 12 clearing", 12, "0x5", "0x5", "0x0", true, 100'000, RESULT_CONTINUE, 2900, 4800},
      {"fork 12 clearing, cold", 12, "0x5", "0x5", "0x0", false, 100'000, RESULT_CONTINUE, 5000, 4800},
      {"fork 9, O = P != 0, N = 0", 9, "0x5", "0x5", "0x0", false, 100'000, RESULT_CONTINUE, 5000, 15000},
      {"fork 9, 2300 left", 9, "0x0", "0x0", "0x0", false, 2300, RESULT_OUT_OF_GAS, 0, 0},
      {"fork 9, 2301 left", 9, "0x0", "0x0", "0x0", false, 2301, RESULT_CONTINUE, 800, 0},
      {"fork 16, 2300 left", 16, "0x0", "0x0", "0x0", true, 2300, RESULT_OUT_OF_GAS, 0, 0},
      {"charge not covered", 11, "0x0", "0x0", "0x1", false, 22099, RESULT_OUT_OF_GAS, 0, 0},
      {"O != P, O != 0, P = 0, N != O", 12, "0x5", "0x0", "0x6", true, 100'000, RESULT_CONTINUE, 100, -4800},
      {"O != P, O != 0, back to O", 9, "0x5", "0x6", "0x5", false, 100'000, RESULT_CONTINUE, 800, 4200},
  };
  for (const auto& c : cases) {
    Frame f(c.gas);
    f.host.original["0x7"] = word(c.original);
    f.host.present["0x7"] = word(c.present);
    if (c.warm) f.host.warm_slots.insert("0x7");
    auto ops = block({c.value, "0x7"});  // value at index 0, key at index 1
    EXPECT_EQ(__velkor_builtin_sstore(&f.ctx, ops.data(), c.fork), c.code) << c.name;
    EXPECT_EQ(f.used(), c.cost) << c.name;
    EXPECT_EQ(f.gas.refunded, c.refund) << c.name;
    // The store happened before any charge, also when the charge failed.
    EXPECT_EQ(f.host.calls, std::vector<std::string>{"storage_store " + kTargetHex + " 0x7 " + hex(word(c.value))})
        << c.name;
    // The slot holds the new value even when the result is out of gas.
    EXPECT_EQ(hex(f.host.slot("0x7")), hex(word(c.value))) << c.name;
  }
}

// A static frame must reject the store before any host call.
TEST(BuiltinStorage, SstoreInsideAStaticCall) {
  Frame f;
  f.ctx.is_static = 1;
  auto ops = block({"0x1", "0x7"});
  EXPECT_EQ(__velkor_builtin_sstore(&f.ctx, ops.data(), 16), RESULT_STATE_CHANGE_IN_STATIC);
  EXPECT_TRUE(f.host.calls.empty());
}

// Runs PUSH1 (3 gas) and SSTORE through the builtin over the mock storage, as the published tables
// measure: the gas used and refund of the stores to slot 0 after the given original value.
struct StoreRun {
  // Gas used over the whole run, including 3 per push.
  std::uint64_t used;
  // Refund total, which can be negative.
  std::int64_t refund;
};
// Runs only the two opcodes the table code uses; any other byte fails the test. Each push takes
// its operand from the next byte.
StoreRun run_pushes_and_stores(const Bytes& code, ForkId fork, std::uint8_t original, bool warm) {
  Frame f(1'000'000);
  f.host.original["0x0"] = word_from_u64(original);
  if (warm) f.host.warm_slots.insert("0x0");
  std::vector<StackWord> stack;
  for (std::size_t pc = 0; pc < code.size(); ++pc) {
    if (code[pc] == 0x60) {
      // Taken directly from the remaining gas rather than through charge, since 1,000,000 always
      // covers it here.
      f.gas.remaining -= 3;
      stack.push_back(word_from_u64(code[++pc]));
    } else if (code[pc] == 0x55) {
      // The builtin expects the value at index 0 and the key at index 1; the key is the stack top.
      StackWord ops[2] = {stack[stack.size() - 2], stack[stack.size() - 1]};  // value, key (top)
      stack.resize(stack.size() - 2);
      EXPECT_EQ(__velkor_builtin_sstore(&f.ctx, ops, fork), RESULT_CONTINUE);
    } else {
      ADD_FAILURE() << "unexpected opcode";
    }
  }
  return {f.used(), f.gas.refunded};
}

struct TableRow {
  const char* code;
  std::uint64_t used;
  std::int64_t refund;
  // The value slot 0 holds before the code runs.
  std::uint8_t original;
};

// EIP-2200's table (Istanbul), rows as published.
const TableRow kEip2200[] = {
    {"0x60006000556000600055", 1612, 0, 0},
    {"0x60006000556001600055", 20812, 0, 0},
    {"0x60016000556000600055", 20812, 19200, 0},
    {"0x60016000556002600055", 20812, 0, 0},
    {"0x60016000556001600055", 20812, 0, 0},
    {"0x60006000556000600055", 5812, 15000, 1},
    {"0x60006000556001600055", 5812, 4200, 1},
    {"0x60006000556002600055", 5812, 0, 1},
    {"0x60026000556000600055", 5812, 15000, 1},
    {"0x60026000556003600055", 5812, 0, 1},
    {"0x60026000556001600055", 5812, 4200, 1},
    {"0x60016000556000600055", 5812, 15000, 1},
    {"0x60016000556001600055", 1612, 0, 1},
    {"0x600160005560006000556001600055", 40818, 19200, 0},
    {"0x600060005560016000556000600055", 10818, 19200, 1},
};

// EIP-3529's table (London, the slot already warm), rows as published.
const TableRow kEip3529[] = {
    {"0x60006000556000600055", 212, 0, 0},
    {"0x60006000556001600055", 20112, 0, 0},
    {"0x60016000556000600055", 20112, 19900, 0},
    {"0x60016000556002600055", 20112, 0, 0},
    {"0x60016000556001600055", 20112, 0, 0},
    {"0x60006000556000600055", 3012, 4800, 1},
    {"0x60006000556001600055", 3012, 2800, 1},
    {"0x60006000556002600055", 3012, 0, 1},
    {"0x60026000556000600055", 3012, 4800, 1},
    {"0x60026000556003600055", 3012, 0, 1},
    {"0x60026000556001600055", 3012, 2800, 1},
    {"0x60016000556000600055", 3012, 4800, 1},
    {"0x60016000556001600055", 212, 0, 1},
    {"0x600160005560006000556001600055", 40118, 19900, 0},
    {"0x600060005560016000556000600055", 5918, 7600, 1},
};

TEST(BuiltinStorage, PublishedGasTableOfEip2200AtFork9) {
  for (const auto& row : kEip2200) {
    // Runs cold at fork 9, where the cold flag adds nothing.
    const StoreRun run = run_pushes_and_stores(bytes(row.code), 9, row.original, false);
    EXPECT_EQ(run.used, row.used) << row.code << " original " << int(row.original);
    EXPECT_EQ(run.refund, row.refund) << row.code << " original " << int(row.original);
  }
}

TEST(BuiltinStorage, PublishedGasTableOfEip3529AtFork12WithAWarmSlot) {
  for (const auto& row : kEip3529) {
    // A warm slot at fork 12, so no cold surcharge is added to any store.
    const StoreRun run = run_pushes_and_stores(bytes(row.code), 12, row.original, true);
    EXPECT_EQ(run.used, row.used) << row.code << " original " << int(row.original);
    EXPECT_EQ(run.refund, row.refund) << row.code << " original " << int(row.original);
  }
}

// Transient storage charges no gas here, and the host sees the store and then the load in that
// order.
TEST(BuiltinStorage, TransientStorage) {
  Frame f;
  auto store = block({"0x2a", "0x7"});
  ASSERT_EQ(__velkor_builtin_tstore(&f.ctx, store.data()), RESULT_CONTINUE);
  auto load = block({"0x7"});
  __velkor_builtin_tload(&f.ctx, load.data());
  EXPECT_EQ(hex(load[0]), "0x2a");
  EXPECT_EQ(f.used(), 0u);
  EXPECT_EQ(f.host.calls, (std::vector<std::string>{"transient_store " + kTargetHex + " 0x7 0x2a",
                                                    "transient_load " + kTargetHex + " 0x7"}));
  f.ctx.is_static = 1;
  EXPECT_EQ(__velkor_builtin_tstore(&f.ctx, store.data()), RESULT_STATE_CHANGE_IN_STATIC);
  // The rejected static store must add no host call.
  EXPECT_EQ(f.host.calls.size(), 2u);
  auto again = block({"0x7"});
  __velkor_builtin_tload(&f.ctx, again.data());  // reading is allowed in a static call
  EXPECT_EQ(hex(again[0]), "0x2a");
}

}  // namespace
}  // namespace corvane::evm::testing
