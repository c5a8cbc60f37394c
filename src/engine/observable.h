#pragma once

// The observable extension point: what a protocol or a generator implements to report metrics
// (`Observable`) or to ask for them (`ObservableConsumer`), and the value types they exchange.
// Observables and consumers are not held on their own: they are optional facets of a protocol or
// a generator (`as_observable`, `as_consumer`), answered by the implementation.

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <tl/expected.hpp>

#include "decimal/decimal.h"
#include "engine/aggregation.h"
#include "engine/block_hint.h"
#include "engine/fwd.h"
#include "engine/node_pool.h"
#include "fields/simulation_field.h"
#include "types/shared_str.h"

namespace corvane::engine {

class ObservationSink;

// A metric value: a decimal, or absent (shown as "NaN").
using MetricValue = std::optional<decimal::Decimal>;
std::string metric_value_text(const MetricValue& value);

template <class K, class V>
using FixedMap = std::unordered_map<K, V, types::FixedHash<K>>;
using FieldSet = std::unordered_set<SimulationField, types::FixedHash<SimulationField>>;
// Observed values of one block by field name. Their nodes come from a per-thread pool: each
// observation makes and drops one per value.
using Observations = std::unordered_map<SimulationField, MetricValue, types::FixedHash<SimulationField>,
                                        std::equal_to<SimulationField>,
                                        NodePoolAllocator<std::pair<const SimulationField, MetricValue>>>;

// What an observable reports: the protocol ids whose fields it observes, the fields whose values
// are sums, and which fields are added into which sum.
struct ObservableDescription {
  std::vector<IdentifierOrAddr> protocol_ids;
  std::vector<AggregationTargetInfo> aggregation_targets;
  std::vector<AggregationOutputInfo> aggregation_outputs;

  // ObservableDescription { protocol_ids: [...], aggregation_targets: [...], aggregation_outputs: [...] }
  std::string debug() const;
};

class Observable {
 public:
  virtual ~Observable() = default;
  virtual tl::expected<fields::ObservableRegistration, ChainedError> registration() const = 0;
  virtual tl::expected<ObservableDescription, ChainedError> describe(const SimulatorRegistry& registry) const = 0;
  // With a filter: at least the filter's fields that belong to this observable; without: all.
  virtual tl::expected<Observations, ChainedError> observe(const FieldSet* filter, const SimulationClock& clock,
                                                          const SharedStateRef& state) = 0;
  // The default set (`observe(nullptr, ...)`) merged into `into` entry by entry in the order of
  // the result (`merge_observations`). An observable that knows that order without building the
  // result gives its entries straight to `merge_observation`.
  virtual tl::expected<void, ChainedError> observe_all_into(const SimulationClock& clock, const SharedStateRef& state,
                                                            Observations& into);
  // The same entries put into `sink` one by one in the order observe_all_into merges them, so that
  // a sink can follow a sequence of names that repeats from step to step. By default they go into
  // the sink's map whole (`observe_all_into` of `map_for_whole`).
  virtual tl::expected<void, ChainedError> observe_all_to(const SimulationClock& clock, const SharedStateRef& state,
                                                          ObservationSink& sink);
};

// Adds the value of `field` to `into`: a field not there yet goes in; one already there keeps its
// place and must hold the same value ("metric {} is defined twice with values {} and {}").
tl::expected<void, ChainedError> merge_observation(Observations& into, const SimulationField& field,
                                                   const MetricValue& value);
// merge_observation of every entry of `observed`, in its order; the entries are moved over whole.
tl::expected<void, ChainedError> merge_observations(Observations& into, Observations observed);

// The order of the entries of an `Observations` map made by inserting distinct names with the
// given hashes in sequence (into a map reserved for all of them first when `reserved`), as
// positions in that sequence. Where an entry goes depends on nothing but the hashes, their
// sequence and the reservation, so an observable that inserts the same names every time can give
// its entries in the order of the map it would make without making it; the last order is kept and
// given again for the same sequence.
class ObservationOrder {
 public:
  const std::vector<std::uint32_t>& of(const std::vector<std::uint64_t>& hashes, bool reserved);

 private:
  bool known_ = false;
  bool reserved_ = false;
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint32_t> order_;
};

struct RequiredObservables {
  FieldSet fields;
  BlockHint next_block;
};

class ObservableConsumer {
 public:
  virtual ~ObservableConsumer() = default;
  virtual tl::expected<void, ChainedError> initialize(const SimulatorRegistry& registry,
                                                      const clock::DateTime& start_time) = 0;
  virtual tl::expected<RequiredObservables, ChainedError> required_observables(const SimulatorRegistry& registry,
                                                                               const SimulationClock& clock) = 0;
  // True when required_observables would certainly give no field and no next block now and has
  // nothing else to do: the simulator then skips the call (and the empty set it would make and
  // free at every block). False when not known.
  virtual bool requires_nothing() const noexcept { return false; }
};

}  // namespace corvane::engine
