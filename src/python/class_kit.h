#pragma once

// The class kit: every Python class of the module is a static ClassSpec plus a PyClass<T> that
// makes its type object on first use, holds instances of T behind a borrow count, and converts
// receivers and arguments with the binding layer's fixed messages. See README.md.

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "python/arguments.h"
#include "python/panic.h"

namespace corvane::python {

// Static description of one Python class.
struct ClassSpec {
  const char* class_name;
  const char* module_path;  // nullptr: the type is created as "builtins.<class_name>"
  const char* doc_text;     // may be empty; a leading "Name(params)\n--\n\n" gives __text_signature__
  bool subclassable = false;
  bool read_only = false;  // no borrow count; the value never changes after creation
  // Thread-bound classes: the type path their messages name; nullptr for every other class.
  const char* thread_bound_path = nullptr;
  PyMethodDef* methods = nullptr;
  PyGetSetDef* getset = nullptr;
  std::vector<PyType_Slot> slots = {};  // the class's own special slots (tp_new, tp_repr, ...)
  // Freed instances of the class itself (not of a subclass) kept for its next instances, at most
  // this many (0: none); for a class whose instances come and go at a high rate (a request a
  // generator makes at every block), so that each spares the allocator's round trip. The class
  // must not be collected by the garbage collector.
  std::size_t keep_freed = 0;
};

// The type object of one class, created on first use and kept for the life of the interpreter
// (a new interpreter after finalization makes it again).
class TypeObjectCell {
 public:
  TypeObjectCell(const ClassSpec& spec, std::size_t basic_size, destructor dealloc)
      : spec_(spec), basic_size_(basic_size), dealloc_(dealloc) {}

  // Borrowed reference, or nullptr with a RuntimeError("An error occurred while initializing class
  // {name}") whose __cause__ is the underlying error. Inline: every method call and argument
  // check asks, and the type is there after the first.
  PyTypeObject* get() {
    if (auto* type = type_.load(std::memory_order_acquire)) return type;
    return create();
  }
  // For places that cannot return an error: reports it as unraisable and throws Panic.
  PyTypeObject* get_or_panic() {
    if (auto* type = type_.load(std::memory_order_acquire)) return type;
    return create_or_panic();
  }

  const ClassSpec& spec() const { return spec_; }

 private:
  PyTypeObject* create();
  PyTypeObject* create_or_panic();

  const ClassSpec& spec_;
  std::size_t basic_size_;
  destructor dealloc_;
  std::atomic<PyTypeObject*> type_{nullptr};
};

// 0 = free, n > 0 = n shared borrows, -1 = one exclusive borrow.
class BorrowCount {
 public:
  bool try_shared() {
    auto current = count_.load(std::memory_order_relaxed);
    do {
      if (current == -1) return false;
    } while (!count_.compare_exchange_weak(current, current + 1, std::memory_order_acquire));
    return true;
  }
  bool try_exclusive() {
    std::intptr_t expected = 0;
    return count_.compare_exchange_strong(expected, -1, std::memory_order_acquire);
  }
  void release_shared() { count_.fetch_sub(1, std::memory_order_release); }
  void release_exclusive() { count_.store(0, std::memory_order_release); }
  std::intptr_t load() const { return count_.load(std::memory_order_acquire); }

 private:
  std::atomic<std::intptr_t> count_{0};
};

// What every instance carries besides its value.
struct InstanceHeader {
  PyObject_HEAD
  BorrowCount borrow;
  std::thread::id owner;          // the creating thread (checked only for thread-bound classes)
  const char* thread_bound_path;  // nullptr: usable from any thread that holds the interpreter lock
};

// Instance layout: object header, borrow count, owner thread, the native value.
template <typename T>
struct Instance : InstanceHeader {
  T value;
};

// Throws Panic("{path} is unsendable, but sent to another thread ...") when a thread-bound instance
// is used on a thread other than its creator's.
void check_owner_thread(const InstanceHeader& instance);

// True when the value may be dropped here; otherwise reports the unsendable-drop RuntimeError as
// unraisable (the value is then kept, never dropped on the wrong thread).
bool may_drop_here(PyObject* self);

// The freed instances a class keeps (ClassSpec::keep_freed): blocks of the interpreter's object
// allocator whose instance is gone, taken again by the next instance of the class's own type.
// Under the interpreter lock, as every allocation and release of an instance.
class FreedInstances {
 public:
  static constexpr std::size_t kMaxKept = 64;

