/*
 * Tests the module-building helpers, the panic exception, the log announcement, the build profile
 * read from an output directory, and the class catalogue with its type objects and documentation
 * texts. Every test runs in the interpreter started by the environment in module_error_test.cc, so
 * both files must be linked into the same binary. The catalogue tests pin exact counts and names,
 * so adding a class or a member means updating those numbers here.
 */
#include <Python.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "python/build_info.h"
#include "python/catalogue.h"
#include "python/class_cells.h"
#include "python/module_kit.h"
#include "python/panic.h"
#include "python/python_layer_test_support.h"

namespace corvane::python {
namespace {

// The interpreter is started by the environment registered in module_error_test.cc.

int fill_submodule(PyObject* submodule) { return add_object(submodule, "answer", PyLong_FromLong(42)); }

// Names enter __all__ in the order they are added, submodules included; the submodule carries its
// own __all__ and an empty __doc__.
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

// A module whose __all__ is a tuple gets a TypeError naming the actual type.
TEST(ModuleKit, AllThatIsNotAListIsRefused) {
  PyObject* module = PyModule_New("kit_probe_tuple");
  PyObject* tuple = PyTuple_New(0);
  PyObject_SetAttrString(module, "__all__", tuple);
  Py_DECREF(tuple);
  // The PyLong is stolen even when add_object fails, so the test releases nothing for it.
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

// guarded turns a thrown Panic into a pending Python exception and a nullptr return.
TEST(Panic, GuardedTurnsEscapingExceptionsIntoThePanicException) {
  PyObject* result = guarded([]() -> PyObject* { throw Panic("broken invariant"); });
  EXPECT_EQ(result, nullptr);
  PyObject* raised = PyErr_GetRaisedException();
  ASSERT_NE(raised, nullptr);
  EXPECT_TRUE(PyErr_GivenExceptionMatches(raised, panic_exception_type()));
  // The panic type derives from BaseException but not from Exception, so generic handlers in
  // Python code do not swallow it.
  EXPECT_FALSE(PyErr_GivenExceptionMatches(raised, PyExc_Exception));  // not caught by `except Exception`
  EXPECT_TRUE(PyErr_GivenExceptionMatches(raised, PyExc_BaseException));
  PyObject* text = PyObject_Str(raised);
  EXPECT_STREQ(PyUnicode_AsUTF8(text), "broken invariant");
  Py_DECREF(text);
  Py_DECREF(raised);
}

// Off still counts as a known level and is named in the message; only an absent hint drops the
// suffix.
TEST(ModuleKit, LogActivationAnnouncesTheLevelWhenKnown) {
  EXPECT_EQ(log_enabled_message(logging::LevelFilter::Trace), "Log enabled with level: trace");
  EXPECT_EQ(log_enabled_message(logging::LevelFilter::Off), "Log enabled with level: off");
  EXPECT_EQ(log_enabled_message(std::nullopt), "Log enabled");
}

// The profile is the fourth non-empty path component counted from the end, and a trailing slash is
// ignored. Repeated slashes add no component, so "a//b/c/d" gives "a", and a path with fewer than
// four components gives "unknown".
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

// full_version_text takes the profile from output_dir, so overriding the directory changes the
// Profile line whatever the build type.
TEST(BuildInfo, ProfileLineFollowsTheOutputDirectoryNotTheBuildType) {
  BuildInfo info = build_info();
  info.output_dir = "/w/target/release/build/corvane-1f2e/out";
  const auto text = full_version_text(info);
  EXPECT_NE(text.find("\nProfile:            release\n"), std::string::npos) << text;
}

// Parameters are read from text signatures: $self and starred parameters are dropped, a default
// makes a parameter optional, and any starred parameter sets takes_anything.
TEST(Catalogue, ConstructorSignaturesGiveTheParameters) {
  struct Case {
    const char* signature;
    std::vector<std::string> names;
    std::size_t required;
    bool anything;
  };
  const Case cases[] = {
      {"()", {}, 0, false},
      {"(numeraire)", {"numeraire"}, 1, false},
      {"(simulation_time, builder_shared_state)", {"simulation_time", "builder_shared_state"}, 2, false},
      {"(volatility, eta, adv_usd, spread=None, noise_sigma=0.001)",
       {"volatility", "eta", "adv_usd", "spread", "noise_sigma"}, 3, false},
      {"(apply_to_unprotected_only=True)", {"apply_to_unprotected_only"}, 0, false},
      {"(*args, **kwargs)", {}, 0, true},
      {"($self)", {}, 0, false},
      {"($self, amount, identifier, action_name=None)", {"amount", "identifier", "action_name"}, 2, false},
      {"(amount, fee_token=\"USDC\")", {"amount", "fee_token"}, 1, false},
  };
  for (const auto& c : cases) {
    const auto parsed = constructor_parameters(c.signature);
    EXPECT_EQ(parsed.names, c.names) << c.signature;
    EXPECT_EQ(parsed.required, c.required) << c.signature;
    EXPECT_EQ(parsed.takes_anything, c.anything) << c.signature;
  }
}

TEST(Catalogue, MembersOfEveryClass) {
  // The catalogue holds exactly 272 members, and each one must name a class the catalogue knows.
  EXPECT_EQ(members().size(), 272u);
  for (const auto& member : members()) {
    ASSERT_NE(find_class(member.class_name), nullptr) << member.class_name;
    const std::string signature = member.signature ? member.signature : "";
    // Method signatures start with "($self", static signatures start with "(" and never mention
    // $self, and every other kind carries no signature.
    switch (member.kind) {
      case MemberKind::Method:
        EXPECT_EQ(signature.rfind("($self", 0), 0u) << member.name;
        break;
      case MemberKind::Static:
        EXPECT_EQ(signature.find("$self"), std::string::npos) << member.name;
        EXPECT_EQ(signature.rfind("(", 0), 0u) << member.name;
        break;
      default:
        EXPECT_TRUE(signature.empty()) << member.name;
    }
  }
  const auto* fee = find_member("SimulatorBuilder", "set_fee_model");
  ASSERT_NE(fee, nullptr);
  // method_doc joins the name, the signature, the "--" separator and the text in the layout from
  // which Python reads __text_signature__.
  EXPECT_EQ(method_doc(*fee, "Sets the fee model."),
            "set_fee_model($self, protocol_id, model)\n--\n\nSets the fee model.");
  const auto* order = find_member("TxRequest", "order");
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->kind, MemberKind::ReadWriteProperty);
  // An unknown member name gives nullptr rather than a fallback entry.
  EXPECT_EQ(find_member("WalletState", "anything"), nullptr);
  EXPECT_EQ(find_member("HoldingsMap", "__setitem__")->kind, MemberKind::Special);
}

// Returns the attribute's repr, with None spelled plainly, or "<missing>" with the lookup error
// cleared so that later calls start clean.
std::string attribute_text(PyObject* object, const char* name) {
  PyObject* value = PyObject_GetAttrString(object, name);
  if (!value) {
    PyErr_Clear();
    return "<missing>";
  }
  std::string out = value == Py_None ? "None" : repr_of(value);
  Py_DECREF(value);
  return out;
}

// Each catalogue class gets one type object whose module, qualname, subclassing and instantiation
// flags follow its facts; none of them takes part in garbage collection or supports weak
// references.
TEST(Catalogue, EveryClassGetsItsTypeObject) {
  for (const auto& facts : catalogue()) {
    PyTypeObject* type = class_cell(facts).get();
    ASSERT_NE(type, nullptr) << facts.class_name;
    auto* object = reinterpret_cast<PyObject*>(type);
    const std::string module = facts.type_module ? facts.type_module : "builtins";
    EXPECT_EQ(attribute_text(object, "__module__"), "'" + module + "'") << facts.class_name;
    EXPECT_EQ(attribute_text(object, "__qualname__"), "'" + std::string(facts.class_name) + "'");
    EXPECT_EQ((type->tp_flags & Py_TPFLAGS_BASETYPE) != 0, facts.subclassable) << facts.class_name;
    EXPECT_EQ((type->tp_flags & Py_TPFLAGS_DISALLOW_INSTANTIATION) != 0, facts.constructor == nullptr)
        << facts.class_name;
    EXPECT_EQ(type->tp_flags & Py_TPFLAGS_HAVE_GC, 0u) << facts.class_name;
    EXPECT_EQ(type->tp_weaklistoffset, 0) << facts.class_name;
    EXPECT_EQ(class_cell(facts).get(), type) << facts.class_name;  // made once
  }
  // A class with no module in its facts reports builtins; its docstring and text signature are
  // split out of its documentation text.
  PyObject* holdings = reinterpret_cast<PyObject*>(class_cell(*find_class("HoldingsMap")).get());
  EXPECT_EQ(attribute_text(holdings, "__module__"), "'builtins'");
  EXPECT_EQ(attribute_text(holdings, "__doc__"),
            "'Readonly struct reprensenting the Hashmap of the holding of the wallet'");
  EXPECT_EQ(attribute_text(holdings, "__text_signature__"), "'(wallet)'");
  PyObject* observables = reinterpret_cast<PyObject*>(class_cell(*find_class("SingleStepObservables")).get());
  EXPECT_EQ(attribute_text(observables, "__module__"), "'corvane'");
  PyObject* adapter = reinterpret_cast<PyObject*>(class_cell(*find_class("ProtocolAdapter")).get());
  EXPECT_EQ(attribute_text(adapter, "__doc__"), "None");
}

// A class with a constructor signature gets the name-and-signature header even when it has no
// text; a class without one gets only its text, which may be empty.
TEST(Catalogue, DocumentationTexts) {
  EXPECT_STREQ(doc_text(*find_class("SimulatorBuilder")), "SimulatorBuilder(simulation_time, builder_shared_state)\n--\n\n");
  EXPECT_STREQ(doc_text(*find_class("TxRequest")),
               "TxRequest(protocol, source, sender, payload)\n--\n\nmirror of [`simulator::TxRequest`]");
  EXPECT_STREQ(doc_text(*find_class("Simulator")), "");
  EXPECT_STREQ(doc_text(*find_class("CalibrationParams")), "GBM calibration result with 16 fields.");
  EXPECT_EQ(find_class("Nothing"), nullptr);
  std::size_t registered = 0;
  // Counts the classes registered in some scope; the test expects 38 of them.
  for (const auto& facts : catalogue()) registered += facts.registered_in != Scope::Unregistered;
  EXPECT_EQ(registered, 38u);
}

}  // namespace
}  // namespace corvane::python
