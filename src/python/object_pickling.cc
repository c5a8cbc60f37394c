/*
 * Turns Python objects into bytes and back with dill, either standalone or through the
 * PickleDocument open on the current thread. A PickleDocument's constructor makes its State the
 * thread's current one, remembering the previous one in outer_, and its destructor restores that
 * previous one, so nested documents unwind in order. In Pickle mode one lazily made BytesIO
 * stream, pickler and unpickler serve every object of the document, so the memo persists across
 * objects. In Share mode an object's bytes are only its index in the document's shared list. With
 * no open document, each call uses dill.dumps and dill.loads.
 */
#include "python/object_pickling.h"

#include <cstring>

#include "python/call_frame.h"
#include "python/interpreter.h"

namespace corvane::python {

struct PickleDocument::State {
  Mode mode;
  // Reused for every object: it is emptied before each dump or load, so it holds only the current
  // object's bytes.
  Owned stream;  // io.BytesIO holding one object's bytes at a time
  Owned pickler;
  Owned unpickler;
  // Each pickle_object call in Share mode appends here; the index written is the position in this
  // list.
  std::vector<PyRef> shared;  // Share mode: the objects by index
};

namespace {

// The innermost open document of this thread; nullptr when none is open.
thread_local PickleDocument::State* g_open = nullptr;

// The failure of a step as a text: a raised exception of `dumps`/`loads` with its traceback, or
// the Python error of any other step.
std::string failure_text(bool user_call) {
  // Failures inside dumps, loads, dump or load can come from user code, so they carry a traceback;
  // other steps report the bare exception.
  if (user_call) return error_with_traceback().message();
  Owned error(PyErr_GetRaisedException());
  return error ? python_exception_text(error.get()) : std::string("unknown Python error");
}

// dill.{name}(argument), a new reference or nullptr with the error set.
PyObject* call_dill(const char* name, PyObject* argument) {
  // Imports dill anew on each standalone call.
  Owned dill(PyImport_ImportModule("dill"));
  if (!dill) return nullptr;
  Owned function(PyObject_GetAttrString(dill.get(), name));
  if (!function) return nullptr;
  return PyObject_CallOneArg(function.get(), argument);
}

bool ensure_stream(PickleDocument::State& state) {
  if (state.stream) return true;
  Owned io(PyImport_ImportModule("io"));
  if (!io) return false;
  state.stream = Owned(PyObject_CallMethod(io.get(), "BytesIO", nullptr));
  return static_cast<bool>(state.stream);
}

// Empties the stream for the next object (the pickler's memo keeps objects, not positions).
bool reset_stream(PyObject* stream) {
  Owned at(PyObject_CallMethod(stream, "seek", "i", 0));
  // Truncation is attempted only when the seek succeeded; either failure returns false with the
  // Python error left set.
  Owned cut(at ? PyObject_CallMethod(stream, "truncate", "i", 0) : nullptr);
  return static_cast<bool>(cut);
}

std::string bytes_of(PyObject* object) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  // A non-bytes result has its Python error cleared and replaced by a PickleError with a fixed
  // message.
  if (PyBytes_AsStringAndSize(object, &data, &size) < 0) {
    PyErr_Clear();
    throw PickleError("dill.dumps returned no bytes");
  }
  return std::string(data, static_cast<std::size_t>(size));
}

std::string pickle_in_document(PickleDocument::State& state, PyObject* object) {
  if (!ensure_stream(state)) throw PickleError(failure_text(false));
  // The pickler is made on the document's first object and kept. Its memo persists, so an object
  // seen again in the same document is not written out in full. Those bytes must then be read back
  // through one unpickler in the order they were written.
  if (!state.pickler) {
    Owned dill(PyImport_ImportModule("dill"));
    state.pickler = Owned(dill ? PyObject_CallMethod(dill.get(), "Pickler", "O", state.stream.get()) : nullptr);
    if (!state.pickler) throw PickleError(failure_text(false));
  }
  // Reset before each dump so getvalue returns only this object's bytes, not the whole document.
  if (!reset_stream(state.stream.get())) throw PickleError(failure_text(false));
  Owned done(PyObject_CallMethod(state.pickler.get(), "dump", "O", object));
  if (!done) throw PickleError(failure_text(true));
  Owned value(PyObject_CallMethod(state.stream.get(), "getvalue", nullptr));
  if (!value) throw PickleError(failure_text(false));
  return bytes_of(value.get());
}

PyObject* unpickle_in_document(PickleDocument::State& state, std::string_view bytes, std::string& error) {
  if (!ensure_stream(state)) {
    error = failure_text(false);
    return nullptr;
  }
  if (!state.unpickler) {
    Owned dill(PyImport_ImportModule("dill"));
    state.unpickler = Owned(dill ? PyObject_CallMethod(dill.get(), "Unpickler", "O", state.stream.get()) : nullptr);
    if (!state.unpickler) {
      error = failure_text(false);
      return nullptr;
    }
  }
  Owned data(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
  // The bytes replace the stream's contents and the stream is rewound to 0 so load starts at this
  // object. The unpickler's memo still holds earlier objects.
  bool ready = data && reset_stream(state.stream.get());
  if (ready) {
    Owned written(PyObject_CallMethod(state.stream.get(), "write", "O", data.get()));
    Owned at(written ? PyObject_CallMethod(state.stream.get(), "seek", "i", 0) : nullptr);
    ready = static_cast<bool>(at);
  }
  if (!ready) {
    error = failure_text(false);
    return nullptr;
  }
  PyObject* object = PyObject_CallMethod(state.unpickler.get(), "load", nullptr);
  if (!object) error = failure_text(true);
  return object;
}

}  // namespace

// Pushes this document: it becomes the thread's current one and the previous one is kept in
// outer_.
PickleDocument::PickleDocument(Mode mode) : state_(std::make_unique<State>()), outer_(g_open) {
  state_->mode = mode;
  g_open = state_.get();
}

PickleDocument::~PickleDocument() {
  // Popped first, so the outer document is current again even if freeing the state fails.
  g_open = outer_;
  try {
    Attach attach;  // the stream, pickler and shared objects are Python objects
    state_.reset();
  } catch (...) {
    (void)state_.release();  // the interpreter is being finalized: its objects go with it
  }
}

std::string pickle_object(PyObject* object) {
  Attach attach;
  if (g_open && g_open->mode == PickleDocument::Mode::Share) {
    // Share mode stores only the position; for example, the third object shared in a document
    // becomes index 2, written as 8 bytes in native byte order.
    const std::uint64_t index = g_open->shared.size();
    g_open->shared.emplace_back(object);
    std::string bytes(sizeof index, '\0');
    std::memcpy(bytes.data(), &index, sizeof index);
    return bytes;
  }
  if (g_open) return pickle_in_document(*g_open, object);
  Owned pickled(call_dill("dumps", object));
  if (!pickled) throw PickleError(failure_text(true));
  return bytes_of(pickled.get());
}

PyObject* unpickle_object(std::string_view bytes, std::string& error) {
  Attach attach;
  if (g_open && g_open->mode == PickleDocument::Mode::Share) {
    std::uint64_t index = 0;
    // A wrong length and an out-of-range index both fail with the same text, since such bytes
    // cannot come from this document's shared list.
    if (bytes.size() != sizeof index) {
      error = "not an object of this copy";
      return nullptr;
    }
    std::memcpy(&index, bytes.data(), sizeof index);
    if (index >= g_open->shared.size()) {
      error = "not an object of this copy";
      return nullptr;
    }
    // A new reference to the very object that was shared, not a copy.
    return Py_NewRef(g_open->shared[index].get());
  }
  if (g_open) return unpickle_in_document(*g_open, bytes, error);
  Owned data(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
  PyObject* object = data ? call_dill("loads", data.get()) : nullptr;
  // A traceback is asked for only when the bytes object was created, that is, when the failure
  // came from dill.loads.
  if (!object) error = failure_text(static_cast<bool>(data));
  return object;
}

}  // namespace corvane::python