  // An instance's block kept instead of freed: only one of `type`, the class's own type, and while
  // fewer than the limit are kept.
  bool keep(PyObject* block, PyTypeObject* type) noexcept {
    if (type != type_ || count_ == limit_) return false;
    blocks_[count_++] = block;
    return true;
  }
  // A kept block for a new instance of `type` (the class's own type, `limit` its ClassSpec's),
  // made an object of that type with one reference; nullptr when none is kept.
  PyObject* take(PyTypeObject* type, std::size_t limit) {
    if (type != type_) adopt(type, limit);
    if (count_ == 0) return nullptr;
    return PyObject_Init(blocks_[--count_], type);
  }

 private:
  // The first instance of `type` (the class's, or a new interpreter's after finalization): what
  // was kept for another type is given back first.
  void adopt(PyTypeObject* type, std::size_t limit);

  PyTypeObject* type_ = nullptr;
  std::size_t limit_ = 0;
  std::size_t count_ = 0;
  PyObject* blocks_[kMaxKept] = {};
};

// The kept blocks of the instances of T's class.
template <typename T>
inline FreedInstances freed_instances;

template <typename T>
void destroy_instance(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto* instance = static_cast<Instance<T>*>(reinterpret_cast<InstanceHeader*>(self));
  if (may_drop_here(self)) instance->value.~T();
  instance->borrow.~BorrowCount();
  if (!freed_instances<T>.keep(self, type)) type->tp_free(self);
  Py_DECREF(type);
}

// "'{type name}' object cannot be cast as '{class name}'" as a TypeError.
void raise_cast_error(PyObject* object, const char* class_name);

// Holds a borrow of an instance until the end of the call; releases it on every path.
template <typename T>
class Borrow {
 public:
  Borrow() = default;
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  ~Borrow() { release(); }

  // Shared access; false with RuntimeError "Already mutably borrowed".
  bool shared(Instance<T>* instance, bool read_only = false) {
    release();
    if (!read_only && !instance->borrow.try_shared()) {
      PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
      return false;
    }
    instance_ = instance;
    exclusive_ = false;
    counted_ = !read_only;
    return true;
  }
  // Exclusive access; false with RuntimeError "Already borrowed".
  bool exclusive(Instance<T>* instance, bool read_only = false) {
    release();
    if (!read_only && !instance->borrow.try_exclusive()) {
      PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
      return false;
    }
    instance_ = instance;
    exclusive_ = true;
    counted_ = !read_only;
    return true;
  }

  explicit operator bool() const { return instance_ != nullptr; }
  T& operator*() const { return instance_->value; }
  T* operator->() const { return &instance_->value; }

 private:
  void release() {
    if (instance_ && counted_) {
      if (exclusive_) {
        instance_->borrow.release_exclusive();
      } else {
        instance_->borrow.release_shared();
      }
    }
    instance_ = nullptr;
  }

  Instance<T>* instance_ = nullptr;
  bool exclusive_ = false;
  bool counted_ = false;
};

// One per class: `PyClass<MyValue> kMyClass{spec};`
template <typename T>
class PyClass {
 public:
  explicit PyClass(const ClassSpec& spec) : cell_(spec, sizeof(Instance<T>), &destroy_instance<T>) {}

  PyTypeObject* type() { return cell_.get(); }
  TypeObjectCell& cell() { return cell_; }
  const ClassSpec& spec() const { return cell_.spec(); }

  // A new instance holding `value`, of the class or of the given Python subclass; nullptr with the
  // pending exception when allocation fails (the value is dropped).
  PyObject* new_instance(T value, PyTypeObject* subtype = nullptr) {
    PyTypeObject* type = subtype ? subtype : cell_.get_or_panic();
    PyObject* object = allocate(type);
    if (!object) return nullptr;
    auto* instance = static_cast<Instance<T>*>(reinterpret_cast<InstanceHeader*>(object));
    new (&instance->borrow) BorrowCount();
    instance->owner = std::this_thread::get_id();
    instance->thread_bound_path = spec().thread_bound_path;
    new (&instance->value) T(std::move(value));
    return object;
  }

