#include "python/class_kit.h"

#include <string>

#include "python/panic.h"

namespace corvane::python {

namespace {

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

}  // namespace

PyTypeObject* TypeObjectCell::get() {
  if (auto* type = type_.load(std::memory_order_acquire)) return type;

  const std::string dotted =
      std::string(spec_.module_path ? spec_.module_path : "builtins") + "." + spec_.class_name;
  std::vector<PyType_Slot> slots;
  slots.push_back({Py_tp_base, &PyBaseObject_Type});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc_)});
  if (spec_.doc_text && *spec_.doc_text) slots.push_back({Py_tp_doc, const_cast<char*>(spec_.doc_text)});
  for (const auto& slot : spec_.slots) slots.push_back(slot);
  if (spec_.methods) slots.push_back({Py_tp_methods, spec_.methods});
  if (spec_.getset) slots.push_back({Py_tp_getset, spec_.getset});
  slots.push_back({0, nullptr});

  bool has_new = false;
  for (const auto& slot : spec_.slots) has_new |= slot.slot == Py_tp_new;
  unsigned int flags = Py_TPFLAGS_DEFAULT;
  if (spec_.subclassable) flags |= Py_TPFLAGS_BASETYPE;
  if (!has_new) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;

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
  return type;  // the cell keeps this reference for the life of the process
}

PyTypeObject* TypeObjectCell::get_or_panic() {
  if (auto* type = get()) return type;
  PyErr_WriteUnraisable(nullptr);
  throw Panic(std::string("failed to create type object for `") + spec_.class_name + "`");
}

void raise_cast_error(PyObject* object, const char* class_name) {
  PyObject* name = PyType_GetQualName(Py_TYPE(object));
  const char* text = name ? PyUnicode_AsUTF8(name) : nullptr;
  std::string type_name = text ? text : "<failed to extract type name>";
  Py_XDECREF(name);
  PyErr_Clear();
  PyErr_Format(PyExc_TypeError, "'%s' object cannot be cast as '%s'", type_name.c_str(), class_name);
}

}  // namespace corvane::python
