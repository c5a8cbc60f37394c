/*
 * Tests how the look-ahead cache picks, starts, collects and retries its chunks, using a fake
 * loader whose loads can be held, made to fail or throw, and whose requested ranges are recorded.
 * `start_first_chunk` starts a task on the runtime, and `ensure_loaded` takes a finished or
 * reached task in, passes its data to the merge callback, moves `cached_up_to` to the chunk's stop
 * and may start the next chunk. The cache owns a copy of the fixture's loader, and all copies
 * share one state object, so the test still steers the loads the cache runs. It also tests
 * `merge_requests`.
 */
#include "market/history/cache.h"

#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::market::history {
namespace {

// Used to check that range ends saturate at the largest block instead of wrapping.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The loader's error type; the tests compare its text, both for direct errors and for wrapped
// exceptions.
struct LoadError {
  std::string text;
};

// What the fake loader does with the next load.
enum class Outcome { Data, NoData, Error, Throw };

// A loader whose loads can be held until the test releases them, and whose requested ranges
// are recorded.
struct FakeLoader {
  using Data = std::vector<std::uint64_t>;  // the first and the last block of the range
  using Error = LoadError;

  // Held through a shared pointer because the cache gets its own copy of the loader; the flag,
  // outcome and call list must stay visible to the test.
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    Outcome outcome = Outcome::Data;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  };
  std::shared_ptr<Shared> s = std::make_shared<Shared>();

  // Records the range before waiting, so a held load already shows up in `calls()`. The stop is
  // exclusive: for [100, 200) the data is {100, 199}.
  tl::expected<std::optional<Data>, Error> load(std::uint64_t start, std::uint64_t stop) const {
    std::unique_lock lock(s->m);
    s->calls.emplace_back(start, stop);
    // The wait releases the mutex, so `release` and `set` can run while a load is held.
    s->cv.wait(lock, [&] { return !s->held; });
    switch (s->outcome) {
      case Outcome::Data: return Data{start, stop - 1};
      case Outcome::NoData: return std::optional<Data>();
      case Outcome::Error: return tl::make_unexpected(LoadError{"no pool for range"});
      // Lets the exception escape the task. In the failure test the cache then reports "Async:
      // task failed: boom", built through `async_error`.
      case Outcome::Throw: throw std::runtime_error("boom");
    }
    return std::optional<Data>();
  }
  // Wraps the text of a task that failed instead of returning; the tests expect the "Async: "
  // prefix.
  static Error async_error(std::string text) { return LoadError{"Async: " + text}; }
  // Shown as `gen` in the cache's debug text.
  [[nodiscard]] std::string debug() const { return "FakeLoader"; }

  // Every load that starts after this blocks until `release`.
  void hold() {
    std::lock_guard lock(s->m);
    s->held = true;
  }
  // Notifies only after unlocking, so woken loads do not block again on the mutex.
  void release() {
    {
      std::lock_guard lock(s->m);
      s->held = false;
    }
    s->cv.notify_all();
  }
  void set(Outcome o) {
    std::lock_guard lock(s->m);
    s->outcome = o;
  }
  // Returns a copy taken under the lock, so it can be read while loads run.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls() const {
    std::lock_guard lock(s->m);
    return s->calls;
  }
};

// Each test gets its own runtime, its own loader state and an empty `merged`.
struct Fixture : ::testing::Test {
  runtime::Runtime rt{2};
  FakeLoader loader;
  std::vector<std::uint64_t> merged;
  // Appends each collected chunk's data, so `merged` shows both the order of collection and the
  // data.
  std::function<void(std::vector<std::uint64_t>&&)> merge = [this](std::vector<std::uint64_t>&& d) {
    merged.insert(merged.end(), d.begin(), d.end());
  };
  // Copies the fixture's loader into the cache; the copy shares the fixture's state.
  Cache<FakeLoader> make(bool ignore_past, std::uint64_t chunk, std::uint64_t max_cache, std::uint64_t up_to) {
    return Cache<FakeLoader>(ignore_past, chunk, max_cache, up_to, std::make_shared<const FakeLoader>(loader));
  }
  // Spins until the pending task's handle reports that it has finished; there must be a pending
  // task.
  static void wait_finished(const Cache<FakeLoader>& c) {
    while (!c.current_task()->handle.is_finished()) std::this_thread::yield();
  }
};

