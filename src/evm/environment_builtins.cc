// Account and block queries, and the two diagnostics.

#include <unistd.h>

#include <string>

#include "evm/rules.h"

namespace corvane::evm {

namespace {

// Answers account and block queries for generated code. The account builtins ask the host through
// ctx->host_ops, overwrite the operand with the answer, and then charge an access cost chosen by
// fork and by the host's cold flag. The block builtins read the Environment directly. A host call
// that reports failure yields RESULT_HOST_FAILURE before any gas is charged. A diagnostic dumps
// the stack to standard error, and another stops through fatal. This helper keeps writing until
// all the text is out and stops silently on an error or a zero-byte write.
void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

extern "C" {

std::uint8_t __velkor_builtin_balance(ExecutionContext* ctx, StackWord* ops, ForkId fork) {
  std::uint8_t address[20];
  address_from_word(ops[0], address);
  StackWord balance{};
  std::uint8_t is_cold = 0;
  // The cost depends on whether the host reports the address as cold, so the lookup has to come
  // before the charge.
  if (!ctx->host_ops->balance(ctx->host, address, &balance, &is_cold)) return RESULT_HOST_FAILURE;
  ops[0] = balance;
  return charge(ctx->gas, access_cost(Access::kBalance, fork, is_cold != 0)) ? RESULT_CONTINUE : RESULT_OUT_OF_GAS;
}

std::uint8_t __velkor_builtin_extcodesize(ExecutionContext* ctx, StackWord* ops, ForkId fork) {
  std::uint8_t address[20];
  address_from_word(ops[0], address);
  ByteSpan code{};
  std::uint8_t is_cold = 0;
  if (!ctx->host_ops->code(ctx->host, address, &code, &is_cold)) return RESULT_HOST_FAILURE;
  // Only the code's length is pushed; the bytes themselves are not read.
  ops[0] = word_from_u64(code.len);
  return charge(ctx->gas, access_cost(Access::kExtCode, fork, is_cold != 0)) ? RESULT_CONTINUE : RESULT_OUT_OF_GAS;
}

std::uint8_t __velkor_builtin_extcodehash(ExecutionContext* ctx, StackWord* ops, ForkId fork) {
  std::uint8_t address[20];
  address_from_word(ops[0], address);
  std::uint8_t hash[32];
  std::uint8_t is_cold = 0;
  if (!ctx->host_ops->code_hash(ctx->host, address, hash, &is_cold)) return RESULT_HOST_FAILURE;
  ops[0] = word_from_be(hash);
  return charge(ctx->gas, access_cost(Access::kExtCodeHash, fork, is_cold != 0)) ? RESULT_CONTINUE
                                                                                  : RESULT_OUT_OF_GAS;
}

std::uint8_t __velkor_builtin_self_balance(ExecutionContext* ctx, StackWord* result) {
  StackWord balance{};
  std::uint8_t is_cold = 0;
  // The frame's own balance takes no access charge, and the cold flag is ignored.
  if (!ctx->host_ops->balance(ctx->host, ctx->contract->target, &balance, &is_cold)) return RESULT_HOST_FAILURE;
  *result = balance;
  return RESULT_CONTINUE;
}

std::uint8_t __velkor_builtin_blockhash(ExecutionContext* ctx, StackWord* ops) {
  std::uint8_t hash[32];
  // Block numbers above 64 bits saturate before they reach the host.
  if (!ctx->host_ops->block_hash(ctx->host, narrow_saturating(ops[0]), hash)) return RESULT_HOST_FAILURE;
  ops[0] = word_from_be(hash);
  return RESULT_CONTINUE;
}

void __velkor_builtin_blob_hash(ExecutionContext* ctx, StackWord* ops) {
  const Environment& env = environment(ctx);
  const std::uint64_t index = narrow_saturating(ops[0]);
  // An index at or past blob_hash_count, including a saturated huge index, gives zero.
  ops[0] = index < env.blob_hash_count ? word_from_be(env.blob_hashes[index]) : StackWord{};
}

void __velkor_builtin_blob_base_fee(ExecutionContext* ctx, StackWord* result) {
  // The blob gas price fills the first two limbs, lo then hi; without blob gas the result is zero.
  const Environment& env = environment(ctx);
  *result = env.has_blob_gas ? StackWord{{env.blob_gas_price_lo, env.blob_gas_price_hi, 0, 0}} : StackWord{};
}

void __velkor_builtin_difficulty(ExecutionContext* ctx, StackWord* result, ForkId fork) {
  const Environment& env = environment(ctx);
  // From the Merge on, a missing randomness value is a fatal error rather than a result code.
  if (fork >= FORK_MERGE) {
    // After the Merge the opcode reads the beacon chain's randomness (EIP-4399).
    if (!env.has_prevrandao) fatal("assertion failed: prevrandao is set after the Merge");
    *result = word_from_be(env.prevrandao);
  } else {
    *result = env.difficulty;
  }
}

void __velkor_builtin_gas_price(ExecutionContext* ctx, StackWord* result) {
  const Environment& env = environment(ctx);
  // Without a priority fee the stored gas price is returned unchanged.
  if (!env.has_priority_fee) {
    *result = env.gas_price;
    return;
  }
  const U256 price = to_u256(env.gas_price);
  // The result is the smaller of gas_price and base_fee + priority_fee: gas price 100, base 60 and
  // priority 30 give 90. If the sum overflows 256 bits, the gas price is used.
  const auto [capped, overflowed] = U256::overflowing_add(to_u256(env.base_fee), to_u256(env.priority_fee));
  *result = to_word(!overflowed && capped < price ? capped : price);
}

void __velkor_builtin_dumpstack(void* /*ignored*/, std::int64_t n, const StackWord* first, const StackWord* end) {
  // Prints the label n, then each word from first up to end in order through U256::to_string.
  if (first > end) fatal("assertion failed: base <= top");
  write_stderr(std::to_string(n) + " STACK: ");
  for (const StackWord* w = first; w != end; ++w) write_stderr(" " + to_u256(*w).to_string());
  write_stderr("\n");
}

void __velkor_builtin_panic(const std::uint8_t* message, std::uint64_t len) {
  // A null message is treated as empty whatever len says.
  fatal(std::string_view(reinterpret_cast<const char*>(message), message == nullptr ? 0 : len));
}

}  // extern "C"
}  // namespace corvane::evm
