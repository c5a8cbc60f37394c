#pragma once

// ChangeLog<C>: the change records of one scope (for the engine: one transaction request), in
// recording order. Recorders reach the log through shared references from nested handles, so
// appends take a mutex (never contended: one thread drives a scope). A failure while appending
// poisons the log; appending to or taking a poisoned log is an internal error.
//
// A log is used for one scope: on success it is dropped without being walked; on failure `undo`
// takes its records and reverts them onto the root value, newest first.

#include <mutex>
#include <utility>
#include <vector>

#include "revertible/change.h"
#include "revertible/recorder.h"

// GCC 12 reports moves of nested std::variant change records as maybe-uninitialized (a known false
// positive of its inliner); the records are always fully constructed.
#pragma GCC diagnostic push
#if !defined(__clang__)  // clang has no such warning and warns about the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace corvane::revertible {

template <class C>
class ChangeLog {
 public:
  ChangeLog() = default;
  ChangeLog(const ChangeLog&) = delete;
  ChangeLog& operator=(const ChangeLog&) = delete;

  void push(C change) {
    std::lock_guard lock(mutex_);
    if (poisoned_) throw InternalError("internal error: change log poisoned by an earlier failure");
    try {
      records_.push_back(std::move(change));
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  // The records in recording order; the log is left empty.
  std::vector<C> take() {
    std::lock_guard lock(mutex_);
    if (poisoned_) throw InternalError("internal error: change log poisoned by an earlier failure");
    return std::exchange(records_, {});
  }

  // Drops the records and keeps the storage: a log reused scope after scope (the engine keeps one
  // per shared state) allocates only while it grows.
  void clear() {
    std::lock_guard lock(mutex_);
    if (poisoned_) throw InternalError("internal error: change log poisoned by an earlier failure");
    records_.clear();
  }

  // Hands the records to `f` newest first, then drops them keeping the storage. The lock is not
  // held while `f` runs (reverting never records).
  template <class F>
  void drain_newest_first(F&& f) {
    std::vector<C> records;
    {
      std::lock_guard lock(mutex_);
      if (poisoned_) throw InternalError("internal error: change log poisoned by an earlier failure");
      records.swap(records_);
    }
    for (auto it = records.rbegin(); it != records.rend(); ++it) f(std::move(*it));
    records.clear();
    std::lock_guard lock(mutex_);
    if (records_.empty()) records_.swap(records);
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
  }
  bool empty() const { return size() == 0; }

  // The root recorder of the scope: appends to this log. The log must outlive it.
  Recorder<C> recorder() {
    return Recorder<C>([log = this](C&& change) { log->push(std::move(change)); });
  }

 private:
  mutable std::mutex mutex_;
  std::vector<C> records_;
  bool poisoned_ = false;
};

// Reverts `records` onto `root`, from the last to the first.
template <class T>
void revert_all(T& root, std::vector<ChangeOf<T>>&& records) {
  for (auto it = records.rbegin(); it != records.rend(); ++it) revert(root, std::move(*it));
}

// Undo of a scope: takes the log's records and reverts them onto `root`, newest first.
template <class T>
void undo(T& root, ChangeLog<ChangeOf<T>>& log) {
  revert_all(root, log.take());
}

// Undo of a reused scope log: reverts newest first and keeps the log's storage for the next scope.
template <class T>
void undo_and_clear(T& root, ChangeLog<ChangeOf<T>>& log) {
  log.drain_newest_first([&root](ChangeOf<T>&& change) { revert(root, std::move(change)); });
}

}  // namespace corvane::revertible

#pragma GCC diagnostic pop
