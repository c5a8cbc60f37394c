// `ActorBuilder`: the description of one actor before the simulator is built. Every method leaves
// a complete description behind, also when it fails; `SimulatorBuilder.add_actor` takes a copy.
#include <string>
#include <utility>

#include "python/actor_classes.h"
#include "python/catalogue.h"
#include "python/class_cells.h"
#include "python/simulator_classes.h"
#include "python/tracing.h"
#include "python/wallet_conversions.h"
#include "types/identifier.h"
#include "types/token_symbol.h"

namespace corvane::python {

namespace {

// The tracing target each method's span is recorded under.
constexpr const char* kActorBuilderTarget = "corvane::actor_builder";

constexpr const char* kNewNames[] = {"name"};
// The constructor takes just the `name` argument, named `name` in error messages.
constexpr ArgumentSpec kNew{"__new__", "ActorBuilder", kNewNames, 1, 1};

// The name is checked as an identifier before any object is made, so a bad name raises the wallet
// identifier error and creates nothing. The spec starts with empty balances and metrics. Passing
// `subtype` lets Python subclasses construct instances of themselves.
PyObject* actor_builder_new(PyTypeObject* subtype, PyObject* const* parameters) {
  auto name = convert_str(parameters[0], "name");
  if (!name) return nullptr;
  MethodSpan span(kActorBuilderTarget, "new");
  if (!types::Identifier::make(*name)) return raise_wallet_identifier_error(*name);
  return kActorBuilderClass.new_instance(ActorBuilderValue{engine::ActorSpec{std::move(*name), {}, {}}}, subtype);
}

// A method result must be a new reference, so `self` gains one before it is returned. This is what
// lets calls chain, as in `builder.with_balance(...).require_metric(...)`.
PyObject* self_returned(PyObject* self) {
  Py_INCREF(self);
  return self;
}

constexpr const char* kBalanceNames[] = {"token", "amount"};
constexpr ArgumentSpec kWithBalance{"with_balance", "ActorBuilder", kBalanceNames, 2, 2};

// The borrow and both conversions run before anything is written, so a failing argument leaves the
// spec as it was. `insert_or_assign` replaces an earlier amount for the same token: a balance of 1
// then 2 for one token leaves 2, not 3.
PyObject* with_balance(PyObject* self, PyObject* const* parameters) {
  Borrow<ActorBuilderValue> keeper;
  if (!kActorBuilderClass.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  auto token = convert_str(parameters[0], "token");
  if (!token) return nullptr;
  auto amount = convert_decimal(parameters[1], "amount");
  if (!amount) return nullptr;
  MethodSpan span(kActorBuilderTarget, "with_balance");
  auto symbol = types::TokenSymbol::make(*token);
  if (!symbol) return raise_wallet_symbol_error(*token);
  keeper->spec.balances.insert_or_assign(std::move(*symbol), *amount);
  return self_returned(self);
}

constexpr const char* kMetricNames[] = {"metric"};
constexpr ArgumentSpec kRequireMetric{"require_metric", "ActorBuilder", kMetricNames, 1, 1};

// Metrics are appended with no duplicate check, so requiring one twice lists it twice.
PyObject* require_metric(PyObject* self, PyObject* const* parameters) {
  Borrow<ActorBuilderValue> keeper;
  if (!kActorBuilderClass.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  auto metric = convert_str(parameters[0], "metric");
  if (!metric) return nullptr;
  MethodSpan span(kActorBuilderTarget, "require_metric");
  keeper->spec.metrics.push_back(std::move(*metric));
  return self_returned(self);
}

// The item converter for `require_metrics`, given no argument name.
std::optional<std::string> metric_text(PyObject* item) { return convert_str(item, nullptr); }

constexpr const char* kMetricsNames[] = {"metrics"};
constexpr ArgumentSpec kRequireMetrics{"require_metrics", "ActorBuilder", kMetricsNames, 1, 1};

// The whole sequence is converted before any metric is appended, so one bad item adds none of
// them.
PyObject* require_metrics(PyObject* self, PyObject* const* parameters) {
  Borrow<ActorBuilderValue> keeper;
  if (!kActorBuilderClass.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  auto metrics = convert_sequence<std::string, &metric_text>(parameters[0], "metrics");
  if (!metrics) return nullptr;
  MethodSpan span(kActorBuilderTarget, "require_metrics");
  for (auto& metric : *metrics) keeper->spec.metrics.push_back(std::move(metric));
  return self_returned(self);
}

// Only a shared borrow is needed because nothing is changed.
PyObject* builder_get_name(PyObject* self) {
  Borrow<ActorBuilderValue> keeper;
  if (!kActorBuilderClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  MethodSpan span(kActorBuilderTarget, "get_name");
  return text_to_py(keeper->spec.name);
}

// A snapshot: token text to `decimal.Decimal`, the amount's places kept.
PyObject* get_wallet(PyObject* self) {
  Borrow<ActorBuilderValue> keeper;
  if (!kActorBuilderClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  MethodSpan span(kActorBuilderTarget, "get_wallet");
  // Each balance is added to a fresh dictionary, so later changes to the builder do not reach a
  // returned snapshot.
  PyObject* out = PyDict_New();
  if (!out) return nullptr;
  for (const auto& [token, amount] : keeper->spec.balances) {
    PyObject* key = text_to_py(token.as_str());
    // The value is only made if the key was made, so one failure check covers both.
    PyObject* value = key ? decimal_to_python(amount) : nullptr;
    // `PyDict_SetItem` takes its own references, so key and value are released here whether or not
    // storing succeeded.
    const bool stored = value && PyDict_SetItem(out, key, value) == 0;
    Py_XDECREF(key);
    Py_XDECREF(value);
    // On any failure the partly filled dictionary is dropped and the pending exception is left for
    // the caller.
    if (!stored) {
      Py_DECREF(out);
      return nullptr;
    }
  }
  return out;
}

// Each docstring begins with "name($self, ...)\n--\n\n", the form from which Python reads a text
// signature. The all-null entry ends the table.
PyMethodDef kActorBuilderMethods[] = {
    {"with_balance", as_cfunction(&fast_method<kWithBalance, with_balance>), kFastKeywords,
     "with_balance($self, token, amount)\n--\n\n"},
    {"get_name", &noargs_method<builder_get_name>, METH_NOARGS, "get_name($self)\n--\n\n"},
    {"get_wallet", &noargs_method<get_wallet>, METH_NOARGS, "get_wallet($self)\n--\n\n"},
    {"require_metric", as_cfunction(&fast_method<kRequireMetric, require_metric>), kFastKeywords,
     "require_metric($self, metric)\n--\n\n"},
    {"require_metrics", as_cfunction(&fast_method<kRequireMetrics, require_metrics>), kFastKeywords,
     "require_metrics($self, metrics)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr}};

// The `Py_tp_new` slot sends construction through the argument check of `kNew` to
// `actor_builder_new`.
const ClassSpec kActorBuilderSpec =
    catalogue_spec("ActorBuilder", kActorBuilderMethods, nullptr,
                   {{Py_tp_new, reinterpret_cast<void*>(&constructor<kNew, actor_builder_new>)}});

}  // namespace

PyClass<ActorBuilderValue> kActorBuilderClass{kActorBuilderSpec};

}  // namespace corvane::python
