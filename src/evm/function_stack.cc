// The return stack of EOF functions (EIP-4750): CALLF pushes, RETF pops.

#include <cstdlib>

#include "evm/rules.h"

namespace corvane::evm {

namespace {
// Pushes are refused once this many frames are stored, so the 1025th push fails.
constexpr std::uint64_t kMaxReturnFrames = 1024;
}

extern "C" {

// Does nothing while len < capacity. Otherwise capacity goes to 8, then doubles (8, 16, 32, …),
// and realloc keeps the stored frames.
void __velkor_builtin_func_stack_grow(ReturnStack* stack) {
  if (stack->len < stack->capacity) return;
  const std::uint64_t capacity = stack->capacity < 8 ? 8 : stack->capacity * 2;
  auto* frames = static_cast<ReturnFrame*>(std::realloc(stack->frames, capacity * sizeof(ReturnFrame)));
  if (frames == nullptr) fatal("memory allocation failed");
  stack->frames = frames;
  stack->capacity = capacity;
}

// The depth limit is checked before growing, so a refused push changes nothing. Otherwise the
// current section and the return position are saved, and new_section becomes current.
std::uint8_t __velkor_builtin_func_stack_push(ExecutionContext* ctx, std::uint64_t return_position,
                                              std::uint64_t new_section) {
  ReturnStack* stack = ctx->func_stack;
  if (stack->len >= kMaxReturnFrames) return RESULT_FUNCTION_STACK_OVERFLOW;
  __velkor_builtin_func_stack_grow(stack);
  stack->frames[stack->len++] = ReturnFrame{stack->current_section, return_position};
  stack->current_section = new_section;
  return RESULT_CONTINUE;
}

// Restores the section saved by the matching push and returns its position. An empty stack ends
// the process.
std::uint64_t __velkor_builtin_func_stack_pop(ExecutionContext* ctx) {
  ReturnStack* stack = ctx->func_stack;
  if (stack->len == 0) fatal("RETF with empty return stack");
  const ReturnFrame frame = stack->frames[--stack->len];
  stack->current_section = frame.section;
  return frame.position;
}

}  // extern "C"
}  // namespace corvane::evm
