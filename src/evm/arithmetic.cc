// ADDMOD, MULMOD and EXP on the wide integers.

#include "evm/rules.h"

namespace corvane::evm {
extern "C" {

void __velkor_builtin_addmod(StackWord* ops) {
  const U256 n = to_u256(ops[0]);
  if (n.is_zero()) {
    ops[0] = StackWord{};
    return;
  }
  U256 a = to_u256(ops[2]);
  U256 b = to_u256(ops[1]);
  if (a >= n) a = a % n;
  if (b >= n) b = b % n;
  // a, b < n: the true 257-bit sum is below 2n, so one subtraction reduces it (also when the
  // 256-bit addition carried out).
  auto [sum, carried] = U256::overflowing_add(a, b);
  if (carried || sum >= n) sum -= n;
  ops[0] = to_word(sum);
}

void __velkor_builtin_mulmod(StackWord* ops) {
  const U256 n = to_u256(ops[0]);
  if (n.is_zero()) {
    ops[0] = StackWord{};
    return;
  }
  const wide_int::U512 product = wide_int::full_mul(to_u256(ops[2]), to_u256(ops[1]));
  ops[0] = to_word((product % n.resize<512>()).resize<256>());
}

std::uint8_t __velkor_builtin_exp(ExecutionContext* ctx, StackWord* ops, ForkId fork) {
  const U256 exponent = to_u256(ops[0]);
  if (exponent.is_zero()) {
    ops[0] = word_from_u64(1);
    return RESULT_CONTINUE;
  }
  const std::uint64_t bytes = (exponent.bit_length() + 7) / 8;
  if (!charge(ctx->gas, bytes * (fork >= FORK_SPURIOUS_DRAGON ? 50 : 10))) return RESULT_OUT_OF_GAS;
  // Square and multiply over the exponent's bits from the least significant.
  U256 base = to_u256(ops[1]);
  U256 result = 1;
  const unsigned bits = exponent.bit_length();
  for (unsigned i = 0; i < bits; ++i) {
    if (exponent.bit(i)) result = result * base;
    if (i + 1 < bits) base = base * base;
  }
  ops[0] = to_word(result);
  return RESULT_CONTINUE;
}

}  // extern "C"
}  // namespace corvane::evm
