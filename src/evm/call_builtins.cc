// CALL, CALLCODE, DELEGATECALL, STATICCALL and the EOF external calls: each charges, builds a call
// request and hands it to the driver as the pending action.

#include <algorithm>

#include "evm/rules.h"

namespace corvane::evm {

namespace {

constexpr std::uint64_t kCallStipend = 2300;
constexpr std::uint64_t kValueTransferCost = 9000;
constexpr std::uint64_t kNewAccountCost = 25000;
constexpr std::uint64_t kMinRetainedGas = 5000;  // EOF external calls keep at least this much
constexpr std::uint64_t kMinCalleeGas = 2300;    // below it an EOF external call fails lightly

// The request and its input in one allocation; the input is copied from the frame memory now,
// after every expansion the builtin made.
CallRequest* new_call_request(const ExecutionContext* ctx, MemoryRange input) {
  auto* request = static_cast<CallRequest*>(allocate(sizeof(CallRequest) + input.len));
  std::memset(request, 0, sizeof(CallRequest));
  auto* bytes = reinterpret_cast<std::uint8_t*>(request + 1);
  copy_range(ctx, input, bytes);
  request->input = ByteSpan{input.len == 0 ? nullptr : bytes, input.len};
  return request;
}

}  // namespace

extern "C" {

std::uint8_t __velkor_builtin_call(ExecutionContext* ctx, StackWord* ops, ForkId fork, std::uint8_t kind) {
  if (kind > CALL_SCHEME_STATIC_CALL) fatal("assertion failed: call kind <= 3");
  const bool has_value_operand = kind == CALL_SCHEME_CALL || kind == CALL_SCHEME_CALL_CODE;
  const std::size_t top = has_value_operand ? 6 : 5;
  const std::uint64_t gas_operand = narrow_saturating(ops[top]);
  std::uint8_t address[20];
  address_from_word(ops[top - 1], address);
  const StackWord value = has_value_operand ? ops[4] : StackWord{};
  const bool transfers_value = has_value_operand && !is_zero(value);
  if (kind == CALL_SCHEME_CALL && ctx->is_static && transfers_value) return RESULT_CALL_VALUE_IN_STATIC;

  MemoryRange input;
  if (const ResultCode r = memory_range(ctx, ops[3], ops[2], &input); r != RESULT_CONTINUE) return r;
  std::uint64_t return_length = 0;
  if (!narrow_strict(ops[0], &return_length)) return RESULT_OPERAND_TOO_LARGE;
  // An empty return range sits at 2^64 − 1; a non-empty one lies inside the memory expanded here,
  // so the driver can copy the callee's output into it unchecked.
  std::uint64_t return_start = UINT64_MAX;
  std::uint64_t return_end = UINT64_MAX;
  if (return_length != 0) {
    std::uint64_t return_offset = 0;
    if (!narrow_strict(ops[1], &return_offset)) return RESULT_OPERAND_TOO_LARGE;
    if (const ResultCode r = expand_memory(ctx, saturating_add(return_offset, return_length)); r != RESULT_CONTINUE) {
      return r;
    }
    return_start = return_offset;
    return_end = return_offset + return_length;
  }

  AccountLoad account{};
  if (!ctx->host_ops->load_account_delegated(ctx->host, address, &account)) return RESULT_HOST_FAILURE;
  std::uint64_t cost = call_access_cost(fork, account);
  if (transfers_value) cost += kValueTransferCost;
  if (kind == CALL_SCHEME_CALL && account.is_empty && (transfers_value || fork < FORK_SPURIOUS_DRAGON)) {
    cost += kNewAccountCost;
  }
  if (!charge(ctx->gas, cost)) return RESULT_OUT_OF_GAS;

  std::uint64_t gas_limit = gas_operand;
  if (fork >= FORK_TANGERINE_WHISTLE) {
    // EIP-150: all but one 64th of what is left.
    gas_limit = std::min(gas_operand, ctx->gas->remaining - ctx->gas->remaining / 64);
  }
  if (!charge(ctx->gas, gas_limit)) return RESULT_OUT_OF_GAS;
  if (transfers_value) gas_limit = saturating_add(gas_limit, kCallStipend);

  CallRequest* request = new_call_request(ctx, input);
  request->return_start = return_start;
  request->return_end = return_end;
  request->gas_limit = gas_limit;
  std::memcpy(request->bytecode_address, address, 20);
  const bool keeps_target = kind == CALL_SCHEME_CALL_CODE || kind == CALL_SCHEME_DELEGATE_CALL;
  std::memcpy(request->target_address, keeps_target ? ctx->contract->target : address, 20);
  std::memcpy(request->caller, kind == CALL_SCHEME_DELEGATE_CALL ? ctx->contract->caller : ctx->contract->target, 20);
  if (kind == CALL_SCHEME_DELEGATE_CALL) {
    request->value = ctx->contract->call_value;
    request->value_kind = CALL_VALUE_APPARENT;
  } else {
    request->value = value;
    request->value_kind = CALL_VALUE_TRANSFERRED;
  }
  request->scheme = kind;
  request->is_static = kind == CALL_SCHEME_STATIC_CALL || ctx->is_static;
  request->is_eof = 0;
  set_action(ctx, ACTION_CALL, request);
  return RESULT_CONTINUE;
}

std::uint8_t __velkor_builtin_ext_call(ExecutionContext* ctx, StackWord* ops, std::uint8_t kind, ForkId fork) {
  // kind 0 EXTCALL (address 3, input offset 2, input length 1, value 0); 1 EXTDELEGATECALL and
  // 2 EXTSTATICCALL (address 2, input offset 1, input length 0).
  if (kind > 2) fatal("assertion failed: external call kind <= 2");
  const bool has_value_operand = kind == 0;
  const std::size_t base = has_value_operand ? 1 : 0;
  const StackWord& address_word = ops[base + 2];
  if (address_word.limbs[3] != 0 || (address_word.limbs[2] >> 32) != 0) return RESULT_EXT_CALL_TARGET_NOT_PADDED;
  std::uint8_t address[20];
  address_from_word(address_word, address);

  MemoryRange input;
  if (const ResultCode r = memory_range(ctx, ops[base + 1], ops[base], &input); r != RESULT_CONTINUE) return r;
  const StackWord value = has_value_operand ? ops[0] : StackWord{};
  const bool transfers_value = !is_zero(value);
  if (ctx->is_static && transfers_value) return RESULT_CALL_VALUE_IN_STATIC;

  AccountLoad account{};
  if (!ctx->host_ops->load_account_delegated(ctx->host, address, &account)) return RESULT_HOST_FAILURE;
  std::uint64_t cost = call_access_cost(fork, account);
  if (transfers_value) cost += kValueTransferCost;
  if (transfers_value && account.is_empty) cost += kNewAccountCost;
  if (!charge(ctx->gas, cost)) return RESULT_OUT_OF_GAS;

  const std::uint64_t remaining = ctx->gas->remaining;
  const std::uint64_t retained = std::max(remaining / 64, kMinRetainedGas);
  const std::uint64_t gas_limit = remaining > retained ? remaining - retained : 0;
  if (gas_limit < kMinCalleeGas) {
    // Light failure: the call does not happen and the frame goes on.
    ctx->return_data = ByteSpan{nullptr, 0};
    ops[1] = word_from_u64(1);
    return RESULT_CONTINUE;
  }
  (void)charge(ctx->gas, gas_limit);  // covered: gas_limit < remaining

  CallRequest* request = new_call_request(ctx, input);
  request->return_start = 0;
  request->return_end = 0;
  request->gas_limit = gas_limit;
  std::memcpy(request->bytecode_address, address, 20);
  const bool delegate = kind == 1;
  std::memcpy(request->target_address, delegate ? ctx->contract->target : address, 20);
  std::memcpy(request->caller, delegate ? ctx->contract->caller : ctx->contract->target, 20);
  if (delegate) {
    request->value = ctx->contract->call_value;
    request->value_kind = CALL_VALUE_APPARENT;
  } else {
    request->value = value;
    request->value_kind = CALL_VALUE_TRANSFERRED;
  }
  request->scheme = kind == 0 ? CALL_SCHEME_EXT_CALL : delegate ? CALL_SCHEME_EXT_DELEGATE_CALL : CALL_SCHEME_EXT_STATIC_CALL;
  request->is_static = kind == 2 || ctx->is_static;
  request->is_eof = 1;
  set_action(ctx, ACTION_CALL, request);
  return RESULT_CONTINUE;
}

}  // extern "C"
}  // namespace corvane::evm
