// The EVM runtime builtins with arbitrary operands, forks, flags, gas, memory, call data, return
// data and host answers: every builtin must answer with a result code and touch nothing outside
// the frame memory, the operand block and the host's answers. The first byte picks the builtin.
// Broken preconditions that the code generator guarantees (at most 4 topics, a non-empty return
// stack, first <= end for DUMPSTACK, an EOF frame with a valid subcontainer) are not fed.
#include <cstring>
#include <vector>

#include "evm/builtins.h"
#include "evm/eof.h"
#include "evm/rules.h"

using namespace corvane::evm;

namespace {

// Input hands out the fuzz bytes in order and answers 0 once they run out, so a short input still
// fills every operand, with zeros.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
  // Big-endian: the first byte read becomes the top byte, so bytes 01 02 then six zeros give
  // 0x0102000000000000.
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | byte();
    return v;
  }
  // Example: a shape byte of 5 gives 5 % 3 == 2, so all four limbs are filled from 32 further
  // bytes.
  StackWord word() {
    // A byte picks the shape: small, any 64-bit, or all 256 bits, so that narrowing sees every case.
    const std::uint8_t shape = byte();
    StackWord w{};
    if (shape % 3 == 0) {
      w.limbs[0] = byte();
    } else if (shape % 3 == 1) {
      w.limbs[0] = u64();
    } else {
      for (auto& limb : w.limbs) limb = u64();
    }
    return w;
  }
  // The bytes not yet read, or an empty vector when the input ran out.
  std::vector<std::uint8_t> rest() { return std::vector<std::uint8_t>(data + std::min(pos, size), data + size); }
};

// Host answers come from one flags byte. A host call reports presence when bit 0 is clear, and
// bits 1 to 4 feed the answers' other fields. The same byte also sets the frame's static and
// EOF-init flags in the entry point, so these answers are tied to those flags.
struct Host {
  std::uint8_t flags = 0;
  Environment env{};
  std::vector<std::uint8_t> code;
  // Zeroed blob hashes; env.blob_hashes points here with a count of 2, matching the array's first
  // dimension.
  std::uint8_t hashes[2][32] = {};
  bool present(int bit) const { return (flags >> bit & 1) == 0; }
};
Host& host_of(void* h) { return *static_cast<Host*>(h); }

