#include "python/simulator_classes.h"

#include <Python.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_test_support.h"

namespace corvane::python {
namespace {

// The interpreter is started by the environment registered in module_error_test.cc.

using engine::testing::current_time;
using engine::testing::dec;

std::string pending_error() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  std::string text = "<none>";
  if (type && value) {
    PyObject* shown = PyObject_Str(value);
    text = std::string(reinterpret_cast<PyTypeObject*>(type)->tp_name) + ": " + PyUnicode_AsUTF8(shown);
    Py_DECREF(shown);
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return text;
}

engine::ObserverOutputs outputs_at(std::vector<std::uint64_t> blocks) {
  engine::ObserverOutputs outputs;
  for (auto block : blocks) {
    engine::SingleStepObservables step;
    step.block = block;
    step.observables.emplace(current_time(), dec("1.5"));
    outputs.merge(engine::ObserverOutputs::from_step(step));
  }
  return outputs;
}

TEST(RunToDict, PairsTheBlocksTimesWithTheirValues) {
  const clock::SimulationTime time;  // the synthetic chain: 2015-07-30T15:26:13Z + 12 s per block
  const auto registry = fields::SimulatorRegistry::make_default();
  PyObject* result = observations_to_dict(outputs_at({0, 100}), time, registry);
  ASSERT_NE(result, nullptr) << pending_error();
  PyObject* shown = PyObject_Repr(result);
  EXPECT_STREQ(PyUnicode_AsUTF8(shown),
               "{'current_time': {'block_timestamps': [1438269973, 1438271173], 'values': [1.5, 1.5]}}");
  Py_DECREF(shown);
  Py_DECREF(result);
}

// A block the simulation time cannot date used to be left out of both lists without a word; the
// result then looked complete while missing observations.
TEST(RunToDict, ABlockWithoutTimeFailsTheRun) {
  const clock::SimulationTime time;
  const auto registry = fields::SimulatorRegistry::make_default();
  PyObject* result = observations_to_dict(outputs_at({0, std::uint64_t{1} << 40}), time, registry);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(pending_error(),
            "SimulatorRunError: Error when running simulator: no time for observation block 1099511627776 of "
            "current_time: No representable date-time for block 1099511627776");
  Py_XDECREF(result);
}

TEST(SingleStepObservables, ReprShowsTheFractionOnlyWhenThereIsOne) {
  struct Case {
    std::uint32_t nanos;
    std::vector<std::pair<std::string, engine::MetricValue>> observables;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, {}, "SingleStepObservables(block=7, time=2015-07-30T15:26:13Z, observables={})"},
      {500000000, {{"a", dec("1.25")}, {"b", std::nullopt}},
       "SingleStepObservables(block=7, time=2015-07-30T15:26:13.500Z, observables={'a': 1.25, 'b': None})"},
  };
  for (const auto& c : cases) {
    SingleStepValue step{c.observables, 7, clock::DateTime{1438269973, c.nanos}};
    EXPECT_EQ(single_step_repr(step), c.expected);
  }
}

TEST(SingleStepObservables, PropertiesGiveNewPythonValues) {
  PyObject* step = kSingleStepObservablesClass.new_instance(
      SingleStepValue{{{"a", dec("1.25")}, {"b", std::nullopt}}, 7, clock::DateTime{1438269973, 500000000}});
  ASSERT_NE(step, nullptr) << pending_error();
  PyObject* first = PyObject_GetAttrString(step, "observables");
  PyObject* second = PyObject_GetAttrString(step, "observables");
  ASSERT_TRUE(first && second) << pending_error();
  EXPECT_NE(first, second);
  EXPECT_EQ(PyObject_RichCompareBool(first, second, Py_EQ), 1);
  PyObject* shown = PyObject_Repr(first);
  EXPECT_STREQ(PyUnicode_AsUTF8(shown), "{'a': Decimal('1.25'), 'b': None}");
  Py_DECREF(shown);
  PyObject* time = PyObject_GetAttrString(step, "time");
  ASSERT_NE(time, nullptr) << pending_error();
  shown = PyObject_Repr(time);
  EXPECT_STREQ(PyUnicode_AsUTF8(shown), "datetime.datetime(2015, 7, 30, 15, 26, 13, 500000, tzinfo=datetime.timezone.utc)");
  Py_DECREF(shown);
  PyObject* block = PyObject_GetAttrString(step, "block");
  EXPECT_EQ(PyLong_AsLong(block), 7);
  for (PyObject* o : {first, second, time, block, step}) Py_XDECREF(o);
}

}  // namespace
}  // namespace corvane::python
