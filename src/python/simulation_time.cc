// `SimulationTime`: the simulated period, built at once by its two static methods and held until
// the simulator builder takes it.
#include <string>

#include "python/catalogue.h"
#include "market/client/market_blocks.h"
#include "python/module_error.h"
#include "python/time_classes.h"
#include "python/time_values.h"
#include "python/tracing.h"
#include "runtime/runtime.h"

namespace corvane::python {

namespace {

constexpr const char* kTarget = "corvane::simulation_time::builder";

// Only the True and False singletons pass, and the result is an identity test against Py_True. Any
// other object raises a cast error to "bool", which is then prefixed with the argument's name.
std::optional<bool> convert_bool(PyObject* object, const char* argument) {
  if (!PyBool_Check(object)) {  // an int such as 1 is no bool
    raise_cast_error(object, "bool");
    prefix_argument_error(argument);
    return std::nullopt;
  }
  return object == Py_True;
}

PyObject* new_time(clock::SimulationTime time, const MethodSpan& span) {
  // The trace text is built here, before the time is moved into the new slot on the next line.
  span.returned([&] { return "SimulationTime { inner: Some(" + time.debug() + ") }"; });
  return kSimulationTimeClass.new_instance(SimulationTimeSlot{std::move(time)});
}

// Loading real blocks is no broken invariant: a missing market-data client, a failed query or an
// end before the first block are the caller's to fix, so they come back as SimulatorBuilderError.
PyObject* historical_failure(const errors::ChainedError& error) { return raise(builder_error(error.alternate())); }

constexpr const char* kBlockRangeNames[] = {"start_block", "end_block", "historical"};
// All three arguments are required (minimum and maximum are both 3), by position or by keyword.
constexpr ArgumentSpec kBlockRange{"block_range", "SimulationTime", kBlockRangeNames, 3, 3};

PyObject* block_range(PyObject*, PyObject* const* parameters) {
  // Arguments are converted in order, and the first one that fails returns at once; the span opens
  // only after all three have passed.
  auto start = convert_u64(parameters[0], "start_block");
  if (!start) return nullptr;
  auto end = convert_u64(parameters[1], "end_block");
  if (!end) return nullptr;
  auto historical = convert_bool(parameters[2], "historical");
  if (!historical) return nullptr;
  MethodSpan span(kTarget, "block_range");
  if (!*historical) {
    // Nothing is validated: an end below the start is kept as given.
    return new_time(clock::SimulationTime(*start, *end, clock::SimulationBlockProvider{}), span);
  }
  // A historical range asks the market-data source for its blocks. Any failure to load them comes
  // back as SimulatorBuilderError through historical_failure.
  market::client::MarketBlockSource source;
  auto time = clock::SimulationTime::historical_block_range(source, *start, *end);
  if (!time) return historical_failure(time.error());
  return new_time(std::move(*time), span);
}

constexpr const char* kTimestampRangeNames[] = {"start_timestamp", "end_timestamp", "historical"};
constexpr ArgumentSpec kTimestampRange{"timestamp_range", "SimulationTime", kTimestampRangeNames, 3, 3};

PyObject* timestamp_range(PyObject*, PyObject* const* parameters) {
  auto start = convert_datetime(parameters[0], "start_timestamp");
  if (!start) return nullptr;
  auto end = convert_datetime(parameters[1], "end_timestamp");
  if (!end) return nullptr;
  auto historical = convert_bool(parameters[2], "historical");
  if (!historical) return nullptr;
  MethodSpan span(kTarget, "timestamp_range");
  // A non-historical range keeps this default-constructed provider; only a historical one replaces
  // it with fetched blocks.
  clock::BlockProvider provider;
  if (*historical) {
    // A historical range needs the global runtime: an unavailable runtime is reported like any
    // other loading failure.
    auto rt = runtime::global_runtime();
    if (!rt) return historical_failure(errors::ChainedError(rt.error()));
    market::client::MarketBlockSource source;
    // block_on waits for the fetch to finish, so the lambda's captures by reference stay valid.
    // Its outer result is the runtime's failure, and its inner result is the fetch's own error.
    auto fetched = (*rt)->block_on([&source, &start, &end] {
      return clock::KestrixBlockProvider::fetch(source, clock::BlockNumberOrTimestamp{*start},
                                                std::optional<clock::BlockNumberOrTimestamp>{*end});
    });
    if (!fetched) return historical_failure(errors::ChainedError(fetched.error()));
    if (!*fetched) return historical_failure(errors::ChainedError::from(fetched->error()));
    provider = clock::BlockProvider(std::move(**fetched));
  }
  auto time = clock::SimulationTime::create(*start, *end, std::move(provider));
  // Failures of create also go through historical_failure, so even a non-historical range that
  // create refuses comes back as SimulatorBuilderError.
  if (!time) return historical_failure(time.error());
  return new_time(std::move(*time), span);
}

template <std::optional<std::uint64_t> (*Read)(const clock::SimulationTime&)>
PyObject* read_block(PyObject* self, const char* name) {
  Borrow<SimulationTimeSlot> keeper;
  if (!kSimulationTimeClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  MethodSpan span(kTarget, name);
  // An empty slot holds no time, so its reads raise the builder error instead of returning a
  // block.
  if (!keeper->time) return raise(builder_error(kUninitializedSimulationTime));
  const auto block = Read(*keeper->time);
  span.returned([&] { return optional_block_text(block); });
  if (!block) Py_RETURN_NONE;
  return PyLong_FromUnsignedLongLong(*block);
}

// start_block's value is wrapped in an optional only so that both readers fit read_block's one
// signature; a start read never gives None.
std::optional<std::uint64_t> read_start(const clock::SimulationTime& t) { return t.start_block(); }
std::optional<std::uint64_t> read_stop(const clock::SimulationTime& t) { return t.stop_block(); }

PyObject* start_block(PyObject* self) { return read_block<read_start>(self, "start_block"); }
PyObject* stop_block(PyObject* self) { return read_block<read_stop>(self, "stop_block"); }

// The two METH_STATIC entries are called without an instance, which is why their handlers leave
// the first parameter unnamed.
PyMethodDef kMethods[] = {
    {"start_block", &noargs_method<start_block>, METH_NOARGS, "start_block($self)\n--\n\n"},
    {"stop_block", &noargs_method<stop_block>, METH_NOARGS, "stop_block($self)\n--\n\n"},
    {"timestamp_range", as_cfunction(&fast_method<kTimestampRange, timestamp_range>),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "timestamp_range(start_timestamp, end_timestamp, historical)\n--\n\n"},
    {"block_range", as_cfunction(&fast_method<kBlockRange, block_range>), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "block_range(start_block, end_block, historical)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

const ClassFacts& facts() {
  // A function-local static, so the catalogue lookup runs once, on first use; kSpec's initialiser
  // below is that first use.
  static const ClassFacts& f = *find_class("SimulationTime");
  return f;
}

// Unlike the specs built with catalogue_spec, every setting here is copied from the catalogue's
// facts for "SimulationTime", including its subclassable, read-only and thread-bound settings.
const ClassSpec kSpec{facts().class_name, facts().type_module, doc_text(facts()), facts().subclassable,
                      facts().read_only, facts().thread_bound_path, kMethods};

}  // namespace

PyClass<SimulationTimeSlot> kSimulationTimeClass{kSpec};

}  // namespace corvane::python
