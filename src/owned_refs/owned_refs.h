#pragma once

// Guarded references: engine state lent to foreign code (Python objects) for the length of one call.
//
// The engine wraps the value in an owner guard and hands out a handle. Both share one small cell:
// a reader-writer lock, a poisoned flag and the address of the value (the cell never owns the value;
// the engine does, and it outlives the guard). Handles can be copied and kept by foreign code after
// the call; when the call returns the engine drops the guard, which poisons the cell, and every
// later access through any handle fails with kPoisonedMessage instead of reaching changed or freed
// engine state. The cell lives until its last holder (guard or handle) lets go, so kept handles keep
// only the cell alive, never the value; it is freed exactly once whatever the order of the drops.
//
// Ending a loan while a view still exists cannot be done safely: release() then throws GuardInUse,
// and a guard destroyed in that state reports kGuardInUseMessage and terminates the process (a
// broken internal invariant: views live only within one operation of a lent object, and guards are
// dropped after the foreign call has returned).

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#include <tl/expected.hpp>

#include "owned_refs/cell_lock.h"

namespace corvane::owned_refs {

inline constexpr std::string_view kPoisonedMessage =
    "Poisonable pointer is poisoned, reference has been accessed after lifetime end";
inline constexpr std::string_view kGuardInUseMessage = "Guard dropped while reference was in use";

// The failure of an access after the loan ended.
struct Poisoned {
  std::string_view display() const noexcept { return kPoisonedMessage; }
  friend bool operator==(const Poisoned&, const Poisoned&) = default;
};

// Why an access that must not wait gave no view: the loan ended, or the lock is held on the side
// that would make it wait (by another view, possibly of the calling thread itself).
enum class AccessFailure { Poisoned, Busy };

class GuardInUse : public std::logic_error {
 public:
  GuardInUse() : std::logic_error(std::string(kGuardInUseMessage)) {}
};

namespace detail {

// V is `const T` for a value lent for reading, `T` for one lent for reading and writing.
template <class V>
struct Cell {
  explicit Cell(V* v) : value(v) {}
  CellLock lock;
  bool poisoned = false;  // written only under the exclusive lock
  V* value;
};

template <class V>
class GuardBase {
 public:
  GuardBase(GuardBase&& other) noexcept : cell_(std::move(other.cell_)) {}
  GuardBase& operator=(GuardBase&&) = delete;
  GuardBase(const GuardBase&) = delete;
  GuardBase& operator=(const GuardBase&) = delete;

  // Inline, the check alone: a guard moved from (its loan handed on) goes without a call.
  [[gnu::always_inline]] ~GuardBase() {
    if (cell_) end_at_destruction();
  }

  // Ends the loan now: poisons the cell and lets go of the guard's share. Throws GuardInUse (and
  // leaves the loan running) when a read or write view still exists.
  void release() {
    if (!cell_) return;
    if (!try_poison()) throw GuardInUse();
  }

  // Holders of the cell (guard and handles); 0 once released. For tests and diagnostics.
  long holders() const noexcept { return cell_.use_count(); }
  // The loan's cell, as its handles tell it (`cell_id`): whether a handle belongs to this loan.
  const void* cell_id() const noexcept { return cell_.get(); }
  // Points the running loan at `value` without ending it, for a caller that keeps the guard and
  // its one handle between calls: only when they are the cell's only holders (false otherwise),
  // and the caller vouches that nothing can reach that handle meanwhile, so that no one can tell
  // the loan went on. Spares ending the loan and renewing it (atomic operations on the cell).
  bool retarget(V& value) noexcept {
    if (!cell_ || cell_.use_count() != 2) return false;
    cell_->value = &value;
    return true;
  }

 protected:
  explicit GuardBase(std::shared_ptr<Cell<V>> cell) : cell_(std::move(cell)) {}

 private:
  [[gnu::noinline]] void end_at_destruction() noexcept {
    if (!try_poison()) {
      std::fputs("internal error: ", stderr);
      std::fwrite(kGuardInUseMessage.data(), 1, kGuardInUseMessage.size(), stderr);
      std::fputs("\n", stderr);
      std::terminate();
    }
  }

