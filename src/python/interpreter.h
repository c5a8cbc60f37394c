#pragma once

// Interpreter-lock bookkeeping of the binding layer.
//
// Every thread has an entry count: above 0 while it runs inside a Python-visible call of the
// module (the interpreter called us, so the thread holds the interpreter lock) or while native code
// has attached it. Python references that native code owns are released at once when the count
// says the lock is held; otherwise they wait in a process-wide queue that the next entry or attach
// empties. The queue's mutex is held only to append or to take the whole queue, never while a
// reference count is lowered (which may run arbitrary destructors).

#include <Python.h>

#include <cstdint>

namespace corvane::python {

// The calling thread's entry count.
std::intptr_t entry_count();

// Raises the entry count for one Python-visible call and releases the deferred references;
// lowers the count again when it goes.
class EntryScope {
 public:
  EntryScope();
  ~EntryScope();
  EntryScope(const EntryScope&) = delete;
  EntryScope& operator=(const EntryScope&) = delete;

 private:
  // The thread's count, found once: a thread-local of a shared object costs a call to find.
  std::intptr_t* count_;
};

// Makes sure the calling thread holds the interpreter lock (taking it when the entry count is 0)
// for native code that calls Python outside an entry. Throws Panic when the interpreter is
// finalizing.
class Attach {
 public:
  Attach();
  ~Attach();
  Attach(const Attach&) = delete;
  Attach& operator=(const Attach&) = delete;

 private:
  std::intptr_t* count_;  // as EntryScope's
  bool took_lock_ = false;
  PyGILState_STATE state_{};
};

// Releases a reference that native code owns: at once when the thread holds the lock, else later.
void release_reference(PyObject* object);

// References waiting for the next entry or attach (for tests and diagnostics).
std::size_t deferred_release_count();

// Empties the queue now (the caller holds the interpreter lock).
void release_deferred_references();

}  // namespace corvane::python
