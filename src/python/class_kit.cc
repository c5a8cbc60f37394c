/*
 * Out-of-line parts of the class kit: building a class's heap type from its ClassSpec on first
 * use, adopting a type for the freed-block cache, the thread checks of thread-bound instances,
 * registration in a module, and the plain argument conversions. TypeObjectCell::get reaches create
 * only while no type is stored; create can run more than once, and the compare-exchange keeps the
 * first type stored. Each conversion that fails sets a Python error and returns nullopt, adding
 * the argument prefix through prefix_argument_error, so messages read "argument 'name': ...".
 */
#include "python/class_kit.h"

#include <sstream>
#include <string>

#include "python/module_kit.h"
#include "python/panic.h"
#include "python/process_cells.h"

namespace corvane::python {

namespace {

// Makes the pending error the __cause__ of a RuntimeError naming the class. When nothing is
// pending, a SystemError is raised and fetched first, so the cause is never null. The RuntimeError
// is raised, fetched back to attach the cause, then restored as the pending error.
void raise_init_error(const char* class_name) {
  PyObject* cause = PyErr_GetRaisedException();
  if (!cause) {
    PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    cause = PyErr_GetRaisedException();
  }
  PyErr_Format(PyExc_RuntimeError, "An error occurred while initializing class %s", class_name);
  PyObject* error = PyErr_GetRaisedException();
  PyException_SetCause(error, cause);  // steals `cause`
  PyErr_SetRaisedException(error);
}

// Index access of a class with a mapping subscript passes the integer index to the subscript.
PyObject* item_through_subscript(PyObject* self, Py_ssize_t index) {
  PyObject* key = PyLong_FromSsize_t(index);
  if (!key) return nullptr;
  // Installed only when the class supplies Py_mp_subscript, so the mapping table and its subscript
  // are set. The index arrives as a Python int: index 2 calls mp_subscript(self, 2).
  PyObject* result = Py_TYPE(self)->tp_as_mapping->mp_subscript(self, key);
  Py_DECREF(key);
  return result;
}

int assign_item_through_subscript(PyObject* self, Py_ssize_t index, PyObject* value) {
  PyObject* key = PyLong_FromSsize_t(index);
  if (!key) return -1;
  // A null `value` is a deletion and is passed on as it stands.
  const int status = Py_TYPE(self)->tp_as_mapping->mp_ass_subscript(self, key, value);
  Py_DECREF(key);
  return status;
}

// Gives "ThreadId(<id>)", with the id printed by the standard stream operator, for the unsendable
// messages.
std::string thread_text(std::thread::id id) {
  std::ostringstream out;
  out << "ThreadId(" << id << ")";
  return out.str();
}

}  // namespace

PyTypeObject* TypeObjectCell::create() {
  // For example, "kit_probe" and "Counter" give "kit_probe.Counter", and a null module path gives
  // "builtins.Hidden". The interpreter takes __module__ from the text before the last dot.
  const std::string dotted =
      std::string(spec_.module_path ? spec_.module_path : "builtins") + "." + spec_.class_name;
  std::vector<PyType_Slot> slots;
  slots.push_back({Py_tp_base, &PyBaseObject_Type});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc_)});
  // An empty doc adds no slot, so __doc__ stays None.
  if (spec_.doc_text && *spec_.doc_text) slots.push_back({Py_tp_doc, const_cast<char*>(spec_.doc_text)});
  bool has_new = false;
  for (const auto& slot : spec_.slots) {
    slots.push_back(slot);
    has_new |= slot.slot == Py_tp_new;
    // Each mapping subscript gets a sequence-item twin, so index access through the sequence
    // protocol reaches the same subscript.
    if (slot.slot == Py_mp_subscript) slots.push_back({Py_sq_item, reinterpret_cast<void*>(&item_through_subscript)});
    if (slot.slot == Py_mp_ass_subscript) {
      slots.push_back({Py_sq_ass_item, reinterpret_cast<void*>(&assign_item_through_subscript)});
    }
  }
  if (spec_.methods) slots.push_back({Py_tp_methods, spec_.methods});
  if (spec_.getset) slots.push_back({Py_tp_getset, spec_.getset});
  slots.push_back({0, nullptr});

  unsigned int flags = Py_TPFLAGS_DEFAULT;
  if (spec_.subclassable) flags |= Py_TPFLAGS_BASETYPE;
  // Without a tp_new, only native code (new_instance) makes instances, and calling the class
  // raises "cannot create ... instances".
  if (!has_new) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;

  // `dotted` and `slots` must outlive this call. The basic size is sizeof(Instance<T>), and the
  // item size is 0.
  PyType_Spec type_spec{dotted.c_str(), static_cast<int>(basic_size_), 0, flags, slots.data()};
  PyObject* created = PyType_FromSpec(&type_spec);
  if (!created) {
    raise_init_error(spec_.class_name);
    return nullptr;
  }
  PyTypeObject* expected = nullptr;
  auto* type = reinterpret_cast<PyTypeObject*>(created);
  if (!type_.compare_exchange_strong(expected, type, std::memory_order_acq_rel)) {
    Py_DECREF(created);  // filled in the meantime: the first stored wins
    return expected;
  }
  // The cell keeps this reference for the life of the interpreter.
  forget_at_finalize(this, [this] { type_.store(nullptr, std::memory_order_release); });
  return type;
}

