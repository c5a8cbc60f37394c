// `SimulationClock` and `RefSimulationTime`: a run's time as lent to one call of a user object.
// Reads go through the lent reference and fail with the poisoned text once the call has returned;
// what needs no read (the clock's block, its repr, copies of the reference) keeps working.
#include <string>

#include "python/class_cells.h"
#include "python/catalogue.h"
#include "python/lending.h"
#include "python/module_error.h"
#include "python/panic.h"
#include "python/time_classes.h"
#include "python/time_values.h"
#include "python/tracing.h"

namespace corvane::python {

namespace {

// Tracing targets handed to each MethodSpan: the first for the SimulationClock methods, the second
// for the RefSimulationTime methods.
constexpr const char* kClockTarget = "corvane::simulation_clock";
constexpr const char* kRefTarget = "corvane::simulation_time::r#ref";

// Builds a Simulator-kind ModuleError whose debug text is the quoted form of the same message.
// Only RefSimulationTime's strict lookups (time_at, timestamp_at, block_at, block_at_timestamp)
// raise it; the clock's reads with fallback raise ValueError through raise_no_time instead.
ModuleError simulator_error(std::string text) {
  auto debug = errors::debug_quote(text);
  return ModuleError::text_source(ModuleErrorKind::Simulator, std::move(text), std::move(debug));
}

// A block whose date-time cannot be computed or held: the caller's block is out of reach, not an
// internal fault.
PyObject* raise_no_time(const clock::ClockError& error) {
  // Returns null after setting the error, so a handler can hand this call's result straight back
  // to Python.
  set_error_text(PyExc_ValueError, error.display());
  return nullptr;
}

// --- SimulationClock -------------------------------------------------------------------------

PyObject* clock_current_block(PyObject* self) {
  Borrow<SimulationClockValue> keeper;
  if (!kSimulationClockClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  MethodSpan span(kClockTarget, "current_block");
  // The block is stored in the clock's own value, so no lent read is needed and this keeps working
  // after the loan has ended.
  span.returned([&] { return std::to_string(keeper->block); });
  return PyLong_FromUnsignedLongLong(keeper->block);
}

PyObject* clock_previous_observable_block(PyObject* self) {
  Borrow<SimulationClockValue> keeper;
  if (!kSimulationClockClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  MethodSpan span(kClockTarget, "previous_observable_block");
  // Stops at 0 instead of wrapping the unsigned value: block 5 gives 4, and block 0 gives 0 rather
  // than 2^64 - 1.
  const std::uint64_t previous = keeper->block == 0 ? 0 : keeper->block - 1;
  span.returned([&] { return std::to_string(previous); });
  return PyLong_FromUnsignedLongLong(previous);
}

// The date-time of `block` with the fallback to the first known block; one read access.
std::optional<tl::expected<clock::DateTime, clock::ClockError>> time_with_fallback(
    const owned_refs::OwnedRef<clock::SimulationTime>& reference, std::uint64_t block) {
  // An empty view means the read was refused, for example because the loan ended, with the Python
  // error already set. The outer nullopt therefore means "return null", while the inner expected
  // carries the clock's own failure.
  auto view = lend_read(reference);
  if (!view) return std::nullopt;
  return (*view)->time_at(block);
}

PyObject* clock_current_time(PyObject* self) {
  Borrow<SimulationClockValue> keeper;
  if (!kSimulationClockClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  MethodSpan span(kClockTarget, "current_time");
  // Two levels are checked in order: an empty optional is a refused read whose error is already
  // set, and an unexpected value is a block without a date-time, raised as ValueError.
  auto now = time_with_fallback(keeper->reference, keeper->block);
  if (!now) return nullptr;
  if (!*now) return raise_no_time(now->error());
  span.returned([&] { return (*now)->to_rfc3339(); });
  return datetime_to_python(**now);
}

PyObject* clock_elapsed_time(PyObject* self) {
  Borrow<SimulationClockValue> keeper;
  if (!kSimulationClockClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  MethodSpan span(kClockTarget, "elapsed_time");
  auto now = time_with_fallback(keeper->reference, keeper->block);
  if (!now) return nullptr;
  if (!*now) return raise_no_time(now->error());
  std::optional<tl::expected<clock::DateTime, clock::ClockError>> start;
  {
    // The start time takes a second read access of its own. The scope ends that view before the
    // subtraction and conversion. The start is looked up with the same fallback as the current
    // time.
    auto view = lend_read(keeper->reference);
    if (!view) return nullptr;
    start = (*view)->time_at((*view)->start_block());
  }
  if (!*start) return raise_no_time(start->error());
  // The elapsed time is the current block's time minus the start block's time. The trace shows it
  // as whole seconds plus the remaining nanoseconds, for example "90s 0ns".
  const clock::Duration elapsed = (*now)->since(**start);
  span.returned([&] { return std::to_string(elapsed.seconds) + "s " + std::to_string(elapsed.nanos) + "ns"; });
  return duration_to_python(elapsed);
}

PyObject* new_ref_simulation_time(owned_refs::OwnedRef<clock::SimulationTime> reference) {
  // The reference is moved into the new RefSimulationTime. Its reads still go through the same
  // loan, so they fail once that loan has ended.
  return kRefSimulationTimeClass.new_instance(RefSimulationTimeValue{std::move(reference)});
}

PyObject* clock_simulation_time(PyObject* self) {
  Borrow<SimulationClockValue> keeper;
  if (!kSimulationClockClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  MethodSpan span(kClockTarget, "py_simulation_time");
  span.returned([] { return std::string("RefSimulationTime"); });
  return new_ref_simulation_time(keeper->reference);  // a copy: no lock taken, no poisoned test
}

PyObject* clock_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    Borrow<SimulationClockValue> keeper;
    if (!kSimulationClockClass.borrow_shared(self, nullptr, keeper)) return nullptr;
    // Only the stored block is used, so block 42 gives "SimulationClock { current_block: 42 }"
    // even after the loan has ended.
    const std::string text = "SimulationClock { current_block: " + std::to_string(keeper->block) + " }";
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  });
}

// Each entry maps a Python name to its handler; noargs_method adapts the one-argument functions
// for METH_NOARGS. The "name($self)\n--\n\n" docstrings follow CPython's text-signature
// convention, which gives each method its signature for introspection.
PyMethodDef kClockMethods[] = {
    {"elapsed_time", &noargs_method<clock_elapsed_time>, METH_NOARGS, "elapsed_time($self)\n--\n\n"},
    {"current_block", &noargs_method<clock_current_block>, METH_NOARGS, "current_block($self)\n--\n\n"},
    {"previous_observable_block", &noargs_method<clock_previous_observable_block>, METH_NOARGS,
     "previous_observable_block($self)\n--\n\n"},
    {"current_time", &noargs_method<clock_current_time>, METH_NOARGS, "current_time($self)\n--\n\n"},
    {"simulation_time", &noargs_method<clock_simulation_time>, METH_NOARGS, "simulation_time($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Every method reads the clock's value and none changes it (the engine sets a kept clock's block
// and reference only while nothing else can reach the object): nothing ever holds it exclusively,
// so its shared borrows need no count, and a generator's `clock.current_block()` at every block
// makes no atomic updates. A clock kept past its call still fails its reads through the ended loan.
ClassSpec clock_spec() {
  // Besides the methods, only the repr slot is set; no getset table is passed.
  ClassSpec spec =
      catalogue_spec("SimulationClock", kClockMethods, nullptr, {{Py_tp_repr, reinterpret_cast<void*>(&clock_repr)}});
  spec.read_only = true;
  return spec;
}

// kClockSpec is defined before kSimulationClockClass in this file. Within one translation unit,
// static initialisation runs in definition order, so the spec is built before the class object
// reads it.
const ClassSpec kClockSpec = clock_spec();

// --- RefSimulationTime -------------------------------------------------------------------------

// Runs `read(const SimulationTime&)` under one read access of the object's reference.
template <class Read>
auto read_time(PyObject* self, Read&& read) -> std::optional<decltype(read(std::declval<const clock::SimulationTime&>()))> {
  // read_time returns nullopt both when the borrow fails and when the lent read is refused, with
  // the Python error set in both cases. Results that are already optional come back nested: the
  // outer level means failure, the inner level means None.
  Borrow<RefSimulationTimeValue> keeper;
  if (!kRefSimulationTimeClass.borrow_shared(self, nullptr, keeper)) return std::nullopt;
  auto view = lend_read(keeper->reference);
  if (!view) return std::nullopt;
  return read(**view);
}

PyObject* ref_start_block(PyObject* self) {
  MethodSpan span(kRefTarget, "start_block");
  auto block = read_time(self, [](const clock::SimulationTime& t) { return t.start_block(); });
  if (!block) return nullptr;
  span.returned([&] { return std::to_string(*block); });
  return PyLong_FromUnsignedLongLong(*block);
}

PyObject* ref_stop_block(PyObject* self) {
  MethodSpan span(kRefTarget, "stop_block");
  auto block = read_time(self, [](const clock::SimulationTime& t) { return t.stop_block(); });
  if (!block) return nullptr;
  // An empty inner optional means the time has no stop block; Python gets None, and the trace
  // shows it through optional_block_text.
  span.returned([&] { return optional_block_text(*block); });
  if (!*block) Py_RETURN_NONE;
  return PyLong_FromUnsignedLongLong(**block);
}

PyObject* ref_start_time(PyObject* self) {
  MethodSpan span(kRefTarget, "start_time");
  auto time = read_time(self, [](const clock::SimulationTime& t) { return t.start_time(); });
  if (!time) return nullptr;
  // A start block with no date-time raises ValueError here, not SimulatorError, as the clock's
  // reads do.
  if (!*time) return raise_no_time(time->error());
  span.returned([&] { return (*time)->to_rfc3339(); });
  return datetime_to_python(**time);
}

PyObject* ref_first_block(PyObject* self) {
  MethodSpan span(kRefTarget, "first_block");
  // Asks the block provider rather than the time itself; when the provider knows no first block,
  // Python gets None.
  auto block = read_time(self, [](const clock::SimulationTime& t) { return t.block_provider().first_block(); });
  if (!block) return nullptr;
  span.returned([&] { return optional_block_text(*block); });
  if (!*block) Py_RETURN_NONE;
  return PyLong_FromUnsignedLongLong(**block);
}

PyObject* ref_first_time(PyObject* self) {
  MethodSpan span(kRefTarget, "first_time");
  auto time = read_time(self, [](const clock::SimulationTime& t) { return t.block_provider().first_timestamp(); });
  if (!time) return nullptr;
  // The trace shows "Some(<RFC 3339 text>)" or "None", mirroring the None or datetime that Python
  // gets.
  span.returned([&] { return *time ? "Some(" + (*time)->to_rfc3339() + ")" : std::string("None"); });
  if (!*time) Py_RETURN_NONE;
  return datetime_to_python(**time);
}

// `try_time_at`: no fallback to the first block; the engine's errors are SimulatorError.
std::optional<tl::expected<clock::DateTime, clock::ClockError>> strict_time_at(PyObject* self, PyObject* argument) {
  // The argument is converted before the object is borrowed. A non-integer or out-of-range block
  // therefore fails with an error naming "block", and the reference is never touched.
  auto block = convert_u64(argument, "block");
  if (!block) return std::nullopt;
  return read_time(self, [&](const clock::SimulationTime& t) { return t.try_time_at(*block); });
}

constexpr const char* kBlockNames[] = {"block"};
// The two 1s require exactly one argument, given by position or under the keyword "block"; three
// methods share the one name list.
constexpr ArgumentSpec kTimeAt{"time_at", "RefSimulationTime", kBlockNames, 1, 1};
constexpr ArgumentSpec kTimestampAt{"timestamp_at", "RefSimulationTime", kBlockNames, 1, 1};
constexpr ArgumentSpec kClockAt{"clock_at", "RefSimulationTime", kBlockNames, 1, 1};

PyObject* ref_time_at(PyObject* self, PyObject* const* parameters) {
  MethodSpan span(kRefTarget, "time_at");
  auto time = strict_time_at(self, parameters[0]);
  if (!time) return nullptr;
  // Unlike the clock's current_time, a block without a date-time raises SimulatorError, with the
  // clock error's display text as its message.
  if (!*time) return raise(simulator_error(time->error().display()));
  span.returned([&] { return (*time)->to_rfc3339(); });
  return datetime_to_python(**time);
}

PyObject* ref_timestamp_at(PyObject* self, PyObject* const* parameters) {
  MethodSpan span(kRefTarget, "timestamp_at");
  auto time = strict_time_at(self, parameters[0]);
  if (!time) return nullptr;
  if (!*time) return raise(simulator_error(time->error().display()));
  const std::int64_t seconds = (*time)->unix_seconds;  // the sub-second part is ignored
  span.returned([&] { return std::to_string(seconds); });
  return PyLong_FromLongLong(seconds);
}

// Shared by block_at: turns the engine's block-or-error result into a Python int or a
// SimulatorError, and records the block on the caller's span.
PyObject* block_result(const tl::expected<std::uint64_t, clock::ClockError>& block, const MethodSpan& span) {
  if (!block) return raise(simulator_error(block.error().display()));
  span.returned([&] { return std::to_string(*block); });
  return PyLong_FromUnsignedLongLong(*block);
}

constexpr const char* kTimeNames[] = {"time"};
constexpr ArgumentSpec kBlockAt{"block_at", "RefSimulationTime", kTimeNames, 1, 1};

PyObject* ref_block_at(PyObject* self, PyObject* const* parameters) {
  MethodSpan span(kRefTarget, "block_at");
  // The Python datetime is converted before any read, so a bad argument fails with an error naming
  // "time".
  auto time = convert_datetime(parameters[0], "time");
  if (!time) return nullptr;
  auto block = read_time(self, [&](const clock::SimulationTime& t) { return t.block_at(*time); });
  if (!block) return nullptr;
  return block_result(*block, span);
}

constexpr const char* kTimestampNames[] = {"timestamp"};
constexpr ArgumentSpec kBlockAtTimestamp{"block_at_timestamp", "RefSimulationTime", kTimestampNames, 1, 1};

PyObject* ref_block_at_timestamp(PyObject* self, PyObject* const* parameters) {
  MethodSpan span(kRefTarget, "block_at_timestamp");
  auto timestamp = convert_i64(parameters[0], "timestamp");
  if (!timestamp) return nullptr;
  using Result = tl::expected<std::uint64_t, std::string>;
  // Converting the timestamp and looking up its block both happen inside one read access. Both
  // kinds of failure become plain text, so timestamp T that has no date-time raises SimulatorError
  // "Invalid timestamp: T".
  auto block = read_time(self, [&](const clock::SimulationTime& t) -> Result {
    auto time = datetime_from_timestamp(*timestamp);
    if (!time) return tl::make_unexpected("Invalid timestamp: " + std::to_string(*timestamp));
    auto b = t.block_at(*time);
    if (!b) return tl::make_unexpected(b.error().display());
    return *b;
  });
  // Here nullopt is a failed borrow or refused read, whose error is already set; an inner error is
  // the text built above.
  if (!block) return nullptr;
  if (!*block) return raise(simulator_error(block->error()));
  span.returned([&] { return std::to_string(**block); });
  return PyLong_FromUnsignedLongLong(**block);
}

PyObject* ref_clock_at(PyObject* self, PyObject* const* parameters) {
  MethodSpan span(kRefTarget, "clock_at");
  auto block = convert_u64(parameters[0], "block");
  if (!block) return nullptr;
  Borrow<RefSimulationTimeValue> keeper;
  // Only the object is borrowed, with no lent read. The new clock gets a copy of the reference
  // even after the loan has ended: its block and repr still work, and its time reads fail later.
  if (!kRefSimulationTimeClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  span.returned([&] { return "SimulationClock { current_block: " + std::to_string(*block) + " }"; });
  return new_simulation_clock(keeper->reference, *block);  // any block, also outside the run
}

PyObject* ref_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    // The repr is built by calling the two Python-level getters, each with its own read access, so
    // unlike the clock's repr it fails once the loan has ended. For example, start 100 with no
    // stop gives "SimulationTime { start_block: 100, stop_block: None }", and a stop of 200 gives
    // "Some(200)".
    PyObject* start = ref_start_block(self);
    if (!start) return nullptr;
    const auto start_block = PyLong_AsUnsignedLongLong(start);
    Py_DECREF(start);
    PyObject* stop = ref_stop_block(self);
    if (!stop) return nullptr;
    std::string stop_text = "None";
    if (stop != Py_None) stop_text = "Some(" + std::to_string(PyLong_AsUnsignedLongLong(stop)) + ")";
    Py_DECREF(stop);
    const std::string text =
        "SimulationTime { start_block: " + std::to_string(start_block) + ", stop_block: " + stop_text + " }";
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  });
}

// For the methods that take an argument, the ArgumentSpec handed to fast_method names the
// arguments the handler reads as parameters[0]. as_cfunction casts the handler to the PyCFunction
// type that PyMethodDef expects.
PyMethodDef kSimulationClockRefMethods[] = {
    {"start_block", &noargs_method<ref_start_block>, METH_NOARGS, "start_block($self)\n--\n\n"},
    {"start_time", &noargs_method<ref_start_time>, METH_NOARGS, "start_time($self)\n--\n\n"},
    {"stop_block", &noargs_method<ref_stop_block>, METH_NOARGS, "stop_block($self)\n--\n\n"},
    {"block_at", as_cfunction(&fast_method<kBlockAt, ref_block_at>), METH_FASTCALL | METH_KEYWORDS,
     "block_at($self, time)\n--\n\n"},
    {"block_at_timestamp", as_cfunction(&fast_method<kBlockAtTimestamp, ref_block_at_timestamp>),
     METH_FASTCALL | METH_KEYWORDS, "block_at_timestamp($self, timestamp)\n--\n\n"},
    {"first_block", &noargs_method<ref_first_block>, METH_NOARGS, "first_block($self)\n--\n\n"},
    {"first_time", &noargs_method<ref_first_time>, METH_NOARGS, "first_time($self)\n--\n\n"},
    {"time_at", as_cfunction(&fast_method<kTimeAt, ref_time_at>), METH_FASTCALL | METH_KEYWORDS,
     "time_at($self, block)\n--\n\n"},
    {"timestamp_at", as_cfunction(&fast_method<kTimestampAt, ref_timestamp_at>), METH_FASTCALL | METH_KEYWORDS,
     "timestamp_at($self, block)\n--\n\n"},
    {"clock_at", as_cfunction(&fast_method<kClockAt, ref_clock_at>), METH_FASTCALL | METH_KEYWORDS,
     "clock_at($self, block)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Only the repr slot is added; apart from the name and methods, every setting comes from
// catalogue_spec.
const ClassSpec kSimulationClockRefSpec = catalogue_spec("RefSimulationTime", kSimulationClockRefMethods, nullptr,
                                                         {{Py_tp_repr, reinterpret_cast<void*>(&ref_repr)}});

}  // namespace

PyClass<SimulationClockValue> kSimulationClockClass{kClockSpec};
PyClass<RefSimulationTimeValue> kRefSimulationTimeClass{kSimulationClockRefSpec};

// The reference is moved in, together with any block, including one outside the run's range.
PyObject* new_simulation_clock(owned_refs::OwnedRef<clock::SimulationTime> reference, std::uint64_t block) {
  return kSimulationClockClass.new_instance(SimulationClockValue{std::move(reference), block});
}

}  // namespace corvane::python
