#pragma once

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
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return poisoned_ ? 0 : items_.size();
  }
  // The whole list, leaving the queue empty, in one locked step.
  std::vector<T> take() {
    std::lock_guard lock(mutex_);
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
};

}  // namespace corvane::engine
