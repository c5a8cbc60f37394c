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
};

}  // namespace corvane::engine
