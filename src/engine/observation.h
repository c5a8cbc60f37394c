#pragma once

// Observations handed from step to step: the item of a successful simulator step, the metrics that
// transaction generators receive (series of values by block), and their merge across steps.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "clock/date_time.h"
#include "engine/observable.h"
#include "records/codec.h"
#include "records/record.h"
#include "type_records/codecs.h"

namespace corvane::engine {

// A transaction generator, by its index in the simulator's generator list.
struct ObservableGenerator {
  std::uint64_t index = 0;
  friend bool operator==(const ObservableGenerator&, const ObservableGenerator&) = default;
};
// A protocol, by its id in the shared state's protocols.
struct ObservableProtocol {
  IdentifierOrAddr id;
  friend bool operator==(const ObservableProtocol&, const ObservableProtocol&) = default;
};

// Which observable reports the fields of a protocol id: a transaction generator, a protocol or
// the base fields. Stored as {"Generator":3} | {"Protocol":"pool"} | "BaseField" (codec below).
struct ObservableRef {
  using Generator = ObservableGenerator;
  using Protocol = ObservableProtocol;
  using Variant = std::variant<Generator, Protocol, std::monostate>;  // ..., BaseField

  Variant value{std::monostate{}};

  static ObservableRef of_generator(std::uint64_t index) { return {Generator{index}}; }
  static ObservableRef of_protocol(IdentifierOrAddr id) { return {Protocol{std::move(id)}}; }
  static ObservableRef base_field() { return {}; }
  std::string debug() const;  // Generator(3) / Protocol(Identifier(...)) / BaseField
  friend bool operator==(const ObservableRef&, const ObservableRef&) = default;
};

// In protocol-id order, like the protocols: a simulator read back iterates it as the run it was
// saved from.
using ObservableMapping = std::map<IdentifierOrAddr, std::vector<ObservableRef>>;

// Aggregation target -> the fields added into it, in order. The targets keep the order in which
// they were first added (the builder adds them in the order of the observables' descriptions; the
// stored form lists them in this order and a read-back adds them in it), so that the sums are
// computed in the same order in a run and in its continuation after a read-back. A target added
// again keeps its place. Lookups go through a hash index.
class Aggregations {
 public:
  using Entry = std::pair<const SimulationField, std::vector<SimulationField>>;  // the index keeps the key
  using iterator = std::vector<Entry>::iterator;
  using const_iterator = std::vector<Entry>::const_iterator;

  iterator begin() noexcept { return entries_.begin(); }
  iterator end() noexcept { return entries_.end(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }
  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }

  iterator find(const SimulationField& target);
  const_iterator find(const SimulationField& target) const;
  bool contains(const SimulationField& target) const { return index_.contains(target); }
  // Sets the target's fields; a new target goes last, a known one keeps its place.
  void insert_or_assign(SimulationField target, std::vector<SimulationField> terms);
  // Adds a new target last; a known one is left as it is (false).
  bool emplace(SimulationField target, std::vector<SimulationField> terms);

 private:
  std::vector<Entry> entries_;
  FixedMap<SimulationField, std::size_t> index_;
};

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
  // Whole series under their fields, added in the given order as from_step adds a step's fields.
  static ObserverOutputs from_series(std::vector<std::pair<SimulationField, Series>> series);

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
  // The same as merge(from_step(step)). When every field of the step has a series that ends before
  // the step's block (every step of a run after the first), its values are appended in place:
  // nothing is allocated beyond the series' growth and no field is copied.
  void merge_step(const SingleStepObservables& step);
  static std::vector<Duplicate> merge_series(Series& accumulated, const SimulationField& field, Series step);

 private:
  std::vector<Duplicate> duplicates_;
  FixedMap<SimulationField, Series> values_;
  std::vector<Series*> appending_;  // merge_step's series of one step, kept for its capacity
};

// The canonical text of a field, or its debug form when the registry cannot write it.
std::string field_text(const SimulatorRegistry& registry, const SimulationField& field);

// The sum of one aggregation target over `observations`, stored under the target: exact decimal
// addition; an absent term or an overflow makes it absent; a term never observed fails with
// "expected metric {} which does not exist".
tl::expected<void, ChainedError> aggregate(const SimulationField& target, const std::vector<SimulationField>& terms,
                                           Observations& observations, const SimulatorRegistry& registry);
// One term of aggregate's sum, added to `sum` (which starts at zero).
void add_term(MetricValue& sum, const MetricValue& term);

// merge_observation of `field` whose kept value is `kept`: the same value, or "metric {} is defined
// twice with values {} and {}".
tl::expected<void, ChainedError> merge_again(const SimulationField& field, const MetricValue& kept,
                                             const MetricValue& value);

}  // namespace corvane::engine

namespace corvane::records {

// The observable mapping's elements: the variant's name to its value, the base fields by name
// alone (also read from {"BaseField": null}).
template <>
struct Codec<engine::ObservableRef::Generator> {
  template <class W>
  static void write(W& w, const engine::ObservableRef::Generator& g) {
    w.u64(g.index);
  }
  template <class R>
  static Status read(R& r, Token& t, engine::ObservableRef::Generator& out) {
    return Codec<std::uint64_t>::read(r, t, out.index);
  }
};

template <>
struct Codec<engine::ObservableRef::Protocol> {
  template <class W>
  static void write(W& w, const engine::ObservableRef::Protocol& p) {
    w.str(p.id.as_str());
  }
  template <class R>
  static Status read(R& r, Token& t, engine::ObservableRef::Protocol& out) {
    return Codec<types::IdentifierOrAddr>::read(r, t, out.id);
  }
};

template <>
struct Describe<engine::ObservableRef::Variant> {
  static constexpr auto describe() {
    return externally_tagged<engine::ObservableRef::Variant>(
        "ObservableSource", alternative<0>("Generator"), alternative<1>("Protocol"), unit_alternative<2>("BaseField"));
  }
};

template <>
struct Codec<engine::ObservableRef> {
  template <class W>
  static void write(W& w, const engine::ObservableRef& ref) {
    write_value(w, ref.value);
  }
  template <class R>
  static Status read(R& r, Token& t, engine::ObservableRef& out) {
    return Codec<engine::ObservableRef::Variant>::read(r, t, out.value);
  }
};

}  // namespace corvane::records
