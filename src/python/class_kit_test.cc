/*
 * Tests the class kit through three probe classes driven by short Python snippets. Counter has a
 * parsed constructor, a method and a property, and is not subclassable. Hidden has no constructor,
 * is read-only and lives under builtins. Label is subclassable and keeps two freed instances. run
 * executes a snippet in fresh globals holding the three type objects and returns what was raised
 * as "Type: message", so the tests compare exact error texts. Each type object is made on its
 * class's first type() call.
 */
#include <Python.h>

#include <string>

#include <gtest/gtest.h>

#include "python/arguments.h"
#include "python/class_kit.h"
#include "python/panic.h"

namespace corvane::python {
namespace {

// The interpreter is started by the environment registered in module_error_test.cc.

struct Counter {
  long value;
};

// Declared ahead so that counter_new can name kCounter; kCounter's spec names counter_new in turn.
extern PyClass<Counter> kCounter;

constexpr const char* kNewParameters[] = {"start", "step"};
// Two parameters, the first required: the tests expect "from 1 to 2" and the "Counter.__new__()"
// prefix from this spec.
constexpr ArgumentSpec kNewSpec{"__new__", "Counter", kNewParameters, 2, 1};

PyObject* counter_new(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    PyObject* parsed[2];
    if (!parse_arguments(kNewSpec, args, kwargs, parsed)) return nullptr;
    // A str start fails here, and the prefix turns the error into "argument 'start': 'str' object
    // cannot be interpreted as an integer".
    const long start = PyLong_AsLong(parsed[0]);
    if (start == -1 && PyErr_Occurred()) {
      prefix_argument_error("start");
      return nullptr;
    }
    return kCounter.new_instance(Counter{start}, subtype);
  });
}

// Holds an exclusive borrow while calling back into Python.
PyObject* counter_with_exclusive(PyObject* self, PyObject* callback) {
  return guarded([&]() -> PyObject* {
    Borrow<Counter> borrow;
    // The exclusive borrow stays held while the callback runs and is released when `borrow` leaves
    // scope after the call returns.
    if (!borrow.exclusive(kCounter.cast(self))) return nullptr;
    borrow->value += 1;
    return PyObject_CallNoArgs(callback);
  });
}

PyObject* counter_value(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    Borrow<Counter> borrow;
    // A shared borrow, so reading the value while an exclusive borrow is held fails with "Already
    // mutably borrowed".
    if (!borrow.shared(kCounter.cast(self))) return nullptr;
    return PyLong_FromLong(borrow->value);
  });
}

