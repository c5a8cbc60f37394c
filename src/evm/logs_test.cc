// BuiltinLogs: LOG0..LOG4 and SELFDESTRUCT.

#include "evm/evm_test_support.h"

namespace corvane::evm::testing {
namespace {

// Hex of the executing contract's address, which every log and self-destruct call is expected to
// carry as its sender.
const std::string kTargetHex = address_hex(kTarget);

TEST(BuiltinLogs, LogCases) {
  struct Case {
    const char* name;
    std::uint8_t topics;
    std::vector<const char*> ops;  // index 0 first: topics (last topic first), length, offset
    bool is_static;
    ResultCode code;
    std::uint64_t charged;
    // Frame memory length after the call; 0 shows that the call never expanded memory.
    std::uint64_t memory_len;
    std::size_t logs;
  };
  // Worked charge for "4 bytes": 8 per data byte gives 32, plus 3 to grow memory from 0 to one
  // word. "offset 2^64" pays that 32 and then fails. A static frame and a length of 2^61 fail
  // before any charge and emit no log.
  const Case cases[] = {
      {"static", 0, {"0x4", "0x0"}, true, RESULT_STATE_CHANGE_IN_STATIC, 0, 0, 0},
      {"length 2^61", 0, {"0x2000000000000000", "0x0"}, false, RESULT_OUT_OF_GAS, 0, 0, 0},
      {"length 2^64", 0, {"0x10000000000000000", "0x0"}, false, RESULT_OPERAND_TOO_LARGE, 0, 0, 0},
      {"length 0, offset 2^200", 0, {"0x0", "0x100000000000000000000000000000000000000000000000000"}, false,
       RESULT_CONTINUE, 0, 0, 1},
      {"4 bytes", 0, {"0x4", "0x0"}, false, RESULT_CONTINUE, 32 + 3, 32, 1},
      {"offset 2^64", 0, {"0x4", "0x10000000000000000"}, false, RESULT_OPERAND_TOO_LARGE, 32, 0, 0},
      {"LOG4", 4, {"0x1", "0x2", "0x3", "0x4", "0x1", "0x0"}, false, RESULT_CONTINUE, 8 + 3, 32, 1},
  };
  for (const auto& c : cases) {
    Frame f;
    f.ctx.is_static = c.is_static;
    std::vector<StackWord> ops;
    for (auto w : c.ops) ops.push_back(word(w));
    // The third argument is the topic count, which sets how many topic words come before length
    // and offset in ops.
    EXPECT_EQ(__velkor_builtin_log(&f.ctx, ops.data(), c.topics), c.code) << c.name;
    EXPECT_EQ(f.used(), c.charged) << c.name;
    EXPECT_EQ(f.memory_len(), c.memory_len) << c.name;
    EXPECT_EQ(f.host.logs.size(), c.logs) << c.name;
  }
}

TEST(BuiltinLogs, Log2HandsTheTopicsNearestTheTopFirst) {
  Frame f;
  f.poke(0, bytes("0x00112233445566778899"));
  // LOG2(offset 2, length 5, topic1, topic2): topic1 is nearest the stack top (index 1).
  auto ops = block({"0xb2", "0xa1", "0x5", "0x2"});
  ASSERT_EQ(__velkor_builtin_log(&f.ctx, ops.data(), 2), RESULT_CONTINUE);
  ASSERT_EQ(f.host.logs.size(), 1u);
  const auto& log = f.host.logs[0];
  EXPECT_EQ(log.address, kTargetHex);
  // Topics are recorded in reverse operand order: index 1 (0xa1) first, then index 0 (0xb2), each
  // as 64 hex digits.
  EXPECT_EQ(log.topics, (std::vector<std::string>{std::string(62, '0') + "a1", std::string(62, '0') + "b2"}));
  // Offset 2 and length 5 of the poked bytes select 22 through 66.
  EXPECT_EQ(log.data, "2233445566");
  // Only 8 per data byte is charged here, because the poked memory already covers the range and
  // there is no growth cost.
  EXPECT_EQ(f.used(), 5u * 8u);
}

TEST(BuiltinLogs, SelfDestructCases) {
  struct Case {
    const char* name;
    ForkId fork;
    SelfDestructResult host;  // had value, beneficiary exists, previously destroyed, cold
    std::uint64_t gas;
    ResultCode code;
    std::uint64_t charged;
    std::int64_t refund;
  };
  // Charge and refund are checked separately. Against the 7600 cold case, 7599 gas takes nothing
  // but keeps the 24000 refund, and an already destroyed account gets no refund.
  const Case cases[] = {
      {"fork 5, value, no beneficiary", 5, {1, 0, 0, 0}, 100'000, RESULT_CONTINUE, 30000, 24000},
      {"fork 5, no value", 5, {0, 0, 0, 0}, 100'000, RESULT_CONTINUE, 5000, 24000},
      {"fork 5, beneficiary exists", 5, {1, 1, 0, 0}, 100'000, RESULT_CONTINUE, 5000, 24000},
      {"fork 4, no beneficiary", 4, {0, 0, 0, 0}, 100'000, RESULT_CONTINUE, 30000, 24000},
      {"fork 3", 3, {1, 0, 0, 1}, 100'000, RESULT_CONTINUE, 0, 24000},
      {"already destroyed", 9, {0, 1, 1, 0}, 100'000, RESULT_CONTINUE, 5000, 0},
      {"fork 11, cold", 11, {0, 1, 0, 1}, 100'000, RESULT_CONTINUE, 7600, 24000},
      {"fork 12, cold: no refund", 12, {1, 0, 0, 1}, 100'000, RESULT_CONTINUE, 32600, 0},
      // The refund is recorded before the charge and stays when the charge fails.
      {"short of gas", 11, {0, 1, 0, 1}, 7599, RESULT_OUT_OF_GAS, 0, 24000},
  };
  for (const auto& c : cases) {
    Frame f(c.gas);
    f.host.selfdestruct = c.host;
    // Only the low 20 bytes form the beneficiary: the 0xff upper bytes are dropped, as the
    // expected host call shows.
    auto ops = block({"0xffffffffffffffffffffffff000000000000000000000000000000000000beef"});
    EXPECT_EQ(__velkor_builtin_selfdestruct(&f.ctx, ops.data(), c.fork), c.code) << c.name;
    EXPECT_EQ(f.used(), c.charged) << c.name;
    EXPECT_EQ(f.gas.refunded, c.refund) << c.name;
    // The host is called in every case, the out-of-gas one included, because the refund is
    // recorded before the charge.
    EXPECT_EQ(f.host.calls,
              std::vector<std::string>{"selfdestruct " + kTargetHex + " 0x000000000000000000000000000000000000beef"})
        << c.name;
  }
}

TEST(BuiltinLogs, SelfDestructStaticOrHostAbsent) {
  Frame f;
  auto ops = block({"0xbeef"});
  f.ctx.is_static = 1;
  // A static frame is rejected before the host is asked anything.
  EXPECT_EQ(__velkor_builtin_selfdestruct(&f.ctx, ops.data(), 16), RESULT_STATE_CHANGE_IN_STATIC);
  EXPECT_TRUE(f.host.calls.empty());
  f.ctx.is_static = 0;
  // With no host answer the call returns RESULT_HOST_FAILURE and neither charges gas nor records a
  // refund.
  f.host.selfdestruct.reset();
  EXPECT_EQ(__velkor_builtin_selfdestruct(&f.ctx, ops.data(), 16), RESULT_HOST_FAILURE);
  EXPECT_EQ(f.used(), 0u);
  EXPECT_EQ(f.gas.refunded, 0);
}

TEST(BuiltinLogsDeathTest, FiveTopicsEndTheProcess) {
  // The threadsafe style runs the death statement in a freshly started copy of the test binary
  // instead of a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Five topic words precede length and offset; five topics is one more than LOG4 takes, and the
  // call must end the process with the given message.
  auto ops = block({"0x1", "0x2", "0x3", "0x4", "0x5", "0x0", "0x0"});
  EXPECT_DEATH(
      {
        Frame f;
        (void)__velkor_builtin_log(&f.ctx, ops.data(), 5);
      },
      "too many topics");
}

}  // namespace
}  // namespace corvane::evm::testing
