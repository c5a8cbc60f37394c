#include "python/object_payload.h"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "python/interpreter.h"
#include "python/module_error.h"
#include "python/panic.h"
#include "records/content_reader.h"

namespace corvane::python {

namespace {

// A new reference to `dill.{name}`, or nullptr with the exception set.
PyObject* dill_function(const char* name) {
  PyObject* dill = PyImport_ImportModule("dill");
  if (!dill) return nullptr;
  PyObject* function = PyObject_GetAttrString(dill, name);
  Py_DECREF(dill);
  return function;
}

template <class W>
void write_bytes(W& w, const std::string& bytes) {
  w.begin_seq(bytes.size());
  for (unsigned char c : bytes) w.u64(c);
  w.end_seq();
}

template <class R>
records::Result<simulator::BoxedPayload> read_object(R& r, records::Token& t) {
  std::vector<std::uint8_t> bytes;
  if (auto st = records::Codec<std::vector<std::uint8_t>>::read(r, t, bytes); !st) {
    return records::fail(std::move(st.error()));
  }
  Attach attach;
  PyObject* object = dill_loads(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!object) {
    PyObject* error = take_python_error();
    std::string text = error ? python_exception_text(error) : std::string("unpickling failed");
    Py_XDECREF(error);
    return records::fail(r.error(records::Error::custom(text)));
  }
  PyRef held(object);
  Py_DECREF(object);
  return simulator::BoxedPayload(std::make_unique<PyObjectPayload>(std::move(held)));
}

}  // namespace

std::string dill_dumps(PyObject* object) {
  Attach attach;
  PyObject* dumps = dill_function("dumps");
  PyObject* pickled = dumps ? PyObject_CallOneArg(dumps, object) : nullptr;
  Py_XDECREF(dumps);
  if (pickled && !PyBytes_Check(pickled)) {
    Py_DECREF(pickled);
    throw Panic("dill.dumps returned no bytes");
  }
  if (!pickled) {
    PyObject* error = take_python_error();
    std::string text = error ? python_exception_text(error) : std::string("pickling failed");
    Py_XDECREF(error);
    throw Panic(text);
  }
  std::string out(PyBytes_AS_STRING(pickled), static_cast<std::size_t>(PyBytes_GET_SIZE(pickled)));
  Py_DECREF(pickled);
  return out;
}

PyObject* dill_loads(std::string_view bytes) {
  PyObject* loads = dill_function("loads");
  if (!loads) return nullptr;
  PyObject* data = PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  PyObject* object = data ? PyObject_CallOneArg(loads, data) : nullptr;
  Py_XDECREF(data);
  Py_DECREF(loads);
  return object;
}

std::string PyObjectPayload::debug() const {
  return fmt::format("Payload({})", static_cast<const void*>(object_.get()));
}

simulator::BoxedPayload PyObjectPayload::clone() const {
  Attach attach;  // the copy takes a new reference
  return std::make_unique<PyObjectPayload>(object_);
}

void PyObjectPayload::write(records::JsonWriter& w) const { write_bytes(w, dill_dumps(object_.get())); }
void PyObjectPayload::write(records::MsgpackWriter& w) const { write_bytes(w, dill_dumps(object_.get())); }

records::Content PyObjectPayload::to_json_value() const {
  const std::string bytes = dill_dumps(object_.get());
  records::Content::Seq items;
  items.reserve(bytes.size());
  for (unsigned char c : bytes) items.emplace_back(static_cast<std::uint64_t>(c));
  return records::Content(std::move(items));
}

bool install_object_payload_readers() {
  static const bool installed = simulator::install_payload_readers(
      simulator::PayloadKind{PyObjectPayload::kTypeName, &read_object<records::JsonReader>,
                             &read_object<records::MsgpackReader>, &read_object<records::ContentReader>});
  return installed;
}

}  // namespace corvane::python
