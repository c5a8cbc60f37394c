// `TxGeneratorBinding`: `next(clock, state, metrics)` of a user object at every block, and
// `initialize` / `consume` when it consumes observables.
#include <fmt/format.h>

#include "engine/shared_state.h"
#include "python/call_frame.h"
#include "python/interpreter.h"
#include "python/metric_classes.h"
#include "python/object_bindings.h"
#include "python/panic.h"
#include "python/protocol_binding.h"
#include "python/shared_state_views.h"
#include "python/tracing.h"
#include "python/tx_request.h"

namespace corvane::python {

namespace {

ModuleError pending_binding_error() {
  Owned error(PyErr_GetRaisedException());
  return ModuleError::binding(error.get());
}

// A 2-tuple (a subclass counts): its first item as a fast sequence (never a `str`) and its second
// as the optional next block, read into `out` (the caller's, so that the block just written is not
// copied whole at once); false with the Python error set.
struct PairResult {
  Owned items;
  engine::BlockHint block;
};
bool read_pair(PyObject* result, PairResult& out) {
  if (!PyTuple_Check(result)) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be cast as 'tuple'", Py_TYPE(result)->tp_name);
    return false;
  }
  if (PyTuple_GET_SIZE(result) != 2) {
    PyErr_Format(PyExc_ValueError, "expected tuple of length 2, but got tuple of length %zd", PyTuple_GET_SIZE(result));
    return false;
  }
  PyObject* first = PyTuple_GET_ITEM(result, 0);
  if (PyList_CheckExact(first) || PyTuple_CheckExact(first)) {
    // A list or a tuple (the usual answer) is its own fast sequence, and no str.
    out.items = Owned(Py_NewRef(first));
  } else {
    if (!refuse_str_as_sequence(first, nullptr)) return false;
    out.items = Owned(PySequence_Fast(first, "'Sequence' expected"));
    if (!out.items) return false;
  }
  PyObject* second = PyTuple_GET_ITEM(result, 1);
  // A failure drops the items at once, as before anything else is done with the error.
  const auto failed = [&out] {
    out.items = Owned();
    return false;
  };
  if (second != Py_None) {
    if (PyLong_CheckExact(second) && PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(second))) {
      // A small int (any real block number) holds its value in place; a negative one is read
      // below, for its error.
      const Py_ssize_t value = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(second));
      if (value >= 0) {
        out.block = static_cast<std::uint64_t>(value);
        return true;
      }
    }
    // An int is its own index: read as it is, with the same errors.
    Owned index(PyLong_CheckExact(second) ? Py_NewRef(second) : PyNumber_Index(second));
    if (!index) return failed();
    const unsigned long long block = PyLong_AsUnsignedLongLong(index.get());
    if (block == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return failed();
    out.block = block;
  }
  return true;
}

// The engine's request of the one item of a result, appended to `out` (nothing on an error).
tl::expected<void, ModuleError> one_request(PyObject* item, std::vector<ledger::TxRequest>& out) {
  if (auto own = own_tx_request_into(item, out)) return std::move(*own);
  auto record = extract_tx_request(item);
  if (!record) return tl::make_unexpected(pending_binding_error());
  auto request = tx_request_into_engine(std::move(*record));
  if (!request) return tl::make_unexpected(std::move(request.error()));
  out.push_back(std::move(*request));
  return {};
}

}  // namespace

std::unique_ptr<engine::TxGenerator> TxGeneratorBinding::clone() const {
  require_attached();
  return std::make_unique<TxGeneratorBinding>(*this);
}

std::string TxGeneratorBinding::debug() const {
  return fmt::format("TxGeneratorBinding {{ inner: Py({}), id: {}, is_observable: {}, is_observable_consumer: {} }}",
                     static_cast<const void*>(inner_.get()), id_.debug(), observable_, consumer_);
}

