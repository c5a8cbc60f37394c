/*
 * Implements the shared builtin helpers that are not inline: a fatal exit that writes straight to
 * standard error and aborts, a malloc that never returns null, memory growth with its gas charge,
 * turning offset and length words into a range or byte span of frame memory, the fork-dependent
 * access-cost table, and releasing a pending action. memory_bytes calls memory_range, which calls
 * expand_memory and then grow_memory. Nested frames share one buffer, and each frame sees only the
 * part past its checkpoint, so lengths are frame-relative while growth works on absolute lengths.
 */
#include "evm/rules.h"

#include <unistd.h>

#include <cstdlib>

namespace corvane::evm {

namespace {

// Loops because write may accept only part of the text; each pass drops the bytes already written.
void write_all(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    // An error or a zero-byte write ends the loop, and the rest of the text is not written.
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// Writes with the write call rather than through stdio, then aborts, so no destructors or exit
// handlers run.
void fatal(std::string_view message) {
  write_all("fatal error: ");
  write_all(message);
  write_all("\n");
  std::abort();
}

void* allocate(std::size_t size) {
  // A zero-byte request asks for one byte, so a null result can only mean failure and is never a
  // valid empty block.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) fatal("memory allocation failed");
  return p;
}

// Example: a frame at 32 bytes (1 word) grown to end 1024 gives 32 words, so it costs C_mem(32) −
// C_mem(1) = 98 − 3 = 95 and the new length is checkpoint + 1024.
ResultCode grow_memory(ExecutionContext* ctx, std::uint64_t end) {
  FrameMemory* memory = ctx->memory;
  const std::uint64_t current_words = frame_memory_len(ctx) / 32;
  const std::uint64_t new_words = word_count(end);
  // The cap is checked before any gas is charged or memory allocated, so an oversized request
  // leaves both untouched.
  if (new_words > kMaxFrameMemory / 32) return RESULT_MEMORY_OUT_OF_GAS;
  const std::uint64_t cost = memory_cost(new_words) - memory_cost(current_words);
  if (!charge(ctx->gas, cost)) return RESULT_MEMORY_OUT_OF_GAS;
  // The frame length is added to the checkpoint, which turns it into an absolute length in the
  // shared buffer.
  const std::uint64_t new_len = memory->checkpoint + new_words * 32;
  if (new_len > memory->capacity) {
    // Capacity starts at 4096 and doubles until it covers the request. For example, an empty
    // buffer and new_len 10000 give 4096, 8192, then 16384.
    std::uint64_t capacity = memory->capacity < 4096 ? 4096 : memory->capacity;
    while (capacity < new_len) capacity *= 2;
    auto* data = static_cast<std::uint8_t*>(std::realloc(memory->data, capacity));
    // If realloc fails, the old block stays in memory->data; the process ends anyway.
    if (data == nullptr) fatal("memory allocation failed");
    memory->data = data;
    memory->capacity = capacity;
  }
  // Bytes past the buffer's length may hold an earlier frame's memory: the new ones start at zero.
  std::memset(memory->data + memory->len, 0, new_len - memory->len);
  memory->len = new_len;
  return RESULT_CONTINUE;
}

// A sum past 2^64 saturates to UINT64_MAX, so grow_memory rejects it at the cap with 81 instead of
// wrapping to a small end.
ResultCode memory_range(ExecutionContext* ctx, const StackWord& offset_word, const StackWord& length_word,
                        MemoryRange* out) {
  std::uint64_t length = 0;
  if (!narrow_strict(length_word, &length)) return RESULT_OPERAND_TOO_LARGE;
  // A zero length returns before the offset is narrowed. An offset of 2^200 with length 0 succeeds
  // and charges nothing.
  if (length == 0) {
    *out = MemoryRange{};
    return RESULT_CONTINUE;
  }
  std::uint64_t offset = 0;
  if (!narrow_strict(offset_word, &offset)) return RESULT_OPERAND_TOO_LARGE;
  if (const ResultCode r = expand_memory(ctx, saturating_add(offset, length)); r != RESULT_CONTINUE) return r;
  *out = MemoryRange{offset, length};
  return RESULT_CONTINUE;
}

ResultCode memory_bytes(ExecutionContext* ctx, const StackWord& offset_word, const StackWord& length_word,
                        ByteSpan* out) {
  MemoryRange range;
  if (const ResultCode r = memory_range(ctx, offset_word, length_word, &range); r != RESULT_CONTINUE) return r;
  *out = range.len == 0 ? ByteSpan{nullptr, 0} : ByteSpan{frame_memory(ctx) + range.offset, range.len};
  return RESULT_CONTINUE;
}

// From Berlin on, only a storage load has a distinct cold price (2100 against 2600); before
// Berlin, is_cold is ignored.
std::uint64_t access_cost(Access access, ForkId fork, bool is_cold) {
  if (fork >= FORK_BERLIN) {
    if (access == Access::kStorageLoad) return is_cold ? 2100 : 100;
    return is_cold ? 2600 : 100;
  }
  switch (access) {
    case Access::kBalance:
      return fork >= FORK_ISTANBUL ? 700 : fork >= FORK_TANGERINE_WHISTLE ? 400 : 20;
    case Access::kExtCode:
      return fork >= FORK_TANGERINE_WHISTLE ? 700 : 20;
    case Access::kExtCodeHash:
      return fork >= FORK_ISTANBUL ? 700 : 400;
    case Access::kStorageLoad:
      return fork >= FORK_ISTANBUL ? 800 : fork >= FORK_TANGERINE_WHISTLE ? 200 : 50;
  }
  // Reached only for a value outside the four enumerators.
  return 0;
}

// Example from Berlin on: a cold account whose delegation target is also cold costs 2600 + 2600 =
// 5200. Before Berlin, the flags are ignored.
std::uint64_t call_access_cost(ForkId fork, const AccountLoad& account) {
  if (fork >= FORK_BERLIN) {
    std::uint64_t cost = account.is_cold ? 2600 : 100;
    if (account.has_delegation) cost += account.delegation_is_cold ? 2600 : 100;
    return cost;
  }
  return fork >= FORK_TANGERINE_WHISTLE ? 700 : 40;
}

// Resets both fields, so a second call finds ACTION_NONE and frees nothing; set_action relies on
// this before it stores a new request.
void release_action(PendingAction* action) {
  if (action->kind != ACTION_NONE) std::free(action->u.any);
  action->kind = ACTION_NONE;
  action->u.any = nullptr;
}

}  // namespace corvane::evm
