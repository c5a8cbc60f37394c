// `MetricRegistry`, `MetricName` and `ObservableDescription`.
#include "python/metric_classes.h"

#include <cstdint>
#include <string>
#include <utility>

#include "fields/simulation_field_forms.h"
#include "python/class_cells.h"
#include "python/module_error.h"
#include "python/simulator_classes.h"

namespace corvane::python {

namespace {

// Every registry failure in this file, whether from formatting, parsing in str_to_metric or
// parsing in name_new, is raised through this wrapper, so Python sees one exception kind for all
// of them.
ModuleError micro_language_error(const errors::ChainedError& error) {
  return ModuleError::general(ModuleErrorKind::MicroLanguage, error);
}

// --- MetricRegistry --------------------------------------------------------------------------------

constexpr const char* kMetricClassesMetricNames[] = {"metric"};
// The two counts are the number of names and how many of them are required; an optional argument
// that was not passed reaches the body as a null pointer, as kGas (4, 3) with its optional
// fee_token shows.
constexpr ArgumentSpec kMetricToStr{"metric_to_str", "MetricRegistry", kMetricClassesMetricNames, 1, 1};
constexpr const char* kStrNames[] = {"str"};
constexpr ArgumentSpec kStrToMetric{"str_to_metric", "MetricRegistry", kStrNames, 1, 1};

// Two layers of failure come back: the outer optional is empty when the registry loan cannot be
// read and the Python error is already set, while the inner expected carries a formatting failure
// that still has to be raised.
PyObject* registry_metric_to_str(PyObject* self, PyObject* const* p) {
  Borrow<MetricRegistryValue> keeper;
  if (!kMetricRegistryClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  Instance<MetricNameValue>* name = kMetricNameClass.check(p[0], "metric");
  if (!name) return nullptr;
  auto text = with_registry(keeper->handle, [&](const fields::SimulatorRegistry& registry) {
    return registry.try_format_field(name->value.field);
  });
  if (!text) return nullptr;
  if (!*text) return raise(micro_language_error(text->error()));
  return text_to_py(**text);
}

// Same two-layer result as metric_to_str, but a parse failure is raised with a context line naming
// the text, so str_to_metric("bad") reports "trying to parse metric: bad" above the parser's own
// causes.
PyObject* registry_str_to_metric(PyObject* self, PyObject* const* p) {
  Borrow<MetricRegistryValue> keeper;
  if (!kMetricRegistryClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  auto text = convert_str(p[0], "str");
  if (!text) return nullptr;
  auto field = with_registry(
      keeper->handle, [&](const fields::SimulatorRegistry& registry) { return registry.parse_metric_name(*text); });
  if (!field) return nullptr;
  if (!*field) {
    // This ChainedError is built only for its message; the chain that is raised is the parser's
    // cause with that message added as context.
    auto chained = errors::ChainedError("trying to parse metric: " + *text);
    auto cause = field->error().to_chained();
    // The parse error, with its own causes, below the context message.
    return raise(micro_language_error(std::move(cause).context(chained.message())));
  }
  return new_metric_name(std::move(**field));
}

// The actor names are copied into std::string inside the lambda, so the Python list is built after
// read access to the registry has ended and holds nothing that points into it.
PyObject* registry_all_actors(PyObject* self) {
  Borrow<MetricRegistryValue> keeper;
  if (!kMetricRegistryClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  auto names = with_registry(keeper->handle, [](const fields::SimulatorRegistry& registry) {
    std::vector<std::string> out;
    for (const auto& actor : registry.actors()) out.emplace_back(actor.as_str());
    return out;
  });
  if (!names) return nullptr;
  return text_list_to_python(*names);
}

// The docstrings use CPython's "name($self, ...)\n--\n\n" text-signature form, which help() and
// inspect read as the signature; the all-null entry ends the table.
PyMethodDef kRegistryMethods[] = {
    {"metric_to_str", as_cfunction(&fast_method<kMetricToStr, registry_metric_to_str>), METH_FASTCALL | METH_KEYWORDS,
     "metric_to_str($self, metric)\n--\n\n"},
    {"str_to_metric", as_cfunction(&fast_method<kStrToMetric, registry_str_to_metric>), METH_FASTCALL | METH_KEYWORDS,
     "str_to_metric($self, str)\n--\n\n"},
    {"all_actors", &noargs_method<registry_all_actors>, METH_NOARGS, "all_actors($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// --- MetricName ----------------------------------------------------------------------------------

constexpr const char* kNameNames[] = {"parameters", "name"};
constexpr ArgumentSpec kNameNew{"__new__", "MetricName", kNameNames, 2, 2};
constexpr const char* kDataNames[] = {"data"};
constexpr ArgumentSpec kDeserialize{"deserialize", "MetricName", kDataNames, 1, 1};

// The inner block ends the borrow of `parameters` as soon as the handle is copied out, and the
// parse then opens its own read loan through that copy. Unlike str_to_metric, a parse failure is
// raised without a context line. Passing `subtype` lets a Python subclass of MetricName be
// constructed.
PyObject* name_new(PyTypeObject* subtype, PyObject* const* p) {
  std::optional<RegistryHandle> handle;
  {
    Borrow<MetricRegistryValue> keeper;
    if (!kMetricRegistryClass.borrow_shared(p[0], "parameters", keeper)) return nullptr;
    handle = keeper->handle;
  }
  auto text = convert_str(p[1], "name");
  if (!text) return nullptr;
  auto field = with_registry(
      *handle, [&](const fields::SimulatorRegistry& registry) { return registry.parse_metric_name(*text); });
  if (!field) return nullptr;
  if (!*field) return raise(micro_language_error(field->error().to_chained()));
  return kMetricNameClass.new_instance(MetricNameValue{std::move(**field)}, subtype);
}

// No type check here: every caller checks self (and in richcompare also other) first, and the cast
// assumes a MetricName instance.
const fields::SimulationField& field_of(PyObject* self) {
  return static_cast<Instance<MetricNameValue>*>(reinterpret_cast<InstanceHeader*>(self))->value.field;
}

PyObject* name_str(PyObject* self) {
  return guarded([&]() -> PyObject* {
    if (!kMetricNameClass.check(self, nullptr)) return nullptr;
    return text_to_py(field_of(self).debug());
  });
}

PyObject* name_richcompare(PyObject* self, PyObject* other, int op) {
  return guarded([&]() -> PyObject* {
    PyTypeObject* type = kMetricNameClass.type();
    if (!type) return nullptr;
    // Only == and != between two MetricName instances are answered; ordering operators or other
    // types get NotImplemented, so Python tries the reflected operation, then falls back to
    // identity for == and != or raises TypeError for ordering.
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(self, type) || !PyObject_TypeCheck(other, type)) {
      Py_RETURN_NOTIMPLEMENTED;
    }
    const bool equal = field_of(self) == field_of(other);
    return PyBool_FromLong(op == Py_EQ ? equal : !equal);
  });
}

Py_hash_t name_hash(PyObject* self) {
  return guarded_as<Py_hash_t>(
      [&]() -> Py_hash_t {
        if (!kMetricNameClass.check(self, nullptr)) return -1;
        // A keyed-with-zero SipHash of the field: the same in every process. -1 is the interpreter's
        // error marker, so it becomes -2.
        const auto hash = static_cast<Py_hash_t>(static_cast<std::int64_t>(field_of(self).hash()));
        // For example a field hash of 2^64 - 1 reads as int64 -1 and is returned as -2, while 2^63
        // becomes the most negative value and passes unchanged.
        return hash == -1 ? -2 : hash;
      },
      -1);
}

// `MetricName.deserialize`, reached through the import machinery (never by running code in the
// caller's namespace): the module's attribute, as `pickle` will look it up again.
PyObject* deserialize_callable() {
  // Each intermediate object is released as soon as the next attribute is taken, so only the
  // callable's new reference leaves this function; on any failure the Python error stays set.
  PyObject* module = PyImport_ImportModule("corvane");
  if (!module) return nullptr;
  PyObject* cls = PyObject_GetAttrString(module, "MetricName");
  Py_DECREF(module);
  if (!cls) return nullptr;
  PyObject* callable = PyObject_GetAttrString(cls, "deserialize");
  Py_DECREF(cls);
  return callable;
}

PyObject* name_reduce(PyObject* self) {
  if (!kMetricNameClass.check(self, nullptr)) return nullptr;
  PyObject* callable = deserialize_callable();
  // A missing deserializer is not raised as a Python exception: the pending error is taken, turned
  // into text and thrown as a Panic, with a fixed text when no error was pending.
  if (!callable) {
    PyObject* error = take_python_error();
    std::string text = error ? python_exception_text(error) : std::string("cannot import corvane");
    Py_XDECREF(error);
    throw Panic(text);
  }
  const auto bytes = fields::simulation_field_to_msgpack(field_of(self));
  PyObject* data =
      PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()), static_cast<Py_ssize_t>(bytes.size()));
  // Only the callable has to be released here, because the tuple that would have taken it was
  // never built.
  if (!data) {
    Py_DECREF(callable);
    return nullptr;
  }
  // Pickle stores the reduction (MetricName.deserialize, (bytes,)) and calls it on load; the N
  // codes hand both references to the new tuple, so neither is released here.
  return Py_BuildValue("(N(N))", callable, data);
}

std::optional<std::uint8_t> convert_byte(PyObject* item) {
  // PyLong_AsLong returns -1 both for a real -1 and on failure, so the pending error decides; a
  // real -1 then fails the range check below, as 256 does.
  const long value = PyLong_AsLong(item);
  if (value == -1 && PyErr_Occurred()) return std::nullopt;
  if (value < 0 || value > 255) {
    PyErr_SetString(PyExc_OverflowError, "value out of range for a byte (0 to 255)");
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// Accepts bytes, bytearray or a sequence of integers in 0..255, so deserialize([1, 2]) decodes the
// two bytes 1 and 2. The first parameter is unused because the method is static, and the decoding
// reverses the msgpack encoding that __reduce__ writes.
PyObject* name_deserialize(PyObject*, PyObject* const* p) {
  std::string bytes;
  if (PyBytes_Check(p[0])) {
    bytes.assign(PyBytes_AS_STRING(p[0]), static_cast<std::size_t>(PyBytes_GET_SIZE(p[0])));
  } else if (PyByteArray_Check(p[0])) {
    bytes.assign(PyByteArray_AS_STRING(p[0]), static_cast<std::size_t>(PyByteArray_GET_SIZE(p[0])));
  } else {
    auto items = convert_sequence<std::uint8_t, convert_byte>(p[0], "data");
    if (!items) return nullptr;
    bytes.assign(items->begin(), items->end());
  }
  auto field = fields::simulation_field_from_msgpack(bytes);
  if (!field) {
    const std::string text = field.error().to_string();
    // A decoding failure is raised as the RmpDe kind, carrying both the error text and its quoted
    // form.
    return raise(ModuleError::text_source(ModuleErrorKind::RmpDe, text, errors::debug_quote(text)));
  }
  return new_metric_name(std::move(*field));
}

PyMethodDef kNameMethods[] = {
    {"__reduce__", &noargs_method<name_reduce>, METH_NOARGS, "__reduce__($self)\n--\n\n"},
    {"deserialize", as_cfunction(&fast_method<kDeserialize, name_deserialize>),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "deserialize(data)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// --- Metrics -------------------------------------------------------------------------------------

constexpr const char* kGetNames[] = {"name"};
constexpr ArgumentSpec kMetricsGet{"get", "Metrics", kGetNames, 1, 1};

// The latest value of the metric, or None when it has no series or its latest entry has no value.
PyObject* metrics_get(PyObject* self, PyObject* const* p) {
  Borrow<MetricsValue> keeper;
  if (!kMetricsClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  Instance<MetricNameValue>* name = kMetricNameClass.check(p[0], "name");
  if (!name) return nullptr;
  engine::MetricValue latest;
  {
    auto view = lend_read(keeper->handle);
    if (!view) return nullptr;
    const auto* series = (*view)->series(name->value.field);
    // Series entries are pairs whose second member is the value, and the last pair is the latest;
    // the value is copied so the read loan ends at the closing brace, before any Python object is
    // made.
    if (series && !series->empty()) latest = series->back().second;
  }
  return metric_value_to_python(latest);
}

PyMethodDef kMetricsMethods[] = {
    {"get", as_cfunction(&fast_method<kMetricsGet, metrics_get>), METH_FASTCALL | METH_KEYWORDS,
     "get($self, name)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// --- ObservableDescription -------------------------------------------------------------------------

constexpr const char* kDescriptionNames[] = {"protocol_ids", "aggregation_targets", "aggregation_outputs"};
constexpr ArgumentSpec kDescriptionNew{"__new__", "ObservableDescription", kDescriptionNames, 3, 3};

// All three arguments must be sequences of str and are converted in order; nothing is stored until
// all three succeed, so a bad aggregation_outputs leaves no half-built object.
PyObject* description_new(PyTypeObject* subtype, PyObject* const* p) {
  ObservableDescriptionValue value;
  auto ids = convert_text_list(p[0], "protocol_ids");
  if (!ids) return nullptr;
  auto targets = convert_text_list(p[1], "aggregation_targets");
  if (!targets) return nullptr;
  auto outputs = convert_text_list(p[2], "aggregation_outputs");
  if (!outputs) return nullptr;
  value.protocol_ids = std::move(*ids);
  value.aggregation_targets = std::move(*targets);
  value.aggregation_outputs = std::move(*outputs);
  return kObservableDescriptionClass.new_instance(std::move(value), subtype);
}

// Member-pointer templates give each list field its own getter and setter; list_property pairs
// them with property_get and property_set, so assigning to a property runs the same
// convert_text_list check as the constructor.
template <std::vector<std::string> ObservableDescriptionValue::* Member>
PyObject* get_list(const ObservableDescriptionValue& value) {
  return text_list_to_python(value.*Member);
}
template <std::vector<std::string> ObservableDescriptionValue::* Member>
void set_list(ObservableDescriptionValue& value, std::vector<std::string>&& texts) {
  value.*Member = std::move(texts);
}

template <std::vector<std::string> ObservableDescriptionValue::* Member>
constexpr PyGetSetDef list_property(const char* name, const char* doc) {
  return {name, &property_get<ObservableDescriptionValue, kObservableDescriptionClass, get_list<Member>>,
          &property_set<ObservableDescriptionValue, kObservableDescriptionClass, std::vector<std::string>,
                        convert_text_list, set_list<Member>>,
          doc, const_cast<char*>(name)};
}

PyGetSetDef kDescriptionGetSet[] = {
    list_property<&ObservableDescriptionValue::protocol_ids>(
        "protocol_ids", "all the different protocol ids for metrics, should generally be the protocol id"),
    list_property<&ObservableDescriptionValue::aggregation_targets>(
        "aggregation_targets",
        "all the different exclusively owned fields that are legal to aggregate into, and which algo they should use"),
    list_property<&ObservableDescriptionValue::aggregation_outputs>(
        "aggregation_outputs", "all the different metrics that will be output into aggregations"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

std::optional<std::string> convert_text(PyObject* item) { return convert_str(item, nullptr); }

// Metrics and MetricRegistry get only methods. MetricName and ObservableDescription add a tp_new
// slot, and MetricName also adds str, rich comparison and hash slots, which let it serve as a dict
// key.
const ClassSpec kMetricsSpec = catalogue_spec("Metrics", kMetricsMethods);
const ClassSpec kRegistrySpec = catalogue_spec("MetricRegistry", kRegistryMethods, nullptr, {});
const ClassSpec kNameSpec = catalogue_spec("MetricName", kNameMethods, nullptr,
                                           {{Py_tp_new, reinterpret_cast<void*>(&constructor<kNameNew, name_new>)},
                                            {Py_tp_str, reinterpret_cast<void*>(&name_str)},
                                            {Py_tp_richcompare, reinterpret_cast<void*>(&name_richcompare)},
                                            {Py_tp_hash, reinterpret_cast<void*>(&name_hash)}});
const ClassSpec kDescriptionSpec =
    catalogue_spec("ObservableDescription", nullptr, kDescriptionGetSet,
                   {{Py_tp_new, reinterpret_cast<void*>(&constructor<kDescriptionNew, description_new>)}});

}  // namespace

PyClass<MetricRegistryValue> kMetricRegistryClass{kRegistrySpec};
PyClass<MetricsValue> kMetricsClass{kMetricsSpec};
PyClass<MetricNameValue> kMetricNameClass{kNameSpec};
PyClass<ObservableDescriptionValue> kObservableDescriptionClass{kDescriptionSpec};

PyObject* new_metric_registry(RegistryHandle handle) {
  return kMetricRegistryClass.new_instance(MetricRegistryValue{std::move(handle)});
}

PyObject* new_metrics(owned_refs::OwnedRef<engine::ObserverOutputs> handle) {
  return kMetricsClass.new_instance(MetricsValue{std::move(handle)});
}

PyObject* new_metric_name(fields::SimulationField field) {
  return kMetricNameClass.new_instance(MetricNameValue{std::move(field)});
}

std::optional<std::vector<std::string>> convert_text_list(PyObject* object, const char* argument) {
  return convert_sequence<std::string, convert_text>(object, argument);
}

// PyList_SET_ITEM steals each item's reference; if one conversion fails, releasing the list also
// releases the items already set, and the slots not yet filled are still null.
PyObject* text_list_to_python(const std::vector<std::string>& texts) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(texts.size()));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    PyObject* item = text_to_py(texts[i]);
    if (!item) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

// Protocol ids and outputs are parsed one text at a time and the targets in a single call. The
// checking order is ids, then targets, then outputs, so when several texts are bad the first bad
// protocol id is the one reported.
tl::expected<engine::ObservableDescription, errors::ChainedError> description_into_engine(
    const ObservableDescriptionValue& value, const fields::SimulatorRegistry& registry) {
  engine::ObservableDescription out;
  for (const auto& text : value.protocol_ids) {
    auto id = types::IdentifierOrAddr::from_str(text);
    if (!id) return tl::make_unexpected(errors::ChainedError::from(id.error()));
    out.protocol_ids.push_back(std::move(*id));
  }
  auto targets = engine::parse_aggregation_texts(value.aggregation_targets, registry);
  if (!targets) return tl::make_unexpected(std::move(targets.error()));
  for (auto& field : *targets) out.aggregation_targets.push_back(engine::AggregationTargetInfo{std::move(field)});
  for (const auto& text : value.aggregation_outputs) {
    auto output = engine::AggregationOutputInfo::parse(text, registry);
    if (!output) return tl::make_unexpected(std::move(output.error()));
    out.aggregation_outputs.push_back(std::move(*output));
  }
  return out;
}

}  // namespace corvane::python
