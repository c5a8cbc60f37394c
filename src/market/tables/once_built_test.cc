#include "market/tables/once_built.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::market::tables {
namespace {

// A table whose text is malformed must not take the process down: the one build fails, and
// every caller, the first and all later ones, gets its message; nothing is built again.
TEST(OnceBuilt, AFailedBuildIsReportedToEveryCallerAndNeverRetried) {
  OnceBuilt<int> once;
  int builds = 0;
  auto build = [&]() -> OnceBuilt<int>::Result {
    ++builds;
    return tl::unexpected(std::string("known_tokens.csv:3: empty symbol"));
  };
  for (int call = 0; call < 3; ++call) {
    const auto& result = once.get(build);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "known_tokens.csv:3: empty symbol");
  }
  EXPECT_EQ(builds, 1);
}

TEST(OnceBuilt, ConcurrentFirstCallersShareOneBuild) {
  OnceBuilt<long> once;
  std::atomic<int> builds = 0;
  std::vector<const long*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&, t] {
      const auto& result = once.get([&]() -> OnceBuilt<long>::Result {
        ++builds;
        return 42L;
      });
      seen[t] = &*result;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(builds.load(), 1);
  for (const auto* value : seen) EXPECT_EQ(value, seen[0]);
}

}  // namespace
}  // namespace corvane::market::tables