// The "$self" signature in the doc becomes the method's text signature.
PyMethodDef kMethods[] = {
    {"with_exclusive", counter_with_exclusive, METH_O, "with_exclusive($self, callback)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef kGetSet[] = {
    {"value", counter_value, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// The leading "Counter(start, step=1)\n--\n\n" becomes __text_signature__ "(start, step=1)". Not
// being subclassable makes "class Sub(Counter)" fail.
const ClassSpec kCounterSpec{
    "Counter", "kit_probe", "Counter(start, step=1)\n--\n\n", false, false, nullptr, kMethods, kGetSet,
    {{Py_tp_new, reinterpret_cast<void*>(&counter_new)}}};
PyClass<Counter> kCounter{kCounterSpec};

// It has no tp_new, its module path is null and its doc is empty. So calling it fails, it is named
// builtins.Hidden, and its __doc__ is None. It keeps no freed instances (keep_freed 0).
const ClassSpec kHiddenSpec{"Hidden", nullptr, "", false, true};
PyClass<Counter> kHidden{kHiddenSpec};

// A subclassable class that keeps two freed instances (a value type of its own: the kept blocks
// are per value type).
struct Label {
  std::string text;
};
extern PyClass<Label> kLabel;

PyObject* label_new(PyTypeObject* subtype, PyObject* args, PyObject*) {
  return guarded([&]() -> PyObject* {
    const char* text = nullptr;
    // Keywords are ignored; the parsed text is copied into the Label's std::string.
    if (!PyArg_ParseTuple(args, "s", &text)) return nullptr;
    return kLabel.new_instance(Label{text}, subtype);
  });
}

PyObject* label_text(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    Borrow<Label> borrow;
    if (!borrow.shared(kLabel.cast(self))) return nullptr;
    return PyUnicode_FromString(borrow->text.c_str());
  });
}

PyObject* label_with_exclusive(PyObject* self, PyObject* callback) {
  return guarded([&]() -> PyObject* {
    Borrow<Label> borrow;
    if (!borrow.exclusive(kLabel.cast(self))) return nullptr;
    return PyObject_CallNoArgs(callback);
  });
}

PyMethodDef kLabelMethods[] = {
    {"with_exclusive", label_with_exclusive, METH_O, ""},
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef kLabelGetSet[] = {
    {"text", label_text, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
ClassSpec label_spec() {
  ClassSpec spec{"Label", "kit_probe", "", true, false, nullptr, kLabelMethods, kLabelGetSet,
                 {{Py_tp_new, reinterpret_cast<void*>(&label_new)}}};
  // Two kept blocks: in the test below, the third freed instance goes back to the allocator.
  spec.keep_freed = 2;
  return spec;
}
// Defined before kLabel, so it is initialized first; the cell holds a reference to it for the life
// of the program.
const ClassSpec kLabelSpec = label_spec();
PyClass<Label> kLabel{kLabelSpec};

// Runs `code` with `Counter`, `Hidden` and `Label` in scope; returns the text of what it raised, or "".
std::string run(const char* code) {
  PyObject* globals = PyDict_New();
  // The snippets need the builtins for import, id and class statements.
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyDict_SetItemString(globals, "Counter", reinterpret_cast<PyObject*>(kCounter.type()));
  PyDict_SetItemString(globals, "Hidden", reinterpret_cast<PyObject*>(kHidden.type()));
  PyDict_SetItemString(globals, "Label", reinterpret_cast<PyObject*>(kLabel.type()));
  PyObject* result = PyRun_String(code, Py_file_input, globals, globals);
  std::string outcome;
  if (!result) {
    PyObject* raised = PyErr_GetRaisedException();
    PyObject* text = PyObject_Str(raised);
    // Built-in exception types have bare tp_names, so the outcome reads, for example, "TypeError:
    // ...".
    outcome = std::string(Py_TYPE(raised)->tp_name) + ": " + PyUnicode_AsUTF8(text);
    Py_DECREF(text);
    Py_DECREF(raised);
  }
  Py_XDECREF(result);
  Py_DECREF(globals);
  return outcome;
}

TEST(ClassKit, ArgumentParsingMessages) {
  struct Case {
    const char* code;
    const char* raised;
  };
  // An empty expectation means the snippet must raise nothing.
  const Case cases[] = {
      {"Counter(1)", ""},
      {"Counter(start=1, step=2)", ""},
      {"Counter()", "TypeError: Counter.__new__() missing 1 required positional argument: 'start'"},
      {"Counter(1, 2, 3)", "TypeError: Counter.__new__() takes from 1 to 2 positional arguments but 3 were given"},
      {"Counter(1, foo=1)", "TypeError: Counter.__new__() got an unexpected keyword argument 'foo'"},
      {"Counter(1, start=1)", "TypeError: Counter.__new__() got multiple values for argument 'start'"},
      {"Counter('x')", "TypeError: argument 'start': 'str' object cannot be interpreted as an integer"},
      {"Hidden()", "TypeError: cannot create 'builtins.Hidden' instances"},
      {"Counter(1).x = 3", "AttributeError: 'kit_probe.Counter' object has no attribute 'x' and no __dict__ for setting new attributes"},
      {"class Sub(Counter): pass", "TypeError: type 'kit_probe.Counter' is not an acceptable base type"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.code), c.raised) << c.code;
}

// Two missing names are joined with "and", and three with commas and ", and". With as many
// required as allowed, the excess message says "takes 2" and not "from ... to".
TEST(ClassKit, MissingArgumentListsAreJoinedInEnglish) {
  constexpr const char* names[] = {"a", "b", "c"};
  const ArgumentSpec two{"beta", nullptr, names, 2, 2};
  const ArgumentSpec three{"beta", nullptr, names, 3, 3};
  PyObject* parsed[3];
  EXPECT_FALSE(parse_arguments(two, nullptr, 0, nullptr, parsed));
  PyObject* raised = PyErr_GetRaisedException();
  PyObject* text = PyObject_Str(raised);
  EXPECT_STREQ(PyUnicode_AsUTF8(text), "beta() missing 2 required positional arguments: 'a' and 'b'");
  Py_DECREF(text);
  Py_DECREF(raised);
  EXPECT_FALSE(parse_arguments(three, nullptr, 0, nullptr, parsed));
  raised = PyErr_GetRaisedException();
  text = PyObject_Str(raised);
  EXPECT_STREQ(PyUnicode_AsUTF8(text), "beta() missing 3 required positional arguments: 'a', 'b', and 'c'");
  Py_DECREF(text);
  Py_DECREF(raised);

  PyObject* one = PyLong_FromLong(1);
  PyObject* args[] = {one, one, one};
  EXPECT_FALSE(parse_arguments(two, args, 3, nullptr, parsed));
  raised = PyErr_GetRaisedException();
  text = PyObject_Str(raised);
  EXPECT_STREQ(PyUnicode_AsUTF8(text), "beta() takes 2 positional arguments but 3 were given");
  Py_DECREF(text);
  Py_DECREF(raised);
  Py_DECREF(one);
}

TEST(ClassKit, TypeObjectCarriesNameSignatureAndDoc) {
  EXPECT_EQ(run("assert Counter.__module__ == 'kit_probe' and Counter.__name__ == 'Counter'\n"
                "assert Counter.__text_signature__ == '(start, step=1)'\n"
                "assert Hidden.__module__ == 'builtins' and Hidden.__doc__ is None\n"),
            "");
  // Equal pointers show that the second call returns the stored type and does not create it again.
  EXPECT_EQ(kCounter.type(), kCounter.type());  // made once
}

// A kept block is a new instance like one the allocator gives: its own value, a free borrow
// count, one reference; the class keeps at most its limit, and never an instance of a subclass.
TEST(ClassKit, FreedInstancesAreTakenAgainAsNewOnes) {
  // Trace: a and b fill the two kept slots, and c goes to the allocator. take pops the last block
  // kept first, so d reuses b's block and e reuses a's. A refcount of 2 is d plus getrefcount's
  // argument. e.with_exclusive succeeding shows that a's exclusive borrow left nothing behind.
  // Sub's block is not kept because keep checks the exact type.
  EXPECT_EQ(run("import sys\n"
                "a, b, c = Label('a'), Label('b'), Label('c')\n"
                "ids = [id(a), id(b), id(c)]\n"
                "a.with_exclusive(lambda: None)\n"
                "del a\n"
                "del b\n"
                "del c\n"  // the third is freed: two are kept
                "d, e = Label('d'), Label('e')\n"
                "assert (id(d), id(e)) == (ids[1], ids[0]), (ids, id(d), id(e))\n"
                "assert (d.text, e.text) == ('d', 'e')\n"
                "assert sys.getrefcount(d) == 2 and type(d) is Label\n"
                "assert e.with_exclusive(lambda: 5) == 5\n"
                "class Sub(Label): pass\n"
                "s = Sub('s')\n"
                "sub_id = id(s)\n"
                "del s\n"
                "f = Label('f')\n"
                "assert id(f) != sub_id and f.text == 'f'\n"
                "t = Sub('t')\n"
                "assert type(t) is Sub and t.text == 't'\n"),
            "");
}

TEST(ClassKit, CastErrorNamesBothTypes) {
  PyObject* number = PyLong_FromLong(3);
  EXPECT_EQ(kCounter.cast(number), nullptr);
  // The test expects the prefixed TypeError to carry the original error as its __cause__.
  prefix_argument_error("simulation_time");
  PyObject* raised = PyErr_GetRaisedException();
  PyObject* text = PyObject_Str(raised);
  EXPECT_STREQ(PyUnicode_AsUTF8(text), "argument 'simulation_time': 'int' object cannot be cast as 'Counter'");
  PyObject* cause = PyException_GetCause(raised);
  EXPECT_NE(cause, nullptr);
  Py_XDECREF(cause);
  Py_DECREF(text);
  Py_DECREF(raised);
  Py_DECREF(number);
}

}  // namespace
}  // namespace corvane::python
