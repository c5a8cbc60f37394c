#include "engine/step_columns.h"

#include <stdexcept>
#include <utility>

namespace corvane::engine {

namespace {

inline bool same_representation(const MetricValue& a, const MetricValue& b) {
  return a.has_value() == b.has_value() && (!a || a->identical(*b));
}

}  // namespace

bool StepColumns::append(const SingleStepObservables& step) {
  if (blocks_.empty()) {
    fields_.clear();
    generation_ = 0;
    fields_.reserve(step.observables.size());
    for (const auto& [field, value] : step.observables) fields_.push_back(field);
    start_columns();
  } else {
    if (step.block <= blocks_.back() || step.observables.size() != fields_.size()) return false;
    std::size_t i = 0;
    for (const auto& [field, value] : step.observables) {
      if (!(field == fields_[i++])) return false;
    }
  }
  std::size_t i = 0;
  for (const auto& [field, value] : step.observables) append_runs(i++, value);
  blocks_.push_back(step.block);
  return true;
}

bool StepColumns::append_values(std::uint64_t block, const StepLayout& layout, const std::vector<MetricValue>& values) {
  if (blocks_.empty()) {
    fields_ = layout.fields();
    start_columns();
  } else {
    if (block <= blocks_.back()) return false;
    if (generation_ != layout.generation() && fields_ != layout.fields()) return false;
  }
  generation_ = layout.generation();
  if (blocks_.empty()) {
    for (std::size_t i = 0; i < fields_.size(); ++i) append_runs(i, values[i]);
  } else {
    // append_runs of each value, the repeated ones (most of them) taken here.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (same_representation(last_[i], values[i])) {
        ++repeats_[i];
      } else {
        append_runs(i, values[i]);
      }
    }
    unsettled_ = true;
  }
  blocks_.push_back(block);
  return true;
}

void StepColumns::start_columns() {
  columns_.clear();
  columns_.resize(fields_.size());
  last_.assign(fields_.size(), MetricValue{});
  repeats_.assign(fields_.size(), 0);
  unsettled_ = false;
}

void StepColumns::append_runs(std::size_t field, const MetricValue& value) {
  // Every column has a run from the first step on.
  if (!blocks_.empty() && same_representation(last_[field], value)) {
    ++repeats_[field];
    unsettled_ = true;
    return;
  }
  auto& runs = columns_[field];
  if (!runs.empty()) {
    runs.back().count += repeats_[field];
    repeats_[field] = 0;
  }
  runs.push_back(Run{value, 1});
  last_[field] = value;
}

void StepColumns::settle() const {
  if (!unsettled_) return;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (repeats_[i] == 0) continue;
    columns_[i].back().count += repeats_[i];
    repeats_[i] = 0;
  }
  unsettled_ = false;
}

std::vector<std::size_t> StepColumns::outputs_order() const {
  // The same additions as from_step of the first step (a reserved map, in the step's order) and its
  // merge into an empty ObserverOutputs (in that map's order), with indices for series.
  FixedMap<SimulationField, std::size_t> first;
  first.reserve(fields_.size());
  for (std::size_t i = 0; i < fields_.size(); ++i) first.emplace(fields_[i], i);
  FixedMap<SimulationField, std::size_t> merged;
  for (const auto& [field, index] : first) merged.emplace(field, index);
  std::vector<std::size_t> order;
  order.reserve(fields_.size());
  for (const auto& [field, index] : merged) order.push_back(index);
  return order;
}

void StepColumns::move_into(ObserverOutputs& outputs) {
  if (blocks_.empty()) return;
  if (!outputs.empty()) throw std::logic_error("step columns are moved into empty outputs only");
  settle();
  std::vector<std::pair<SimulationField, ObserverOutputs::Series>> series;
  series.reserve(fields_.size());
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    ObserverOutputs::Series entries;
    entries.reserve(blocks_.size());
    for (const Run& run : columns_[i]) {
      for (std::uint64_t k = 0; k < run.count; ++k) entries.emplace_back(blocks_[entries.size()], run.value);
    }
    series.emplace_back(std::move(fields_[i]), std::move(entries));
  }
  outputs.merge(ObserverOutputs::from_series(std::move(series)));
  fields_.clear();
  blocks_.clear();
  columns_.clear();
  last_.clear();
  repeats_.clear();
  unsettled_ = false;
  generation_ = 0;
}

void gather_step(StepColumns& columns, ObserverOutputs& outputs, const SingleStepObservables& step) {
  if (outputs.empty() && columns.append(step)) return;
  columns.move_into(outputs);
  outputs.merge_step(step);
}


void gather_values(StepColumns& columns, ObserverOutputs& outputs, std::uint64_t block, const StepLayout& layout,
                   const std::vector<MetricValue>& values) {
  if (outputs.empty() && columns.append_values(block, layout, values)) return;
  SingleStepObservables step;
  step.observables = layout.map_of(values);
  step.block = block;
  gather_step(columns, outputs, step);
}

}  // namespace corvane::engine
