/*
 * Gathers a run's per-step observations as columns of value runs while the steps stay regular, and
 * hands them to an ObserverOutputs once a step breaks the pattern. append (a step given as a map)
 * and append_values (given by a sink's positions) both feed append_value for each field and then
 * end_step. The count of each column's last run stays open until settle, which column and
 * move_into call. gather_step and gather_values are the entry points: once outputs holds anything,
 * every later step goes there through merge_step.
 */
#include "engine/step_columns.h"

#include <stdexcept>
#include <utility>

namespace corvane::engine {


bool StepColumns::append(const SingleStepObservables& step) {
  // The first step fixes the fields in its map's order; generation_ 0 means no layout is known for
  // them.
  if (blocks_.empty()) {
    fields_.clear();
    generation_ = 0;
    fields_.reserve(step.observables.size());
    for (const auto& [field, value] : step.observables) fields_.push_back(field);
    start_columns();
  } else {
    // A block that is not strictly later, or a different field count, ends the columns before the
    // names are compared position by position.
    if (step.block <= blocks_.back() || step.observables.size() != fields_.size()) return false;
    std::size_t i = 0;
    for (const auto& [field, value] : step.observables) {
      if (!(field == fields_[i++])) return false;
    }
  }
  std::size_t i = 0;
  for (const auto& [field, value] : step.observables) append_value(i++, value);
  end_step(step.block);
  return true;
}

bool StepColumns::append_values(std::uint64_t block, const ObservationSink& sink) {
  const StepLayout& layout = *sink.layout();
  // The sink's last step was taken here: the values not in its list of changes are those taken then.
  const bool follows = !blocks_.empty() && sink_ == sink.id() && sink_step_ + 1 == sink.step() &&
                       generation_ == layout.generation();
  // follows is computed before this call because takes overwrites generation_ with the layout's.
  if (!takes(block, layout)) return false;
  if (follows) {
    // Positions not on the changed list hold the values last_ already has, so append_value would
    // return early for them anyway.
    for (std::uint32_t i : sink.changed()) append_value(i, sink.values()[i]);
  } else {
    for (std::size_t i = 0; i < fields_.size(); ++i) append_value(i, sink.values()[i]);
  }
  end_step(block);
  sink_ = sink.id();
  sink_step_ = sink.step();
  return true;
}

bool StepColumns::takes(std::uint64_t block, const StepLayout& layout) {
  if (blocks_.empty()) {
    fields_ = layout.fields();
    start_columns();
  } else {
    if (block <= blocks_.back()) return false;
    // A layout of another generation still continues the columns when its field list is equal.
    if (generation_ != layout.generation() && fields_ != layout.fields()) return false;
  }
  generation_ = layout.generation();
  return true;
}

void StepColumns::start_columns() {
  columns_.clear();
  columns_.resize(fields_.size());
  last_.assign(fields_.size(), MetricValue{});
  run_start_.assign(fields_.size(), 0);
  unsettled_ = false;
  sink_ = 0;
}

void StepColumns::append_value(std::size_t field, const MetricValue& value) {
  // Every column has a run from the first step on; the run goes on while the value repeats.
  const std::uint64_t step = blocks_.size();
  // Step 0 always starts a run, even when its value equals the default in last_. Example: values
  // 5, 5, 7 at steps 0..2 give run {5} at step 0, no change at step 1, then count 2 and run {7} at
  // step 2.
  if (step != 0 && same_representation(last_[field], value)) return;
  auto& runs = columns_[field];
  if (!runs.empty()) runs.back().count = step - run_start_[field];
  runs.push_back(Run{value, 1});
  last_[field] = value;
  run_start_[field] = step;
}

void StepColumns::end_step(std::uint64_t block) {
  blocks_.push_back(block);
  unsettled_ = true;
  sink_ = 0;
}

void StepColumns::settle() const {
  if (!unsettled_) return;
  // Example: a last run begun at step 3 with 5 blocks taken gets count 2.
  for (std::size_t i = 0; i < columns_.size(); ++i) columns_[i].back().count = blocks_.size() - run_start_[i];
  unsettled_ = false;
}

std::vector<std::size_t> StepColumns::outputs_order() const {
  // The same additions as from_step of the first step (a reserved map, in the step's order) and its
  // merge into an empty ObserverOutputs (in that map's order), with indices for series.
  FixedMap<SimulationField, std::size_t> first;
  first.reserve(fields_.size());
  // Inserting into a reserved map and then copying into a fresh one repeats the order an
  // ObserverOutputs would list.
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
      // entries.size() is the index of the next step in blocks_, since the runs expand in step
      // order.
      for (std::uint64_t k = 0; k < run.count; ++k) entries.emplace_back(blocks_[entries.size()], run.value);
    }
    series.emplace_back(std::move(fields_[i]), std::move(entries));
  }
  outputs.merge(ObserverOutputs::from_series(std::move(series)));
  fields_.clear();
  blocks_.clear();
  columns_.clear();
  last_.clear();
  run_start_.clear();
  unsettled_ = false;
  generation_ = 0;
  sink_ = 0;
}

void gather_step(StepColumns& columns, ObserverOutputs& outputs, const SingleStepObservables& step) {
  // Once outputs is non-empty, the columns are never used again; move_into on empty columns does
  // nothing.
  if (outputs.empty() && columns.append(step)) return;
  columns.move_into(outputs);
  outputs.merge_step(step);
}


void gather_values(StepColumns& columns, ObserverOutputs& outputs, std::uint64_t block, const ObservationSink& sink) {
  if (outputs.empty() && columns.append_values(block, sink)) return;
  SingleStepObservables step;
  // The map is built only here, when the columns can't take the step.
  step.observables = sink.layout()->map_of(sink.values());
  step.block = block;
  gather_step(columns, outputs, step);
}

}  // namespace corvane::engine