// Retries through get; on failure, the pending RuntimeError is printed as unraisable, which clears
// it, before the Panic is thrown.
PyTypeObject* TypeObjectCell::create_or_panic() {
  if (auto* type = get()) return type;
  PyErr_WriteUnraisable(nullptr);
  throw Panic(std::string("failed to create type object for `") + spec_.class_name + "`");
}

void FreedInstances::adopt(PyTypeObject* type, std::size_t limit) {
  if (PyType_IS_GC(type)) throw Panic(std::string("freed instances kept for a collected class: ") + type->tp_name);
  // Blocks kept for another class of the same value type go back to the allocator (those of a
  // finalized interpreter were forgotten first).
  while (count_ != 0) PyObject_Free(blocks_[--count_]);
  type_ = type;
  // The limit is clamped: a keep_freed of 100 keeps at most 64.
  limit_ = limit < kMaxKept ? limit : kMaxKept;
  // The blocks belong to the interpreter that made them: forgotten (never freed) with it.
  forget_at_finalize(this, [this] {
    type_ = nullptr;
    count_ = 0;
  });
}

void check_owner_thread(const InstanceHeader& instance) {
  if (!instance.thread_bound_path) return;
  const auto current = std::this_thread::get_id();
  if (instance.owner == current) return;
  throw Panic(std::string(instance.thread_bound_path) + " is unsendable, but sent to another thread; owner is " +
              thread_text(instance.owner) + ", current is " + thread_text(current));
}

// The pending exception is saved and restored around the report, so a drop during exception
// propagation neither loses nor replaces it.
bool may_drop_here(PyObject* self) {
  const auto* instance = reinterpret_cast<const InstanceHeader*>(self);
  if (!instance->thread_bound_path || instance->owner == std::this_thread::get_id()) return true;
  PyObject* pending = PyErr_GetRaisedException();
  PyErr_Format(PyExc_RuntimeError, "%s is unsendable, but is being dropped on another thread",
               instance->thread_bound_path);
  // Reported against the type: the instance itself is being deallocated and must not be handed to
  // the hook, which could keep it.
  PyErr_WriteUnraisable(reinterpret_cast<PyObject*>(Py_TYPE(self)));
  PyErr_SetRaisedException(pending);
  return false;
}

void raise_cast_error(PyObject* object, const char* class_name) {
  // If the qualified name cannot be read, the placeholder text is used and that failure is
  // cleared, so only the TypeError stays pending. For example, an int gives "'int' object cannot
  // be cast as 'Counter'".
  PyObject* name = PyType_GetQualName(Py_TYPE(object));
  const char* text = name ? PyUnicode_AsUTF8(name) : nullptr;
  std::string type_name = text ? text : "<failed to extract type name>";
  Py_XDECREF(name);
  PyErr_Clear();
  PyErr_Format(PyExc_TypeError, "'%s' object cannot be cast as '%s'", type_name.c_str(), class_name);
}

int register_class(PyObject* module, TypeObjectCell& cell) {
  PyTypeObject* type = cell.get();
  if (!type) return -1;
  // A new reference is passed, and the cell keeps its own. When creation fails, -1 is returned
  // with the RuntimeError pending.
  return add_object(module, cell.spec().class_name, Py_NewRef(reinterpret_cast<PyObject*>(type)));
}

std::optional<std::string> convert_str(PyObject* object, const char* argument) {
  auto text = convert_str_view(object, argument);
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::optional<std::string_view> convert_str_view(PyObject* object, const char* argument) {
  // Subclasses of str pass. The view points into the UTF-8 text the str itself holds.
  if (!PyUnicode_Check(object)) {
    raise_cast_error(object, "str");
    prefix_argument_error(argument);
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(object, &size);
  // Encoding fails, for example, for a str holding lone surrogates.
  if (!text) {
    prefix_argument_error(argument);
    return std::nullopt;
  }
  return std::string_view(text, static_cast<std::size_t>(size));
}

std::optional<double> convert_f64(PyObject* object, const char* argument) {
  // An exact float needs no error check. Anything else goes through the interpreter's float
  // conversion, so 3 gives 3.0. A result of -1.0 is an error only when one is pending.
  if (PyFloat_CheckExact(object)) return PyFloat_AS_DOUBLE(object);
  const double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) {
    prefix_argument_error(argument);
    return std::nullopt;
  }
  return value;
}

std::optional<std::int64_t> convert_i64(PyObject* object, const char* argument) {
  // An out-of-range int raises OverflowError, which gets the prefix.
  const long long value = PyLong_AsLongLong(object);
  if (value == -1 && PyErr_Occurred()) {
    prefix_argument_error(argument);
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

std::optional<std::uint64_t> convert_u64(PyObject* object, const char* argument) {
  // Anything but an int is refused here with the integer message. A negative int then fails in the
  // conversion with OverflowError.
  if (!PyLong_Check(object)) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be interpreted as an integer", Py_TYPE(object)->tp_name);
    prefix_argument_error(argument);
    return std::nullopt;
  }
  const unsigned long long value = PyLong_AsUnsignedLongLong(object);
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    prefix_argument_error(argument);
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(value);
}

bool refuse_str_as_sequence(PyObject* object, const char* argument) {
  // True means the object may be taken as a sequence.
  if (!PyUnicode_Check(object)) return true;
  PyErr_SetString(PyExc_TypeError, kStrAsSequenceMessage);
  prefix_argument_error(argument);
  return false;
}

PyObject* text_to_py(std::string_view text) {
  // The text must be valid UTF-8; otherwise the result is nullptr with a decoding error pending.
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

}  // namespace corvane::python
