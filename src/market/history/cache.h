#pragma once

// The chunked look-ahead loader of historical data. Data for a simulation over real blocks is
// loaded in chunks of blocks on the process-wide runtime: the next chunk loads while the engine
// works on earlier blocks, and the engine waits only when it reaches a block whose chunk is not
// in yet. The loaded data is kept by the owner (a price source's rates, a generator's queue);
// the cache keeps how far data is loaded, the chunk in flight and how to load one.
//
// A loader type `G` provides
//   using Data = ...;   using Error = ...;
//   tl::expected<std::optional<Data>, Error> load(std::uint64_t start, std::uint64_t stop) const;
//   static Error async_error(std::string text);   // a load task that did not complete
// `load` runs on a worker thread with its own share of the loader; it never sees the owner.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "runtime/runtime.h"

namespace corvane::market::history {

inline constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The block after the stop block, or the largest block number when that is the stop block itself.
inline constexpr std::uint64_t after_stop(std::uint64_t stop) { return saturating_add(stop, 1); }

// One chunk being loaded: blocks [start_block, stop_block).
template <class G>
struct GeneratorTask {
  using Result = tl::expected<std::optional<typename G::Data>, typename G::Error>;
  std::uint64_t start_block = 0;
  std::uint64_t stop_block = 0;
  runtime::Task<Result> handle;
};

template <class G>
class Cache {
 public:
  using Data = typename G::Data;
  using Error = typename G::Error;
  using Task = GeneratorTask<G>;

  Cache(bool ignore_past, std::uint64_t chunk_size, std::uint64_t max_cache, std::uint64_t cached_up_to,
        std::shared_ptr<const G> gen)
      : ignore_past_(ignore_past),
        chunk_size_(chunk_size),
        max_cache_(max_cache),
        cached_up_to_(cached_up_to),
        gen_(std::move(gen)) {}

  Cache(Cache&&) noexcept = default;
  Cache& operator=(Cache&&) noexcept = default;

  // The first chunk of a new owner: [cached_up_to, min(cached_up_to + chunk_size, stop + 1)),
  // started at once unless empty.
  void start_first_chunk(runtime::Runtime& rt, const std::optional<std::uint64_t>& stop) {
    if (current_task_) return;
    std::uint64_t end = saturating_add(cached_up_to_, chunk_size_);
    if (stop) end = std::min(end, after_stop(*stop));
    if (end > cached_up_to_) spawn(rt, cached_up_to_, end);
  }

  // Makes sure the data of `block` is in the owner, starting the next chunk when the loaded
  // frontier is within `max_cache` blocks. Waits only when `block` lies inside or after the
  // chunk in flight (or that chunk has already finished); the collected data goes to
  // `merge(Data&&)` on this thread. A failed chunk leaves the cache as it was, idle.
  template <class Merge>
  tl::expected<void, Error> ensure_loaded(runtime::Runtime& rt, Merge&& merge, const std::optional<std::uint64_t>& stop,
                                          std::uint64_t block) {
    if (!current_task_) {
      if (saturating_add(block, max_cache_) < cached_up_to_) return {};
      const std::uint64_t base = std::max(block, cached_up_to_);
      const std::uint64_t start = ignore_past_ ? base : cached_up_to_;
      std::uint64_t end = saturating_add(base, chunk_size_);
      if (stop) end = std::min(end, after_stop(*stop));
      // Nothing left to load (also when the frontier already lies past the stop block, as in a
      // cache read back into a shorter simulation: an inverted range is never handed to a loader).
      if (end <= start) return {};
      spawn(rt, start, end);
    }
    if (block < current_task_->start_block && !current_task_->handle.is_finished()) return {};
    return collect(std::forward<Merge>(merge));
  }

  [[nodiscard]] bool ignore_past() const { return ignore_past_; }
  [[nodiscard]] std::uint64_t chunk_size() const { return chunk_size_; }
  [[nodiscard]] std::uint64_t max_cache() const { return max_cache_; }
  [[nodiscard]] std::uint64_t cached_up_to() const { return cached_up_to_; }
  // The chunk in flight, or null.
  [[nodiscard]] const Task* current_task() const { return current_task_.get(); }
  [[nodiscard]] const std::shared_ptr<const G>& gen() const { return gen_; }

  // "Cache { ignore_past: false, chunk_size: 100000, max_cache: 1000000, cached_up_to: BlockNumber(999),
  //  current_task: Some(GeneratorTask { start_block: BlockNumber(999), stop_block: BlockNumber(1051),
  //  handle: Task }), gen: … }"
  // (`G::debug()` gives the loader's part).
  [[nodiscard]] std::string debug() const {
    std::string out = "Cache { ignore_past: ";
    out += ignore_past_ ? "true" : "false";
    out += ", chunk_size: " + std::to_string(chunk_size_) + ", max_cache: " + std::to_string(max_cache_) +
           ", cached_up_to: BlockNumber(" + std::to_string(cached_up_to_) + "), current_task: ";
    if (current_task_) {
      out += "Some(GeneratorTask { start_block: BlockNumber(" + std::to_string(current_task_->start_block) +
             "), stop_block: BlockNumber(" + std::to_string(current_task_->stop_block) + "), handle: Task })";
    } else {
      out += "None";
    }
    out += ", gen: " + gen_->debug() + " }";
    return out;
  }

 private:
  void spawn(runtime::Runtime& rt, std::uint64_t start, std::uint64_t end) {
    auto task = rt.spawn([gen = gen_, start, end] { return gen->load(start, end); });
    current_task_ = std::make_unique<Task>(Task{start, end, std::move(task)});
  }

  template <class Merge>
  tl::expected<void, Error> collect(Merge&& merge) {
    const std::unique_ptr<Task> task = std::move(current_task_);
    auto joined = task->handle.join();
    if (!joined) return tl::make_unexpected(G::async_error(std::move(joined.error())));
    auto& loaded = *joined;
    if (!loaded) return tl::make_unexpected(std::move(loaded.error()));
    cached_up_to_ = task->stop_block;
    if (*loaded) merge(std::move(**loaded));
    return {};
  }

  bool ignore_past_;
  std::uint64_t chunk_size_;
  std::uint64_t max_cache_;
  std::uint64_t cached_up_to_;
  std::unique_ptr<Task> current_task_;
  std::shared_ptr<const G> gen_;
};

// Merges the loaded (block, request) items of a replayed generator into its queue: items whose
// block is not later than the last queued one are skipped (they were queued already, or lie in
// the past), then every item is appended; items without a request are dropped throughout.
// `Queue` is a deque or vector of `Item`; `Item` has `block` and an optional-like `request`.
template <class Queue, class Items>
void merge_requests(Queue& queue, Items&& items) {
  const bool had_items = !queue.empty();
  const std::uint64_t last = had_items ? queue.back().block : 0;
  bool skipping = had_items;
  for (auto& item : items) {
    if (skipping) {
      if (item.block <= last) continue;
      skipping = false;
    }
    if (!item.request) continue;
    queue.push_back(std::move(item));
  }
}

}  // namespace corvane::market::history
