#pragma once

// Type-erased revertible states: a protocol state stored behind an interface. The state keeps its
// own change records, typed, in its journal (journal.h); its parent's log holds only JournalMarks.
// A mark made for another state type is a broken invariant and throws InternalError with the message
//   "internal error: entered unreachable code: failed to revert, expected change of type {C}, this
//    should be unreachable, there is a big problem somewhere"
// (one line), C being the full name of the state's change type (see change_type_name).
//
// A concrete state S (a record, a plain value or a type with its own Change) derives from
//   DynRevertibleImpl<S, Interface>   (Interface = DynRevertible or an interface derived from it)
// which provides clone_boxed, revert_to_mark, the journal and the type identity.

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "revertible/change.h"
#include "revertible/journal.h"

// GCC 12 reports moves of nested std::variant change records as maybe-uninitialized (a known false
// positive of its inliner); the records are always fully constructed.
#pragma GCC diagnostic push
#if !defined(__clang__)  // clang has no such warning and warns about the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace corvane::revertible {

class DynRevertible {
 public:
  virtual ~DynRevertible() = default;
  // A new boxed copy of the state.
  virtual std::unique_ptr<DynRevertible> clone_boxed() const = 0;
  // Reverts, newest first, the journal's records from the mark's position on.
  virtual void revert_to_mark(const JournalMark& mark) = 0;
  // The concrete type of the state.
  virtual const std::type_info& state_type() const noexcept = 0;

  // The state as its concrete type S, or nullptr when it is another type.
  template <class S>
  S* downcast() noexcept {
    return state_type() == typeid(S) ? static_cast<S*>(this) : nullptr;
  }
  template <class S>
  const S* downcast() const noexcept {
    return state_type() == typeid(S) ? static_cast<const S*>(this) : nullptr;
  }
};

std::string unexpected_change_message(const std::string& expected_change_type);

template <class S, class Interface = DynRevertible>
class DynRevertibleImpl : public Interface {
 public:
  using Interface::Interface;

  std::unique_ptr<DynRevertible> clone_boxed() const override {
    return std::make_unique<S>(static_cast<const S&>(*this));
  }
  const std::type_info& state_type() const noexcept override { return typeid(S); }

  void revert_to_mark(const JournalMark& mark) override {
    using C = ChangeOf<S>;
    if (*mark.state_type != typeid(S)) throw InternalError(unexpected_change_message(change_type_name<C>()));
    Journal<C>* journal = journal_.template find<C>();
    if (journal == nullptr) {
      if (mark.position == 0) return;  // nothing was recorded after the mark
      throw InternalError("internal error: failed to revert a journal, the mark is past its end");
    }
    journal->revert_to(static_cast<S&>(*this), mark.position);
  }

  // The journal that the state's records go to (created on the first record, then reused). The
  // return type is deduced so that declaring it does not need S complete.
  auto& journal() { return journal_.template get<ChangeOf<S>>(); }

 private:
  JournalSlot journal_;
};

// A boxed state (std::unique_ptr<S>, S an interface derived from DynRevertible) leaves marks in its
// parent's log; the state reverts its own records.
template <DynTarget P>
struct Revertible<P, void> {
  using Change = JournalMark;
  static void revert(P& target, Change&& change) {
    if (!target) throw InternalError("internal error: failed to revert, the boxed state is empty");
    target->revert_to_mark(change);
  }
};

}  // namespace corvane::revertible

#pragma GCC diagnostic pop
