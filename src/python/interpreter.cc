#include "python/interpreter.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "python/panic.h"
#include "python/process_cells.h"

namespace corvane::python {

namespace {

thread_local std::intptr_t t_entry_count = 0;

std::mutex g_deferred_mutex;
std::vector<PyObject*> g_deferred;     // guarded by g_deferred_mutex
std::atomic<bool> g_deferred_pending;  // set with the first queued reference: entries look here first

}  // namespace

std::intptr_t entry_count() { return t_entry_count; }

void release_deferred_references() {
  if (!g_deferred_pending.load(std::memory_order_acquire)) return;
  std::vector<PyObject*> taken;
  {
    std::lock_guard lock(g_deferred_mutex);
    taken.swap(g_deferred);
    g_deferred_pending.store(false, std::memory_order_relaxed);
  }
  for (PyObject* object : taken) Py_DECREF(object);  // in queue order, without the mutex
}

std::size_t deferred_release_count() {
  std::lock_guard lock(g_deferred_mutex);
  return g_deferred.size();
}

EntryScope::EntryScope() : count_(&t_entry_count) {
  // The address is opaque from here on: where the scope is inlined the compiler would otherwise
  // find the thread-local again (a second call) at its end rather than keep the one it found.
  asm("" : "+r"(count_));
  ++*count_;
  release_deferred_references();
}

EntryScope::~EntryScope() { --*count_; }

Attach::Attach() : count_(&t_entry_count) {
  if (*count_ <= 0) {
    if (Py_IsFinalizing()) throw Panic("Cannot attach to the Python interpreter while it is finalizing.");
    state_ = PyGILState_Ensure();
    took_lock_ = true;
  }
  ++*count_;
  release_deferred_references();
}

Attach::~Attach() {
  --*count_;
  if (took_lock_) PyGILState_Release(state_);
}

void release_reference(PyObject* object) {
  if (!object) return;
  if (t_entry_count > 0) {
    Py_DECREF(object);
    return;
  }
  {
    std::lock_guard lock(g_deferred_mutex);
    g_deferred.push_back(object);
    g_deferred_pending.store(true, std::memory_order_release);
  }
  // Whatever still waits when the interpreter ends died with it.
  forget_at_finalize(&g_deferred, [] {
    std::lock_guard lock(g_deferred_mutex);
    g_deferred.clear();
    g_deferred_pending.store(false, std::memory_order_relaxed);
  });
}

}  // namespace corvane::python
