// Storage, transient storage, logs and self-destruct: the builtins that change account state
// through the host.

#include "evm/rules.h"

namespace corvane::evm {

namespace {

// SSTORE's charge and refund for the slot's original (O), present (P) and new (N) values.
struct StoreCharge {
  std::uint64_t cost;
  std::int64_t refund;
};

StoreCharge store_charge(ForkId fork, const StorageStore& s) {
  const bool n_is_p = equal(s.new_value, s.present);
  const bool o_is_p = equal(s.original, s.present);
  const bool o_is_n = equal(s.original, s.new_value);
  const bool o_zero = is_zero(s.original);
  const bool p_zero = is_zero(s.present);
  const bool n_zero = is_zero(s.new_value);
  const bool berlin = fork >= FORK_BERLIN;
  const std::uint64_t warm_read = berlin ? 100 : 800;  // EIP-2929 replaced EIP-1884's SLOAD price
  const std::int64_t clear_refund = fork >= FORK_LONDON ? 4800 : 15000;  // EIP-3529

  std::uint64_t cost;
  if (n_is_p) {
    cost = warm_read;
  } else if (o_is_p) {
    cost = o_zero ? 20000 : (berlin ? 2900 : 5000);
  } else {
    cost = warm_read;
  }
  if (berlin && s.is_cold) cost += 2100;

  std::int64_t refund = 0;
  if (n_is_p) {
    // nothing
  } else if (o_is_p) {
    if (n_zero) refund += clear_refund;
  } else {
    if (!o_zero) {
      if (p_zero) {
        refund -= clear_refund;
      } else if (n_zero) {
        refund += clear_refund;
      }
    }
    if (o_is_n) {
      // Back to the original value: what the first write cost, less a warm read.
      if (o_zero) {
        refund += berlin ? 19900 : 19200;
      } else {
        refund += berlin ? 2800 : 4200;
      }
    }
  }
  return {cost, refund};
}

}  // namespace

extern "C" {

std::uint8_t __velkor_builtin_sload(ExecutionContext* ctx, StackWord* ops, ForkId fork) {
  StackWord value{};
  std::uint8_t is_cold = 0;
  // Storage reports a host failure as 84, unlike the other host-backed builtins.
  if (!ctx->host_ops->storage_load(ctx->host, ctx->contract->target, &ops[0], &value, &is_cold)) {
    return RESULT_OPERAND_TOO_LARGE;
  }
  if (!charge(ctx->gas, access_cost(Access::kStorageLoad, fork, is_cold != 0))) return RESULT_OUT_OF_GAS;
  ops[0] = value;
  return RESULT_CONTINUE;
}

std::uint8_t __velkor_builtin_sstore(ExecutionContext* ctx, StackWord* ops, ForkId fork) {
  if (ctx->is_static) return RESULT_STATE_CHANGE_IN_STATIC;
  StorageStore store{};
  // The store happens before any charge: a later out-of-gas result leaves it to the driver to undo.
  if (!ctx->host_ops->storage_store(ctx->host, ctx->contract->target, &ops[1], &ops[0], &store)) {
    return RESULT_OPERAND_TOO_LARGE;
  }
  if (fork < FORK_ISTANBUL) {
    const bool set = is_zero(store.present) && !is_zero(store.new_value);
    if (!charge(ctx->gas, set ? 20000 : 5000)) return RESULT_OUT_OF_GAS;
    if (!is_zero(store.present) && is_zero(store.new_value)) refund(ctx->gas, 15000);
    return RESULT_CONTINUE;
  }
  // EIP-2200: a store needs more than the call stipend left.
  if (ctx->gas->remaining <= 2300) return RESULT_OUT_OF_GAS;
  const StoreCharge c = store_charge(fork, store);
  if (!charge(ctx->gas, c.cost)) return RESULT_OUT_OF_GAS;
  refund(ctx->gas, c.refund);
  return RESULT_CONTINUE;
}

void __velkor_builtin_tload(ExecutionContext* ctx, StackWord* ops) {
  StackWord value{};
  ctx->host_ops->transient_load(ctx->host, ctx->contract->target, &ops[0], &value);
  ops[0] = value;
}

std::uint8_t __velkor_builtin_tstore(ExecutionContext* ctx, StackWord* ops) {
  if (ctx->is_static) return RESULT_STATE_CHANGE_IN_STATIC;
  ctx->host_ops->transient_store(ctx->host, ctx->contract->target, &ops[1], &ops[0]);
  return RESULT_CONTINUE;
}

std::uint8_t __velkor_builtin_log(ExecutionContext* ctx, StackWord* ops, std::uint8_t topic_count) {
  if (topic_count > 4) fatal("too many topics");
  if (ctx->is_static) return RESULT_STATE_CHANGE_IN_STATIC;
  const std::size_t n = topic_count;
  std::uint64_t length = 0;
  if (!narrow_strict(ops[n], &length)) return RESULT_OPERAND_TOO_LARGE;
  // 8 gas per byte: from 2^61 bytes on the charge itself would not fit in 64 bits.
  if (length >= (std::uint64_t{1} << 61) || !charge(ctx->gas, 8 * length)) return RESULT_OUT_OF_GAS;
  ByteSpan data{};
  if (const ResultCode r = memory_bytes(ctx, ops[n + 1], ops[n], &data); r != RESULT_CONTINUE) return r;
  std::uint8_t topics[4][32];
  for (std::size_t i = 0; i < n; ++i) word_to_be(ops[n - 1 - i], topics[i]);  // nearest the stack top first
  LogRecord log{};
  std::memcpy(log.address, ctx->contract->target, 20);
  log.topic_count = topic_count;
  log.topics = topics;
  log.data = data;
  ctx->host_ops->log(ctx->host, &log);
  return RESULT_CONTINUE;
}

std::uint8_t __velkor_builtin_selfdestruct(ExecutionContext* ctx, StackWord* ops, ForkId fork) {
  if (ctx->is_static) return RESULT_STATE_CHANGE_IN_STATIC;
  std::uint8_t beneficiary[20];
  address_from_word(ops[0], beneficiary);
  SelfDestructResult result{};
  if (!ctx->host_ops->selfdestruct(ctx->host, ctx->contract->target, beneficiary, &result)) {
    return RESULT_HOST_FAILURE;
  }
  // Recorded before the charge (and kept on a later out-of-gas result, like the destruction).
  if (fork < FORK_LONDON && !result.previously_destroyed) refund(ctx->gas, 24000);
  std::uint64_t cost = 0;
  if (fork >= FORK_SPURIOUS_DRAGON) {
    cost = 5000 + (result.had_value && !result.target_exists ? 25000 : 0);
  } else if (fork >= FORK_TANGERINE_WHISTLE) {
    cost = 5000 + (!result.target_exists ? 25000 : 0);
  }
  if (fork >= FORK_BERLIN && result.is_cold) cost += 2600;
  return charge(ctx->gas, cost) ? RESULT_CONTINUE : RESULT_OUT_OF_GAS;
}

}  // extern "C"
}  // namespace corvane::evm
