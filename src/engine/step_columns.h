#pragma once

// The observations of a run kept as columns while its steps are regular: every step names the same
// fields, in the same order, at a later block than the one before. One block list serves every
// field and each field's values are one column, so a step is taken without looking up a name. Most
// values repeat from one step to the next: a column keeps runs of one value (its representation),
// so a repeated value takes no room. A
// step that breaks the pattern ends the columns: they are handed to an ObserverOutputs as the same
// series that merging each step would have made, and the run goes on there.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/observation.h"
#include "engine/observation_sink.h"

namespace corvane::engine {

class StepColumns {
 public:
  // Takes the step when the columns are empty or when the step continues them; false (nothing
  // taken) otherwise.
  bool append(const SingleStepObservables& step);
  // The same for the step that `sink` followed to its end, given as the values of its layout's
  // fields by position (the step whose map is layout.map_of(values)). When the sink's step before
  // was taken here last, only the values on its list of changes are looked at.
  bool append_values(std::uint64_t block, const ObservationSink& sink);

  bool empty() const noexcept { return blocks_.empty(); }
  const std::vector<SimulationField>& fields() const noexcept { return fields_; }
  const std::vector<std::uint64_t>& blocks() const noexcept { return blocks_; }
  // `count` consecutive steps observed the same value (the same representation).
  struct Run {
    MetricValue value;
    std::uint64_t count = 0;
  };
  // The field's values, step after step, as runs.
  const std::vector<Run>& column(std::size_t field) const {
    settle();
    return columns_[field];
  }

  // The fields' indices in the order in which an ObserverOutputs that merged the same steps lists
  // its series (the order of a hash map, which depends on the order its names were added in).
  std::vector<std::size_t> outputs_order() const;

  // Into an empty `outputs` (nothing to do without columns): the series of the steps taken, as merge_step of each step in turn
  // would have left them. The columns are empty afterwards.
  void move_into(ObserverOutputs& outputs);

 private:
  std::vector<SimulationField> fields_;
  std::vector<std::uint64_t> blocks_;
  // Each column's runs; the count of its last run is set when the run ends or the column is read.
  mutable std::vector<std::vector<Run>> columns_;
  // Per column, side by side: the value of its last run and the step where that run began. A step
  // whose value repeats (most of them) reads these alone and leaves the column where it is.
  std::vector<MetricValue> last_;
  std::vector<std::uint64_t> run_start_;
  mutable bool unsettled_ = false;
  // The layout whose fields are fields_ (0: none known).
  std::uint64_t generation_ = 0;
  // The sink and its step whose values the last step took (sink 0: another kind of step).
  std::uint64_t sink_ = 0;
  std::uint64_t sink_step_ = 0;

  // Sizes the columns for fields_ (the first step).
  void start_columns();
  // Whether a step at `block` of `layout`'s fields continues the columns (which it starts when empty).
  bool takes(std::uint64_t block, const StepLayout& layout);
  // The step's value of `field`: its last run goes on, or a new one begins.
  void append_value(std::size_t field, const MetricValue& value);
  void end_step(std::uint64_t block);
  // Sets the last runs' counts.
  void settle() const;
};

// One step of a run whose observations are gathered: into `columns` while the steps are regular and
// nothing has gone to `outputs`; from the first other step on, into `outputs` (the columns moved
// there first). Either way the series are those of `outputs.merge_step` over every step.
void gather_step(StepColumns& columns, ObserverOutputs& outputs, const SingleStepObservables& step);
// The same for the step that `sink` followed to its end, at `block`: taken by position while the
// columns go on, its map made only when they end.
void gather_values(StepColumns& columns, ObserverOutputs& outputs, std::uint64_t block, const ObservationSink& sink);

}  // namespace corvane::engine
