// KECCAK256, the copies into memory (call data, code, return data, external code, MCOPY) and the
// memory and code sizes.

#include <algorithm>
#include <cstring>

#include "evm/keccak_memo.h"
#include "evm/rules.h"

namespace corvane::evm {

namespace {

// The contract's code in the form CODECOPY copies: the original bytes of analysed legacy code
// (without its padding), the raw bytes of the whole EOF container.
ByteSpan original_code(const ContractRecord* contract) {
  if (contract->code_kind == CODE_LEGACY_ANALYSED) {
    // Analysed code carries padding after the original bytes. The min keeps the span inside the
    // stored buffer if original_len were larger.
    return ByteSpan{contract->code.data, std::min(contract->original_len, contract->code.len)};
  }
  return contract->code;
}

// Copies `length` bytes of `source` from `data_offset` (saturated) to frame memory at
// `memory_offset`, zero-filling what lies past the source's end. Memory must cover the range.
void copy_zero_filled(ExecutionContext* ctx, std::uint64_t memory_offset, ByteSpan source, std::uint64_t data_offset,
                      std::uint64_t length) {
  // Worked case: with a 5-byte source, data_offset 3 and length 6, the copy takes 2 bytes and
  // zero-fills 4. A data_offset at or past the end copies nothing and zero-fills everything.
  std::uint8_t* dest = frame_memory(ctx) + memory_offset;
  std::uint64_t copied = 0;
  if (data_offset < source.len) {
    copied = std::min(length, source.len - data_offset);
    std::memcpy(dest, source.data + data_offset, copied);
  }
  std::memset(dest + copied, 0, length - copied);
}

// CALLDATACOPY and CODECOPY: memory offset at index 2, data offset at 1, length at 0.
ResultCode copy_into_memory(ExecutionContext* ctx, const StackWord* ops, ByteSpan source) {
  std::uint64_t length = 0;
  if (!narrow_strict(ops[0], &length)) return RESULT_OPERAND_TOO_LARGE;
  // A length of 0 returns before any offset is read, so any memory or data offset is accepted and
  // nothing is charged.
  if (length == 0) return RESULT_CONTINUE;
  // The copy charge is 3 per 32-byte word. It is taken before the memory offset is checked, so a
  // too-large memory offset still leaves this charge spent.
  if (!charge(ctx->gas, saturating_mul(3, word_count(length)))) return RESULT_OUT_OF_GAS;
  std::uint64_t memory_offset = 0;
  if (!narrow_strict(ops[2], &memory_offset)) return RESULT_OPERAND_TOO_LARGE;
  if (const ResultCode r = expand_memory(ctx, saturating_add(memory_offset, length)); r != RESULT_CONTINUE) return r;
  // The data offset is saturated rather than rejected: a huge offset just yields an all-zero copy.
  copy_zero_filled(ctx, memory_offset, source, narrow_saturating(ops[1]), length);
  return RESULT_CONTINUE;
}

// Keccak-256 of the empty input.
constexpr std::uint8_t kEmptyDigest[32] = {0xc5, 0xd2, 0x46, 0x01, 0x86, 0xf7, 0x23, 0x3c, 0x92, 0x7e, 0x7d,
                                           0xb2, 0xdc, 0xc7, 0x03, 0xc0, 0xe5, 0x00, 0xb6, 0x53, 0xca, 0x82,
                                           0x27, 0x3b, 0x7b, 0xfa, 0xd8, 0x04, 0x5d, 0x85, 0xa4, 0x70};

}  // namespace

extern "C" {

std::uint8_t __velkor_builtin_keccak256(ExecutionContext* ctx, StackWord* ops) {
  std::uint64_t length = 0;
  if (!narrow_strict(ops[0], &length)) return RESULT_OPERAND_TOO_LARGE;
  // The empty input is answered from the constant without charging or touching memory, so even an
  // offset of 2^200 is accepted.
  if (length == 0) {
    ops[0] = word_from_be(kEmptyDigest);
    return RESULT_CONTINUE;
  }
  // Worked charge: 33 bytes are 2 words, so 12 gas. It is taken before memory_bytes, which may
  // still fail afterwards.
  if (!charge(ctx->gas, saturating_mul(6, word_count(length)))) return RESULT_OUT_OF_GAS;
  ByteSpan bytes{};
  // memory_bytes turns the offset and length operands into a span of frame memory. Any failure
  // code it gives is returned unchanged, with the word charge already spent.
  if (const ResultCode r = memory_bytes(ctx, ops[1], ops[0], &bytes); r != RESULT_CONTINUE) return r;
  const keccak::Digest digest = KeccakMemo::process().digest(bytes.data, bytes.len);
  // The digest is read big-endian into the word, so the word's low byte is the digest's last byte.
  ops[0] = word_from_be(digest.data());
  return RESULT_CONTINUE;
}

std::uint8_t __velkor_builtin_mcopy(ExecutionContext* ctx, StackWord* ops) {
  std::uint64_t length = 0;
  if (!narrow_strict(ops[0], &length)) return RESULT_OPERAND_TOO_LARGE;
  // Unlike the other copies, the charge comes before the length-0 return; for length 0 it charges
  // nothing.
  if (!charge(ctx->gas, saturating_mul(3, word_count(length)))) return RESULT_OUT_OF_GAS;
  if (length == 0) return RESULT_CONTINUE;
  std::uint64_t destination = 0;
  std::uint64_t source = 0;
  if (!narrow_strict(ops[2], &destination)) return RESULT_OPERAND_TOO_LARGE;
  if (!narrow_strict(ops[1], &source)) return RESULT_OPERAND_TOO_LARGE;
  // Memory must cover both ranges, so it grows to the larger start plus the length. For example,
  // destination 40, source 0 and length 8 give 48 bytes.
  const std::uint64_t end = saturating_add(std::max(destination, source), length);
  if (const ResultCode r = expand_memory(ctx, end); r != RESULT_CONTINUE) return r;
  std::uint8_t* memory = frame_memory(ctx);
  // memmove rather than memcpy, because the source and destination ranges may overlap.
  std::memmove(memory + destination, memory + source, length);
  return RESULT_CONTINUE;
}

std::uint64_t __velkor_builtin_msize(ExecutionContext* ctx) { return frame_memory_len(ctx); }

std::uint8_t __velkor_builtin_resize_memory(ExecutionContext* ctx, std::uint64_t new_size) {
  // Callers must only ask to grow memory; a size at or below the current length ends the process.
  if (new_size <= frame_memory_len(ctx)) fatal("assertion failed: new_size > memory length");
  return grow_memory(ctx, new_size);
}

std::uint8_t __velkor_builtin_calldatacopy(ExecutionContext* ctx, StackWord* ops) {
  return copy_into_memory(ctx, ops, ctx->contract->input);
}

std::uint8_t __velkor_builtin_codecopy(ExecutionContext* ctx, StackWord* ops) {
  return copy_into_memory(ctx, ops, original_code(ctx->contract));
}

// Matches what CODECOPY copies, so the padding of analysed code is not counted.
std::uint64_t __velkor_builtin_codesize(ExecutionContext* ctx) { return original_code(ctx->contract).len; }

std::uint8_t __velkor_builtin_returndatacopy(ExecutionContext* ctx, StackWord* ops) {
  std::uint64_t length = 0;
  if (!narrow_strict(ops[0], &length)) return RESULT_OPERAND_TOO_LARGE;
  if (!charge(ctx->gas, saturating_mul(3, word_count(length)))) return RESULT_OUT_OF_GAS;
  // Saturated, so an offset beyond 64 bits fails the bound check below instead of being rejected
  // as too large.
  const std::uint64_t data_offset = narrow_saturating(ops[1]);
  std::uint64_t data_end = 0;
  // Reading past the return data fails even for a length of 0 (EIP-211).
  if (__builtin_add_overflow(data_offset, length, &data_end) || data_end > ctx->return_data.len) {
    return RESULT_RETURN_DATA_OUT_OF_BOUNDS;
  }
  // Checked after the bound, so a length of 0 still fails when the offset lies past the return
  // data.
  if (length == 0) return RESULT_CONTINUE;
  std::uint64_t memory_offset = 0;
  if (!narrow_strict(ops[2], &memory_offset)) return RESULT_OPERAND_TOO_LARGE;
  if (const ResultCode r = expand_memory(ctx, saturating_add(memory_offset, length)); r != RESULT_CONTINUE) return r;
  // No zero-fill is needed, because the bound check keeps the whole range inside the return data.
  std::memcpy(frame_memory(ctx) + memory_offset, ctx->return_data.data + data_offset, length);
  return RESULT_CONTINUE;
}

std::uint8_t __velkor_builtin_extcodecopy(ExecutionContext* ctx, StackWord* ops, ForkId fork) {
  std::uint8_t address[20];
  address_from_word(ops[3], address);
  ByteSpan code{};
  std::uint8_t is_cold = 0;
  // The host is asked before any operand is checked, so its call happens even when a later step
  // fails. A false return means no code was obtained.
  if (!ctx->host_ops->code(ctx->host, address, &code, &is_cold)) return RESULT_HOST_FAILURE;
  std::uint64_t length = 0;
  if (!narrow_strict(ops[0], &length)) return RESULT_OPERAND_TOO_LARGE;
  // Access and copy costs form one charge, so when it cannot be paid nothing is taken.
  const std::uint64_t cost =
      saturating_add(access_cost(Access::kExtCode, fork, is_cold != 0), saturating_mul(3, word_count(length)));
  if (!charge(ctx->gas, cost)) return RESULT_OUT_OF_GAS;
  // A length of 0 pays only the access cost and never reads the memory offset.
  if (length == 0) return RESULT_CONTINUE;
  // Clamped to the code length, so copy_zero_filled only zero-fills when the offset is past the
  // end.
  const std::uint64_t code_offset = std::min(narrow_saturating(ops[1]), code.len);
  std::uint64_t memory_offset = 0;
  if (!narrow_strict(ops[2], &memory_offset)) return RESULT_OPERAND_TOO_LARGE;
  if (const ResultCode r = expand_memory(ctx, saturating_add(memory_offset, length)); r != RESULT_CONTINUE) return r;
  copy_zero_filled(ctx, memory_offset, code, code_offset, length);
  return RESULT_CONTINUE;
}

}  // extern "C"
}  // namespace corvane::evm
