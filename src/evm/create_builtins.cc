// CREATE, CREATE2, EOFCREATE, RETURNCONTRACT and the RETURN family: the builtins that hand a
// creation or the end of the frame to the driver.

#include <vector>

#include "evm/eof.h"
#include "evm/rules.h"

namespace corvane::evm {

namespace {

// Turns the create and return opcodes into requests for the driver. Each builtin checks its
// operands, charges gas, copies what it needs out of frame memory into one allocation behind a
// record, and records that record with set_action. CREATE and CREATE2 share one entry point,
// chosen by `salted`. EOFCREATE and RETURNCONTRACT take a container section of the running EOF
// code through eof_of and container_section, then decode it with decode_eof. Gas given to a child
// creation is charged to the frame at once, so the frame keeps only the withheld part. kCreateCost
// is the flat charge both creation builtins take first.
constexpr std::uint64_t kCreateCost = 32000;
// Used only when the environment sets no code size limit; a configured limit L allows initcode of
// up to 2·L bytes instead.
constexpr std::uint64_t kDefaultInitCodeLimit = 49152;  // twice the default code size limit (EIP-3860)
// Cap on the data section RETURNCONTRACT may produce, since the data-size field it rewrites holds
// two bytes.
constexpr std::uint64_t kMaxDataSize = 65535;

// The current frame's EOF container and its container section `index`: preconditions the code
// generator guarantees for EOFCREATE and RETURNCONTRACT.
const EofContainer& eof_of(const ExecutionContext* ctx) {
  // Calls fatal rather than returning a result code, because these builtins must never run on
  // non-EOF code.
  if (ctx->contract->code_kind != CODE_EOF || ctx->contract->eof == nullptr) fatal("EOF is set");
  return *ctx->contract->eof;
}
ByteSpan container_section(const EofContainer& eof, std::uint64_t index) {
  if (index >= eof.container_section_count) fatal("EOF is checked");
  const EofSection& s = eof.container_sections[index];
  // Comparing s.len with raw.len - s.offset, after the offset has been bounded, avoids computing
  // offset + len, which could wrap.
  if (s.offset > eof.raw.len || s.len > eof.raw.len - s.offset) fatal("EOF is checked");
  return ByteSpan{eof.raw.data + s.offset, s.len};
}

// A frame result with its output in one allocation: `first` then the bytes of `second`.
FrameResult* new_frame_result(const ExecutionContext* ctx, std::uint8_t result, std::uint64_t len) {
  // The output bytes sit directly after the record, so one allocation goes to the driver; only the
  // record is zeroed and the caller fills the output.
  auto* frame_result = static_cast<FrameResult*>(allocate(sizeof(FrameResult) + len));
  std::memset(frame_result, 0, sizeof(FrameResult));
  // A zero-length output gets a null data pointer rather than a pointer just past the record.
  frame_result->output = ByteSpan{len == 0 ? nullptr : reinterpret_cast<std::uint8_t*>(frame_result + 1), len};
  // Snapshot of the frame's gas at this moment, so the caller must have made every charge, such as
  // for the output range, before this call.
  frame_result->gas = *ctx->gas;
  frame_result->result = result;
  return frame_result;
}

}  // namespace

extern "C" {

std::uint8_t __velkor_builtin_create(ExecutionContext* ctx, StackWord* ops, ForkId fork, std::uint8_t salted) {
  // Checked before any operand is read or any gas is charged, so a static frame spends nothing.
  if (ctx->is_static) return RESULT_STATE_CHANGE_IN_STATIC;
  // plain: value 2, offset 1, length 0; salted: value 3, offset 2, length 1, salt 0.
  const std::size_t base = salted ? 1 : 0;
  std::uint64_t length = 0;
  // The length must fit in 64 bits. The offset is checked only by memory_range, which is skipped
  // for zero length, so empty initcode accepts any offset.
  if (!narrow_strict(ops[base], &length)) return RESULT_OPERAND_TOO_LARGE;
  MemoryRange initcode;
  if (length != 0) {
    // The size limit and the 2-per-word initcode charge apply only from Shanghai, and both come
    // before memory_range. An oversized request therefore neither charges gas nor grows memory.
    // Example: 33 bytes is two words, charged 4.
    if (fork >= FORK_SHANGHAI) {
      const Environment& env = environment(ctx);
      const std::uint64_t limit =
          env.has_code_size_limit ? saturating_mul(2, env.code_size_limit) : kDefaultInitCodeLimit;
      if (length > limit) return RESULT_INIT_CODE_TOO_LARGE;
      if (!charge(ctx->gas, saturating_mul(2, word_count(length)))) return RESULT_OUT_OF_GAS;
    }
    if (const ResultCode r = memory_range(ctx, ops[base + 1], ops[base], &initcode); r != RESULT_CONTINUE) return r;
  }
  // The salted form also pays 6 per initcode word; for 33 bytes that adds 12 to the 32000.
  const std::uint64_t cost =
      salted ? saturating_add(kCreateCost, saturating_mul(6, word_count(length))) : kCreateCost;
  if (!charge(ctx->gas, cost)) return RESULT_OUT_OF_GAS;
  const std::uint64_t remaining = ctx->gas->remaining;
  // From Tangerine Whistle the child gets all but one 64th: with 968000 left it gets 952875 and
  // the frame keeps 15125. Before that fork the child gets everything. The charge that follows
  // cannot fail, because gas_limit never exceeds remaining.
  const std::uint64_t gas_limit = fork >= FORK_TANGERINE_WHISTLE ? remaining - remaining / 64 : remaining;
  (void)charge(ctx->gas, gas_limit);

  // The record and a copy of the initcode share one allocation, so the request holds no pointer
  // into frame memory.
  auto* request = static_cast<CreateRequest*>(allocate(sizeof(CreateRequest) + initcode.len));
  std::memset(request, 0, sizeof(CreateRequest));
  auto* bytes = reinterpret_cast<std::uint8_t*>(request + 1);
  copy_range(ctx, initcode, bytes);
  request->initcode = ByteSpan{initcode.len == 0 ? nullptr : bytes, initcode.len};
  request->gas_limit = gas_limit;
  request->value = ops[base + 2];
  if (salted) request->salt = ops[0];
  std::memcpy(request->caller, ctx->contract->target, 20);
  request->scheme = salted ? CREATE_SCHEME_SALTED : CREATE_SCHEME_PLAIN;
  set_action(ctx, ACTION_CREATE, request);
  return RESULT_CONTINUE;
}

std::uint8_t __velkor_builtin_eof_create(ExecutionContext* ctx, StackWord* ops, std::uint64_t container_index) {
  // value 3, salt 2, input offset 1, input length 0.
  if (ctx->is_static) return RESULT_STATE_CHANGE_IN_STATIC;
  // The flat 32000 is charged before the EOF preconditions and before the input range is checked.
  if (!charge(ctx->gas, kCreateCost)) return RESULT_OUT_OF_GAS;
  const EofContainer& eof = eof_of(ctx);
  const ByteSpan section = container_section(eof, container_index);
  MemoryRange input;
  if (const ResultCode r = memory_range(ctx, ops[1], ops[0], &input); r != RESULT_CONTINUE) return r;
  const auto layout = decode_eof(section.data, section.len);
  if (!layout) fatal("Subcontainer is verified");
  // A subcontainer deployed by EOFCREATE must carry its whole declared data section; only
  // RETURNCONTRACT fills a short one with aux data.
  if (layout->data_available != layout->data_size) fatal("assertion failed: eof.body.is_data_filled");
  // 6 per word of the whole subcontainer, which is the byte string hashed into the new address
  // below.
  if (!charge(ctx->gas, saturating_mul(6, word_count(section.len)))) return RESULT_OUT_OF_GAS;

  std::uint8_t salt[32];
  word_to_be(ops[2], salt);
  std::uint8_t new_address[20];
  // The address is derived here from the creator, the salt as 32 big-endian bytes and the
  // subcontainer bytes, and is passed to the driver in the request.
  salted_create_address(ctx->contract->target, salt, section.data, section.len, new_address);
  const std::uint64_t remaining = ctx->gas->remaining;
  // No fork check: EOF creation always withholds one 64th.
  const std::uint64_t gas_limit = remaining - remaining / 64;
  (void)charge(ctx->gas, gas_limit);

  // One allocation: the record, the section table, the container's bytes, the input.
  const std::size_t section_count = layout->code_sections.size() + layout->container_sections.size();
  const std::size_t size = sizeof(EofCreateRequest) + section_count * sizeof(EofSection) + section.len + input.len;
  auto* request = static_cast<EofCreateRequest*>(allocate(size));
  std::memset(request, 0, sizeof(EofCreateRequest));
  auto* sections = reinterpret_cast<EofSection*>(request + 1);
  auto* container_bytes = reinterpret_cast<std::uint8_t*>(sections + section_count);
  auto* input_bytes = container_bytes + section.len;
  std::memcpy(container_bytes, section.data, section.len);
  copy_range(ctx, input, input_bytes);
  std::vector<EofSection> table;
  request->container = eof_view(ByteSpan{container_bytes, section.len}, *layout, &table);
  // eof_view fills a local vector that dies on return. Its entries are therefore copied into the
  // allocation, and the view's pointers are redirected there. The split assumes code sections come
  // first in the table.
  std::memcpy(sections, table.data(), section_count * sizeof(EofSection));
  request->container.code_sections = sections;
  request->container.container_sections = sections + layout->code_sections.size();
  request->input = ByteSpan{input.len == 0 ? nullptr : input_bytes, input.len};
  request->gas_limit = gas_limit;
  request->value = ops[3];
  std::memcpy(request->caller, ctx->contract->target, 20);
  std::memcpy(request->new_address, new_address, 20);
  set_action(ctx, ACTION_EOF_CREATE, request);
  return RESULT_CONTINUE;
}

std::uint8_t __velkor_builtin_return_contract(ExecutionContext* ctx, StackWord* ops, std::uint64_t container_index) {
  // aux offset 1, aux length 0.
  if (!ctx->is_eof_init) return RESULT_RETURN_CONTRACT_OUTSIDE_INIT;
  std::uint64_t aux_length = 0;
  // The aux length is narrowed first because it is added to the data size below, as well as sizing
  // the output.
  if (!narrow_strict(ops[0], &aux_length)) return RESULT_OPERAND_TOO_LARGE;
  const EofContainer& eof = eof_of(ctx);
  const ByteSpan section = container_section(eof, container_index);
  const auto layout = decode_eof(section.data, section.len);
  if (!layout) fatal("valid EOF header");
  MemoryRange aux;
  if (const ResultCode r = memory_range(ctx, ops[1], ops[0], &aux); r != RESULT_CONTINUE) return r;

  // The deployed container's data section: what the section carries plus the aux data. Every term
  // is below 2^48, so the sum does not overflow.
  const std::uint64_t data_size = layout->data_available + aux_length;
  // With a section carrying 2 data bytes, aux 65533 gives 65535 and passes, while aux 65534 gives
  // 65536 and fails.
  if (data_size > kMaxDataSize) return RESULT_AUX_DATA_OVERFLOW;
  // The result must cover what the header declares: a section declaring 4 and carrying 2 needs at
  // least 2 aux bytes.
  if (data_size < layout->data_size) return RESULT_AUX_DATA_TOO_SMALL;

  // Made after memory_range, so the gas snapshot includes any charge for the aux range.
  FrameResult* result = new_frame_result(ctx, RESULT_RETURN_CONTRACT, section.len + aux_length);
  auto* output = reinterpret_cast<std::uint8_t*>(result + 1);
  std::memcpy(output, section.data, section.len);
  copy_range(ctx, aux, output + section.len);
  // Rewrites the data-size field big-endian in the copied header only; the running code's section
  // is not touched.
  output[layout->data_size_position] = static_cast<std::uint8_t>(data_size >> 8);
  output[layout->data_size_position + 1] = static_cast<std::uint8_t>(data_size);
  set_action(ctx, ACTION_RETURN, result);
  // Returns the same code it stored in the frame result, rather than RESULT_CONTINUE.
  return RESULT_RETURN_CONTRACT;
}

// result_code is stored unchanged in the FrameResult; on success the builtin itself returns
// RESULT_CONTINUE.
std::uint8_t __velkor_builtin_do_return(ExecutionContext* ctx, StackWord* ops, std::uint8_t result_code) {
  // offset 1, length 0.
  MemoryRange output;
  // Zero length accepts any offset, even one beyond 64 bits. A nonzero length with such an offset
  // returns RESULT_OPERAND_TOO_LARGE.
  if (const ResultCode r = memory_range(ctx, ops[1], ops[0], &output); r != RESULT_CONTINUE) return r;
  FrameResult* result = new_frame_result(ctx, result_code, output.len);
  copy_range(ctx, output, reinterpret_cast<std::uint8_t*>(result + 1));
  set_action(ctx, ACTION_RETURN, result);
  return RESULT_CONTINUE;
}

}  // extern "C"
}  // namespace corvane::evm
