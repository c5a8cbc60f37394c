#pragma once

// A caller that stops waiting for work running on another thread (Ctrl-C in Python) marks the work
// abandoned. A market-data call in it then ends at once (its stream is cancelled), and the result
// cache stores nothing of it: an answer that nobody received never becomes a cache entry, and a
// later call of the same query asks again.

#include <atomic>

namespace corvane::runtime {

namespace detail {
inline thread_local const std::atomic<bool>* abandon_flag = nullptr;
}  // namespace detail

// Makes `flag` the abandonment mark of the work done on this thread while the scope lives.
class AbandonScope {
 public:
  explicit AbandonScope(const std::atomic<bool>* flag) : previous_(detail::abandon_flag) {
    detail::abandon_flag = flag;
  }
  ~AbandonScope() { detail::abandon_flag = previous_; }
  AbandonScope(const AbandonScope&) = delete;
  AbandonScope& operator=(const AbandonScope&) = delete;

 private:
  const std::atomic<bool>* previous_;
};

// True when the caller of the work running on this thread has stopped waiting for it.
inline bool call_abandoned() {
  const std::atomic<bool>* flag = detail::abandon_flag;
  return flag != nullptr && flag->load(std::memory_order_acquire);
}

}  // namespace corvane::runtime
