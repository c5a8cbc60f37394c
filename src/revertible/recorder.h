#pragma once

// Recorder<C>: a callable that takes one change record by value.
//
// The root recorder of a scope appends to the scope's ChangeLog; a nested recorder wraps the record
// into its parent's change type and hands it on. Recorders are type-erased so that a handle type
// does not depend on how deep it sits, and they keep their state inline (a parent pointer and a key
// copy fit) so that making a nested handle does not allocate; larger states go to the heap.
//
// Every recorder made from a log, and every nested one made from it, also knows the log's scope (see
// journal.h); a recorder made from a bare function knows none.

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace corvane::revertible {

class LogScope;

template <class C>
class Recorder {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Recorder> && std::is_invocable_v<const F&, C&&>)
  explicit Recorder(F function, const LogScope* scope = nullptr) : scope_(scope) {
    using Fn = std::remove_cvref_t<F>;
    if constexpr (sizeof(Fn) <= kInline && alignof(Fn) <= alignof(std::max_align_t) &&
                  std::is_nothrow_move_constructible_v<Fn>) {
      ::new (static_cast<void*>(buffer_)) Fn(std::move(function));
      ops_ = &inline_ops<Fn>;
    } else {
      heap_ = new Fn(std::move(function));
      ops_ = &heap_ops<Fn>;
    }
  }

  Recorder(Recorder&& other) noexcept : ops_(other.ops_), scope_(other.scope_) { take_function(other); }
  Recorder& operator=(Recorder&& other) noexcept {
    if (this != &other) {
      reset();
      ops_ = other.ops_;
      scope_ = other.scope_;
      take_function(other);
    }
    return *this;
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  ~Recorder() { reset(); }

  // Records are handed on by reference down to the log: a large record is moved once, into it.
  void operator()(C&& change) const {
    // A moved-from recorder has nowhere to record: a broken invariant of the caller.
    if (ops_ == nullptr) throw std::logic_error("internal error: change recorded through a moved-from recorder");
    ops_->call(*this, std::move(change));
  }

  // The scope of the log this recorder leads to, or nullptr.
  const LogScope* scope() const noexcept { return scope_; }

 private:
  static constexpr std::size_t kInline = 64;

  // `move` and `destroy` are null for a function that is trivially copyable and stored inline (the
  // usual lambda holding pointers): handles are made and handed on several times per request, and
  // such a function moves as bytes and needs no destruction.
  struct Ops {
    void (*call)(const Recorder&, C&&);
    void (*move)(Recorder& from, Recorder& to) noexcept;
    void (*destroy)(Recorder&) noexcept;
  };
  template <class Fn>
  static constexpr bool kTrivialInline = std::is_trivially_copyable_v<Fn> && std::is_trivially_destructible_v<Fn>;

  // Declared before the operation tables: their initialisers name these members, and a static
  // member's initialiser sees only what is declared above it.
  union {
    alignas(std::max_align_t) unsigned char buffer_[kInline];
    void* heap_;
  };
  const Ops* ops_ = nullptr;
  const LogScope* scope_ = nullptr;

  template <class Fn>
  static constexpr Ops inline_ops = {
      [](const Recorder& self, C&& change) {
        (*std::launder(reinterpret_cast<const Fn*>(self.buffer_)))(std::move(change));
      },
      kTrivialInline<Fn> ? nullptr
                         : +[](Recorder& from, Recorder& to) noexcept {
                             Fn* source = std::launder(reinterpret_cast<Fn*>(from.buffer_));
                             ::new (static_cast<void*>(to.buffer_)) Fn(std::move(*source));
                             source->~Fn();
                           },
      kTrivialInline<Fn> ? nullptr
                         : +[](Recorder& self) noexcept { std::launder(reinterpret_cast<Fn*>(self.buffer_))->~Fn(); },
  };
  template <class Fn>
  static constexpr Ops heap_ops = {
      [](const Recorder& self, C&& change) { (*static_cast<const Fn*>(self.heap_))(std::move(change)); },
      [](Recorder& from, Recorder& to) noexcept {
        to.heap_ = from.heap_;
        from.heap_ = nullptr;
      },
      [](Recorder& self) noexcept { delete static_cast<Fn*>(self.heap_); },
  };

  // Takes `other`'s function over (ops_ already copied from it) and leaves `other` empty.
  void take_function(Recorder& other) noexcept {
    if (ops_ != nullptr) {
      if (ops_->move != nullptr) {
        ops_->move(other, *this);
      } else {
        std::memcpy(buffer_, other.buffer_, kInline);
      }
    }
    other.ops_ = nullptr;
  }
  void reset() noexcept {
    if (ops_ != nullptr && ops_->destroy != nullptr) ops_->destroy(*this);
    ops_ = nullptr;
  }
};

}  // namespace corvane::revertible
