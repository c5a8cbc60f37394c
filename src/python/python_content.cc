/*
 * Converts Python objects to records::Content and back, recursively, with both directions limited
 * to kMaxDepth levels of nesting. From Python, convert handles None, bool, int, float, str, bytes,
 * dict, list and tuple. An int becomes a signed 64-bit number, else an unsigned 64-bit number,
 * else text from wide_integer_text. A failure is returned as error text, and take_error_text takes
 * the pending interpreter error so none is left set. To Python, to_python builds new objects and
 * frees any partly built container on failure, leaving the Python exception set and returning
 * nullptr.
 */
#include "python/python_content.h"

namespace corvane::python {

namespace {

// The top-level object is at depth 0, so an object nested 129 levels deep fails while 128 levels
// pass.
constexpr int kMaxDepth = 128;

// Used only to build error text. Any failure falls back to "<unknown type>", and the error is
// cleared so the caller's own error path starts with nothing pending.
std::string type_name(PyObject* object) {
  PyObject* name = PyType_GetQualName(Py_TYPE(object));
  const char* text = name ? PyUnicode_AsUTF8(name) : nullptr;
  std::string out = text ? text : "<unknown type>";
  Py_XDECREF(name);
  PyErr_Clear();
  return out;
}

// The pending Python error's text (taken), for conversions that fail inside the interpreter.
std::string take_error_text() {
  // PyErr_GetRaisedException removes the exception from the interpreter, so after this call no
  // error is pending. When none was set, the text is "unknown error".
  PyObject* error = PyErr_GetRaisedException();
  if (!error) return "unknown error";
  PyObject* text = PyObject_Str(error);
  std::string out = "<exception str() failed>";
  if (text) {
    if (const char* s = PyUnicode_AsUTF8(text)) out = s;
    Py_DECREF(text);
  }
  // str() or the UTF-8 encoding of the exception may itself have raised. That error is cleared so
  // the function never returns with an exception set.
  PyErr_Clear();
  Py_DECREF(error);
  return out;
}

// An int beyond the 64-bit range as its decimal text, the form in which the readers of wide values
// (sqrt prices, liquidity, 256-bit amounts) take them, exactly: a reader refuses a value that does not
// fit it (too wide, negative where unsigned, a text where it wants a number) as it refuses any text,
// and that refusal is the reading's own failure, not the conversion's. An int too long for the
// interpreter's decimal conversion (thousands of digits, far past every reader) is written as "0x"
// and hexadecimal digits instead, which have no such limit.
tl::expected<records::Content, std::string> wide_integer_text(PyObject* object) {
  PyObject* text = PyNumber_ToBase(object, 10);
  // Decimal conversion raises ValueError when the digit count passes the interpreter's limit. Only
  // that error retries in base 16, which keeps the sign and the "0x" prefix: -2**20000 - 15 gives
  // "-0x1" followed by 4999 zeros and "f".
  if (!text && PyErr_ExceptionMatches(PyExc_ValueError)) {
    PyErr_Clear();
    text = PyNumber_ToBase(object, 16);
  }
  if (!text) return tl::make_unexpected(take_error_text());
  Py_ssize_t size = 0;
  const char* digits = PyUnicode_AsUTF8AndSize(text, &size);
  // The text is copied before text is released, because digits points into that object's buffer.
  std::string out = digits ? std::string(digits, static_cast<std::size_t>(size)) : std::string();
  Py_DECREF(text);
  if (!digits) return tl::make_unexpected(take_error_text());
  return records::Content(std::move(out));
}

tl::expected<records::Content, std::string> convert(PyObject* object, int depth) {
  if (depth > kMaxDepth) return tl::make_unexpected(std::string("recursion limit exceeded"));
  if (object == Py_None) return records::Content();
  // Checked before PyLong_Check because bool is a subclass of int; in the other order True would
  // become the integer 1.
  if (PyBool_Check(object)) return records::Content(object == Py_True);
  if (PyLong_Check(object)) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (overflow == 0) {
      // -1 is also a valid value, so only PyErr_Occurred tells a real failure from the number -1.
      if (value == -1 && PyErr_Occurred()) return tl::make_unexpected(take_error_text());
      return records::Content(static_cast<std::int64_t>(value));
    }
    // overflow > 0 means above LLONG_MAX, so the unsigned range is tried: 2**64 - 1 becomes U64,
    // while 2**64 raises OverflowError and falls through to text. overflow < 0 goes straight to
    // text, as in -2**63 - 1 → "-9223372036854775809".
    if (overflow > 0) {
      const unsigned long long big = PyLong_AsUnsignedLongLong(object);
      // ULLONG_MAX is both a valid result and the error marker, so PyErr_Occurred decides which
      // one it is.
      if (big != static_cast<unsigned long long>(-1) || !PyErr_Occurred()) {
        return records::Content(static_cast<std::uint64_t>(big));
      }
      if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return tl::make_unexpected(take_error_text());
      PyErr_Clear();
    }
    return wide_integer_text(object);
  }
  if (PyFloat_Check(object)) return records::Content(PyFloat_AS_DOUBLE(object));
  if (PyUnicode_Check(object)) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(object, &size);
    if (!text) return tl::make_unexpected(take_error_text());
    return records::Content(std::string(text, static_cast<std::size_t>(size)));
  }
  if (PyBytes_Check(object)) {
    // Kept apart from String by the Bytes wrapper. The explicit size keeps embedded NUL bytes.
    return records::Content(records::Content::Bytes{
        std::string(PyBytes_AS_STRING(object), static_cast<std::size_t>(PyBytes_GET_SIZE(object)))});
  }
  if (PyDict_Check(object)) {
    records::Content::Map map;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    // Keys go through the same rules as values, so an int key becomes a number key. Pairs are
    // appended in the dict's iteration order, and the first key or value that fails ends the whole
    // conversion.
    while (PyDict_Next(object, &position, &key, &value)) {
      auto k = convert(key, depth + 1);
      if (!k) return k;
      auto v = convert(value, depth + 1);
      if (!v) return v;
      map.emplace_back(std::move(*k), std::move(*v));
    }
    return records::Content(std::move(map));
  }
  if (PyList_Check(object) || PyTuple_Check(object)) {
    // For a list or tuple, PySequence_Fast returns a new reference to the object itself. It must
    // be released on every exit, including the early return inside the loop.
    PyObject* items = PySequence_Fast(object, "expected a sequence");
    if (!items) return tl::make_unexpected(take_error_text());
    records::Content::Seq seq;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(items);
    seq.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      auto item = convert(PySequence_Fast_GET_ITEM(items, i), depth + 1);
      if (!item) {
        Py_DECREF(items);
        return item;
      }
      seq.push_back(std::move(*item));
    }
    Py_DECREF(items);
    return records::Content(std::move(seq));
  }
  return tl::make_unexpected(unsupported_python_value(object));
}

}  // namespace

