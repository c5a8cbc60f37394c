#include "python/run_interrupts.h"

#include "python/panic.h"

namespace corvane::python {

namespace {

RunInterrupts* g_running = nullptr;  // the innermost running call; the interpreter lock guards it

}  // namespace

RunInterrupts::RunInterrupts(engine::Simulator& simulator) : simulator_(simulator), outer_(g_running) {
  g_running = this;
  simulator_.set_interrupt_poll(engine::InterruptPoll{&RunInterrupts::poll, this});
}

RunInterrupts::~RunInterrupts() {
  simulator_.set_interrupt_poll(engine::InterruptPoll{});
  g_running = outer_;
  Py_XDECREF(kept_);
}

PyObject* RunInterrupts::raise() {
  PyErr_SetRaisedException(kept_);  // steals
  kept_ = nullptr;
  return nullptr;
}

bool RunInterrupts::poll(void* context) noexcept {
  auto* self = static_cast<RunInterrupts*>(context);
  if (self->kept_) return true;
  // Runs the interpreter's handlers of the signals that arrived (on the main thread only); what
  // a handler raised is kept, whatever its type.
  if (PyErr_CheckSignals() == 0) return false;
  self->kept_ = PyErr_GetRaisedException();
  return true;
}

bool keep_interrupt(PyObject* exception) {
  if (!g_running || !exception) return false;
  if (PyErr_GivenExceptionMatches(exception, PyExc_Exception) ||
      PyErr_GivenExceptionMatches(exception, panic_exception_type())) {
    return false;
  }
  if (!g_running->kept_) g_running->kept_ = Py_NewRef(exception);
  return true;
}

}  // namespace corvane::python
