#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace corvane::python {

// Static description of one Python class.
struct ClassSpec {
  const char* class_name;
  const char* module_path;  // nullptr: the type is created as "builtins.<class_name>"
  const char* doc_text;     // may be empty; a leading "Name(params)\n--\n\n" gives __text_signature__
  bool subclassable = false;
  bool read_only = false;  // no borrow count; the value never changes after creation
  PyMethodDef* methods = nullptr;
  PyGetSetDef* getset = nullptr;
  std::vector<PyType_Slot> slots = {};  // the class's own special slots (tp_new, tp_repr, ...)
};

// The type object of one class, created on first use and kept for the life of the process.
class TypeObjectCell {
 public:
  TypeObjectCell(const ClassSpec& spec, std::size_t basic_size, destructor dealloc)
      : spec_(spec), basic_size_(basic_size), dealloc_(dealloc) {}

  // Borrowed reference, or nullptr with a RuntimeError("An error occurred while initializing class
  // {name}") whose __cause__ is the underlying error.
  PyTypeObject* get();
  // For places that cannot return an error: reports it as unraisable and throws Panic.
  PyTypeObject* get_or_panic();

  const ClassSpec& spec() const { return spec_; }

 private:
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

 private:
  std::atomic<std::intptr_t> count_{0};
};

// Instance layout: object header, the native value, its borrow count.
template <typename T>
struct Instance {
  PyObject_HEAD
  T value;
  BorrowCount borrow;
};

template <typename T>
void destroy_instance(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto* instance = reinterpret_cast<Instance<T>*>(self);
  instance->value.~T();
  instance->borrow.~BorrowCount();
  type->tp_free(self);
  Py_DECREF(type);
}

// One per class: `static PyClass<MyValue> kMyClass{spec};`
template <typename T>
class PyClass {
 public:
  explicit PyClass(const ClassSpec& spec) : cell_(spec, sizeof(Instance<T>), &destroy_instance<T>) {}

  PyTypeObject* type() { return cell_.get(); }
  const ClassSpec& spec() const { return cell_.spec(); }

  // A new instance holding `value`, of the class or of the given Python subclass.
  PyObject* new_instance(T value, PyTypeObject* subtype = nullptr) {
    PyTypeObject* type = subtype ? subtype : cell_.get_or_panic();
    PyObject* object = type->tp_alloc(type, 0);
    if (!object) return nullptr;
    auto* instance = reinterpret_cast<Instance<T>*>(object);
    new (&instance->value) T(std::move(value));
    new (&instance->borrow) BorrowCount();
    return object;
  }

  // Instance check against the class (or a Python subclass of it); nullptr with the cast TypeError.
  Instance<T>* cast(PyObject* object);

 private:
  TypeObjectCell cell_;
};

// "'{type name}' object cannot be cast as '{class name}'" as a TypeError.
void raise_cast_error(PyObject* object, const char* class_name);

template <typename T>
Instance<T>* PyClass<T>::cast(PyObject* object) {
  if (!PyObject_TypeCheck(object, cell_.get_or_panic())) {
    raise_cast_error(object, spec().class_name);
    return nullptr;
  }
  return reinterpret_cast<Instance<T>*>(object);
}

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
  bool exclusive(Instance<T>* instance) {
    release();
    if (!instance->borrow.try_exclusive()) {
      PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
      return false;
    }
    instance_ = instance;
    exclusive_ = true;
    counted_ = true;
    return true;
  }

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

}  // namespace corvane::python