using CacheFirstChunk = Fixture;

// Without a stop the first chunk is [up_to, up_to + chunk); with one, its end is cut to stop + 1.
// For example, 999 with stop 1050 gives [999, 1051). A stop at kMax gives an end of kMax, since
// kMax + 1 cannot be held. A frontier of 51 past a stop of 50 starts no task.
TEST_F(CacheFirstChunk, RangeOfTheFirstChunk) {
  struct Case {
    const char* name;
    std::uint64_t chunk;
    std::uint64_t up_to;  // the start block minus one, floored at 0 (price source), or the start block
    std::optional<std::uint64_t> stop;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> want;
  };
  const Case cases[] = {
      {"price source, start 1000 stop 1050", 100000, 999, 1050, std::pair<std::uint64_t, std::uint64_t>{999, 1051}},
      {"price source, start 0 without stop", 100000, 0, std::nullopt, std::pair<std::uint64_t, std::uint64_t>{0, 100000}},
      {"generator, start 7 stop 10", 50000, 7, 10, std::pair<std::uint64_t, std::uint64_t>{7, 11}},
      {"stop at the largest block", 100000, kMax - 5, kMax, std::pair<std::uint64_t, std::uint64_t>{kMax - 5, kMax}},
      {"frontier just past the stop block", 100000, 51, 50, std::nullopt},
  };
  for (const auto& c : cases) {
    auto cache = make(false, c.chunk, 1000000, c.up_to);
    cache.start_first_chunk(rt, c.stop);
    ASSERT_EQ(cache.current_task() != nullptr, c.want.has_value()) << c.name;
    if (c.want) {
      EXPECT_EQ(cache.current_task()->start_block, c.want->first) << c.name;
      EXPECT_EQ(cache.current_task()->stop_block, c.want->second) << c.name;
      // Asking for the chunk's own start block waits for it and takes it in, after which the
      // frontier equals the chunk's stop.
      ASSERT_TRUE(cache.ensure_loaded(rt, merge, c.stop, c.want->first)) << c.name;
      EXPECT_EQ(cache.cached_up_to(), c.want->second) << c.name;
    }
  }
}

using CacheLoading = Fixture;

// With chunk 100 and max_cache 1000, the range runs from the frontier, or from the block when the
// past is ignored, to the later of frontier and block plus 100. It is cut at stop + 1 and
// saturates at kMax. Worked cases: frontier 100 with block 50 gives [100, 200); block 500 gives
// [100, 600), or [500, 600) with the past ignored. Nothing starts when the frontier is more than
// 1000 ahead (1100 − 99 = 1001), while exactly 1000 ahead still loads.
TEST_F(CacheLoading, NextChunkRange) {
  struct Case {
    const char* name;
    bool ignore_past;
    std::uint64_t up_to;
    std::uint64_t block;
    std::optional<std::uint64_t> stop;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> want;  // nothing: no chunk started
  };
  const Case cases[] = {
      {"look-ahead reached", false, 100, 50, std::nullopt, std::pair<std::uint64_t, std::uint64_t>{100, 200}},
      {"past data kept: starts at the frontier", false, 100, 500, std::nullopt,
       std::pair<std::uint64_t, std::uint64_t>{100, 600}},
      {"past ignored: starts at the block", true, 100, 500, std::nullopt, std::pair<std::uint64_t, std::uint64_t>{500, 600}},
      {"cut at the stop block", false, 100, 120, 130, std::pair<std::uint64_t, std::uint64_t>{100, 131}},
      {"frontier at stop + 1: nothing to load", false, 131, 130, 130, std::nullopt},
      {"frontier more than max_cache ahead", false, 1100, 99, std::nullopt, std::nullopt},
      {"frontier exactly max_cache ahead", false, 1100, 100, std::nullopt, std::pair<std::uint64_t, std::uint64_t>{1100, 1200}},
      {"saturating near the largest block", false, kMax - 10, kMax - 1, std::nullopt,
       std::pair<std::uint64_t, std::uint64_t>{kMax - 10, kMax}},
  };
  for (const auto& c : cases) {
    auto cache = make(c.ignore_past, 100, 1000, c.up_to);
    auto r = cache.ensure_loaded(rt, merge, c.stop, c.block);
    ASSERT_TRUE(r) << c.name;
    // A chunk counts as started when a task is pending or when the frontier already moved because
    // the same call collected it.
    const bool started = cache.current_task() != nullptr || cache.cached_up_to() != c.up_to;
    ASSERT_EQ(started, c.want.has_value()) << c.name;
    // When no chunk is expected, the loader must not have been called at all.
    if (!c.want) {
      EXPECT_TRUE(loader.calls().empty()) << c.name;
      continue;
    }
    // Collect it (blocks until it is done when not yet collected).
    if (cache.current_task()) {
      // Waits for the pending chunk, since its start block has been reached.
      ASSERT_TRUE(cache.ensure_loaded(rt, merge, c.stop, c.want->first)) << c.name;
    }
    EXPECT_EQ(cache.cached_up_to(), c.want->second) << c.name;
    auto calls = loader.calls();
    ASSERT_EQ(calls.size(), 1U) << c.name;
    EXPECT_EQ(calls[0], *c.want) << c.name;
    // The loader state is shared across cases, so each case starts from an empty call list.
    loader.s->calls.clear();
  }
}

