/*
 * Takes an observable's entries for one step, one put at a time. If the previous step made the
 * same puts, the sink follows the StepLayout recorded from it and stores values by position
 * without building a map. begin starts each step, put_other and put_sum take the entries, and end
 * returns true when the whole step followed the layout. Otherwise end builds a new layout from the
 * recorded puts, but only when there is no external map. A put that differs from the layout makes
 * leave_layout replay the puts so far into the map and the recording.
 */
#include "engine/observation_sink.h"

#include <atomic>
#include <utility>

#include "engine/observation.h"

namespace corvane::engine {

namespace {

std::uint64_t next_generation() {
  static std::atomic<std::uint64_t> last{0};
  // Relaxed order suffices because only distinct numbers are needed; the count starts at 1.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

// ---- StepLayout ----

std::shared_ptr<const StepLayout> StepLayout::of(std::vector<Put> recorded, const Observations& map) {
  auto layout = std::make_shared<StepLayout>();
  FixedMap<SimulationField, std::uint32_t> index;
  index.reserve(map.size());
  layout->fields_.reserve(map.size());
  // Fields take their positions in the map's iteration order; these positions index fields_,
  // summed_ and the sink's values alike.
  for (const auto& [field, value] : map) {
    index.emplace(field, static_cast<std::uint32_t>(layout->fields_.size()));
    layout->fields_.push_back(field);
  }
  auto position_of = [&](const SimulationField& field) -> std::optional<std::uint32_t> {
    auto it = index.find(field);
    if (it == index.end()) return std::nullopt;
    return it->second;
  };
  std::vector<bool> present(map.size(), false);
  for (Put& put : recorded) {
    auto position = position_of(put.field);
    // A put or sum term whose field is not in the finished map gives no layout, and the sink
    // records again at the next step.
    if (!position) return nullptr;
    put.position = *position;
    if (put.kind == Kind::Sum) {
      put.term_positions.clear();
      for (const auto& term : put.terms) {
        auto at = position_of(term);
        if (!at) return nullptr;
        put.term_positions.push_back(*at);
      }
    } else {
      put.kind = present[*position] ? Kind::Again : Kind::First;
    }
    // A sum inserts only when its target is not yet present, as aggregate's insert_or_assign
    // would.
    put.inserts = !present[*position];
    present[*position] = true;
  }
  layout->summed_.assign(map.size(), false);
  layout->expected_.reserve(recorded.size());
  for (const Put& put : recorded) {
    if (put.kind == Kind::Sum) layout->summed_[put.position] = true;
    // The field pointer refers into the elements of recorded. They stay in place when the vector
    // is moved into puts_ below, so copying it there instead would leave these pointers dangling.
    layout->expected_.push_back(Expected{put.field.hash(), &put.field.variant(), put.position, put.kind});
  }
  layout->puts_ = std::move(recorded);
  layout->generation_ = next_generation();
  return layout;
}

Observations StepLayout::map_of(const std::vector<MetricValue>& values) const {
  // The same insertions in the same sequence: the same map, in the same order.
  Observations map;
  for (const Put& put : puts_) {
    // Each inserted field takes the last value of its position, which is the value the map held at
    // the end of the step.
    if (put.inserts) map.emplace(put.field, values[put.position]);
  }
  return map;
}

// ---- ObservationSink ----

std::uint64_t ObservationSink::next_id() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

ObservationSink::ObservationSink(const ObservationSink& other)
    : external_(other.external_), own_map_(other.own_map_), layout_(other.layout_), values_(other.values_) {}

ObservationSink& ObservationSink::operator=(const ObservationSink& other) {
  if (this == &other) return *this;
  // The copy is not mid-step: following and recording are off and the put position is reset, so
  // begin must come before its next put.
  id_ = next_id();  // the values are another sink's
  step_ = 0;
  external_ = other.external_;
  own_map_ = other.own_map_;
  layout_ = other.layout_;
  values_ = other.values_;
  following_ = false;
  expected_ = nullptr;
  expected_count_ = 0;
  next_ = 0;
  recording_ = false;
  recorded_.clear();
  return *this;
}

void ObservationSink::begin() {
  ++step_;
  // A new map, as every step of observe_all makes: a cleared one would keep its buckets, and
  // its order would differ.
  own_map_ = Observations{};
  recorded_.clear();
  changed_.clear();
  next_ = 0;
  // The layout is followed only when filling the sink's own map; with an external map, nothing is
  // recorded either.
  following_ = external_ == nullptr && layout_ != nullptr;
  recording_ = external_ == nullptr;
  expected_ = following_ ? layout_->expected().data() : nullptr;
  expected_count_ = following_ ? layout_->expected().size() : 0;
  if (following_) values_.resize(layout_->fields().size());
}

tl::expected<void, ChainedError> ObservationSink::put_other(const SimulationField& field, const MetricValue& value) {
  if (following_) {
    const auto& puts = layout_->puts();
    // A put matches only the next expected put, by kind and field. An Again put is checked against
    // the value an earlier put set at that position.
    if (next_ < puts.size() && puts[next_].kind != StepLayout::Kind::Sum && puts[next_].field == field) {
      const StepLayout::Put& expected = puts[next_++];
      if (expected.kind == StepLayout::Kind::First) {
        set_value(expected.position, value);
        return {};
      }
      return merge_again(field, values_[expected.position], value);
    }
    leave_layout();
  }
  // StepLayout::of fills in the position, kind and insert flag.
  if (recording_) recorded_.push_back(StepLayout::Put{field, 0, StepLayout::Kind::First, false, {}, {}});
  return merge_observation(map(), field, value);
}

tl::expected<void, ChainedError> ObservationSink::put_sum(const SimulationField& target,
                                                          const std::vector<SimulationField>& terms,
                                                          const SimulatorRegistry& registry) {
  if (following_) {
    const auto& puts = layout_->puts();
    if (next_ < puts.size() && puts[next_].kind == StepLayout::Kind::Sum && puts[next_].field == target &&
        puts[next_].terms == terms) {
      const StepLayout::Put& expected = puts[next_++];
      MetricValue sum = decimal::Decimal();
      // The terms are summed from values_ in their listed order, as aggregate would sum them over
      // the map.
      for (std::uint32_t at : expected.term_positions) add_term(sum, values_[at]);
      set_value(expected.position, sum);
      return {};
    }
    leave_layout();
  }
  if (recording_) recorded_.push_back(StepLayout::Put{target, 0, StepLayout::Kind::Sum, false, terms, {}});
  return aggregate(target, terms, map(), registry);
}

Observations& ObservationSink::map_for_whole() {
  if (following_) leave_layout();
  // A map filled whole gives no sequence of puts, so end makes no layout.
  recording_ = false;
  recorded_.clear();
  return map();
}

bool ObservationSink::end() {
  if (following_) {
    // This holds only when every put of the layout was matched: the values are in values_ and the
    // own map stays empty. A step that stops short is replayed into the map.
    if (next_ == layout_->puts().size()) return true;
    leave_layout();
  }
  // An unrecorded step leaves no layout, and so does one whose puts StepLayout::of cannot place.
  if (external_ == nullptr) layout_ = recording_ ? StepLayout::of(std::move(recorded_), own_map_) : nullptr;
  recorded_.clear();
  recording_ = false;
  return false;
}

void ObservationSink::leave_layout() {
  following_ = false;
  expected_ = nullptr;
  expected_count_ = 0;
  const auto& puts = layout_->puts();
  Observations& into = map();
  // Only the first next_ puts, the ones matched this step, are replayed. They are recorded again
  // so that end can build a layout of the whole step.
  for (std::size_t k = 0; k < next_; ++k) {
    const StepLayout::Put& put = puts[k];
    // The values are the map's as it stands after the puts so far.
    if (put.inserts) into.emplace(put.field, values_[put.position]);
    if (recording_) recorded_.push_back(StepLayout::Put{put.field, 0, put.kind, false, put.terms, {}});
  }
}

tl::expected<void, ChainedError> Observable::observe_all_to(const SimulationClock& clock, const SharedStateRef& state,
                                                            ObservationSink& sink) {
  return observe_all_into(clock, state, sink.map_for_whole());
}

}  // namespace corvane::engine
