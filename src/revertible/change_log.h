#pragma once

// ChangeLog<C>: the change records of one scope (for the engine: one transaction request), in
// recording order. One thread drives a scope, so appends take no lock. A failure while appending
// poisons the log; appending to or taking a poisoned log is an internal error.
//
// A log is used for one scope: on success it is cleared (or dropped) without being walked; on
// failure `undo` takes its records and reverts them onto the root value, newest first. Each of
// clear, take and undo starts a new scope (see journal.h: the journals of type-erased states follow
// the log's scope).

#include <utility>
#include <vector>

#include "revertible/change.h"
#include "revertible/journal.h"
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

  // Taken by reference down to the vector: a record is moved once, into the log.
  void push(C&& change) {
    check();
    try {
      records_.push_back(std::move(change));
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    scope_.set_size(records_.size());
  }

  void push(const C& change) { push(C(change)); }

  // For a change type that is a std::variant: appends the alternative A made in place from `args`
  // (a small alternative costs what it writes, not the size of the largest one moved through).
  template <class A, class... Args>
  void emplace(Args&&... args) {
    check();
    try {
      records_.emplace_back(std::in_place_type<A>, std::forward<Args>(args)...);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    scope_.set_size(records_.size());
  }

  // The records in recording order; the log is left empty.
  std::vector<C> take() {
    check();
    scope_.begin();
    return std::exchange(records_, {});
  }

  // Drops the records and keeps the storage: a log reused scope after scope (the engine keeps one
  // per shared state) allocates only while it grows.
  void clear() {
    check();
    records_.clear();
    scope_.begin();
  }

  // Hands the records to `f` newest first, then drops them keeping the storage, also when `f`
  // throws. `f` must not record into this log (reverting never records).
  template <class F>
  void drain_newest_first(F&& f) {
    check();
    draining_ = true;
    try {
      for (auto it = records_.rbegin(); it != records_.rend(); ++it) f(std::move(*it));
    } catch (...) {
      end_drain();
      throw;
    }
    end_drain();
  }

  std::size_t size() const noexcept { return records_.size(); }
  bool empty() const noexcept { return records_.empty(); }

  // The root recorder of the scope: appends to this log. The log must outlive it.
  Recorder<C> recorder() {
    return Recorder<C>([log = this](C&& change) { log->push(std::move(change)); }, &scope_);
  }
  // For a change type that is a std::variant: a root recorder of the records of one alternative A
  // (a value whose changes are A), appended as that alternative. The log must outlive it.
  template <class A>
  Recorder<A> recorder_of() {
    return Recorder<A>([log = this](A&& change) { log->template emplace<A>(std::move(change)); }, &scope_);
  }

 private:
  void check() const {
    if (poisoned_) throw InternalError("internal error: change log poisoned by an earlier failure");
    if (draining_) throw InternalError("internal error: change log used while it is being undone");
  }
  void end_drain() noexcept {
    draining_ = false;
    records_.clear();
    scope_.begin();
  }
  std::vector<C> records_;
  LogScope scope_;
  bool poisoned_ = false;
  bool draining_ = false;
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