  bool try_poison() noexcept {
    if (!cell_->lock.try_lock()) return false;  // never waits
    cell_->poisoned = true;
    cell_->lock.unlock();
    cell_.reset();
    return true;
  }

  std::shared_ptr<Cell<V>> cell_;
};

// A new loan of `value` through `cell`, when that cell's loan has ended and `sole` is its only
// holder; nullptr otherwise. With no other holder no one can see the cell come back to life, so
// the cell is changed without its lock.
template <class V>
std::shared_ptr<Cell<V>> renewable(const std::shared_ptr<Cell<V>>& sole, V& value) {
  if (sole.use_count() != 1 || !sole->poisoned) return nullptr;
  sole->value = &value;
  sole->poisoned = false;
  return sole;
}

}  // namespace detail

// Read access to a lent value; holds the read side of the lock until destroyed.
template <class T>
class ReadView {
 public:
  const T& operator*() const noexcept { return *value_; }
  const T* operator->() const noexcept { return value_; }
  const T& get() const noexcept { return *value_; }

 private:
  template <class V>
  friend tl::expected<ReadView<std::remove_const_t<V>>, Poisoned> read_cell(const std::shared_ptr<detail::Cell<V>>&);
  template <class V>
  friend tl::expected<ReadView<std::remove_const_t<V>>, AccessFailure> try_read_cell(
      const std::shared_ptr<detail::Cell<V>>&);
  ReadView(std::shared_lock<detail::CellLock> lock, const T* value) : lock_(std::move(lock)), value_(value) {}
  std::shared_lock<detail::CellLock> lock_;
  const T* value_;
};

// Read and write access to a lent value; holds the write side of the lock until destroyed.
template <class T>
class WriteView {
 public:
  T& operator*() const noexcept { return *value_; }
  T* operator->() const noexcept { return value_; }
  T& get() const noexcept { return *value_; }

 private:
  template <class U>
  friend class OwnedRefMut;
  WriteView(std::unique_lock<detail::CellLock> lock, T* value) : lock_(std::move(lock)), value_(value) {}
  std::unique_lock<detail::CellLock> lock_;
  T* value_;
};

template <class V>
tl::expected<ReadView<std::remove_const_t<V>>, Poisoned> read_cell(const std::shared_ptr<detail::Cell<V>>& cell) {
  std::shared_lock lock(cell->lock);
  if (cell->poisoned) return tl::unexpected(Poisoned{});
  return ReadView<std::remove_const_t<V>>(std::move(lock), cell->value);
}

template <class V>
tl::expected<ReadView<std::remove_const_t<V>>, AccessFailure> try_read_cell(const std::shared_ptr<detail::Cell<V>>& cell) {
  std::shared_lock lock(cell->lock, std::try_to_lock);
  if (!lock.owns_lock()) return tl::unexpected(AccessFailure::Busy);
  if (cell->poisoned) return tl::unexpected(AccessFailure::Poisoned);
  return ReadView<std::remove_const_t<V>>(std::move(lock), cell->value);
}

// Handle of a value lent for reading. Copies share the cell and are poisoned together.
template <class T>
class OwnedRef {
 public:
  tl::expected<ReadView<T>, Poisoned> read() const { return read_cell(cell_); }
  // Never waits (see AccessFailure).
  tl::expected<ReadView<T>, AccessFailure> try_read() const { return try_read_cell(cell_); }
  bool is_poisoned() const {
    std::shared_lock lock(cell_->lock);
    return cell_->poisoned;
  }
  // The same for every copy of a handle: tells which loan a handle belongs to.
  const void* cell_id() const noexcept { return cell_.get(); }