  // The same with the value made in its place by `make()` (which returns a T): nothing is built
  // first and moved in. When `make` throws, the object is freed unseen and the exception goes on.
  template <class Make>
  PyObject* new_instance_made(PyTypeObject* subtype, Make&& make) {
    PyTypeObject* type = subtype ? subtype : cell_.get_or_panic();
    PyObject* object = allocate(type);
    if (!object) return nullptr;
    auto* instance = static_cast<Instance<T>*>(reinterpret_cast<InstanceHeader*>(object));
    try {
      new (&instance->value) T(std::forward<Make>(make)());
    } catch (...) {
      // As destroy_instance, without a value to drop: the allocation took a reference to the type
      // (and tracks the object of a collected subclass).
      if (PyType_IS_GC(type)) PyObject_GC_UnTrack(object);
      if (!freed_instances<T>.keep(object, type)) type->tp_free(object);
      Py_DECREF(type);
      throw;
    }
    new (&instance->borrow) BorrowCount();
    instance->owner = std::this_thread::get_id();
    instance->thread_bound_path = spec().thread_bound_path;
    return object;
  }

  // Instance check against the class (or a Python subclass of it); nullptr with the cast TypeError.
  // No thread check: use it only to look at the object, never at its value.
  Instance<T>* cast(PyObject* object) {
    if (!PyObject_TypeCheck(object, cell_.get_or_panic())) {
      raise_cast_error(object, spec().class_name);
      return nullptr;
    }
    return static_cast<Instance<T>*>(reinterpret_cast<InstanceHeader*>(object));
  }

  // Class check and thread check of a receiver or argument. `argument` names the parameter in the
  // TypeError ("argument '{name}': ..."); nullptr for the receiver.
  Instance<T>* check(PyObject* object, const char* argument) {
    Instance<T>* instance = cast(object);
    if (!instance) {
      if (argument) prefix_argument_error(argument);
      return nullptr;
    }
    check_owner_thread(*instance);
    return instance;
  }

  // Shared access for the length of the call ("Already mutably borrowed" when exclusively held).
  bool borrow_shared(PyObject* object, const char* argument, Borrow<T>& keeper) {
    Instance<T>* instance = check(object, argument);
    return instance && keeper.shared(instance, spec().read_only);
  }
  // Exclusive access for the length of the call ("Already borrowed" when borrowed at all).
  bool borrow_exclusive(PyObject* object, const char* argument, Borrow<T>& keeper) {
    Instance<T>* instance = check(object, argument);
    return instance && keeper.exclusive(instance, spec().read_only);
  }
  // A copy of the value, taken under a shared borrow released at once.
  std::optional<T> convert_copy(PyObject* object, const char* argument) {
    Borrow<T> keeper;
    if (!borrow_shared(object, argument, keeper)) return std::nullopt;
    return T(*keeper);
  }

 private:
  // A new object of `type` without its header's extras and value: a kept block of a freed
  // instance when `type` is the class's own and it keeps any, else the type's allocation.
  PyObject* allocate(PyTypeObject* type) {
    if (const std::size_t limit = spec().keep_freed; limit != 0 && type == cell_.get_or_panic()) {
      if (PyObject* kept = freed_instances<T>.take(type, limit)) return kept;
    }
    return type->tp_alloc(type, 0);
  }

  TypeObjectCell cell_;
};

// Registers the class in `module`: creates its type object and adds it under its class name.
int register_class(PyObject* module, TypeObjectCell& cell);

// --- Plain parameter conversions (a TypeError or OverflowError gets the "argument '{name}': " prefix)

// Only `str` (and subclasses); otherwise "'{type}' object cannot be cast as 'str'".
std::optional<std::string> convert_str(PyObject* object, const char* argument);
// The same with the same errors, as a view of the str's own UTF-8 text (valid while the str lives).
std::optional<std::string_view> convert_str_view(PyObject* object, const char* argument);
// A text as a new Python str.
PyObject* text_to_py(std::string_view text);
// A float directly, anything else through the interpreter's float conversion.
std::optional<double> convert_f64(PyObject* object, const char* argument);
std::optional<std::int64_t> convert_i64(PyObject* object, const char* argument);
std::optional<std::uint64_t> convert_u64(PyObject* object, const char* argument);
// A sequence parameter never takes a text as a sequence of characters: false with the TypeError.
bool refuse_str_as_sequence(PyObject* object, const char* argument);
inline constexpr const char* kStrAsSequenceMessage = "a str is not taken as a sequence of items";

// A sequence argument converted item by item; a str is refused as a sequence.
template <class T, std::optional<T> (*Item)(PyObject*)>
std::optional<std::vector<T>> convert_sequence(PyObject* object, const char* argument) {
  if (!refuse_str_as_sequence(object, argument)) return std::nullopt;
  PyObject* items = PySequence_Fast(object, "expected a sequence");
  if (!items) {
    prefix_argument_error(argument);
    return std::nullopt;
  }
  std::vector<T> out;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(items);
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    auto value = Item(PySequence_Fast_GET_ITEM(items, i));
    if (!value) {
      Py_DECREF(items);
      prefix_argument_error(argument);
      return std::nullopt;
    }
    out.push_back(std::move(*value));
  }
  Py_DECREF(items);
  return out;
}

