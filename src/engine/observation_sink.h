#pragma once

// Where the entries of one observed step go. A step is a sequence of puts: an observable's value,
// merged as merge_observation merges it, or an aggregation's sum, stored as aggregate stores it.
// The map those puts make depends on nothing but their sequence of names (where an entry of a hash
// map goes depends on the hashes inserted before it and on the growth they caused), so a step
// whose sequence is the last step's needs no map: its values are written by position into a dense
// vector in the order of the map it would have made, without hashing a name or allocating. A step
// whose sequence differs goes through the map from the first put that differs on, and its sequence
// becomes the one followed next.

#include <cstdint>
#include <memory>
#include <vector>

#include <tl/expected.hpp>

#include "engine/observable.h"

namespace corvane::engine {

// The same value in the same decimal form (a run of a column goes on while its values are).
inline bool same_representation(const MetricValue& a, const MetricValue& b) {
  return a.has_value() == b.has_value() && (!a || a->identical(*b));
}

// The sequence of names of one step and the map it made.
class StepLayout {
 public:
  enum class Kind : std::uint8_t {
    First,  // the name's first merge: the name goes into the map
    Again,  // a merge of a name put before: its value must be the kept one
    Sum,    // an aggregation's sum: stored under its target, new or not
  };
  struct Put {
    SimulationField field;
    std::uint32_t position = 0;  // of the field in the map's order
    Kind kind = Kind::First;
    bool inserts = false;  // the put added the field to the map
    std::vector<SimulationField> terms;  // Sum: the aggregation's terms
    std::vector<std::uint32_t> term_positions;
  };

  // The layout of the puts `recorded` (each a Put with field, kind and terms set) which made
  // `map`; null when a put's field or a term is not in the map.
  static std::shared_ptr<const StepLayout> of(std::vector<Put> recorded, const Observations& map);

  const std::vector<Put>& puts() const noexcept { return puts_; }
  // What a put of a value is checked against, per put: the name's hash and shared body (a put
  // that names the very same body names the same field), where it goes and what it does.
  struct Expected {
    std::uint64_t hash;
    const void* body;
    std::uint32_t position;
    Kind kind;
  };
  const std::vector<Expected>& expected() const noexcept { return expected_; }
  // No put but the first of its name writes the value at `position` (no sum is stored there).
  bool written_once(std::uint32_t position) const noexcept { return !summed_[position]; }
  // The map's fields in its order.
  const std::vector<SimulationField>& fields() const noexcept { return fields_; }
  // Different for every layout made in the process: columns that took a step of a layout know
  // its fields without comparing them.
  std::uint64_t generation() const noexcept { return generation_; }

  // The map the puts make, holding `values` (by position).
  Observations map_of(const std::vector<MetricValue>& values) const;

 private:
  std::vector<Put> puts_;
  std::vector<Expected> expected_;
  std::vector<bool> summed_;  // by position: a sum is stored there
  std::vector<SimulationField> fields_;
  std::uint64_t generation_ = 0;
};

class ObservationSink {
 public:
  // Puts merged into `into` (merge_observation, aggregate); nothing is followed or recorded.
  explicit ObservationSink(Observations& into) : external_(&into) {}
  // A sink with its own map that follows the last step's sequence (`begin` ... `end`).
  ObservationSink() = default;
  ObservationSink(const ObservationSink& other);
  ObservationSink& operator=(const ObservationSink& other);

  // A step begins: it follows the last step's layout, if there is one.
  void begin();
  // merge_observation(field, value) of the step.
  tl::expected<void, ChainedError> put(const SimulationField& field, const MetricValue& value) {
    // The put of every value of a repeated step: the layout's next put is the first of this very
    // name. Anything else takes the general way.
    if (next_ < expected_count_) {
      const StepLayout::Expected& expected = expected_[next_];
      if (expected.kind == StepLayout::Kind::First && expected.body == &field.variant() &&
          expected.hash == field.hash()) {
        ++next_;
        set_value(expected.position, value);
        return {};
      }
    }
    return put_other(field, value);
  }
  // aggregate(target, terms) of the step.
  tl::expected<void, ChainedError> put_sum(const SimulationField& target, const std::vector<SimulationField>& terms,
                                           const SimulatorRegistry& registry);
  // The step's map, for entries merged whole (merge_observations): the step goes on there, and its
  // sequence is not followed next time.
  Observations& map_for_whole();
  // The step ends. True: it followed the layout, its values are in `values()` by the positions of
  // `layout()`. False: the map holds it (`map()`); its sequence is the layout now (none when
  // entries were merged whole).
  bool end();

  // Which sink and which of its steps: different for every sink made or copied in the process, and
  // one more at each `begin`. An observable that wrote values by position in the step before this
  // one of the same sink finds them there still, unless the layout changed.
  std::uint64_t id() const noexcept { return id_; }
  std::uint64_t step() const noexcept { return step_; }
  // While the step follows its layout: the layout (else null) and the index of its next put.
  const StepLayout* followed_layout() const noexcept { return following_ ? layout_.get() : nullptr; }
  std::size_t next_put() const noexcept { return next_; }
  // For an observable that knows its next `count` puts to be the followed layout's from the next
  // one on, each the first of its name (it made them the last time, at the same index of the same
  // layout, and its names have not changed since): the values by position, where it writes them
  // itself; the puts are taken as done. Null (nothing taken) when the step does not follow its
  // layout that far.
  MetricValue* take_followed(std::size_t count) noexcept {
    if (!following_ || count > expected_count_ - next_) return nullptr;
    next_ += count;
    return values_.data();
  }
  // A value written by position (the caller's own put): noted among the step's changes when its
  // representation differs from the one there.
  void set_value(std::uint32_t position, const MetricValue& value) {
    MetricValue& kept = values_[position];
    if (same_representation(kept, value)) return;
    kept = value;
    changed_.push_back(position);
  }
  // The positions whose values changed in this step, against the values the sink held before it
  // (in the order written; a position may appear more than once).
  const std::vector<std::uint32_t>& changed() const noexcept { return changed_; }

  const std::shared_ptr<const StepLayout>& layout() const noexcept { return layout_; }
  const std::vector<MetricValue>& values() const noexcept { return values_; }
  Observations& map() noexcept { return external_ != nullptr ? *external_ : own_map_; }

 private:
  // put() of anything but the layout's next first put of a name.
  tl::expected<void, ChainedError> put_other(const SimulationField& field, const MetricValue& value);
  // From the current put on the step goes through the map: the puts followed so far are made there.
  void leave_layout();

  static std::uint64_t next_id();

  std::uint64_t id_ = next_id();
  std::uint64_t step_ = 0;
  Observations* external_ = nullptr;
  Observations own_map_;
  std::shared_ptr<const StepLayout> layout_;
  std::vector<MetricValue> values_;
  std::vector<std::uint32_t> changed_;

  bool following_ = false;
  // While following: the layout's expected puts (else none).
  const StepLayout::Expected* expected_ = nullptr;
  std::size_t expected_count_ = 0;
  std::size_t next_ = 0;  // the next put of the layout
  // The puts of a step that goes through the map, for the next layout.
  bool recording_ = false;
  std::vector<StepLayout::Put> recorded_;
};

}  // namespace corvane::engine
