#include "engine/step_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/engine_test_support.h"

namespace corvane::engine {
namespace {

using testing::dec;

// Field k: a protocol field of protocol "p{k}".
SimulationField field(std::size_t k) {
  return testing::pool_field("p" + std::to_string(k), fields::GlobalField::Kind::CurrentTime);
}

// A step at `block` observing fields `from` .. `to - 1`, inserted in this order, field k with the
// value k + block / 4 (so values repeat over a few blocks); field 0 has no value on odd blocks.
SingleStepObservables step_of(std::uint64_t block, std::size_t from, std::size_t to) {
  SingleStepObservables step;
  step.block = block;
  for (std::size_t k = from; k < to; ++k) {
    MetricValue value = dec(std::to_string(k) + "." + std::to_string(block / 4));
    if (k == 0 && block % 2 == 1) value.reset();
    step.observables.emplace(field(k), value);
  }
  return step;
}

using Listing = std::vector<std::pair<std::string, std::vector<std::pair<std::uint64_t, std::string>>>>;

std::string shown(const MetricValue& value) { return value ? value->to_string() : "None"; }

Listing listing(const ObserverOutputs& outputs) {
  Listing out;
  for (const auto& [name, series] : outputs.values()) {
    out.emplace_back(name.debug(), std::vector<std::pair<std::uint64_t, std::string>>{});
    for (const auto& [block, value] : series) out.back().second.emplace_back(block, shown(value));
  }
  return out;
}

Listing listing(const StepColumns& columns) {
  Listing out;
  for (std::size_t index : columns.outputs_order()) {
    out.emplace_back(columns.fields()[index].debug(), std::vector<std::pair<std::uint64_t, std::string>>{});
    std::size_t at = 0;
    for (const auto& run : columns.column(index)) {
      for (std::uint64_t k = 0; k < run.count; ++k) out.back().second.emplace_back(columns.blocks()[at++], shown(run.value));
    }
  }
  return out;
}

// Gathering steps through columns lists the same fields, in the same order, with the same blocks and
// values as merging every step into one ObserverOutputs; irregular steps move the columns over.
TEST(StepColumns, GatherListsWhatMergingEveryStepLists) {
  struct Case {
    std::string name;
    std::vector<SingleStepObservables> steps;
    bool stays_in_columns;
  };
  auto regular = [](std::size_t fields, std::uint64_t blocks) {
    std::vector<SingleStepObservables> steps;
    for (std::uint64_t b = 0; b < blocks; ++b) steps.push_back(step_of(b * 3, 0, fields));
    return steps;
  };
  auto with = [](std::vector<SingleStepObservables> steps, SingleStepObservables extra,
                 std::vector<SingleStepObservables> after = {}) {
    steps.push_back(std::move(extra));
    for (auto& s : after) steps.push_back(std::move(s));
    return steps;
  };
  const std::vector<Case> cases = {
      {"one field", regular(1, 9), true},
      {"five fields", regular(5, 9), true},
      {"thirty fields", regular(30, 12), true},
      {"a hundred fields", regular(100, 7), true},
      {"a field more", with(regular(30, 5), step_of(100, 0, 31), {step_of(103, 0, 31)}), false},
      {"a field less", with(regular(30, 5), step_of(100, 1, 30), {step_of(103, 0, 30)}), false},
      {"a block again", with(regular(20, 5), step_of(12, 0, 20), {step_of(100, 0, 20)}), false},
      {"an earlier block", with(regular(20, 5), step_of(4, 0, 20), {step_of(100, 0, 20)}), false},
      {"other fields", with(regular(10, 4), step_of(50, 10, 20)), false},
  };
  for (const auto& c : cases) {
    ObserverOutputs merged;
    for (const auto& step : c.steps) merged.merge_step(step);
    StepColumns columns;
    ObserverOutputs gathered;
    for (const auto& step : c.steps) gather_step(columns, gathered, step);
    EXPECT_EQ(gathered.empty(), c.stays_in_columns) << c.name;
    const Listing expected = listing(merged);
    EXPECT_EQ(c.stays_in_columns ? listing(columns) : listing(gathered), expected) << c.name;
    EXPECT_EQ(gathered.duplicates(), merged.duplicates()) << c.name;
  }
}

}  // namespace
}  // namespace corvane::engine