 private:
  template <class U>
  friend class RefGuard;
  explicit OwnedRef(std::shared_ptr<detail::Cell<const T>> cell) : cell_(std::move(cell)) {}
  std::shared_ptr<detail::Cell<const T>> cell_;
};

// Handle of a value lent for reading and writing.
template <class T>
class OwnedRefMut {
 public:
  tl::expected<ReadView<T>, Poisoned> read() const { return read_cell(cell_); }
  tl::expected<WriteView<T>, Poisoned> write() const {
    std::unique_lock lock(cell_->lock);
    if (cell_->poisoned) return tl::unexpected(Poisoned{});
    return WriteView<T>(std::move(lock), cell_->value);
  }
  // Never wait (see AccessFailure).
  tl::expected<ReadView<T>, AccessFailure> try_read() const { return try_read_cell(cell_); }
  tl::expected<WriteView<T>, AccessFailure> try_write() const {
    std::unique_lock lock(cell_->lock, std::try_to_lock);
    if (!lock.owns_lock()) return tl::unexpected(AccessFailure::Busy);
    if (cell_->poisoned) return tl::unexpected(AccessFailure::Poisoned);
    return WriteView<T>(std::move(lock), cell_->value);
  }
  const void* cell_id() const noexcept { return cell_.get(); }
  bool is_poisoned() const {
    std::shared_lock lock(cell_->lock);
    return cell_->poisoned;
  }

 private:
  template <class U>
  friend class RefMutGuard;
  explicit OwnedRefMut(std::shared_ptr<detail::Cell<T>> cell) : cell_(std::move(cell)) {}
  std::shared_ptr<detail::Cell<T>> cell_;
};

// Owner guard of a value lent for reading; dropping it ends the loan.
template <class T>
class RefGuard : public detail::GuardBase<const T> {
 public:
  static std::pair<RefGuard, OwnedRef<T>> make(const T& value) {
    auto cell = std::make_shared<detail::Cell<const T>>(&value);
    return {RefGuard(cell), OwnedRef<T>(cell)};
  }
  // Lends `value` through `handle` again: only when the handle's loan has ended and no copy of the
  // handle exists (the handle is its cell's only holder). Spares a new cell to a caller that keeps
  // the handle between loans; nullopt when it cannot be done.
  static std::optional<RefGuard> renew(const OwnedRef<T>& handle, const T& value) {
    auto cell = detail::renewable(handle.cell_, value);
    if (!cell) return std::nullopt;
    return RefGuard(std::move(cell));
  }

 private:
  explicit RefGuard(std::shared_ptr<detail::Cell<const T>> cell) : detail::GuardBase<const T>(std::move(cell)) {}
};

// Owner guard of a value lent for reading and writing; dropping it ends the loan.
template <class T>
class RefMutGuard : public detail::GuardBase<T> {
 public:
  static std::pair<RefMutGuard, OwnedRefMut<T>> make(T& value) {
    auto cell = std::make_shared<detail::Cell<T>>(&value);
    return {RefMutGuard(cell), OwnedRefMut<T>(cell)};
  }
  // As RefGuard::renew.
  static std::optional<RefMutGuard> renew(const OwnedRefMut<T>& handle, T& value) {
    auto cell = detail::renewable(handle.cell_, value);
    if (!cell) return std::nullopt;
    return RefMutGuard(std::move(cell));
  }

 private:
  explicit RefMutGuard(std::shared_ptr<detail::Cell<T>> cell) : detail::GuardBase<T>(std::move(cell)) {}
};

// The boxed form in which handles are passed to foreign code: copyable, and the concrete handle
// type can be inspected and recovered.
class AnyOwnedRef {
 public:
  virtual ~AnyOwnedRef() = default;
  virtual std::unique_ptr<AnyOwnedRef> clone() const = 0;
  virtual const std::type_info& handle_type() const noexcept = 0;

  // The concrete handle when it is an H, else nullptr.
  template <class H>
  const H* as() const noexcept;
};

template <class H>
class BoxedHandle final : public AnyOwnedRef {
 public:
  explicit BoxedHandle(H handle) : handle_(std::move(handle)) {}
  std::unique_ptr<AnyOwnedRef> clone() const override { return std::make_unique<BoxedHandle>(handle_); }
  const std::type_info& handle_type() const noexcept override { return typeid(H); }
  const H& handle() const noexcept { return handle_; }

 private:
  H handle_;
};

template <class H>
const H* AnyOwnedRef::as() const noexcept {
  return handle_type() == typeid(H) ? &static_cast<const BoxedHandle<H>*>(this)->handle() : nullptr;
}

template <class H>
std::unique_ptr<AnyOwnedRef> box(H handle) {
  return std::make_unique<BoxedHandle<H>>(std::move(handle));
}

}  // namespace corvane::owned_refs