// Block 99 lies before the pending chunk [100, 200), so the call returns at once, leaving the
// frontier at 100 and the task pending. Block 100 reaches the chunk, so the next call waits for it
// and takes it in.
TEST_F(CacheLoading, BlockBeforeAnUnfinishedChunkReturnsAtOnce) {
  auto cache = make(false, 100, 1000, 100);
  loader.hold();
  cache.start_first_chunk(rt, std::nullopt);  // [100, 200) held on a worker
  ASSERT_TRUE(cache.ensure_loaded(rt, merge, std::nullopt, 99));
  EXPECT_TRUE(cache.current_task() != nullptr);
  EXPECT_EQ(cache.cached_up_to(), 100U);
  EXPECT_TRUE(merged.empty());
  loader.release();
  // The block reaches the chunk: the call waits for it and takes it in.
  ASSERT_TRUE(cache.ensure_loaded(rt, merge, std::nullopt, 100));
  EXPECT_FALSE(cache.current_task() != nullptr);
  EXPECT_EQ(cache.cached_up_to(), 200U);
  EXPECT_EQ(merged, (std::vector<std::uint64_t>{100, 199}));
}

// Block 5 does not reach the chunk, but a task that has already finished is collected anyway,
// moving the frontier to 200.
TEST_F(CacheLoading, FinishedChunkIsTakenInEarly) {
  auto cache = make(false, 100, 1000, 100);
  cache.start_first_chunk(rt, std::nullopt);
  wait_finished(cache);
  ASSERT_TRUE(cache.ensure_loaded(rt, merge, std::nullopt, 5));
  EXPECT_EQ(cache.cached_up_to(), 200U);
  EXPECT_EQ(merged, (std::vector<std::uint64_t>{100, 199}));
}

// With max_cache 250 and block 0, chunks [0, 100), [100, 200) and [200, 300) are loaded. Each is
// started while the frontier (0, 100, 200) is at most 250 ahead; at 300 the frontier is more than
// 250 ahead and loading stops.
TEST_F(CacheLoading, LookAheadLoadsChunkAfterChunk) {
  auto cache = make(false, 100, 250, 0);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(cache.ensure_loaded(rt, merge, std::nullopt, 0));
    if (cache.current_task()) wait_finished(cache);
  }
  // Chunks follow each other until the frontier is more than the look-ahead past the block.
  EXPECT_EQ(cache.cached_up_to(), 300U);
  EXPECT_FALSE(cache.current_task() != nullptr);
  EXPECT_EQ(merged, (std::vector<std::uint64_t>{0, 99, 100, 199, 200, 299}));
}

