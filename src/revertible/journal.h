#pragma once

// Journals: the change records of one type-erased state (a protocol state), kept by the state itself
// in a typed vector that is reused from scope to scope, so that recording a change allocates nothing
// once the vector has grown and no record is boxed.
//
// The log of the scope keeps the order across states: when a state starts a run of records (its
// first record of the scope, or its first one after a record of anything else), the log receives one
// JournalMark saying where the state's journal stood. Undoing the log newest first reaches a mark
// and the state reverts its journal back to that position, newest first; so every record is undone
// in the reverse of the order in which it was made, whichever state it belongs to.
//
// A journal learns of the end of a scope from the scope's id: records of an earlier scope (committed;
// an undone scope leaves none) are dropped on the first record of the next one. So the records
// taken out of a log (ChangeLog::take) must be undone before the states record in the next scope (a
// mark past the end of its journal throws InternalError).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include "revertible/change.h"
#include "revertible/recorder.h"

namespace corvane::revertible {

// The first of `count` scope ids no scope of the process has had or will be given otherwise (ids
// start at 1; 0 is none).
std::uint64_t reserve_scope_ids(std::uint64_t count) noexcept;

// What a change log tells the handles that record into it: which scope it is in (an id never used
// by another scope of any log) and how many records it holds. A scope begins at every request (one
// per log), so each log takes its ids from the shared counter in blocks: one atomic operation per
// block instead of one per scope (an atomic operation stalls the request's stores). A copy has the
// same scope and takes a block of its own when it begins another.
class LogScope {
 public:
  LogScope() { begin(); }
  LogScope(const LogScope& other) noexcept : id_(other.id_), size_(other.size_) {}
  LogScope& operator=(const LogScope& other) noexcept {
    id_ = other.id_;
    size_ = other.size_;
    last_ = end_ = 0;
    return *this;
  }
  std::uint64_t id() const noexcept { return id_; }
  std::size_t size() const noexcept { return size_; }

  // A new scope, with no records.
  void begin() noexcept {
    if (last_ == end_) {
      last_ = reserve_scope_ids(kBlock) - 1;
      end_ = last_ + kBlock;
    }
    id_ = ++last_;
    size_ = 0;
  }
  void set_size(std::size_t size) noexcept { size_ = size; }

 private:
  static constexpr std::uint64_t kBlock = 4096;
  std::uint64_t id_ = 0;
  std::size_t size_ = 0;
  std::uint64_t last_ = 0;  // the last id given from this scope's block
  std::uint64_t end_ = 0;   // the block's last id
};

// The record a type-erased state leaves in its parent's log: its journal's length when a run of its
// records began. The state type guards against a mark reaching another state (a broken invariant).
struct JournalMark {
  const std::type_info* state_type = &typeid(void);
  std::size_t position = 0;
};

// The type-independent part of a journal, so that a state can own its journal before its change type
// is complete.
class JournalBase {
 public:
  virtual ~JournalBase() = default;
};

template <class C>
class Journal final : public JournalBase {
 public:
  // Appends `change`, first handing `mark` (a callable taking a JournalMark) a mark when a run
  // starts: when the scope changed, or when the log received anything since this journal's last mark.
  template <class Mark>
  void record(C&& change, const LogScope& scope, const std::type_info& state_type, Mark&& mark) {
    emplace(scope, state_type, std::forward<Mark>(mark), std::move(change));
  }

  // As record, with the record made in place from `args` (C's constructor arguments): a large record
  // is written once, where it stays.
  template <class Mark, class... Args>
  void emplace(const LogScope& scope, const std::type_info& state_type, Mark&& mark, Args&&... args) {
    if (poisoned_) throw InternalError("internal error: journal poisoned by an earlier failure");
    if (scope.id() != scope_id_) {
      records_.clear();  // the earlier scope is over: committed, or undone down to nothing
      scope_id_ = scope.id();
      run_end_ = kNoRun;
    }
    if (scope.size() != run_end_) {
      mark(JournalMark{&state_type, records_.size()});
      run_end_ = scope.size();
    }
    try {
      records_.emplace_back(std::forward<Args>(args)...);
    } catch (...) {
      poisoned_ = true;  // the state changed without its record: it can no longer be undone exactly
      throw;
    }
  }

  // Reverts the records from `position` on onto `target`, newest first, and drops them.
  template <class T>
  void revert_to(T& target, std::size_t position) {
    if (poisoned_) throw InternalError("internal error: journal poisoned by an earlier failure");
    if (position > records_.size()) {
      throw InternalError("internal error: failed to revert a journal, the mark is past its end");
    }
    while (records_.size() > position) {
      C change = std::move(records_.back());
      records_.pop_back();
      Revertible<T>::revert(target, std::move(change));
    }
    run_end_ = kNoRun;
  }

  std::size_t size() const noexcept { return records_.size(); }
  std::size_t capacity() const noexcept { return records_.capacity(); }

 private:
  static constexpr std::size_t kNoRun = static_cast<std::size_t>(-1);
  std::vector<C> records_;
  std::uint64_t scope_id_ = 0;
  std::size_t run_end_ = kNoRun;  // the log's size right after this journal's last mark
  bool poisoned_ = false;
};

// Appends the records of one type-erased state straight into its journal, made in place: what the
// state's recorder from RevertibleRef::downcast does, without moving each record through the
// recorders on the way. It refers to the parent handle's recorder (which receives the marks), the
// log's scope and the journal, and must not outlive any of them.
template <class C>
class JournalWriter {
 public:
  JournalWriter(Journal<C>& journal, const LogScope& scope, const std::type_info& state_type,
                const Recorder<JournalMark>& parent) noexcept
      : journal_(&journal), scope_(&scope), state_type_(&state_type), parent_(&parent) {}

  template <class... Args>
  void emplace(Args&&... args) const {
    journal_->emplace(*scope_, *state_type_, [this](JournalMark&& mark) { (*parent_)(std::move(mark)); },
                      std::forward<Args>(args)...);
  }

 private:
  Journal<C>* journal_;
  const LogScope* scope_;
  const std::type_info* state_type_;
  const Recorder<JournalMark>* parent_;
};

// Where a state keeps its journal. A copy of a state starts with no journal (the records belong to
// the original's scope), and assigning a state keeps the target's own journal.
class JournalSlot {
 public:
  JournalSlot() = default;
  JournalSlot(const JournalSlot&) noexcept {}
  JournalSlot& operator=(const JournalSlot&) noexcept { return *this; }

  template <class C>
  Journal<C>& get() {
    if (!journal_) journal_ = std::make_unique<Journal<C>>();
    return static_cast<Journal<C>&>(*journal_);
  }
  // The journal when the state has recorded anything, else nullptr.
  template <class C>
  Journal<C>* find() noexcept {
    return static_cast<Journal<C>*>(journal_.get());
  }

 private:
  std::unique_ptr<JournalBase> journal_;
};

}  // namespace corvane::revertible
