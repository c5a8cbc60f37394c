// BuiltinFunctionStack: the EOF return stack of CALLF and RETF.

#include "evm/evm_test_support.h"

namespace corvane::evm::testing {
namespace {

// Pushes save the section current before them and pops run in LIFO order. (17, 3) saves {0, 17}
// and (40, 5) saves {3, 40}; popping gives 40 with section 3, then 17 with section 0.
TEST(BuiltinFunctionStack, PushAndPop) {
  Frame f;
  f.func_stack.current_section = 0;
  ASSERT_EQ(__velkor_builtin_func_stack_push(&f.ctx, 17, 3), RESULT_CONTINUE);
  ASSERT_EQ(__velkor_builtin_func_stack_push(&f.ctx, 40, 5), RESULT_CONTINUE);
  EXPECT_EQ(f.func_stack.current_section, 5u);
  EXPECT_EQ(f.func_stack.len, 2u);
  EXPECT_EQ(__velkor_builtin_func_stack_pop(&f.ctx), 40u);
  EXPECT_EQ(f.func_stack.current_section, 3u);
  EXPECT_EQ(__velkor_builtin_func_stack_pop(&f.ctx), 17u);
  EXPECT_EQ(f.func_stack.current_section, 0u);
  EXPECT_EQ(f.func_stack.len, 0u);
}

// Push i makes section i + 1 current, so after 1024 pushes the section is 1024. The refused push
// leaves both len and section as they were, and the pop returns the last position, 1023, and
// restores section 1023.
TEST(BuiltinFunctionStack, The1025thPushOverflows) {
  Frame f;
  for (std::uint64_t i = 0; i < 1024; ++i) {
    ASSERT_EQ(__velkor_builtin_func_stack_push(&f.ctx, i, i + 1), RESULT_CONTINUE) << i;
  }
  EXPECT_EQ(__velkor_builtin_func_stack_push(&f.ctx, 9999, 7), RESULT_FUNCTION_STACK_OVERFLOW);
  EXPECT_EQ(f.func_stack.len, 1024u);
  EXPECT_EQ(f.func_stack.current_section, 1024u);
  EXPECT_EQ(__velkor_builtin_func_stack_pop(&f.ctx), 1023u);
  EXPECT_EQ(f.func_stack.current_section, 1023u);
}

// The first call allocates from an empty stack, a second call with room left keeps the capacity,
// and only len == capacity makes it grow.
TEST(BuiltinFunctionStack, GrowMakesRoomOnlyWhenFull) {
  ReturnStack stack{};
  __velkor_builtin_func_stack_grow(&stack);
  ASSERT_NE(stack.frames, nullptr);
  const std::uint64_t capacity = stack.capacity;
  EXPECT_GE(capacity, 1u);
  __velkor_builtin_func_stack_grow(&stack);
  EXPECT_EQ(stack.capacity, capacity);
  stack.len = capacity;
  __velkor_builtin_func_stack_grow(&stack);
  EXPECT_GT(stack.capacity, capacity);
  // This stack is not owned by a Frame, so the test frees it.
  std::free(stack.frames);
}

// The message must match the text passed to fatal in func_stack_pop.
TEST(BuiltinFunctionStackDeathTest, PopOnAnEmptyStack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Frame f;
        (void)__velkor_builtin_func_stack_pop(&f.ctx);
      },
      "RETF with empty return stack");
}

}  // namespace
}  // namespace corvane::evm::testing