const Environment* op_env(void* h) { return &host_of(h).env; }
Environment* op_env_mut(void* h) { return &host_of(h).env; }
// The AccountLoad is built from flag bits 1, 2 and 3 and a constant 1, in field order.
std::uint8_t op_account(void* h, const std::uint8_t*, AccountLoad* out) {
  *out = AccountLoad{static_cast<std::uint8_t>(host_of(h).flags >> 1 & 1), static_cast<std::uint8_t>(host_of(h).flags >> 2 & 1), 1,
                     static_cast<std::uint8_t>(host_of(h).flags >> 3 & 1)};
  return host_of(h).present(0);
}
// Every block number gets the same fixed hash pattern.
std::uint8_t op_block_hash(void* h, std::uint64_t, std::uint8_t out[32]) {
  std::memset(out, 0x11, 32);
  return host_of(h).present(0);
}
std::uint8_t op_balance(void* h, const std::uint8_t*, StackWord* out, std::uint8_t* cold) {
  *out = StackWord{{7, 0, 0, 0}};
  *cold = host_of(h).flags >> 1 & 1;
  return host_of(h).present(0);
}
// The account code is the fuzz tail, copied into the host, and is never cold.
std::uint8_t op_code(void* h, const std::uint8_t*, ByteSpan* out, std::uint8_t* cold) {
  *out = ByteSpan{host_of(h).code.data(), host_of(h).code.size()};
  *cold = 0;
  return host_of(h).present(0);
}
std::uint8_t op_code_hash(void* h, const std::uint8_t*, std::uint8_t out[32], std::uint8_t* cold) {
  std::memset(out, 0x22, 32);
  *cold = 1;
  return host_of(h).present(0);
}
// Storage reads echo the key as the value, so stored values follow the fuzz operands.
std::uint8_t op_sload(void* h, const std::uint8_t*, const StackWord* key, StackWord* out, std::uint8_t* cold) {
  *out = *key;
  *cold = host_of(h).flags >> 1 & 1;
  return host_of(h).present(0);
}
// original is the key and new_value is the value. present is the value when flag bit 4 is set and
// zero otherwise, so both the unchanged and the changed slot cases are reached.
std::uint8_t op_sstore(void* h, const std::uint8_t*, const StackWord* key, const StackWord* value, StorageStore* out) {
  out->original = *key;
  out->present = (host_of(h).flags >> 4 & 1) ? *value : StackWord{};
  out->new_value = *value;
  out->is_cold = host_of(h).flags >> 1 & 1;
  return host_of(h).present(0);
}
// Transient storage keeps nothing: loads echo the key and stores are dropped.
void op_tload(void*, const std::uint8_t*, const StackWord* key, StackWord* out) { *out = *key; }
void op_tstore(void*, const std::uint8_t*, const StackWord*, const StackWord*) {}
void op_log(void*, const LogRecord* log) {
  // Read every byte handed over, so that a range outside memory shows.
  volatile std::uint8_t sink = 0;
  for (std::uint64_t i = 0; i < log->data.len; ++i) sink = sink ^ log->data.data[i];
  // Only the last byte of each topic is read, which is enough to touch every topic pointer.
  for (std::uint32_t t = 0; t < log->topic_count; ++t) sink = sink ^ log->topics[t][31];
}
std::uint8_t op_selfdestruct(void* h, const std::uint8_t*, const std::uint8_t*, SelfDestructResult* out) {
  const std::uint8_t f = host_of(h).flags;
  *out = SelfDestructResult{static_cast<std::uint8_t>(f >> 1 & 1), static_cast<std::uint8_t>(f >> 2 & 1),
                            static_cast<std::uint8_t>(f >> 3 & 1), static_cast<std::uint8_t>(f >> 4 & 1)};
  return host_of(h).present(0);
}
// Aggregate initialisation is positional, so this order must match the member order of
// HostInterface.
const HostInterface kOps = {op_env,    op_env_mut, op_account, op_block_hash, op_balance, op_code,        op_code_hash,
                            op_sload,  op_sstore,  op_tload,   op_tstore,     op_log,     op_selfdestruct};

