#pragma once

// Python objects inside stored simulators: user protocols, generators and request payloads are
// pickled with `dill` and stored as a sequence of byte values. Reading them back unpickles, which
// runs whatever the bytes say: stored simulators must come from a trusted source.
//
// While a document is written or read, one `PickleDocument` is open on the thread: every object of
// the document goes through the same pickler (or unpickler), so objects shared by several bindings
// before writing are shared again after reading. A copy made in memory (`Share`) does not pickle
// at all: the copy holds the very same objects.

#include <Python.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "python/wallet_classes.h"
#include "records/codec.h"

namespace corvane::python {

// A failure to pickle an object while a document is written: its text is the whole message.
class PickleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PickleDocument {
 public:
  enum class Mode : std::uint8_t { Pickle, Share };
  explicit PickleDocument(Mode mode);
  ~PickleDocument();
  PickleDocument(const PickleDocument&) = delete;
  PickleDocument& operator=(const PickleDocument&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
  State* outer_;
};

// The object's bytes (through the open document); throws PickleError.
std::string pickle_object(PyObject* object);
// The object of the bytes (through the open document): a new reference, or nullptr with the text
// of the failure in `error`.
PyObject* unpickle_object(std::string_view bytes, std::string& error);

// The stored form: the bytes as a sequence of unsigned 8-bit numbers.
template <class W>
void write_pickled(W& w, PyObject* object) {
  const std::string bytes = pickle_object(object);
  w.begin_seq(bytes.size());
  for (unsigned char c : bytes) w.u64(c);
  w.end_seq();
}

template <class R>
records::Result<PyRef> read_pickled(R& r, records::Token& t) {
  std::vector<std::uint8_t> bytes;
  if (auto st = records::Codec<std::vector<std::uint8_t>>::read(r, t, bytes); !st) {
    return records::fail(std::move(st.error()));
  }
  std::string error;
  PyObject* object =
      unpickle_object(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
  if (!object) return records::fail(r.error(records::Error::custom(error)));
  PyRef held(object);
  Py_DECREF(object);
  return held;
}

}  // namespace corvane::python
