#pragma once

// Ctrl-C during a run. The interpreter lock is held for a whole run, so the interpreter's signal
// handlers run only where the run lets them: the engine asks at block boundaries (every 4,096
// blocks, after each observation, after a block in which a request failed), and a KeyboardInterrupt
// (or whatever a handler raised) is kept here and raised as itself when the step has ended. An
// exception that is no `Exception` (KeyboardInterrupt, SystemExit) raised inside a user object's
// method is kept the same way, so it is not turned into the module's error text.

#include <Python.h>

#include "engine/simulator.h"

namespace corvane::python {

// One per running call (`run`, `run_to_dict`, one `__next__`): installs the poll on the simulator
// and removes it at the end; runs inside a run (a Python object running another simulator) keep
// their own.
class RunInterrupts {
 public:
  explicit RunInterrupts(engine::Simulator& simulator);
  ~RunInterrupts();
  RunInterrupts(const RunInterrupts&) = delete;
  RunInterrupts& operator=(const RunInterrupts&) = delete;

  // True when an interrupt was kept during this call.
  bool pending() const noexcept { return kept_ != nullptr; }
  // Raises the kept exception as the pending Python exception; returns nullptr.
  PyObject* raise();

 private:
  static bool poll(void* context) noexcept;

  engine::Simulator& simulator_;
  RunInterrupts* outer_;
  PyObject* kept_ = nullptr;

  friend bool keep_interrupt(PyObject* exception);
};

// Keeps `exception` (borrowed) for the running call when it is no `Exception` and no panic;
// false outside a run or for other exceptions.
bool keep_interrupt(PyObject* exception);

}  // namespace corvane::python
