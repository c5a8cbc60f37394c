// `register`, `describe` and `observe` on a user object, for protocol and generator bindings alike.
#include <string>
#include <utility>

#include "decimal/decimal.h"
#include "python/call_frame.h"
#include "python/metric_classes.h"
#include "python/object_bindings.h"
#include "python/observable_registration.h"
#include "python/panic.h"
#include "python/shared_state_views.h"
#include "python/time_classes.h"
#include "python/tracing.h"

namespace corvane::python {

namespace {

// The pending Python error as a Binding error of the engine.
errors::ChainedError binding_failure() {
  // Takes the raised exception, clearing the indicator, and wraps it as an engine error.
  Owned error(PyErr_GetRaisedException());
  return general_error(ModuleError::binding(error.get()));
}

// A reported value as a decimal: an int that fits 64 bits exactly, anything else through its text
// (plain, then scientific notation); nullopt with ValueError when the text is no number.
std::optional<decimal::Decimal> observed_value(PyObject* value) {
  if (PyLong_Check(value)) {
    int overflow = 0;
    const long long whole = PyLong_AsLongLongAndOverflow(value, &overflow);
    // -1 with an error set means the conversion failed. The exception stays pending for
    // binding_failure to take.
    if (whole == -1 && PyErr_Occurred()) return std::nullopt;
    // An overflowing int falls through to its text; for example, 2**64 is parsed from
    // "18446744073709551616".
    if (overflow == 0) return decimal::Decimal::from_i64(whole);
  }
  // Non-int values such as floats go through str(); for example, 0.1 arrives as "0.1" and 1e-07
  // needs the scientific-notation parse.
  Owned text(PyObject_Str(value));
  if (!text) return std::nullopt;
  const char* utf8 = PyUnicode_AsUTF8(text.get());
  if (!utf8) return std::nullopt;
  auto parsed = decimal::Decimal::from_str(utf8);
  if (!parsed) {
    // Sets a ValueError so the caller's binding_failure has an exception to take.
    set_error_text(PyExc_ValueError, decimal::message(parsed.error()));
    return std::nullopt;
  }
  return *parsed;
}

}  // namespace

PyObject* lend_clock(const engine::SimulationClock& clock,
                     std::optional<owned_refs::RefGuard<clock::SimulationTime>>& guard) {
  // The guard is placed in the caller's optional, so the simulation time stays lent for as long as
  // the caller keeps that optional alive.
  auto [made, reference] = owned_refs::RefGuard<clock::SimulationTime>::make(*clock.simulation_time());
  guard.emplace(std::move(made));
  return new_simulation_clock(std::move(reference), clock.current_block());
}

tl::expected<fields::ObservableRegistration, errors::ChainedError> call_register(PyObject* inner, const char* target) {
  MethodSpan span(target, "registration");
  Attach attach;
  fields::ObservableRegistration record;
  // Placeholder only, overwritten by the call below. It is declared outside the block so the
  // result can outlive the guard.
  tl::expected<Owned, ModuleError> called = tl::make_unexpected(ModuleError::unit(ModuleErrorKind::Binding));
  {
    // The block ends the mutable lend of `record` before it is moved into the result, so Python no
    // longer reaches it when it is read.
    auto [guard, handle] = owned_refs::RefMutGuard<fields::ObservableRegistration>::make(record);
    called = call_user_method<1>(inner, UserMethod::Register, {Owned(new_observable_registration(handle))});
  }
  tl::expected<fields::ObservableRegistration, errors::ChainedError> result =
      called ? tl::expected<fields::ObservableRegistration, errors::ChainedError>(std::move(record))
             : tl::make_unexpected(general_error(called.error()));
  span.returned([&] { return result_debug(result); });
  return result;
}

tl::expected<engine::ObservableDescription, errors::ChainedError> call_describe(
    PyObject* inner, const fields::SimulatorRegistry& registry, const char* target) {
  MethodSpan span(target, "describe");
  Attach attach;
  auto result = [&]() -> tl::expected<engine::ObservableDescription, errors::ChainedError> {
    // The registry is lent only for the duration of the call; the guard ends when this lambda
    // returns.
    auto [guard, handle] = owned_refs::RefGuard<fields::SimulatorRegistry>::make(registry);
    auto called =
        call_user_method<1>(inner, UserMethod::Describe, {Owned(new_metric_registry(RegistryHandle(handle)))});
    if (!called) return tl::make_unexpected(general_error(called.error()));
    std::optional<ObservableDescriptionValue> copy;
    {
      // The description is copied out under a shared borrow; one still mutably borrowed on the
      // Python side causes a panic instead of a copy.
      Borrow<ObservableDescriptionValue> keeper;
      Instance<ObservableDescriptionValue>* description = kObservableDescriptionClass.cast(called->get());
      // A return value of any other class becomes a Binding error built from the pending Python
      // exception.
      if (!description) return tl::make_unexpected(binding_failure());
      if (!keeper.shared(description)) throw Panic("Already mutably borrowed");
      copy = *keeper;
    }
    // Conversion uses the copy after the borrow block has ended, so no borrow of the Python object
    // is held while it runs.
    return description_into_engine(*copy, registry);
  }();
  span.returned([&] { return result ? result->debug() : "Err(" + result.error().debug() + ")"; });
  return result;
}

tl::expected<engine::Observations, errors::ChainedError> call_observe(PyObject* inner, const engine::FieldSet* filter,
                                                                      const engine::SimulationClock& clock,
                                                                      const engine::SharedStateRef& state,
                                                                      const char* target) {
  MethodSpan span(target, "observe");
  Attach attach;
  auto result = [&]() -> tl::expected<engine::Observations, errors::ChainedError> {
    Owned metrics;
    // With a filter, the user method gets a list of metric names; without one, it gets None in
    // that place.
    if (filter) {
      metrics = Owned(PyList_New(0));
      for (const auto& field : *filter) {
        Owned name(metrics ? new_metric_name(field) : nullptr);
        if (!name || PyList_Append(metrics.get(), name.get()) < 0) {
          // A failed name or append leaves `metrics` empty and stops the loop, with the Python
          // error still set.
          metrics = Owned();
          break;
        }
      }
    } else {
      metrics = Owned(Py_NewRef(Py_None));
    }
    // Declared inside the lambda, so the clock and the shared state stay lent through the user
    // call and are released when the lambda returns.
    std::optional<owned_refs::RefGuard<clock::SimulationTime>> clock_guard;
    Owned py_clock(lend_clock(clock, clock_guard));
    auto [state_guard, state_handle] = owned_refs::RefGuard<engine::SharedStateRef>::make(state);
    auto called =
        call_user_method<3>(inner, UserMethod::Observe,
                            {std::move(metrics), std::move(py_clock), Owned(new_ref_shared_state(state_handle))});
    if (!called) return tl::make_unexpected(general_error(called.error()));
    // Only a dict is accepted; a list, for example, raises "'list' object cannot be cast as
    // 'dict'".
    if (!PyDict_Check(called->get())) {
      PyErr_Format(PyExc_TypeError, "'%s' object cannot be cast as 'dict'", Py_TYPE(called->get())->tp_name);
      return tl::make_unexpected(binding_failure());
    }
    engine::Observations out;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    // The first key that is not a metric name, or value that is not a number, aborts the whole
    // observation and discards the values read so far.
    while (PyDict_Next(called->get(), &position, &key, &value)) {
      Instance<MetricNameValue>* name = kMetricNameClass.cast(key);
      if (!name) return tl::make_unexpected(binding_failure());
      auto number = observed_value(value);
      if (!number) return tl::make_unexpected(binding_failure());
      // Two keys naming the same field keep the later one in dict order.
      out.insert_or_assign(name->value.field, engine::MetricValue(*number));
    }
    return out;
  }();
  span.returned(
      [&] { return result ? std::to_string(result->size()) + " values" : "Err(" + result.error().debug() + ")"; });
  return result;
}

}  // namespace corvane::python
