/*
 * Keeps a run's observations. Aggregation targets stay in the order they were first added, behind
 * a hash index, and each field has a series of values sorted by block that later steps merge into.
 * It also has the helpers that merge an observable's entries into one map and sum aggregation
 * targets over it. merge_step appends a step in place when every series ends before the step's
 * block; otherwise it falls back to merge, which inserts in block order and reports blocks seen
 * twice. ObservationOrder predicts a map's iteration order from a shadow map built from the same
 * hashes.
 */
#include "engine/observation.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

namespace corvane::engine {

std::string ObservableRef::debug() const {
  if (const auto* g = std::get_if<Generator>(&value)) return fmt::format("Generator({})", g->index);
  if (const auto* p = std::get_if<Protocol>(&value)) return "Protocol(" + p->id.debug() + ")";
  return "BaseField";
}

// The index holds positions into entries_, which the code here only appends to and never erases
// from or reorders, so those positions stay valid.
Aggregations::iterator Aggregations::find(const SimulationField& target) {
  auto it = index_.find(target);
  return it == index_.end() ? entries_.end() : entries_.begin() + static_cast<std::ptrdiff_t>(it->second);
}

Aggregations::const_iterator Aggregations::find(const SimulationField& target) const {
  auto it = index_.find(target);
  return it == index_.end() ? entries_.end() : entries_.begin() + static_cast<std::ptrdiff_t>(it->second);
}

void Aggregations::insert_or_assign(SimulationField target, std::vector<SimulationField> terms) {
  if (auto it = find(target); it != entries_.end()) {
    it->second = std::move(terms);
    return;
  }
  // The index is filled before the append because target is moved into the vector next; the new
  // position is the size before the append.
  index_.emplace(target, entries_.size());
  entries_.emplace_back(std::move(target), std::move(terms));
}

bool Aggregations::emplace(SimulationField target, std::vector<SimulationField> terms) {
  if (index_.contains(target)) return false;
  index_.emplace(target, entries_.size());
  entries_.emplace_back(std::move(target), std::move(terms));
  return true;
}

ObserverOutputs ObserverOutputs::from_step(const SingleStepObservables& step) {
  ObserverOutputs out;
  out.values_.reserve(step.observables.size());
  for (const auto& [field, value] : step.observables) out.values_.emplace(field, Series{Entry{step.block, value}});
  return out;
}

ObserverOutputs ObserverOutputs::from_series(std::vector<std::pair<SimulationField, Series>> series) {
  ObserverOutputs out;
  out.values_.reserve(series.size());
  for (auto& [field, entries] : series) out.values_.emplace(std::move(field), std::move(entries));
  return out;
}

const ObserverOutputs::Series* ObserverOutputs::series(const SimulationField& field) const {
  auto it = values_.find(field);
  return it == values_.end() ? nullptr : &it->second;
}

tl::expected<MetricValue, ChainedError> ObserverOutputs::value_at(const SimulationField& field, std::uint64_t block,
                                                                  const SimulatorRegistry& registry) const {
  const Series* found = series(field);
  if (found == nullptr || found->empty()) {
    return tl::make_unexpected(
        ChainedError(fmt::format("Metric name {} does not exist in simulation", field_text(registry, field))));
  }
  // The binary search relies on the series being sorted by block. For blocks 3, 5 and 8 and a
  // request for block 4, it lands on 5, which does not match, and the error names 8, the series'
  // last block.
  auto it = std::lower_bound(found->begin(), found->end(), block,
                             [](const Entry& e, std::uint64_t b) { return e.first < b; });
  if (it != found->end() && it->first == block) return it->second;
  return tl::make_unexpected(ChainedError(fmt::format("No metric {} available in block {}, last available in block {}",
                                                      field_text(registry, field), block, found->back().first)));
}

std::vector<ObserverOutputs::Duplicate> ObserverOutputs::merge_series(Series& accumulated, const SimulationField& field,
                                                                      Series step) {
  std::vector<Duplicate> duplicates;
  auto less = [](const Entry& e, std::uint64_t b) { return e.first < b; };
  for (auto& entry : step) {
    // Each step entry is placed by binary search, so the series stays sorted with one entry per
    // block. A block already present is overwritten by the step's value and reported; any other
    // block is inserted at its place.
    auto it = std::lower_bound(accumulated.begin(), accumulated.end(), entry.first, less);
    if (it != accumulated.end() && it->first == entry.first) {
      duplicates.emplace_back(field, entry.first);
      it->second = std::move(entry.second);
    } else {
      accumulated.insert(it, std::move(entry));
    }
  }
  return duplicates;
}

void ObserverOutputs::merge(ObserverOutputs step) {
  // The step's own duplicates come first, then those found against the accumulated series.
  duplicates_.insert(duplicates_.end(), std::make_move_iterator(step.duplicates_.begin()),
                     std::make_move_iterator(step.duplicates_.end()));
  for (auto& [field, series] : step.values_) {
    auto it = values_.find(field);
    if (it == values_.end()) {
      values_.emplace(field, std::move(series));
      continue;
    }
    auto found = merge_series(it->second, field, std::move(series));
    duplicates_.insert(duplicates_.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
}

void ObserverOutputs::merge_step(const SingleStepObservables& step) {
  // All or nothing: the series are found first, and appended to only when each one takes the
  // value at its end. Otherwise the general merge places new fields and duplicates as it does.
  appending_.clear();
  appending_.reserve(step.observables.size());
  for (const auto& [field, value] : step.observables) {
    auto it = values_.find(field);
    // This first loop only looks, so falling back to merge leaves every series as it was. For a
    // series ending at block 7, a step at block 8 can append, while a step at block 7 goes to
    // merge and is reported as a duplicate.
    if (it == values_.end() || it->second.empty() || it->second.back().first >= step.block) {
      merge(from_step(step));
      return;
    }
    appending_.push_back(&it->second);
  }
  // The second loop walks the same unchanged map in the same order as the first, so the i-th
  // pointer belongs to the i-th field.
  std::size_t i = 0;
  for (const auto& [field, value] : step.observables) appending_[i++]->emplace_back(step.block, value);
}

std::string field_text(const SimulatorRegistry& registry, const SimulationField& field) {
  auto text = registry.try_format_field(field);
  return text ? std::move(*text) : field.debug();
}

tl::expected<void, ChainedError> aggregate(const SimulationField& target, const std::vector<SimulationField>& terms,
                                           Observations& observations, const SimulatorRegistry& registry) {
  // The sum starts as a present zero, so an empty term list stores zero under the target. A
  // missing term fails before anything is stored.
  MetricValue sum = decimal::Decimal();
  for (const auto& term : terms) {
    auto it = observations.find(term);
    if (it == observations.end()) {
      return tl::make_unexpected(
          ChainedError(fmt::format("expected metric {} which does not exist", field_text(registry, term))));
    }
    add_term(sum, it->second);  // absent stays absent; the remaining terms are still looked up
  }
  observations.insert_or_assign(target, std::move(sum));
  return {};
}

void add_term(MetricValue& sum, const MetricValue& term) {
  // Once absent, the sum stays absent. For example, 0 + 2 gives 2; an absent term then makes the
  // sum absent, and a later 5 leaves it absent.
  if (!sum) return;
  if (!term || term->is_nan()) {
    sum.reset();
    return;
  }
  const decimal::Decimal next = sum->checked_add(*term);
  if (next.is_nan()) {
    sum.reset();  // overflow
  } else {
    sum = next;
  }
}

// ---- merging an observable's entries ----

namespace {

tl::expected<void, ChainedError> defined_twice(const SimulationField& field, const MetricValue& kept,
                                               const MetricValue& value) {
  return tl::make_unexpected(ChainedError(fmt::format("metric {} is defined twice with values {} and {}", field.debug(),
                                                      metric_value_text(kept), metric_value_text(value))));
}

// Two absent values do not count as the same value, so a field put twice as absent is reported as
// defined twice.
bool same_value(const MetricValue& kept, const MetricValue& value) { return kept && value && *kept == *value; }

}  // namespace

tl::expected<void, ChainedError> merge_observation(Observations& into, const SimulationField& field,
                                                   const MetricValue& value) {
  // try_emplace leaves an existing entry untouched, so the first value is the one kept and
  // compared.
  auto [at, inserted] = into.try_emplace(field, value);
  if (inserted || same_value(at->second, value)) return {};
  return defined_twice(field, at->second, value);
}

tl::expected<void, ChainedError> merge_again(const SimulationField& field, const MetricValue& kept,
                                             const MetricValue& value) {
  if (same_value(kept, value)) return {};
  return defined_twice(field, kept, value);
}

tl::expected<void, ChainedError> merge_observations(Observations& into, Observations observed) {
  // No name is copied and no entry allocated again.
  for (auto at = observed.begin(); at != observed.end();) {
    // The iterator is advanced before extract, because extract invalidates the element it points
    // at. When the key is already in `into`, insert hands the node back in placed.node for the
    // comparison. On a conflict, the remaining entries of observed are dropped with it.
    auto placed = into.insert(observed.extract(at++));
    if (placed.inserted || same_value(placed.position->second, placed.node.mapped())) continue;
    return defined_twice(placed.node.key(), placed.position->second, placed.node.mapped());
  }
  return {};
}

namespace {

// A name as a key of the map whose order is worked out: its hash, and its place in the sequence
// (the names are distinct).
struct OrderKey {
  std::uint64_t hash;
  std::uint32_t at;
  // Equality by position alone makes every key distinct, as the names are, while the hash is used
  // as given. The shadow map therefore needs the hashes but not the names.
  friend bool operator==(const OrderKey& a, const OrderKey& b) noexcept { return a.at == b.at; }
};
struct OrderHash {
  std::size_t operator()(const OrderKey& key) const noexcept { return static_cast<std::size_t>(key.hash); }
};

}  // namespace

const std::vector<std::uint32_t>& ObservationOrder::of(const std::vector<std::uint64_t>& hashes, bool reserved) {
  // The returned reference is to order_, which the next call with a different sequence or
  // reservation rewrites.
  if (known_ && reserved == reserved_ && hashes == hashes_) return order_;
  std::unordered_map<OrderKey, char, OrderHash> shadow;
  if (reserved) shadow.reserve(hashes.size());
  // The shadow map gets the same reservation and insertion sequence, so iterating it yields
  // sequence positions in the order the real map would list its entries. The mapped char is only
  // filler.
  for (std::size_t k = 0; k < hashes.size(); ++k) shadow.emplace(OrderKey{hashes[k], static_cast<std::uint32_t>(k)}, 0);
  order_.clear();
  for (const auto& [key, unused] : shadow) order_.push_back(key.at);
  hashes_ = hashes;
  reserved_ = reserved;
  known_ = true;
  return order_;
}

tl::expected<void, ChainedError> Observable::observe_all_into(const SimulationClock& clock, const SharedStateRef& state,
                                                              Observations& into) {
  // Any error from observe is passed on with `into` unchanged.
  auto observed = observe(nullptr, clock, state);
  if (!observed) return tl::make_unexpected(std::move(observed.error()));
  return merge_observations(into, std::move(*observed));
}

}  // namespace corvane::engine
