#pragma once

// Access from Python methods to engine values lent for one call (owned_refs handles).
//
// A method of a lent object takes a view of the value for the length of its work. Two things can
// stand in its way:
// - the loan has ended: the access raises the panic exception with the poisoned text;
// - the lock is held. The methods run with the interpreter lock held, and a view lives only
//   within one method, so a held lock means either that this very thread holds a view and has
//   called back into Python code that now wants another one (waiting would never end: it raises
//   RuntimeError with the borrow texts instead), or that another thread holds it, which then needs
//   the interpreter lock to finish: we wait for it with the interpreter lock released.

#include <Python.h>

#include <optional>
#include <string>
#include <utility>

#include "owned_refs/owned_refs.h"
#include "python/panic.h"

namespace corvane::python {

namespace lending_detail {

// The loans of which the calling thread holds a view, and how many.
void enter(const void* cell);
void leave(const void* cell);
bool held_here(const void* cell);

[[noreturn]] inline void poisoned() { throw Panic(std::string(owned_refs::kPoisonedMessage)); }

}  // namespace lending_detail

// A view taken by a Python method; the thread's record of it goes with it.
template <class View>
class HeldView {
 public:
  HeldView(View view, const void* cell) : view_(std::move(view)), cell_(cell) { lending_detail::enter(cell_); }
  HeldView(HeldView&& other) noexcept : view_(std::move(other.view_)), cell_(std::exchange(other.cell_, nullptr)) {}
  HeldView(const HeldView&) = delete;
  HeldView& operator=(const HeldView&) = delete;
  HeldView& operator=(HeldView&&) = delete;
  ~HeldView() {
    if (cell_) lending_detail::leave(cell_);
  }

  auto& operator*() const { return *view_; }
  auto* operator->() const { return &*view_; }

 private:
  View view_;
  const void* cell_;
};

// Read access for a Python method: nullopt with RuntimeError "Already mutably borrowed" when this
// thread holds a write view of the loan; throws Panic when the loan has ended.
template <class Handle>
auto lend_read(const Handle& handle) -> std::optional<HeldView<typename decltype(handle.read())::value_type>> {
  using View = typename decltype(handle.read())::value_type;
  auto tried = handle.try_read();
  if (tried) return HeldView<View>(std::move(*tried), handle.cell_id());
  if (tried.error() == owned_refs::AccessFailure::Poisoned) lending_detail::poisoned();
  if (lending_detail::held_here(handle.cell_id())) {
    PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
    return std::nullopt;
  }
  PyThreadState* saved = PyEval_SaveThread();
  auto waited = handle.read();
  PyEval_RestoreThread(saved);
  if (!waited) lending_detail::poisoned();
  return HeldView<View>(std::move(*waited), handle.cell_id());
}

// Write access for a Python method: nullopt with RuntimeError "Already borrowed" when this thread
// holds any view of the loan; throws Panic when the loan has ended.
template <class T>
auto lend_write(const owned_refs::OwnedRefMut<T>& handle) -> std::optional<HeldView<owned_refs::WriteView<T>>> {
  auto tried = handle.try_write();
  if (tried) return HeldView<owned_refs::WriteView<T>>(std::move(*tried), handle.cell_id());
  if (tried.error() == owned_refs::AccessFailure::Poisoned) lending_detail::poisoned();
  if (lending_detail::held_here(handle.cell_id())) {
    PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
    return std::nullopt;
  }
  PyThreadState* saved = PyEval_SaveThread();
  auto waited = handle.write();
  PyEval_RestoreThread(saved);
  if (!waited) lending_detail::poisoned();
  return HeldView<owned_refs::WriteView<T>>(std::move(*waited), handle.cell_id());
}

}  // namespace corvane::python
