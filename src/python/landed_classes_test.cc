/*
 * Checks each named landed class against the catalogue's member list. Every listed method, static
 * or other member must resolve as an attribute of the type object, and methods and statics must
 * carry the catalogue's text signature. A listed __repr__ special must replace the default object
 * repr. Finally, no public name in the type's own dict may fall outside the catalogue.
 */
#include <Python.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "python/catalogue.h"
#include "python/class_cells.h"

namespace corvane::python {
namespace {

// The interpreter is started by the environment registered in module_error_test.cc.

std::string text_of(PyObject* object) {
  // Null and None give a marker, so a failed expectation still prints a readable value; an object
  // that is not text gives "<not text>".
  if (!object || object == Py_None) return "<none>";
  const char* text = PyUnicode_AsUTF8(object);
  return text ? text : "<not text>";
}

// Every landed class binds exactly the members the catalogue lists, with their text signatures.
TEST(LandedClasses, MembersFollowTheCatalogue) {
  for (const char* name : {"SimulationTime", "SimulationClock", "RefSimulationTime", "SpotOracleBuilder",
                           "SharedStateBuilder", "GasPriceModel", "FeeModel", "SpreadEstimator", "VolatilityEstimator",
                           "VolumeImpactEstimator", "NaiveSlippageEstimator", "AlmgrenChrisEstimator",
                           "ConstantDeviationEstimator", "ExecutionCostModel", "UniswapV3NativeTxTransformer", "Simulator",
                           "SimulatorBuilder", "SingleStepObservables", "UniswapV3NativeFactory", "ProtocolAdapter",
                           "TxGeneratorAdapter", "TxRequest", "MutSharedState", "RefSharedState",
                           "RevertibleSharedState", "MetricName", "MetricRegistry", "Metrics", "ObservableDescription",
                           "ObservableRegistration", "CalibrationParams"}) {
    // ASSERT ends the test at the first class that is missing from the catalogue or has no created
    // type object.
    const ClassFacts* facts = find_class(name);
    ASSERT_NE(facts, nullptr) << name;
    PyTypeObject* type = class_cell(*facts).get();
    ASSERT_NE(type, nullptr) << name;
    std::set<std::string> expected;
    for (const MemberFacts& member : members()) {
      if (std::string_view(member.class_name) != name) continue;
      // Specials are not looked up by name; only __repr__ is checked, by comparing the type's repr
      // slot with the one object provides.
      if (member.kind == MemberKind::Special) {
        if (std::string_view(member.name) == "__repr__") {
          EXPECT_NE(type->tp_repr, PyBaseObject_Type.tp_repr) << name;
        }
        continue;
      }
      // Collects the non-special names for the later scan of the type's own dict.
      expected.insert(member.name);
      PyObject* attribute = PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), member.name);
      ASSERT_NE(attribute, nullptr) << name << "." << member.name;
      if (member.kind == MemberKind::Method || member.kind == MemberKind::Static) {
        PyObject* signature = PyObject_GetAttrString(attribute, "__text_signature__");
        ASSERT_NE(signature, nullptr) << name << "." << member.name;
        EXPECT_EQ(text_of(signature), member.signature) << name << "." << member.name;
        Py_DECREF(signature);
      }
      Py_DECREF(attribute);
    }
    // Nothing beyond the catalogue: every public name the class defines itself is listed.
    PyObject* dict = type->tp_dict;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    // PyDict_Next hands out borrowed references, so key and value are not released.
    while (PyDict_Next(dict, &position, &key, &value)) {
      const std::string attribute = text_of(key);
      // Names starting with "__" are skipped, since type creation itself puts entries such as
      // __doc__ and __module__ in the dict.
      if (attribute.rfind("__", 0) == 0) continue;
      EXPECT_TRUE(expected.count(attribute)) << name << " defines " << attribute << " beyond the catalogue";
    }
  }
}

}  // namespace
}  // namespace corvane::python
