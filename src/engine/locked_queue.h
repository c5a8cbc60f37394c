#pragma once

#include <atomic>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace corvane::engine {

// A list shared between threads; every operation holds the mutex for its whole duration. A
// failure while the lock is held (an allocation failure) poisons the queue: afterwards pushes are
// dropped, the size is 0 and a take returns nothing, as a queue whose content is unknown must.
template <class T>
class LockedQueue {
 public:
  void push(T value) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return;
    try {
      items_.push_back(std::move(value));
    } catch (...) {
      poison();
      throw;
    }
    filled_.store(true, std::memory_order_release);
  }
  // Appends every value in order under one lock: no other access interleaves with them.
  void push_all(std::vector<T> values) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return;
    try {
      items_.insert(items_.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    } catch (...) {
      poison();
      throw;
    }
    if (!items_.empty()) filled_.store(true, std::memory_order_release);
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return poisoned_ ? 0 : items_.size();
  }
  // False when nothing was pushed since the last take: take() would then give nothing. Told
  // without the lock, as take() tells it.
  bool maybe_filled() const noexcept { return filled_.load(std::memory_order_acquire); }
  // The whole list, leaving the queue empty, in one locked step. A queue that nothing was pushed
  // to since the last take (most blocks) is told without the lock; a push under way meanwhile is
  // taken by the next take, as it would be had it taken the lock after this one.
  std::vector<T> take() {
    if (!maybe_filled()) return {};
    std::lock_guard lock(mutex_);
    filled_.store(false, std::memory_order_relaxed);
    if (poisoned_) return {};
    return std::exchange(items_, {});
  }

 private:
  void poison() noexcept {
    poisoned_ = true;
    items_.clear();
  }
  mutable std::mutex mutex_;
  std::vector<T> items_;
  bool poisoned_ = false;
  // Set by a push that leaves items (under the lock), cleared by a take (under the lock).
  std::atomic<bool> filled_{false};
};

}  // namespace corvane::engine
