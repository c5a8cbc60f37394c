#pragma once

// The engine's view of the code it drives: protocols, transaction generators, observables and
// observable consumers, each an abstract class called through its virtual table; the type-erased
// protocol state; the two views of the shared state lent to implementations for one call.
//
// Protocols and generators are held as shared objects. Observables and consumers are not held on
// their own: they are optional facets of a protocol or a generator (`as_observable`,
// `as_consumer`), answered by the implementation.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "clock/date_time.h"
#include "clock/simulation_time.h"
#include "decimal/decimal.h"
#include "engine/aggregation.h"
#include "errors/chained_error.h"
#include "fields/registry.h"
#include "fields/simulation_field.h"
#include "random/pcg64.h"
#include "revertible/revertible.h"
#include "runtime/runtime.h"
#include "ledger/address_book.h"
#include "engine/engine_error.h"
#include "ledger/tx_request.h"
#include "spot/oracle.h"
#include "types/identifier.h"
#include "types/shared_str.h"

namespace corvane::engine {

using clock::SimulationClock;
using errors::ChainedError;
using fields::SimulationField;
using fields::SimulatorRegistry;
using ledger::AddressBook;
using ledger::EthAddr;
using ledger::TxRequest;
using ledger::Wallet;
using types::IdentifierOrAddr;

// A metric value: a decimal, or absent (shown as "NaN").
using MetricValue = std::optional<decimal::Decimal>;
std::string metric_value_text(const MetricValue& value);

template <class K, class V>
using FixedMap = std::unordered_map<K, V, types::FixedHash<K>>;
using FieldSet = std::unordered_set<SimulationField, types::FixedHash<SimulationField>>;
// Observed values of one block by field name.
using Observations = FixedMap<SimulationField, MetricValue>;

// An optional next block; hints combine by taking the smaller present value.
using BlockHint = std::optional<std::uint64_t>;
inline void combine_hint(BlockHint& into, BlockHint other) {
  if (other && (!into || *other < *into)) into = other;
}

class Observable;
class ObservableConsumer;
class Protocol;
class TxGenerator;
class ObserverOutputs;
class SharedState;

// ---- protocol states ----

// The state of one protocol, stored type-erased in the shared state and changed through a
// revertible handle (its boxed changes are undone by the state itself).
class ProtocolState : public revertible::DynRevertible {
 public:
  std::unique_ptr<ProtocolState> clone_state() const {
    auto copy = clone_boxed();
    return std::unique_ptr<ProtocolState>(static_cast<ProtocolState*>(copy.release()));
  }
  virtual std::string debug() const = 0;
  // The registered type name: the tag of the written form.
  virtual std::string_view type_name() const noexcept = 0;
};

// The protocols and their states are kept in id order (addresses before identifiers, each by its
// bytes): observation visits them in that order, and a simulator read back visits them exactly as
// the run it was saved from (a hash map's order depends on its insertion history).
using BoxedState = std::unique_ptr<ProtocolState>;
using ProtocolStates = std::map<IdentifierOrAddr, BoxedState>;
using SharedProtocol = std::shared_ptr<Protocol>;
using Protocols = std::map<IdentifierOrAddr, SharedProtocol>;
using SharedGenerator = std::shared_ptr<TxGenerator>;

// The process-wide market-data context, opaque to the engine (its adapters know the type).
using MarketDataHandle = std::shared_ptr<const void>;

// One-field wrapper of the shared runtime handle; debug text `StateRuntime(<runtime>)`.
struct StateRuntime {
  runtime::RuntimeHandle handle;
  std::string debug() const;
};

// ---- views of the shared state ----

// Read-only view: handed to observables and to execution-cost models.
struct SharedStateRef {
  const AddressBook& address_book;
  const ProtocolStates& protocol_states;
  const Protocols& protocols;
  const StateRuntime& runtime;
  const MarketDataHandle& kestrix_client;
  const SimulatorRegistry& registry;
  const spot::SpotOracle& spot_oracle;
};

// The execution context of one request: the address book and the protocol states through
// revertible handles that record into the request's change logs, everything else read-only.
struct SharedStateCtx {
  revertible::RevertibleRef<AddressBook> address_book;
  revertible::RevertibleRef<ProtocolStates> protocol_states;
  const Protocols& protocols;
  const StateRuntime& runtime;
  const MarketDataHandle& kestrix_client;
  const SimulatorRegistry& registry;
  const spot::SpotOracle& spot_oracle;

  // A revertible handle on the protocol's own state (looked up under `protocol.id()`). Throws
  // std::logic_error "protocols should always exist in shared state if they exist in the
  // simulator" when the state is missing (a broken build invariant).
  revertible::RevertibleRef<BoxedState> get_protocol_state_mut(const Protocol& protocol) &;
  // A revertible handle on the wallet at `address`, or none.
  revertible::OptionalRef<revertible::RevertibleRef<Wallet>> wallet_mut(const EthAddr& address) &;

