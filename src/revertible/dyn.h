#pragma once

// Type-erased revertible states: a protocol state stored behind an interface, whose changes travel
// as BoxedChange values. The state checks the type of a boxed change before undoing it; a change of
// another type is a broken invariant and throws InternalError with the message
//   "internal error: entered unreachable code: failed to revert, expected change of type {C}, this
//    should be unreachable, there is a big problem somewhere"
// (one line), C being the full name of the state's change type (see change_type_name).
//
// A concrete state S (a record, a plain value or a type with its own Change) derives from
//   DynRevertibleImpl<S, Interface>   (Interface = DynRevertible or an interface derived from it)
// which provides clone_boxed, revert_boxed and the type identity.

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "revertible/change.h"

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
  // Reverts one boxed change of the state's concrete change type.
  virtual void revert_boxed(BoxedChange change) = 0;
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
  void revert_boxed(BoxedChange change) override { revert_boxed_as<S>(static_cast<S&>(*this), std::move(change)); }

  template <class T>
  static void revert_boxed_as(T& state, BoxedChange change) {
    using C = ChangeOf<T>;
    C* concrete = change.get<C>();
    if (concrete == nullptr) {
      const std::string message = unexpected_change_message(change_type_name<C>());
      { [[maybe_unused]] BoxedChange dropped = std::move(change); }
      throw InternalError(message);
    }
    Revertible<T>::revert(state, std::move(*concrete));
  }
};

// A boxed state (std::unique_ptr<S>, S an interface derived from DynRevertible) reverts boxed changes.
template <DynTarget P>
struct Revertible<P, void> {
  using Change = BoxedChange;
  static void revert(P& target, Change&& change) {
    if (!target) throw InternalError("internal error: failed to revert, the boxed state is empty");
    target->revert_boxed(std::move(change));
  }
};

}  // namespace corvane::revertible

#pragma GCC diagnostic pop
