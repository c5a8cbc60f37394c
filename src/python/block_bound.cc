// `kestrix.BlockNumberOrTimestamp`: a block bound given as a block number or as a UTC date-time.
// Bounds compare for equality only: a block number and an instant have no common order.
#include <string>
#include <variant>

#include "clock/block_provider.h"
#include "python/catalogue.h"
#include "python/class_cells.h"
#include "python/time_values.h"

namespace corvane::python {

// Declared here because the functions below use it; the definition at the end returns a
// function-local static.
PyClass<clock::BlockNumberOrTimestamp>& block_bound_class();

namespace {

using Bound = clock::BlockNumberOrTimestamp;

PyObject* new_bound(Bound value) { return block_bound_class().new_instance(std::move(value)); }

PyObject* block_number(PyObject*, PyObject* const* p) {
  // An empty result means the conversion has already set a Python error, so returning nullptr
  // passes that error on.
  auto n = convert_u64(p[0], "n");
  if (!n) return nullptr;
  return new_bound(Bound{*n});
}

PyObject* timestamp(PyObject*, PyObject* const* p) {
  // A Python int, and so also a bool, is read as a number of seconds and turned into a DateTime;
  // any other value must convert as a datetime.
  if (PyLong_Check(p[0])) {
    auto seconds = convert_i64(p[0], "t");
    if (!seconds) return nullptr;
    auto time = datetime_from_timestamp(*seconds);
    // A seconds value that gives no DateTime becomes a ValueError that quotes the number.
    if (!time) {
      PyErr_Format(PyExc_ValueError, "Invalid timestamp: %lld", static_cast<long long>(*seconds));
      return nullptr;
    }
    return new_bound(Bound{*time});
  }
  auto time = convert_datetime(p[0], "t");
  if (!time) return nullptr;
  return new_bound(Bound{*time});
}

constexpr const char* kNNames[] = {"n"};
// One parameter, which is required; error messages name the call as
// "BlockNumberOrTimestamp.block_number()".
constexpr ArgumentSpec kBlockNumber{"block_number", "BlockNumberOrTimestamp", kNNames, 1, 1};
constexpr const char* kTNames[] = {"t"};
constexpr ArgumentSpec kTimestamp{"timestamp", "BlockNumberOrTimestamp", kTNames, 1, 1};

// "YYYY-MM-DDTHH:MM:SS..." of the instant, split into its six numbers.
struct CivilDateTime {
  int year, month, day, hour, minute, second;
};
// Reads the six numbers at fixed offsets of the RFC 3339 text (year at 0–3, month at 5–6, day at
// 8–9, hour at 11–12, minute at 14–15, second at 17–18). std::stoi drops leading zeros, so "07"
// becomes 7, as a Python datetime literal writes it.
CivilDateTime civil(const clock::DateTime& t) {
  const std::string text = t.to_rfc3339();
  auto number = [&](std::size_t at, std::size_t n) { return std::stoi(text.substr(at, n)); };
  return {number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2)};
}

template <bool Repr>
PyObject* text_form(PyObject* self) {
  return guarded([&]() -> PyObject* {
    Borrow<Bound> keeper;
    if (!block_bound_class().borrow_shared(self, nullptr, keeper)) return nullptr;
    std::string text;
    // The bound holds either a block number (uint64) or a DateTime.
    if (const auto* n = std::get_if<std::uint64_t>(&*keeper)) {
      text = (Repr ? "BlockNumberOrTimestamp.block_number(" : "BlockNumber(") + std::to_string(*n) + ")";
    } else {
      const auto& t = std::get<clock::DateTime>(*keeper);
      const CivilDateTime c = civil(t);
      if constexpr (Repr) {
        text = "BlockNumberOrTimestamp.timestamp(datetime.datetime(" + std::to_string(c.year) + ", " +
               std::to_string(c.month) + ", " + std::to_string(c.day) + ", " + std::to_string(c.hour) + ", " +
               std::to_string(c.minute) + ", " + std::to_string(c.second) + ", tzinfo=datetime.timezone.utc))";
      } else {
        // Keeps the first ten characters (the date) and the eight after the "T" (the time), giving
        // "Timestamp(YYYY-MM-DD HH:MM:SS UTC)".
        text = "Timestamp(" + t.to_rfc3339().substr(0, 10) + " " + t.to_rfc3339().substr(11, 8) + " UTC)";
      }
    }
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  });
}

// True only for another bound of the same kind and value; anything else, including a bound that
// is borrowed for change at the moment, is simply unequal.
bool py_eq(const Bound& mine, PyObject* other) {
  PyTypeObject* type = block_bound_class().type();
  // When the type cannot be had, its pending error is cleared so that the comparison reports
  // unequal instead of raising.
  if (!type) {
    PyErr_Clear();
    return false;
  }
  if (!PyObject_TypeCheck(other, type)) return false;
  // The cast relies on the type check just above.
  auto* instance = reinterpret_cast<Instance<Bound>*>(reinterpret_cast<InstanceHeader*>(other));
  Borrow<Bound> theirs;
  // The borrow fails when the other bound is held for change; that error is cleared as well.
  if (!theirs.shared(instance)) {
    PyErr_Clear();
    return false;
  }
  return mine == *theirs;
}

PyObject* richcompare(PyObject* self, PyObject* other, int op) {
  return guarded([&]() -> PyObject* {
    // Ordering operators give NotImplemented, so Python raises TypeError for `<`, `<=`, `>` and
    // `>=` between bounds.
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    PyTypeObject* type = block_bound_class().type();
    if (!type) return nullptr;
    if (!PyObject_TypeCheck(self, type)) Py_RETURN_NOTIMPLEMENTED;
    Borrow<Bound> mine;
    if (!mine.shared(reinterpret_cast<Instance<Bound>*>(reinterpret_cast<InstanceHeader*>(self)))) {
      PyErr_Clear();
      Py_RETURN_NOTIMPLEMENTED;
    }
    // The same object is equal to itself without a second borrow of its value.
    const bool equal = self == other ? true : py_eq(*mine, other);
    return PyBool_FromLong(op == Py_EQ ? equal : !equal);
  });
}

PyMethodDef kBlockBoundMethods[] = {
    {"block_number", as_cfunction(&fast_method<kBlockNumber, block_number>),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "block_number(n)\n--\n\n"},
    {"timestamp", as_cfunction(&fast_method<kTimestamp, timestamp>), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "timestamp(t)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Setting the hash slot to PyObject_HashNotImplemented makes instances unhashable, so bounds
// cannot be dict keys or set members even though they support `==`.
const ClassSpec kBlockBoundSpec = catalogue_spec("BlockNumberOrTimestamp", kBlockBoundMethods, nullptr,
                                                 {{Py_tp_repr, reinterpret_cast<void*>(&text_form<true>)},
                                                  {Py_tp_str, reinterpret_cast<void*>(&text_form<false>)},
                                                  {Py_tp_richcompare, reinterpret_cast<void*>(&richcompare)},
                                                  {Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)}});

}  // namespace

PyClass<clock::BlockNumberOrTimestamp>& block_bound_class() {
  // Built on the first call, then shared by every later one.
  static PyClass<clock::BlockNumberOrTimestamp> cls{kBlockBoundSpec};
  return cls;
}

}  // namespace corvane::python
