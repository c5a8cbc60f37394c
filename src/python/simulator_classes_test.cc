/*
 * Tests the conversion helpers of the simulator's Python classes against a running interpreter.
 * The dictionaries from observations_to_dict and columns_to_dict are compared through their repr
 * text. Other tests check the error raised for a block the simulation time cannot date, the repr
 * of a single step, and the fresh Python objects its properties hand out. Fixtures build
 * ObserverOutputs from steps carrying current_time values. pending_error and run_text turn a
 * pending exception into "Type: message" text, so that failures and results compare as plain
 * strings.
 */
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

// Each listed block gets one step with current_time = 1.5, and the per-step outputs are merged in
// list order.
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
  // Blocks 0 and 100 at 12 s per block give 1438269973 and 1438269973 + 100 × 12 = 1438271173, the
  // two timestamps expected below; the decimal 1.5 appears as a Python float in this dict.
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
  // Block 1 << 40 = 1099511627776 has no representable date-time, so the whole call returns
  // nullptr with SimulatorRunError instead of a dict holding only block 0.
  PyObject* result = observations_to_dict(outputs_at({0, std::uint64_t{1} << 40}), time, registry);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(pending_error(),
            "SimulatorRunError: Error when running simulator: no time for observation block 1099511627776 of "
            "current_time: No representable date-time for block 1099511627776");
  // Py_XDECREF accepts nullptr, so this releases a result whether or not the call failed.
  Py_XDECREF(result);
}

// The run's text as Python shows it, or the pending error.
std::string run_text(PyObject* result) {
  // Consumes the reference it is given; a nullptr becomes the pending error text, so a failing
  // conversion compares equal only to the same failure.
  if (result == nullptr) return pending_error();
  PyObject* shown = PyObject_Repr(result);
  // When repr itself fails, its error text stands in for the result.
  std::string text = shown ? PyUnicode_AsUTF8(shown) : pending_error();
  Py_XDECREF(shown);
  Py_DECREF(result);
  return text;
}

// Steps kept as columns give the result of the same steps merged one by one: keys in the same order,
// the same timestamps and floats, the same error for a block without time.
TEST(RunToDict, ColumnsGiveTheResultOfMergedSteps) {
  const clock::SimulationTime time;
  const auto registry = fields::SimulatorRegistry::make_default();
  // Fourteen fields in all: current_time, last_update and twelve pool fields p0 to p11 of kind
  // CurrentTime, so the key order of both results is compared over many entries.
  std::vector<engine::SimulationField> fields = {current_time(), engine::testing::last_update()};
  for (int p = 0; p < 12; ++p) {
    fields.push_back(engine::testing::pool_field("p" + std::to_string(p), fields::GlobalField::Kind::CurrentTime));
  }
  struct Case {
    std::string name;
    std::vector<std::uint64_t> blocks;
  };
  const std::vector<Case> cases = {
      {"one step", {3}},
      {"values repeating and changing", {0, 1, 2, 5, 6, 9, 10, 40}},
      {"a block without time", {0, 1, std::uint64_t{1} << 40}},
  };
  for (const auto& c : cases) {
    engine::StepColumns columns;
    engine::ObserverOutputs gathered;
    engine::ObserverOutputs merged;
    for (std::uint64_t block : c.blocks) {
      engine::SingleStepObservables step;
      step.block = block;
      for (std::size_t k = 0; k < fields.size(); ++k) {
        // Field k at a block holds "(k+1).(block/4)", e.g. field 0 at block 9 gives 1.2, so blocks
        // 0 to 3 repeat a value and block 4 changes it.
        engine::MetricValue value = dec(std::to_string(k + 1) + "." + std::to_string(block / 4));
        // last_update (k == 1) has no value at blocks divisible by 3, such as 0, 6 and 9, mixing
        // None cells into its column.
        if (k == 1 && block % 3 == 0) value.reset();
        step.observables.emplace(fields[k], value);
      }
      engine::gather_step(columns, gathered, step);
      merged.merge_step(step);
    }
    // gather_step must have put every step into columns and left `gathered` empty, or
    // columns_to_dict would not see all the steps.
    ASSERT_TRUE(gathered.empty()) << c.name;
    // The merged outputs are the reference; in the third case both sides must produce the same
    // error text, because run_text turns a nullptr into the pending error.
    const std::string expected = run_text(observations_to_dict(merged, time, registry));
    EXPECT_EQ(run_text(columns_to_dict(columns, time, registry)), expected) << c.name;
  }
}

TEST(SingleStepObservables, ReprShowsTheFractionOnlyWhenThereIsOne) {
  struct Case {
    std::uint32_t nanos;
    std::vector<std::pair<std::string, engine::MetricValue>> observables;
    std::string expected;
  };
  // A whole second prints without a fraction, and 500000000 ns prints as ".500"; in this repr a
  // decimal shows as 1.25 and a missing value as None.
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
  // Two reads of `observables` give distinct but equal dicts, so each property access builds a new
  // Python object.
  EXPECT_NE(first, second);
  EXPECT_EQ(PyObject_RichCompareBool(first, second, Py_EQ), 1);
  PyObject* shown = PyObject_Repr(first);
  // Here the values are decimal.Decimal objects, unlike the floats in the run_to_dict result.
  EXPECT_STREQ(PyUnicode_AsUTF8(shown), "{'a': Decimal('1.25'), 'b': None}");
  Py_DECREF(shown);
  PyObject* time = PyObject_GetAttrString(step, "time");
  ASSERT_NE(time, nullptr) << pending_error();
  shown = PyObject_Repr(time);
  // 500000000 ns becomes 500000 microseconds, with UTC as the tzinfo.
  EXPECT_STREQ(PyUnicode_AsUTF8(shown), "datetime.datetime(2015, 7, 30, 15, 26, 13, 500000, tzinfo=datetime.timezone.utc)");
  Py_DECREF(shown);
  PyObject* block = PyObject_GetAttrString(step, "block");
  EXPECT_EQ(PyLong_AsLong(block), 7);
  // Py_XDECREF also copes with a nullptr from a failed attribute lookup.
  for (PyObject* o : {first, second, time, block, step}) Py_XDECREF(o);
}

}  // namespace
}  // namespace corvane::python