// --- Entries: the functions the interpreter calls --------------------------------------------

inline constexpr std::size_t kMaxParameters = 16;

// The flags of a method-table entry whose body is a fast_method.
inline constexpr int kFastKeywords = METH_FASTCALL | METH_KEYWORDS;

// The PyMethodDef slot for an entry whose type is not PyCFunction (fast-call entries).
template <typename F>
PyCFunction as_cfunction(F* function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// A fast-call method with keywords: parses against `Spec`, then runs Body(self, parameters).
template <const ArgumentSpec& Spec, PyObject* (*Body)(PyObject* self, PyObject* const* parameters)>
PyObject* fast_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static_assert(Spec.parameter_count <= kMaxParameters);
  return guarded([&]() -> PyObject* {
    // Every parameter given by position, in order: the arguments are the parameters as they stand
    // (parsing would only copy them), so the body reads them where the interpreter put them.
    if (kwnames == nullptr && static_cast<std::size_t>(nargs) == Spec.parameter_count) return Body(self, args);
    PyObject* parsed[kMaxParameters];
    if (!parse_arguments(Spec, args, nargs, kwnames, parsed)) return nullptr;
    return Body(self, parsed);
  });
}

// A method without parameters (METH_NOARGS: the interpreter refuses any argument itself).
template <PyObject* (*Body)(PyObject* self)>
PyObject* noargs_method(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* { return Body(self); });
}

// A constructor (tp_new): parses the tuple and dictionary against `Spec`, then runs
// Body(subtype, parameters); `subtype` is the class actually called.
template <const ArgumentSpec& Spec, PyObject* (*Body)(PyTypeObject* subtype, PyObject* const* parameters)>
PyObject* constructor(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) {
  static_assert(Spec.parameter_count <= kMaxParameters);
  return guarded([&]() -> PyObject* {
    PyObject* parsed[kMaxParameters];
    if (!parse_arguments(Spec, args, kwargs, parsed)) return nullptr;
    return Body(subtype, parsed);
  });
}

// Property getter: a shared borrow while Get turns the field into a new Python object (a copy).
template <typename T, PyClass<T>& Class, PyObject* (*Get)(const T&)>
PyObject* property_get(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    Borrow<T> keeper;
    if (!Class.borrow_shared(self, nullptr, keeper)) return nullptr;
    return Get(*keeper);
  });
}

// Property setter; the PyGetSetDef's closure is the attribute name. Deleting fails with
// AttributeError "can't delete attribute"; the value is converted first (its TypeError or
// OverflowError gets the attribute's name as prefix), then an exclusive borrow is taken and Assign replaces the field.
template <typename T, PyClass<T>& Class, typename V, std::optional<V> (*Convert)(PyObject*, const char*),
          void (*Assign)(T&, V&&)>
int property_set(PyObject* self, PyObject* value, void* closure) {
  return guarded_as<int>(
      [&]() -> int {
        if (!value) {
          PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
          return -1;
        }
        auto converted = Convert(value, static_cast<const char*>(closure));
        if (!converted) return -1;
        Borrow<T> keeper;
        if (!Class.borrow_exclusive(self, nullptr, keeper)) return -1;
        Assign(*keeper, std::move(*converted));
        return 0;
      },
      -1);
}

// Item assignment without item deletion: `del obj[key]` fails with NotImplementedError
// "can't delete item".
template <int (*Assign)(PyObject* self, PyObject* key, PyObject* value)>
int item_assignment(PyObject* self, PyObject* key, PyObject* value) {
  return guarded_as<int>(
      [&]() -> int {
        if (!value) {
          PyErr_SetString(PyExc_NotImplementedError, "can't delete item");
          return -1;
        }
        return Assign(self, key, value);
      },
      -1);
}

}  // namespace corvane::python
