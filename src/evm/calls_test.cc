// BuiltinCalls: CALL, CALLCODE, DELEGATECALL, STATICCALL and the EOF external calls.

#include "evm/evm_test_support.h"

namespace corvane::evm::testing {
namespace {

// The callee address as a literal operand for the blocks below; kCalleeHex repeats it as a
// std::string so it can be compared with what address_hex prints from the request.
const char* kCallee = "0x000000000000000000000000000000000000ca11";
const std::string kCalleeHex = "0x000000000000000000000000000000000000ca11";

// CALL / CALLCODE operands, index 0 first: return length, return offset, input length, input offset,
// value, address, gas.
std::vector<StackWord> call_ops(const char* gas, const char* value, const char* in_off = "0x0",
                                const char* in_len = "0x0", const char* ret_off = "0x0", const char* ret_len = "0x0") {
  // block puts the first element at ops[0], so gas ends up at ops[6] and the address at ops[5],
  // which are the slots __velkor_builtin_call reads when the kind carries a value.
  return block({ret_len, ret_off, in_len, in_off, value, kCallee, gas});
}
// DELEGATECALL / STATICCALL: the same without value.
std::vector<StackWord> call_ops_no_value(const char* gas, const char* in_off = "0x0", const char* in_len = "0x0",
                                         const char* ret_off = "0x0", const char* ret_len = "0x0") {
  // Without the value slot everything shifts down by one: gas is at ops[5] and the address at
  // ops[4], which matches top = 5 in the builtin.
  return block({ret_len, ret_off, in_len, in_off, kCallee, gas});
}

// The static check applies only to CALL that moves value. It runs before the account load, so the
// host records no call. CALLCODE with value still goes ahead and inherits is_static = 1 from the
// frame.
TEST(BuiltinCalls, ValueInsideAStaticCall) {
  Frame f;
  f.ctx.is_static = 1;
  auto call = call_ops("0x1000", "0x1");
  EXPECT_EQ(__velkor_builtin_call(&f.ctx, call.data(), 16, CALL_SCHEME_CALL), RESULT_CALL_VALUE_IN_STATIC);
  EXPECT_TRUE(f.host.calls.empty());
  auto callcode = call_ops("0x1000", "0x1");
  EXPECT_EQ(__velkor_builtin_call(&f.ctx, callcode.data(), 16, CALL_SCHEME_CALL_CODE), RESULT_CONTINUE);
  EXPECT_EQ(f.call().scheme, CALL_SCHEME_CALL_CODE);
  EXPECT_EQ(f.call().is_static, 1);
  auto no_value = call_ops("0x1000", "0x0");
  EXPECT_EQ(__velkor_builtin_call(&f.ctx, no_value.data(), 16, CALL_SCHEME_CALL), RESULT_CONTINUE);
}

TEST(BuiltinCalls, ReturnRanges) {
  Frame f;
  // The return offset is 2^80 but the length is zero. The offset is never narrowed, so there is no
  // error, no memory growth, and both ends stay at 2^64 − 1.
  auto empty = call_ops("0x1000", "0x0", "0x0", "0x0", "0x100000000000000000000", "0x0");
  ASSERT_EQ(__velkor_builtin_call(&f.ctx, empty.data(), 16, CALL_SCHEME_CALL), RESULT_CONTINUE);
  EXPECT_EQ(f.call().return_start, UINT64_MAX);
  EXPECT_EQ(f.call().return_end, UINT64_MAX);
  EXPECT_EQ(f.memory_len(), 0u);
  // A non-empty range lies inside the memory the builtin expanded.
  auto range = call_ops("0x1000", "0x0", "0x0", "0x0", "0x50", "0x20");
  ASSERT_EQ(__velkor_builtin_call(&f.ctx, range.data(), 16, CALL_SCHEME_CALL), RESULT_CONTINUE);
  EXPECT_EQ(f.call().return_start, 0x50u);
  EXPECT_EQ(f.call().return_end, 0x70u);
  // 0x50 + 0x20 = 0x70 bytes are needed, and memory grows to 0x80, the next whole 32-byte word.
  EXPECT_EQ(f.memory_len(), 0x80u);
  // An offset of 2^64 does not fit in 64 bits once the length is non-zero, so narrow_strict fails
  // before any memory is expanded.
  auto too_large = call_ops("0x1000", "0x0", "0x0", "0x0", "0x10000000000000000", "0x20");
  EXPECT_EQ(__velkor_builtin_call(&f.ctx, too_large.data(), 16, CALL_SCHEME_CALL), RESULT_OPERAND_TOO_LARGE);
}

TEST(BuiltinCalls, GasAndCharges) {
  struct Case {
    const char* name;
    ForkId fork;
    std::uint8_t kind;
    const char* gas;
    const char* value;
    // Each case supplies the AccountLoad the stub host returns, charged_before_limit is the access
    // cost plus any value and new-account costs, and callee_gas is the limit the callee should
    // receive.
    AccountLoad account;  // cold, delegates, delegation cold, empty
    std::uint64_t charged_before_limit;
    std::uint64_t callee_gas;  // from 1,000,000 gas
  };
  // After the charge c, the callee gets min(gas, r - r/64) for r = 1,000,000 - c, + 2300 with value.
  const auto all_but_64th = [](std::uint64_t charged) {
    const std::uint64_t r = 1'000'000 - charged;
    return r - r / 64;
  };
  // A gas operand of 2^64 saturates to 2^64 − 1, so the 63/64 cap decides the limit. With value,
  // the 2300 stipend is added on top of the cap, for example 990900 − 15482 + 2300. In the fork 4
  // case the new-account 25000 is charged without value, because fork 4 comes before
  // FORK_SPURIOUS_DRAGON. CALLCODE to an empty account pays only the 9000 for value, since the
  // 25000 applies only to CALL.
  const Case cases[] = {
      {"gas 2^64, warm, fork 16", 16, CALL_SCHEME_CALL, "0x10000000000000000", "0x0", {0, 0, 0, 0}, 100,
       all_but_64th(100)},
      {"gas 2^64 with value", 16, CALL_SCHEME_CALL, "0x10000000000000000", "0x1", {0, 0, 0, 0}, 100 + 9000,
       all_but_64th(9100) + 2300},
      {"new account with value", 16, CALL_SCHEME_CALL, "0x1000", "0x1", {1, 0, 0, 1}, 2600 + 9000 + 25000,
       0x1000 + 2300},
      {"new account, no value, fork 16", 16, CALL_SCHEME_CALL, "0x1000", "0x0", {1, 0, 0, 1}, 2600, 0x1000},
      {"new account, no value, fork 4", 4, CALL_SCHEME_CALL, "0x1000", "0x0", {1, 0, 0, 1}, 700 + 25000, 0x1000},
      {"CALLCODE to an empty account with value", 16, CALL_SCHEME_CALL_CODE, "0x1000", "0x1", {0, 0, 0, 1},
       100 + 9000, 0x1000 + 2300},
      {"delegation target cold", 16, CALL_SCHEME_STATIC_CALL, "0x1000", nullptr, {1, 1, 1, 0}, 5200, 0x1000},
      {"fork 3: the operand, all of it", 3, CALL_SCHEME_CALL, "0x10000", "0x0", {0, 0, 0, 0}, 40, 0x10000},
      {"fork 3, 2^64", 3, CALL_SCHEME_DELEGATE_CALL, "0x10000000000000000", nullptr, {0, 0, 0, 0}, 40, 0},
  };
  for (const auto& c : cases) {
    Frame f;
    f.host.account = c.account;
    auto ops = c.value != nullptr ? call_ops(c.gas, c.value) : call_ops_no_value(c.gas);
    const ResultCode code = __velkor_builtin_call(&f.ctx, ops.data(), c.fork, c.kind);
    // callee_gas 0 marks the fork 3 case. There the gas operand is charged unchanged, 2^64 − 1
    // cannot be paid, and only the 40 access charge remains used.
    if (c.callee_gas == 0) {
      // Before fork 4 the whole operand is charged: 2^64 - 1 is not covered.
      EXPECT_EQ(code, RESULT_OUT_OF_GAS) << c.name;
      EXPECT_EQ(f.used(), c.charged_before_limit) << c.name;
      EXPECT_EQ(f.action.kind, ACTION_NONE) << c.name;
      continue;
    }
    ASSERT_EQ(code, RESULT_CONTINUE) << c.name;
    EXPECT_EQ(f.call().gas_limit, c.callee_gas) << c.name;
    // The stipend goes to the callee but is never charged to the caller, so it is taken off the
    // expected gas used.
    const std::uint64_t stipend = (c.value != nullptr && std::string(c.value) != "0x0") ? 2300 : 0;
    EXPECT_EQ(f.used(), c.charged_before_limit + c.callee_gas - stipend) << c.name;
  }
}

TEST(BuiltinCalls, RequestFieldsByKind) {
  struct Case {
    std::uint8_t kind;
    const char* target;
    const char* caller;
    const char* value;
    std::uint8_t value_kind;
    std::uint8_t is_static;
  };
  const std::string target = address_hex(kTarget);
  const std::string caller = address_hex(kCaller);
  // CALLCODE and DELEGATECALL keep the current frame as the target. DELEGATECALL also passes on
  // the frame's caller and its call_value 0x77 as an apparent value. CALL and STATICCALL make the
  // current target the caller, and STATICCALL carries a zero value.
  const Case cases[] = {
      {CALL_SCHEME_CALL, kCallee, target.c_str(), "0x5", CALL_VALUE_TRANSFERRED, 0},
      {CALL_SCHEME_CALL_CODE, target.c_str(), target.c_str(), "0x5", CALL_VALUE_TRANSFERRED, 0},
      {CALL_SCHEME_DELEGATE_CALL, target.c_str(), caller.c_str(), "0x77", CALL_VALUE_APPARENT, 0},
      {CALL_SCHEME_STATIC_CALL, kCallee, target.c_str(), "0x0", CALL_VALUE_TRANSFERRED, 1},
  };
  for (const auto& c : cases) {
    Frame f;
    f.contract.call_value = word("0x77");
    f.poke(0, bytes("0xc0ffee"));
    // This relies on CALL and CALLCODE being numbered below DELEGATECALL and STATICCALL.
    const bool with_value = c.kind <= CALL_SCHEME_CALL_CODE;
    auto ops = with_value ? call_ops("0x1000", "0x5", "0x0", "0x3") : call_ops_no_value("0x1000", "0x0", "0x3");
    ASSERT_EQ(__velkor_builtin_call(&f.ctx, ops.data(), 16, c.kind), RESULT_CONTINUE) << int(c.kind);
    const CallRequest& r = f.call();
    EXPECT_EQ(address_hex(r.bytecode_address), kCalleeHex) << int(c.kind);
    EXPECT_EQ(address_hex(r.target_address), c.target) << int(c.kind);
    EXPECT_EQ(address_hex(r.caller), c.caller) << int(c.kind);
    EXPECT_EQ(hex(r.value), c.value) << int(c.kind);
    EXPECT_EQ(r.value_kind, c.value_kind) << int(c.kind);
    EXPECT_EQ(r.scheme, c.kind);
    EXPECT_EQ(r.is_static, c.is_static) << int(c.kind);
    EXPECT_EQ(r.is_eof, 0);
    // The three bytes are copied from memory offset 0 into the request's own allocation when the
    // request is built.
    EXPECT_EQ(hex_bytes(r.input), "c0ffee") << int(c.kind);
    EXPECT_EQ(f.host.calls, std::vector<std::string>{"load_account " + kCalleeHex});
  }
}

TEST(BuiltinCalls, HostAbsentKeepsTheMemoryCharge) {
  Frame f;
  // With no account to return, load_account_delegated fails. The memory expansion for the input
  // has already been charged by then (3 gas for one word), and that charge stays.
  f.host.account.reset();
  auto ops = call_ops("0x1000", "0x0", "0x0", "0x20");  // 32 bytes of input: memory 0 -> 32
  EXPECT_EQ(__velkor_builtin_call(&f.ctx, ops.data(), 16, CALL_SCHEME_CALL), RESULT_HOST_FAILURE);
  EXPECT_EQ(f.used(), 3u);
  EXPECT_EQ(f.action.kind, ACTION_NONE);
}

TEST(BuiltinCalls, ExtCallTargetNotPadded) {
  Frame f;
  // The address has 41 hex digits, so byte 21 is set. That sets bits in limbs[2] above bit 31 and
  // fails the padding check.
  auto ops = block({"0x0", "0x10", "0x0", "0x1000000000000000000000000000000000000ca11"});
  EXPECT_EQ(__velkor_builtin_ext_call(&f.ctx, ops.data(), 0, 16), RESULT_EXT_CALL_TARGET_NOT_PADDED);
  // The highest byte too, and with memory operands that would fail: the check comes first.
  auto top = block({"0x10000000000000000", "0x10000000000000000",
                    "0x100000000000000000000000000000000000000000000000000000000000ca11"});
  // Kind 2 reads the address from ops[2] and input length and offset from ops[0] and ops[1]. Both
  // of those would fail the memory check, yet the padding check rejects first, before any gas,
  // host call or memory change.
  EXPECT_EQ(__velkor_builtin_ext_call(&f.ctx, top.data(), 2, 16), RESULT_EXT_CALL_TARGET_NOT_PADDED);
  EXPECT_TRUE(f.host.calls.empty());
  EXPECT_EQ(f.used(), 0u);
}

TEST(BuiltinCalls, ExtCallLightFailure) {
  // 100 for the warm account, then r - max(r/64, 5000) < 2300 for r = 7299 - 100.
  Frame f(7399);
  // Return data from an earlier call is set here so the test can see the light failure clear it.
  f.set_return_data(bytes("0xaabb"));
  auto ops = block({"0x0", "0x0", "0x0", kCallee});
  ASSERT_EQ(__velkor_builtin_ext_call(&f.ctx, ops.data(), 0, 16), RESULT_CONTINUE);
  EXPECT_EQ(f.action.kind, ACTION_NONE);
  EXPECT_EQ(f.ctx.return_data.len, 0u);
  // On a light failure the builtin writes 1 into ops[1] and creates no action.
  EXPECT_EQ(hex(ops[1]), "0x1");
  EXPECT_EQ(f.used(), 100u);
  // One more gas: the callee gets exactly 2300.
  Frame g(7400);
  auto enough = block({"0x0", "0x0", "0x0", kCallee});
  ASSERT_EQ(__velkor_builtin_ext_call(&g.ctx, enough.data(), 0, 16), RESULT_CONTINUE);
  EXPECT_EQ(g.call().gas_limit, 2300u);
  EXPECT_EQ(g.gas.remaining, 5000u);
}

TEST(BuiltinCalls, ExtCallSchemes) {
  struct Case {
    std::uint8_t kind;
    std::uint8_t scheme;
    const char* target;
    const char* caller;
    const char* value;
    std::uint8_t value_kind;
    std::uint8_t is_static;
  };
  const std::string target = address_hex(kTarget);
  const std::string caller = address_hex(kCaller);
  const Case cases[] = {
      {0, CALL_SCHEME_EXT_CALL, kCallee, target.c_str(), "0x9", CALL_VALUE_TRANSFERRED, 0},
      {1, CALL_SCHEME_EXT_DELEGATE_CALL, target.c_str(), caller.c_str(), "0x77", CALL_VALUE_APPARENT, 0},
      {2, CALL_SCHEME_EXT_STATIC_CALL, kCallee, target.c_str(), "0x0", CALL_VALUE_TRANSFERRED, 1},
  };
  for (const auto& c : cases) {
    Frame f;
    f.contract.call_value = word("0x77");
    f.poke(0, bytes("0xc0ffee"));
    // For kind 0 the slots are value 9, input length 3, input offset 0 and the address. The other
    // kinds drop the value, so the address moves to ops[2].
    auto ops = c.kind == 0 ? block({"0x9", "0x3", "0x0", kCallee}) : block({"0x3", "0x0", kCallee});
    ASSERT_EQ(__velkor_builtin_ext_call(&f.ctx, ops.data(), c.kind, 16), RESULT_CONTINUE) << int(c.kind);
    const CallRequest& r = f.call();
    EXPECT_EQ(r.scheme, c.scheme);
    EXPECT_EQ(address_hex(r.bytecode_address), kCalleeHex);
    EXPECT_EQ(address_hex(r.target_address), c.target) << int(c.kind);
    EXPECT_EQ(address_hex(r.caller), c.caller) << int(c.kind);
    EXPECT_EQ(hex(r.value), c.value) << int(c.kind);
    EXPECT_EQ(r.value_kind, c.value_kind) << int(c.kind);
    EXPECT_EQ(r.is_static, c.is_static) << int(c.kind);
    EXPECT_EQ(r.is_eof, 1);
    // EOF external calls give no return range. Their request always carries 0 and 0 instead of the
    // 2^64 − 1 marker that legacy calls use for an empty range.
    EXPECT_EQ(r.return_start, 0u);
    EXPECT_EQ(r.return_end, 0u);
    EXPECT_EQ(hex_bytes(r.input), "c0ffee");
    // No stipend; at least 5000 kept (here 1/64 of the rest is more).
    const std::uint64_t charged = 100 + (c.kind == 0 ? 9000 : 0);
    const std::uint64_t r_before = 1'000'000 - charged;
    EXPECT_EQ(r.gas_limit, r_before - r_before / 64) << int(c.kind);
    EXPECT_EQ(f.gas.remaining, r_before / 64) << int(c.kind);
  }
  // EXTCALL with value inside a static frame is rejected the same way as a legacy CALL.
  Frame s;
  s.ctx.is_static = 1;
  auto value = block({"0x1", "0x0", "0x0", kCallee});
  EXPECT_EQ(__velkor_builtin_ext_call(&s.ctx, value.data(), 0, 16), RESULT_CALL_VALUE_IN_STATIC);
}

TEST(BuiltinCalls, ASecondActionReleasesTheFirst) {
  Frame f;
  f.poke(0, Bytes(64, 0x11));
  // Each round leaves a pending call action and then sets a return action on the same frame, which
  // replaces it.
  for (int i = 0; i < 3; ++i) {
    auto ops = call_ops("0x1000", "0x0", "0x0", "0x40");
    ASSERT_EQ(__velkor_builtin_call(&f.ctx, ops.data(), 16, CALL_SCHEME_CALL), RESULT_CONTINUE);
    auto ret = block({"0x20", "0x0"});
    ASSERT_EQ(__velkor_builtin_do_return(&f.ctx, ret.data(), 1), RESULT_CONTINUE);
  }
  EXPECT_EQ(f.action.kind, ACTION_RETURN);  // AddressSanitizer's leak checker sees the rest freed
}

}  // namespace
}  // namespace corvane::evm::testing
