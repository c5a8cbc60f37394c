#pragma once

// The reader-writer lock of a loan's cell: one atomic word (0 free, n > 0 readers, -1 a writer).
//
// A loan is taken and ended at every call into foreign code (a generator's `next` ends three
// loans per block) and a view is taken for nearly every method of a lent object, almost never
// against another thread: an uncontended acquire here is one compare-and-swap and a release one
// store, where the general reader-writer lock of the C library pays several atomic operations on
// each side. It keeps that lock's contract: `lock` and `lock_shared` wait (on the word, through
// the futex the standard library's atomic wait uses) while the other side holds it; the `try_`
// forms never wait. Readers are preferred, as with the C library's default lock. The interface is
// the one `std::unique_lock` and `std::shared_lock` need.
//
// A release that may let a waiter in is sequentially consistent, and so is a waiter's look at
// the word: the release's store then comes before its look for waiters (inside `notify_all`) in
// the one order all such operations share, so either the waiter, registered first, is woken, or
// its look at the word, coming later, sees the release and it does not sleep.

#include <atomic>
#include <cstdint>

namespace corvane::owned_refs::detail {

class CellLock {
 public:
  CellLock() = default;
  CellLock(const CellLock&) = delete;
  CellLock& operator=(const CellLock&) = delete;

  bool try_lock() noexcept {
    std::int32_t expected = 0;
    return state_.compare_exchange_strong(expected, kWriter, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void lock() noexcept {
    std::int32_t seen = state_.load(std::memory_order_relaxed);
    for (;;) {
      if (seen == 0) {
        if (state_.compare_exchange_weak(seen, kWriter, std::memory_order_acquire, std::memory_order_relaxed)) return;
        continue;  // `seen` holds the current word
      }
      state_.wait(seen, std::memory_order_seq_cst);
      seen = state_.load(std::memory_order_relaxed);
    }
  }
  void unlock() noexcept {
    state_.store(0, std::memory_order_seq_cst);
    state_.notify_all();  // no system call unless someone waits
  }

  bool try_lock_shared() noexcept {
    std::int32_t seen = state_.load(std::memory_order_relaxed);
    while (seen != kWriter) {
      if (state_.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }
  void lock_shared() noexcept {
    std::int32_t seen = state_.load(std::memory_order_relaxed);
    for (;;) {
      if (seen != kWriter) {
        if (state_.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
          return;
        }
        continue;
      }
      state_.wait(kWriter, std::memory_order_seq_cst);
      seen = state_.load(std::memory_order_relaxed);
    }
  }
  void unlock_shared() noexcept {
    // The last reader lets a waiting writer in.
    if (state_.fetch_sub(1, std::memory_order_seq_cst) == 1) state_.notify_all();
  }

 private:
  static constexpr std::int32_t kWriter = -1;
  std::atomic<std::int32_t> state_{0};
};

}  // namespace corvane::owned_refs::detail
