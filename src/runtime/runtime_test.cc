/*
 * Tests the process-wide runtime, a pool's spawn and block_on paths, and OnceContext. The
 * global-runtime test spawns a task, drops its handle, then joins the task through a fresh handle,
 * so the pool must outlive its handles. The nested block_on test uses a single worker, where only
 * the in-place path can finish. The OnceContext test counts initialiser runs to show that a
 * failure is stored once and handed back every time.
 */
#include <atomic>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "runtime/once.h"
#include "runtime/runtime.h"

namespace corvane::runtime {
namespace {

TEST(GlobalRuntime, EveryCallSharesOneRuntime) {
  auto a = global_runtime();
  ASSERT_TRUE(a);
  auto task = (*a)->spawn([] { return 41 + 1; });
  {
    auto b = global_runtime();
    ASSERT_TRUE(b);
    EXPECT_EQ(a->get(), b->get());
  }
  // The static slot inside global_runtime still holds a shared_ptr to the runtime, so the spawned
  // task completes and `c` gets the same pool.
  a->reset();  // dropping every handle leaves the runtime running
  auto c = global_runtime();
  ASSERT_TRUE(c);
  auto joined = task.join();
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, 42);
  EXPECT_GE((*c)->thread_count(), 1U);
}

TEST(Runtime, BlockOnAndFailedTask) {
  Runtime rt(2);
  auto v = rt.block_on([] { return std::string("done"); });
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, "done");
  auto failed = rt.spawn([]() -> int { throw std::runtime_error("boom"); });
  auto r = failed.join();
  ASSERT_FALSE(r);
  // The error text is kTaskFailed followed by the exception's what(): "task failed: " + "boom".
  EXPECT_EQ(r.error(), "task failed: boom");
}

TEST(Runtime, BlockOnFromAWorkerRunsInPlace) {
  Runtime rt(1);
  // With one worker, waiting on the pool from inside it would never finish.
  auto outer = rt.block_on([&rt] {
    // Here on_worker_thread is true, so the inner call runs in place instead of queueing behind
    // the outer job on the only thread.
    auto inner = rt.block_on([] { return 7; });
    return inner ? *inner : -1;
  });
  ASSERT_TRUE(outer);
  EXPECT_EQ(*outer, 7);
}

TEST(OnceContext, FirstResultWinsAndFailureIsRepeated) {
  OnceContext<int> failing;
  std::atomic<int> calls{0};
  auto init_fail = [&]() -> tl::expected<int, std::string> {
    ++calls;
    return tl::make_unexpected(std::string("Failed to initialize the async runtime"));
  };
  for (int i = 0; i < 3; ++i) {
    auto r = failing.get_or_init(init_fail);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to initialize the async runtime");
  }
  // Three calls ran the initialiser once; the kept error is copied out each time.
  EXPECT_EQ(calls.load(), 1);
  // A later, succeeding initialiser is never run.
  EXPECT_FALSE(failing.get_or_init([]() -> tl::expected<int, std::string> { return 1; }));

  OnceContext<int> ok;
  EXPECT_EQ(*ok.get_or_init([]() -> tl::expected<int, std::string> { return 5; }), 5);
  // The second initialiser never runs; the stored 5 comes back.
  EXPECT_EQ(*ok.get_or_init([]() -> tl::expected<int, std::string> { return 6; }), 5);
}

}  // namespace
}  // namespace corvane::runtime
