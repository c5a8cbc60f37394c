#include <Python.h>

#include <gtest/gtest.h>

#include "python/build_info.h"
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

TEST(ModuleKit, LogActivationAnnouncesTheLevelWhenKnown) {
  EXPECT_EQ(log_enabled_message(logging::LevelFilter::Trace), "Log enabled with level: trace");
  EXPECT_EQ(log_enabled_message(logging::LevelFilter::Off), "Log enabled with level: off");
  EXPECT_EQ(log_enabled_message(std::nullopt), "Log enabled");
}

TEST(BuildInfo, ProfileIsTheFourthComponentFromTheEndOfTheOutputDirectory) {
  struct Case {
    const char* dir;
    const char* profile;
  };
  const Case cases[] = {
      {"/w/target/release/build/corvane-1f2e/out", "release"},
      {"/w/target/debug/build/corvane-1f2e/out/", "debug"},
      {"/home/dev/corvane/build/src/python", "corvane"},
      {"a//b/c/d", "a"},
      {"/b/c/d", "unknown"},
      {"", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(profile_from_output_dir(c.dir), c.profile) << c.dir;
}

TEST(BuildInfo, ProfileLineFollowsTheOutputDirectoryNotTheBuildType) {
  BuildInfo info = build_info();
  info.output_dir = "/w/target/release/build/corvane-1f2e/out";
  const auto text = full_version_text(info);
  EXPECT_NE(text.find("\nProfile:            release\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace corvane::python
