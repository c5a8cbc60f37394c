#include <Python.h>

#include <gtest/gtest.h>

#include "python/module_kit.h"
#include "python/panic.h"

namespace corvane::python {
namespace {

// The interpreter is started by the environment registered in module_error_test.cc.

std::string repr_of(PyObject* object) {
  PyObject* text = PyObject_Repr(object);
  std::string out = PyUnicode_AsUTF8(text);
  Py_DECREF(text);
  return out;
}

int fill_submodule(PyObject* submodule) { return add_object(submodule, "answer", PyLong_FromLong(42)); }

TEST(ModuleKit, AddObjectKeepsAllInRegistrationOrder) {
  PyObject* module = PyModule_New("kit_probe");
  ASSERT_EQ(add_object(module, "first", PyLong_FromLong(1)), 0);
  ASSERT_EQ(add_submodule(module, "inner", fill_submodule), 0);
  ASSERT_EQ(add_object(module, "last", PyLong_FromLong(3)), 0);

  PyObject* all = PyObject_GetAttrString(module, "__all__");
  EXPECT_EQ(repr_of(all), "['first', 'inner', 'last']");
  Py_DECREF(all);

  PyObject* inner = PyObject_GetAttrString(module, "inner");
  PyObject* inner_all = PyObject_GetAttrString(inner, "__all__");
  EXPECT_EQ(repr_of(inner_all), "['answer']");
  PyObject* doc = PyObject_GetAttrString(inner, "__doc__");
  EXPECT_EQ(repr_of(doc), "''");
  // Submodules are reachable as attributes only, never through the table of loaded modules.
  PyObject* modules = PyImport_GetModuleDict();
  EXPECT_EQ(PyDict_GetItemString(modules, "inner"), nullptr);
  EXPECT_EQ(PyDict_GetItemString(modules, "kit_probe.inner"), nullptr);
  Py_DECREF(doc);
  Py_DECREF(inner_all);
  Py_DECREF(inner);
  Py_DECREF(module);
}

TEST(ModuleKit, AllThatIsNotAListIsRefused) {
  PyObject* module = PyModule_New("kit_probe_tuple");
  PyObject* tuple = PyTuple_New(0);
  PyObject_SetAttrString(module, "__all__", tuple);
  Py_DECREF(tuple);
  EXPECT_EQ(add_object(module, "x", PyLong_FromLong(1)), -1);
  PyObject* raised = PyErr_GetRaisedException();
  ASSERT_NE(raised, nullptr);
  EXPECT_TRUE(PyErr_GivenExceptionMatches(raised, PyExc_TypeError));
  PyObject* text = PyObject_Str(raised);
  EXPECT_STREQ(PyUnicode_AsUTF8(text), "'tuple' object cannot be cast as 'list'");
  Py_DECREF(text);
  Py_DECREF(raised);
  Py_DECREF(module);
}

TEST(Panic, GuardedTurnsEscapingExceptionsIntoThePanicException) {
  PyObject* result = guarded([]() -> PyObject* { throw Panic("broken invariant"); });
  EXPECT_EQ(result, nullptr);
  PyObject* raised = PyErr_GetRaisedException();
  ASSERT_NE(raised, nullptr);
  EXPECT_TRUE(PyErr_GivenExceptionMatches(raised, panic_exception_type()));
  EXPECT_FALSE(PyErr_GivenExceptionMatches(raised, PyExc_Exception));  // not caught by `except Exception`
  EXPECT_TRUE(PyErr_GivenExceptionMatches(raised, PyExc_BaseException));
  PyObject* text = PyObject_Str(raised);
  EXPECT_STREQ(PyUnicode_AsUTF8(text), "broken invariant");
  Py_DECREF(text);
  Py_DECREF(raised);
}

}  // namespace
}  // namespace corvane::python