// A container around `sub` as its one container section (the EOF builtins' frame).
std::vector<std::uint8_t> wrap(const std::vector<std::uint8_t>& sub) {
  std::vector<std::uint8_t> out = {0xef, 0x00, 0x01, 0x01, 0x00, 0x04, 0x02, 0x00, 0x01, 0x00, 0x01, 0x03, 0x00, 0x01,
                                   static_cast<std::uint8_t>(sub.size() >> 8), static_cast<std::uint8_t>(sub.size()),
                                   0x04, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00};
  out.insert(out.end(), sub.begin(), sub.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The read order fixes the input layout: byte 0 picks the builtin, byte 1 the fork, byte 2 the
  // flags, the next 8 bytes the gas, then eight operand words, one byte `small`, and the tail.
  Input in{data, size};
  const std::uint8_t which = in.byte();
  const ForkId fork = in.byte();
  const std::uint8_t flags = in.byte();
  // Gas below 2^36 keeps the frame memory the gas can pay for under about 200 MB.
  const std::uint64_t gas = in.u64() & ((std::uint64_t{1} << 36) - 1);
  // ops[7] also seeds the priority fee and, through its low limb, the code size limit.
  StackWord ops[8];
  for (auto& w : ops) w = in.word();
  const std::uint8_t small = in.byte();
  // The tail serves as call data, return data, code and host code alike.
  std::vector<std::uint8_t> tail = in.rest();

  Host host;
  host.flags = flags;
  host.code = tail;
  // Flag bits: 0 static, 1 EOF init, 5 priority fee, 6 blob gas, 7 code size limit.
  host.env.has_prevrandao = 1;
  host.env.has_priority_fee = flags >> 5 & 1;
  host.env.priority_fee = ops[7];
  host.env.has_blob_gas = flags >> 6 & 1;
  host.env.blob_hashes = host.hashes;
  host.env.blob_hash_count = 2;
  host.env.has_code_size_limit = flags >> 7 & 1;
  host.env.code_size_limit = ops[7].limbs[0];

  FrameMemory memory{};
  ContractRecord contract{};
  GasRecord gas_record{gas, gas, 0};
  PendingAction action{};
  ReturnStack stack{};
  ExecutionContext ctx{};
  ctx.host = &host;
  ctx.host_ops = &kOps;
  ctx.memory = &memory;
  ctx.contract = &contract;
  ctx.gas = &gas_record;
  ctx.action = &action;
  ctx.func_stack = &stack;
  ctx.is_static = flags & 1;
  ctx.is_eof_init = flags >> 1 & 1;
  // These spans alias tail, so tail must outlive every builtin call and the action checks after
  // the switch.
  ctx.return_data = ByteSpan{tail.data(), tail.size()};
  contract.input = ByteSpan{tail.data(), tail.size()};
  contract.code = ByteSpan{tail.data(), tail.size()};
  // small does three jobs: its parity picks the code kind, it is the original length, and it is an
  // extra selector in several cases below.
  contract.code_kind = small % 2;
  contract.original_len = small;
  // Some memory to start from, paid for like any other.
  (void)expand_memory(&ctx, small * 8);

  std::vector<std::uint8_t> container;
  EofContainer eof{};
  std::vector<EofSection> sections;

  // which % 38 reaches every case from 0 to 37.
  switch (which % 38) {
    case 0: __velkor_builtin_addmod(ops); break;
    case 1: __velkor_builtin_mulmod(ops); break;
    case 2: (void)__velkor_builtin_exp(&ctx, ops, fork); break;
    case 3: (void)__velkor_builtin_keccak256(&ctx, ops); break;
    case 4: (void)__velkor_builtin_mcopy(&ctx, ops); break;
    case 5: (void)__velkor_builtin_msize(&ctx); break;
    case 6: {
      const std::uint64_t new_size = ops[0].limbs[0];
      // Resize is only called to grow the memory, never to shrink it.
      if (new_size > frame_memory_len(&ctx)) (void)__velkor_builtin_resize_memory(&ctx, new_size);
      break;
    }
    case 7: (void)__velkor_builtin_calldatacopy(&ctx, ops); break;
    case 8: (void)__velkor_builtin_codecopy(&ctx, ops); break;
    case 9: (void)__velkor_builtin_codesize(&ctx); break;
    case 10: (void)__velkor_builtin_returndatacopy(&ctx, ops); break;
    case 11: (void)__velkor_builtin_extcodecopy(&ctx, ops, fork); break;
    case 12: (void)__velkor_builtin_extcodesize(&ctx, ops, fork); break;
    case 13: (void)__velkor_builtin_extcodehash(&ctx, ops, fork); break;
    case 14: (void)__velkor_builtin_balance(&ctx, ops, fork); break;
    case 15: (void)__velkor_builtin_self_balance(&ctx, ops); break;
    case 16: (void)__velkor_builtin_blockhash(&ctx, ops); break;
    case 17: __velkor_builtin_blob_hash(&ctx, ops); break;
    case 18: __velkor_builtin_blob_base_fee(&ctx, ops); break;
    case 19: __velkor_builtin_difficulty(&ctx, ops, fork); break;
    case 20: __velkor_builtin_gas_price(&ctx, ops); break;
    case 21: break;  // dumpstack: writes to standard error only
    case 22: break;  // panic: ends the process by design
    case 23: (void)__velkor_builtin_sload(&ctx, ops, fork); break;
    case 24: (void)__velkor_builtin_sstore(&ctx, ops, fork); break;
    case 25: __velkor_builtin_tload(&ctx, ops); break;
    case 26: (void)__velkor_builtin_tstore(&ctx, ops); break;
    // The topic count is small % 5, so 0 to 4. The operand pointer moves down by one word per
    // topic: small = 7 gives 2 topics and operands from ops[2].
    case 27: (void)__velkor_builtin_log(&ctx, ops + (4 - small % 5), small % 5); break;
    // small % 2 shifts the operand start by one word, and small % 4 picks the call kind.
    case 28: (void)__velkor_builtin_call(&ctx, ops + (small % 2), fork, small % 4); break;
    case 29: (void)__velkor_builtin_ext_call(&ctx, ops, small % 3, fork); break;
    case 30: (void)__velkor_builtin_create(&ctx, ops, fork, small % 2); break;
    case 31:
    case 32: {
      // The EOF builtins need an EOF frame whose container section decodes (with its data filled
      // for EOFCREATE): the code generator only emits them for validated containers.
      const auto layout = decode_eof(tail.data(), tail.size());
      // The tail must decode as EOF on its own and fit the two size bytes that wrap writes.
      if (!layout || tail.size() > 0xffff) break;
      // EOFCREATE (case 31) is only fed containers whose data section is complete.
      if (which % 38 == 31 && layout->data_available != layout->data_size) break;
      container = wrap(tail);
      const auto outer = decode_eof(container.data(), container.size());
      // A decodable subcontainer wrapped by wrap must decode too; otherwise the run crashes here.
      if (!outer) __builtin_trap();
      contract.code_kind = CODE_EOF;
      contract.code = ByteSpan{container.data(), container.size()};
      // container, eof and sections are declared before the switch because the frame and any
      // pending action may point into them after this case ends.
      eof = eof_view(contract.code, *outer, &sections);
      contract.eof = &eof;
      if (which % 38 == 31) {
        (void)__velkor_builtin_eof_create(&ctx, ops, 0);
      } else {
        (void)__velkor_builtin_return_contract(&ctx, ops, 0);
      }
      break;
    }
    case 33: (void)__velkor_builtin_do_return(&ctx, ops, small); break;
    case 34: (void)__velkor_builtin_selfdestruct(&ctx, ops, fork); break;
    case 35:
      // Up to 255 pushes, which is enough to make the return stack grow.
      for (int i = 0; i < small; ++i) (void)__velkor_builtin_func_stack_push(&ctx, i, i);
      break;
    case 36:
      // At most 7 pushes, then pops until empty, so a pop is never fed an empty stack.
      for (int i = 0; i < small % 8; ++i) (void)__velkor_builtin_func_stack_push(&ctx, i, i);
      while (stack.len > 0) (void)__velkor_builtin_func_stack_pop(&ctx);
      break;
    case 37: __velkor_builtin_func_stack_grow(&stack); break;
  }

  // Whatever a builtin handed over must lie in what it owns: read it all.
  volatile std::uint8_t sink = 0;
  // Each pending request is read byte by byte. A span reaching outside what the frame owns shows
  // up as a sanitizer fault here.
  if (action.kind == ACTION_CALL) {
    const CallRequest& r = *action.u.call;
    for (std::uint64_t i = 0; i < r.input.len; ++i) sink = sink ^ r.input.data[i];
    // A UINT64_MAX start or an empty range means there is no return range to check.
    if (r.return_end > r.return_start && r.return_start != UINT64_MAX) {
      // A non-empty return range lies inside the frame memory.
      if (r.return_end > frame_memory_len(&ctx)) __builtin_trap();
      // Writing the last byte checks that the range is writable, not only in bounds.
      frame_memory(&ctx)[r.return_end - 1] = 1;
    }
  } else if (action.kind == ACTION_CREATE) {
    for (std::uint64_t i = 0; i < action.u.create->initcode.len; ++i) sink = sink ^ action.u.create->initcode.data[i];
  } else if (action.kind == ACTION_EOF_CREATE) {
    const EofCreateRequest& r = *action.u.eof_create;
    for (std::uint64_t i = 0; i < r.container.raw.len; ++i) sink = sink ^ r.container.raw.data[i];
    for (std::uint64_t i = 0; i < r.input.len; ++i) sink = sink ^ r.input.data[i];
  } else if (action.kind == ACTION_RETURN) {
    const FrameResult& r = *action.u.frame_result;
    for (std::uint64_t i = 0; i < r.output.len; ++i) sink = sink ^ r.output.data[i];
  }
  // Whatever a builtin did, the memory length must stay a multiple of 32 and at most
  // kMaxFrameMemory.
  if (frame_memory_len(&ctx) % 32 != 0 || frame_memory_len(&ctx) > kMaxFrameMemory) __builtin_trap();
  // The action is released only after the checks above have read it. The frame memory and
  // return-stack frames are then freed with std::free.
  release_action(&action);
  std::free(memory.data);
  std::free(stack.frames);
  return 0;
}