// Whether the loader errs or throws, the pending task is dropped, the frontier stays at 100 and
// nothing is merged. The loader's own error text is passed on unchanged, while a throw arrives
// wrapped. Retrying requests the same range [100, 250), where 250 is block 150 plus a chunk of
// 100.
TEST_F(CacheLoading, FailedChunkLeavesTheCacheWhereItWas) {
  struct Case {
    Outcome outcome;
    std::string want;
  };
  const Case cases[] = {
      {Outcome::Error, "no pool for range"},
      {Outcome::Throw, "Async: task failed: boom"},
  };
  for (const auto& c : cases) {
    // The same loader state serves both cases, so its calls and `merged` are reset before each.
    loader.s->calls.clear();
    merged.clear();
    auto cache = make(false, 100, 1000, 100);
    loader.set(c.outcome);
    auto r = cache.ensure_loaded(rt, merge, std::nullopt, 150);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.want);
    EXPECT_FALSE(cache.current_task() != nullptr);
    EXPECT_EQ(cache.cached_up_to(), 100U);
    EXPECT_TRUE(merged.empty());
    // The next call loads the same range again.
    loader.set(Outcome::Data);
    ASSERT_TRUE(cache.ensure_loaded(rt, merge, std::nullopt, 150));
    auto calls = loader.calls();
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[0], calls[1]);
    EXPECT_EQ(cache.cached_up_to(), 250U);
  }
}

// With the past ignored, the chunk [10, 110) yields no data, so the frontier moves to 110 and the
// merge callback is never called.
TEST_F(CacheLoading, ChunkWithoutDataMovesTheFrontierOnly) {
  auto cache = make(true, 100, 1000, 10);
  loader.set(Outcome::NoData);
  ASSERT_TRUE(cache.ensure_loaded(rt, merge, std::nullopt, 10));
  EXPECT_EQ(cache.cached_up_to(), 110U);
  EXPECT_TRUE(merged.empty());
}

// The text mirrors the fields in order, with block numbers shown as `BlockNumber(n)` and the
// pending task as `Some(GeneratorTask {...})`.
TEST_F(CacheLoading, DebugText) {
  auto cache = make(false, 100000, 1000000, 999);
  EXPECT_EQ(cache.debug(),
            "Cache { ignore_past: false, chunk_size: 100000, max_cache: 1000000, cached_up_to: BlockNumber(999), "
            "current_task: None, gen: FakeLoader }");
  // The load is held so that the task is still pending when the second text is read.
  loader.hold();
  cache.start_first_chunk(rt, 1050);
  EXPECT_EQ(cache.debug(),
            "Cache { ignore_past: false, chunk_size: 100000, max_cache: 1000000, cached_up_to: BlockNumber(999), "
            "current_task: Some(GeneratorTask { start_block: BlockNumber(999), stop_block: BlockNumber(1051), handle: Task }), gen: FakeLoader }");
  loader.release();
  // Releases the load and collects it, so no held task is left running when the test ends.
  ASSERT_TRUE(cache.ensure_loaded(rt, merge, 1050, 999));
}

// The shape `merge_requests` works on: a block and an optional request.
struct Item {
  std::uint64_t block;
  std::optional<int> request;
};

// Items without a request are dropped. Leading items whose block is not later than the queue's
// last block are skipped, so against a last block of 7, items 6 and 7 are skipped. Once item {8,
// 3} has been taken, the later {7, 4} is taken too, even though its block is not later than 7.
TEST(MergeRequests, SkipsWhatIsQueuedAndDropsEmptyItems) {
  struct Case {
    const char* name;
    std::vector<Item> queue;
    std::vector<Item> items;
    std::vector<std::pair<std::uint64_t, int>> want;
  };
  const Case cases[] = {
      {"empty queue takes everything with a request",
       {},
       {{5, 1}, {5, std::nullopt}, {6, 2}},
       {{5, 1}, {6, 2}}},
      {"items not later than the last queued are skipped",
       {{7, 0}},
       {{6, 1}, {7, 2}, {8, std::nullopt}, {8, 3}, {7, 4}},
       {{7, 0}, {8, 3}, {7, 4}}},
  };
  for (const auto& c : cases) {
    std::deque<Item> q(c.queue.begin(), c.queue.end());
    merge_requests(q, std::vector<Item>(c.items));
    std::vector<std::pair<std::uint64_t, int>> got;
    // Every queued item carries a request, so dereferencing it here is expected to hold.
    for (const auto& i : q) got.emplace_back(i.block, *i.request);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

}  // namespace
}  // namespace corvane::market::history
