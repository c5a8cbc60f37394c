#pragma once

// Observations handed from step to step: the item of a successful simulator step, the metrics that
// transaction generators receive (series of values by block), and their merge across steps.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "clock/date_time.h"
#include "engine/interfaces.h"

namespace corvane::engine {

// Which observable reports the fields of a protocol id.
struct ObservableRef {
  enum class Kind : std::uint8_t { Generator, Protocol, BaseField };
  Kind kind = Kind::BaseField;
  std::uint64_t generator = 0;  // Generator: index into the simulator's generator list
  IdentifierOrAddr protocol;    // Protocol: looked up in the shared state's protocols

  static ObservableRef of_generator(std::uint64_t index) { return {Kind::Generator, index, {}}; }
  static ObservableRef of_protocol(IdentifierOrAddr id) { return {Kind::Protocol, 0, std::move(id)}; }
  static ObservableRef base_field() { return {}; }
  std::string debug() const;  // Generator(3) / Protocol(...) / BaseField
};

using ObservableMapping = FixedMap<IdentifierOrAddr, std::vector<ObservableRef>>;
// Aggregation target -> the fields added into it, in order.
using Aggregations = FixedMap<SimulationField, std::vector<SimulationField>>;

// The item of a successful step.
struct SingleStepObservables {
  Observations observables;
  std::uint64_t block = 0;
  clock::DateTime time;
};

class ObserverOutputs {
 public:
  using Entry = std::pair<std::uint64_t, MetricValue>;
  using Series = std::vector<Entry>;  // sorted by block, one entry per block
  using Duplicate = std::pair<SimulationField, std::uint64_t>;

  ObserverOutputs() = default;
  // Every observed field as a series of one entry at the step's block.
  static ObserverOutputs from_step(const SingleStepObservables& step);

  const FixedMap<SimulationField, Series>& values() const noexcept { return values_; }
  const std::vector<Duplicate>& duplicates() const noexcept { return duplicates_; }
  const Series* series(const SimulationField& field) const;
  bool empty() const noexcept { return values_.empty(); }
  void clear() noexcept {
    values_.clear();
    duplicates_.clear();
  }

  // The value of `field` at `block` for the metric language: "Metric name {} does not exist in
  // simulation" when there is no series, "No metric {} available in block {}, last available in
  // block {}" when the series has no entry at the block (the field in its canonical text).
  tl::expected<MetricValue, ChainedError> value_at(const SimulationField& field, std::uint64_t block,
                                                   const SimulatorRegistry& registry) const;

  // Merges a later step in place; a block seen twice keeps the later value and is reported.
  void merge(ObserverOutputs step);
  static std::vector<Duplicate> merge_series(Series& accumulated, const SimulationField& field, Series step);

 private:
  std::vector<Duplicate> duplicates_;
  FixedMap<SimulationField, Series> values_;
};

// The canonical text of a field, or its debug form when the registry cannot write it.
std::string field_text(const SimulatorRegistry& registry, const SimulationField& field);

// The sum of one aggregation target over `observations`, stored under the target: exact decimal
// addition; an absent term or an overflow makes it absent; a term never observed fails with
// "expected metric {} which does not exist".
tl::expected<void, ChainedError> aggregate(const SimulationField& target, const std::vector<SimulationField>& terms,
                                           Observations& observations, const SimulatorRegistry& registry);

}  // namespace corvane::engine