tl::expected<engine::BlockHint, engine::EngineError> TxGeneratorBinding::next(
    const engine::SimulationClock& clock, engine::SharedState& state, const std::vector<ledger::TxRequest>&,
    const engine::ObserverOutputs& metrics, std::vector<ledger::TxRequest>& out) {
  MethodSpan span(kTarget, "next");
  Attach attach;
  auto result = [&]() -> tl::expected<engine::BlockHint, ModuleError> {
    KeptLoan<KeptArguments::ClockGuard> clock_loan(next_arguments_);
    KeptLoan<KeptArguments::StateGuard> state_loan(next_arguments_);
    KeptLoan<KeptArguments::MetricsGuard> metrics_loan(next_arguments_);
    Owned py_clock(next_arguments_.clock(clock, clock_loan.guard()));
    Owned py_state(next_arguments_.mut_shared_state(state, state_loan.guard()));
    Owned py_metrics(next_arguments_.metrics(metrics, metrics_loan.guard()));
    auto called = call_user_method<3>(inner_.get(), UserMethod::Next,
                                      {std::move(py_clock), std::move(py_state), std::move(py_metrics)});
    if (!called) return tl::make_unexpected(std::move(called.error()));
    PairResult pair;
    if (!read_pair(called->get(), pair)) return tl::make_unexpected(pending_binding_error());
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(pair.items.get());
    if (n == 1) {
      // One request (a generator's usual answer): read and converted in a row, as below.
      auto done = one_request(PySequence_Fast_GET_ITEM(pair.items.get(), 0), out);
      if (!done) return tl::make_unexpected(std::move(done.error()));
      return pair.block;
    }
    // Every item is read before any is converted: a bad item leaves nothing behind.
    std::vector<PyTxRequest> records;
    records.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      auto record = extract_tx_request(PySequence_Fast_GET_ITEM(pair.items.get(), i));
      if (!record) return tl::make_unexpected(pending_binding_error());
      records.push_back(std::move(*record));
    }
    const std::size_t first = out.size();
    for (auto& record : records) {
      auto request = tx_request_into_engine(std::move(record));
      if (!request) {
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
        return tl::make_unexpected(std::move(request.error()));
      }
      out.push_back(std::move(*request));
    }
    return pair.block;
  }();
  span.returned([&] { return result ? std::string("Ok(..)") : "Err(" + result.error().debug() + ")"; });
  if (!result) return tl::make_unexpected(engine::EngineError::generic(result.error().message()));
  return *result;
}

tl::expected<void, errors::ChainedError> TxGeneratorBinding::initialize(const fields::SimulatorRegistry& registry,
                                                                        const clock::DateTime&) {
  MethodSpan span(kTarget, "initialize");
  Attach attach;
  auto result = [&]() -> tl::expected<void, errors::ChainedError> {
    auto [guard, handle] = owned_refs::RefGuard<fields::SimulatorRegistry>::make(registry);
    auto called =
        call_user_method<1>(inner_.get(), UserMethod::Initialize, {Owned(new_metric_registry(RegistryHandle(handle)))});
    if (!called) return tl::make_unexpected(general_error(called.error()));
    return {};
  }();
  span.returned([&] { return result ? std::string("Ok(())") : "Err(" + result.error().debug() + ")"; });
  return result;
}

tl::expected<engine::RequiredObservables, errors::ChainedError> TxGeneratorBinding::required_observables(
    const fields::SimulatorRegistry& registry, const engine::SimulationClock& clock) {
  MethodSpan span(kTarget, "required_observables");
  Attach attach;
  auto result = [&]() -> tl::expected<engine::RequiredObservables, errors::ChainedError> {
    auto [guard, handle] = owned_refs::RefGuard<fields::SimulatorRegistry>::make(registry);
    std::optional<owned_refs::RefGuard<clock::SimulationTime>> clock_guard;
    Owned py_clock(lend_clock(clock, clock_guard));
    auto called = call_user_method<2>(inner_.get(), UserMethod::Consume,
                                      {Owned(new_metric_registry(RegistryHandle(handle))), std::move(py_clock)});
    if (!called) return tl::make_unexpected(general_error(called.error()));
    PairResult pair;
    if (!read_pair(called->get(), pair)) return tl::make_unexpected(general_error(pending_binding_error()));
    engine::RequiredObservables out;
    out.next_block = pair.block;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(pair.items.get());
    for (Py_ssize_t i = 0; i < n; ++i) {
      Instance<MetricNameValue>* name = kMetricNameClass.cast(PySequence_Fast_GET_ITEM(pair.items.get(), i));
      if (!name) return tl::make_unexpected(general_error(pending_binding_error()));
      out.fields.insert(name->value.field);
    }
    return out;
  }();
  span.returned([&] { return result_debug(result); });
  return result;
}

tl::expected<fields::ObservableRegistration, errors::ChainedError> TxGeneratorBinding::registration() const {
  return call_register(inner_.get(), kTarget);
}

tl::expected<engine::ObservableDescription, errors::ChainedError> TxGeneratorBinding::describe(
    const fields::SimulatorRegistry& registry) const {
  return call_describe(inner_.get(), registry, kTarget);
}

tl::expected<engine::Observations, errors::ChainedError> TxGeneratorBinding::observe(
    const engine::FieldSet* filter, const engine::SimulationClock& clock, const engine::SharedStateRef& state) {
  return call_observe(inner_.get(), filter, clock, state, kTarget);
}

}  // namespace corvane::python
