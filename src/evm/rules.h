#pragma once

// The rules every builtin shares: turning words into 64-bit numbers, gas charges, word counts,
// memory expansion, bytes from memory, the access-cost table by fork, and the fatal end of the
// process on a broken precondition. Internal to the builtins (hidden from the module's exports).

#include <cstdint>
#include <cstring>
#include <string_view>

#include "evm/builtins.h"
#include "wide_int/wide_int.h"

namespace corvane::evm {

using U256 = wide_int::U256;
using Address = std::uint8_t[20];

// The current frame's memory ends at 2^32 bytes. Expanding to it costs 3·2^27 + 2^54/512, about
// 3.5 × 10^13 gas, far above any block's gas limit; a larger expansion is answered as out of gas
// instead of asking the allocator for terabytes.
inline constexpr std::uint64_t kMaxFrameMemory = std::uint64_t{1} << 32;

// Ends the process with `message` on standard error. Never returns.
[[noreturn]] void fatal(std::string_view message);

// ---- words ----

inline U256 to_u256(const StackWord& w) {
  return U256::from_limbs({w.limbs[0], w.limbs[1], w.limbs[2], w.limbs[3]});
}
inline StackWord to_word(const U256& v) {
  return StackWord{{v.limb(0), v.limb(1), v.limb(2), v.limb(3)}};
}
inline StackWord word_from_u64(std::uint64_t v) { return StackWord{{v, 0, 0, 0}}; }
inline bool is_zero(const StackWord& w) { return (w.limbs[0] | w.limbs[1] | w.limbs[2] | w.limbs[3]) == 0; }
inline bool equal(const StackWord& a, const StackWord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A 32-byte big-endian value (hash, topic, salt) as a word: the bytes reversed.
inline StackWord word_from_be(const std::uint8_t* be) {
  StackWord w;
  auto* out = reinterpret_cast<std::uint8_t*>(&w);
  for (int i = 0; i < 32; ++i) out[i] = be[31 - i];
  return w;
}
inline void word_to_be(const StackWord& w, std::uint8_t* be) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(&w);
  for (int i = 0; i < 32; ++i) be[i] = in[31 - i];
}
// The address in a word: its low 160 bits, most significant byte first.
inline void address_from_word(const StackWord& w, std::uint8_t* address) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(&w);
  for (int i = 0; i < 20; ++i) address[i] = in[19 - i];
}
inline StackWord word_from_address(const std::uint8_t* address) {
  StackWord w{};
  auto* out = reinterpret_cast<std::uint8_t*>(&w);
  for (int i = 0; i < 20; ++i) out[i] = address[19 - i];
  return w;
}

// ---- narrowing and saturating sums ----

// Strict: offsets into memory and all lengths must fit in 64 bits.
inline bool narrow_strict(const StackWord& w, std::uint64_t* out) {
  if ((w.limbs[1] | w.limbs[2] | w.limbs[3]) != 0) return false;
  *out = w.limbs[0];
  return true;
}
// Saturating: offsets into read-only data, block numbers, indices, call gas.
inline std::uint64_t narrow_saturating(const StackWord& w) {
  return (w.limbs[1] | w.limbs[2] | w.limbs[3]) != 0 ? UINT64_MAX : w.limbs[0];
}
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}
inline std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}
// ⌈n/32⌉, the addition saturating.
inline std::uint64_t word_count(std::uint64_t n) { return saturating_add(n, 31) / 32; }

// ---- gas ----

// Takes `cost` from the remaining gas; false (remaining unchanged) when it does not cover it.
inline bool charge(GasRecord* gas, std::uint64_t cost) {
  if (gas->remaining < cost) return false;
  gas->remaining -= cost;
  return true;
}
inline void refund(GasRecord* gas, std::int64_t delta) { gas->refunded += delta; }

// ---- memory ----

// C_mem(a) = 3a + ⌊a²/512⌋, the square saturating at 2^64 − 1.
inline std::uint64_t memory_cost(std::uint64_t words) {
  return saturating_add(saturating_mul(3, words), saturating_mul(words, words) / 512);
}
inline std::uint64_t frame_memory_len(const ExecutionContext* ctx) {
  return ctx->memory->len - ctx->memory->checkpoint;
}
inline std::uint8_t* frame_memory(const ExecutionContext* ctx) {
  return ctx->memory->data + ctx->memory->checkpoint;
}
// Steps 2–4 of the expansion: charge C_mem(⌈end/32⌉) − C_mem(current words) and grow the frame's
// memory to cover [0, end), the new bytes zero. 81 when the gas does not cover it or the frame
// would pass kMaxFrameMemory; nothing changes then. `end` must be above the current length.
ResultCode grow_memory(ExecutionContext* ctx, std::uint64_t end);
// The whole expansion: nothing to do when `end` is within the current memory.
inline ResultCode expand_memory(ExecutionContext* ctx, std::uint64_t end) {
  if (end <= frame_memory_len(ctx)) return RESULT_CONTINUE;
  return grow_memory(ctx, end);
}

// Bytes from memory: the length narrowed strictly (84); a length of 0 gives empty bytes without
// looking at the offset; else the offset narrowed strictly (84) and memory expanded to
// offset + length (81). *out points into the frame memory until it next grows.
ResultCode memory_bytes(ExecutionContext* ctx, const StackWord& offset, const StackWord& length, ByteSpan* out);

// The same as a range of the frame memory, for callers that grow memory again before they copy
// (a pointer would not survive the growth).
struct MemoryRange {
  std::uint64_t offset = 0;
  std::uint64_t len = 0;
};
ResultCode memory_range(ExecutionContext* ctx, const StackWord& offset, const StackWord& length, MemoryRange* out);
inline void copy_range(const ExecutionContext* ctx, MemoryRange range, std::uint8_t* to) {
  if (range.len > 0) std::memcpy(to, frame_memory(ctx) + range.offset, range.len);
}

// ---- access costs ----

enum class Access { kBalance, kExtCode, kExtCodeHash, kStorageLoad };

// The charge of an account or storage access by fork; the cold flag matters from Berlin on.
std::uint64_t access_cost(Access access, ForkId fork, bool is_cold);
// The account-access charge of a call: the account's, plus its delegation target's from Berlin on.
std::uint64_t call_access_cost(ForkId fork, const AccountLoad& account);

// ---- the host ----

inline const Environment& environment(const ExecutionContext* ctx) { return *ctx->host_ops->environment(ctx->host); }

// ---- the pending action ----

// Frees what the action holds and leaves it empty.
void release_action(PendingAction* action);
// Frees what the action held and stores a new one (a malloc block it now owns).
inline void set_action(ExecutionContext* ctx, std::uint8_t kind, void* request) {
  release_action(ctx->action);
  ctx->action->kind = kind;
  ctx->action->u.any = request;
}
// malloc that ends the process when it fails.
void* allocate(std::size_t size);

}  // namespace corvane::evm