  // SharedStateCtx { address_book: .., ..., kestrix_client: None | Some(..), registry: .., spot_oracle: .. }
  std::string debug() const;
};

// Revertible holdings operations of a wallet reached through the context (amounts in the token's
// smallest unit).
void transfer_to_revertible(revertible::RevertibleRef<Wallet>& wallet, const types::TokenSymbol& token,
                            const ledger::UnscaledAmount& amount, const std::optional<std::string_view>& reason);
void set_balance(revertible::RevertibleRef<Wallet>& wallet, const types::TokenSymbol& token,
                 const ledger::UnscaledAmount& value);

// ---- observables and consumers ----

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

// ---- protocols and generators ----

class Protocol {
 public:
  virtual ~Protocol() = default;
  virtual std::unique_ptr<Protocol> clone() const = 0;
  virtual Observable* as_observable() noexcept { return nullptr; }
  virtual std::string debug() const = 0;
  // Stable for the life of the object and unique among the simulator's protocols.
  virtual const IdentifierOrAddr& id() const noexcept = 0;
  virtual BoxedState initial_state() const = 0;
  // Changes the state only through `ctx`; on error the caller undoes what was recorded.
  virtual tl::expected<void, ChainedError> execute_tx(const SimulationClock& clock, SharedStateCtx& ctx,
                                                      TxRequest request) = 0;
  virtual std::string_view type_name() const noexcept = 0;

  template <class T>
  T* downcast() noexcept {
    return typeid(*this) == typeid(T) ? static_cast<T*>(this) : nullptr;
  }
};

class TxGenerator {
 public:
  virtual ~TxGenerator() = default;
  virtual std::unique_ptr<TxGenerator> clone() const = 0;
  virtual Observable* as_observable() noexcept { return nullptr; }
  virtual ObservableConsumer* as_consumer() noexcept { return nullptr; }
  virtual std::string debug() const = 0;
  virtual const types::Identifier& id() const noexcept = 0;
  // Appends this block's requests to `out` (the engine's reused buffer; leave what is already in it
  // alone) and returns the block at which to be called again. `mem_pool` is the (empty) mem-pool.
  virtual tl::expected<BlockHint, EngineError> next(const SimulationClock& clock, SharedState& state,
                                                    const std::vector<TxRequest>& mem_pool,
                                                    const ObserverOutputs& metrics, std::vector<TxRequest>& out) = 0;
  // Requests this generator produced for a block whose generation failed, given back because the
  // block will be generated again. A generator that produces its requests afresh drops them (the
  // default); one that took them from a queue puts them back so they are not lost.
  virtual void return_unexecuted(std::vector<TxRequest>&& requests) { (void)requests; }
  virtual std::string_view type_name() const noexcept = 0;

  template <class T>
  T* downcast() noexcept {
    return typeid(*this) == typeid(T) ? static_cast<T*>(this) : nullptr;
  }
};

// ---- fee and execution-cost models ----

struct Fee {
  types::TokenSymbol token;
  double amount = 0.0;  // whole tokens
};

class FeeModel {
 public:
  virtual ~FeeModel() = default;
  // Fees in charging order; appended to `out` (a reused buffer).
  virtual void compute_fees(const TxRequest& request, const SharedState& state, std::vector<Fee>& out) const = 0;
};

// Carried from the transformer to the estimator; its content is theirs (the models' own
// measurement: whether and how the request is concerned, the trade size, a transformer flag).
struct EstimationInput {
  std::uint8_t tag = 0;
  double size = 0.0;
  std::uint8_t flag = 0;
};

class DeviationEstimator {
 public:
  virtual ~DeviationEstimator() = default;
  virtual double estimate(const EstimationInput& input, const spot::SpotOracle& oracle, random::Pcg64& rng) = 0;
};

class TxTransformer {
 public:
  virtual ~TxTransformer() = default;
  virtual std::optional<EstimationInput> prepare(const TxRequest& request, const SharedStateRef& state) = 0;
  virtual TxRequest transform(TxRequest request, const SimulationClock& clock, const SharedStateRef& state,
                              double deviation) = 0;
};

struct ExecutionCostModel {
  std::shared_ptr<DeviationEstimator> estimator;
  std::shared_ptr<TxTransformer> transformer;

  // The request rewritten with an estimated deviation; unchanged (and the generator untouched)
  // when the transformer is not concerned.
  TxRequest apply(TxRequest request, const SimulationClock& clock, const SharedStateRef& state,
                  random::Pcg64& rng) const;
};

}  // namespace corvane::engine