std::string unsupported_python_value(PyObject* object) {
  return "unsupported type " + type_name(object);
}

tl::expected<records::Content, std::string> content_from_python(PyObject* object) { return convert(object, 0); }

// Lets a caller continue counting from an outer conversion, so the limit covers the whole nesting.
tl::expected<records::Content, std::string> content_from_python(PyObject* object, int depth) {
  return convert(object, depth);
}

}  // namespace corvane::python

namespace corvane::python {

namespace {

PyObject* to_python(const records::Content& value, int depth) {
  if (depth > kMaxDepth) {
    // Raises the same text as convert's limit, as a RecursionError.
    PyErr_SetString(PyExc_RecursionError, "recursion limit exceeded");
    return nullptr;
  }
  using Kind = records::Content::Kind;
  switch (value.kind()) {
    case Kind::Null:
      Py_RETURN_NONE;
    case Kind::Bool:
      return PyBool_FromLong(*value.get<bool>());
    case Kind::U64:
      return PyLong_FromUnsignedLongLong(*value.get<std::uint64_t>());
    case Kind::I64:
      return PyLong_FromLongLong(*value.get<std::int64_t>());
    case Kind::F64:
      return PyFloat_FromDouble(*value.get<double>());
    case Kind::String: {
      const std::string& text = *value.get<std::string>();
      return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    }
    case Kind::Bytes: {
      const std::string& data = value.get<records::Content::Bytes>()->data;
      return PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size()));
    }
    case Kind::Seq: {
      const auto& items = *value.get<records::Content::Seq>();
      // PyList_SET_ITEM steals each item. On failure, Py_DECREF of the list releases the items
      // already set; slots not yet filled are still NULL.
      PyObject* list = PyList_New(static_cast<Py_ssize_t>(items.size()));
      if (!list) return nullptr;
      for (std::size_t i = 0; i < items.size(); ++i) {
        PyObject* item = to_python(items[i], depth + 1);
        if (!item) {
          Py_DECREF(list);
          return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
      }
      return list;
    }
    case Kind::Map: {
      PyObject* dict = PyDict_New();
      if (!dict) return nullptr;
      for (const auto& [k, v] : *value.get<records::Content::Map>()) {
        PyObject* key = to_python(k, depth + 1);
        PyObject* item = key ? to_python(v, depth + 1) : nullptr;
        // PyDict_SetItem does not steal, so key and item are released whether or not the store
        // succeeded. If the key fails, the value is never converted. A later pair with an equal
        // key overwrites the earlier one.
        const bool stored = item && PyDict_SetItem(dict, key, item) == 0;
        Py_XDECREF(key);
        Py_XDECREF(item);
        if (!stored) {
          Py_DECREF(dict);
          return nullptr;
        }
      }
      return dict;
    }
  }
  // Reached only for a kind outside the cases above.
  Py_RETURN_NONE;
}

}  // namespace

PyObject* content_to_python(const records::Content& value) { return to_python(value, 0); }

}  // namespace corvane::python
