#pragma once

// Actors: named participants of a run with a wallet, required metrics and a request queue shared
// with their handles; `CoreObservables`, the generator ("__core__") that delivers the queued
// requests of its actors and reports their wallet metrics and the common market spots; and
// `ActorGenerator`, a lone actor as a generator (made only by the reader of stored forms).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "engine/generator.h"
#include "engine/locked_queue.h"
#include "engine/observable.h"
#include "fields/registry.h"
#include "fields/whitelist.h"
#include "ledger/tx_request.h"
#include "ledger/value_codecs.h"
#include "records/records.h"
#include "types/shared_str.h"

namespace corvane::engine {

using TxQueue = LockedQueue<TxRequest>;
using SharedTxQueue = std::shared_ptr<TxQueue>;

// The metrics an actor requires: none, the names still to parse, or the parsed fields.
struct ActorMetrics {
  struct Empty {};
  struct Uninitialized {
    std::shared_ptr<const std::vector<std::string>> names;  // shared by the copies of the actor
  };
  struct Initialized {
    std::vector<SimulationField> fields;
  };
  std::variant<Empty, Uninitialized, Initialized> state;

  std::string debug() const;  // Empty / Uninitialized(MetricsInitializer(..)) / Initialized([...])
};

struct Actor {
  types::SharedStr name;
  EthAddr wallet;
  ActorMetrics metrics;
  SharedTxQueue pending_txs = std::make_shared<TxQueue>();

  // Uninitialized with the names when there are any, else Empty; a new empty queue.
  static Actor make(types::SharedStr name, EthAddr wallet, std::vector<std::string> metric_names);

  // Takes the state (leaving Empty); parses the names of an Uninitialized one, the first failure
  // being "Failed to parse metric '{}': {}" (the actor then stays Empty).
  tl::expected<void, ChainedError> initialize(const SimulatorRegistry& registry);
  // The parsed fields, empty unless Initialized.
  const std::vector<SimulationField>* required() const noexcept;

  std::string debug() const;  // Actor { name: …, wallet: …, metrics: …, pending_txs: … }

  static constexpr auto describe() {
    using namespace corvane::records;
    // The metrics and the queue are not stored: an actor read back is Empty with a new queue.
    return record<Actor>("Actor", field("name", &Actor::name), field("wallet", &Actor::wallet));
  }
};

// What the user keeps of an actor: its name and its request queue. Does not keep the generator or
// the simulator alive.
class ActorHandle {
 public:
  ActorHandle(types::SharedStr name, SharedTxQueue queue) : name_(std::move(name)), pending_txs_(std::move(queue)) {}
  void submit_tx(TxRequest request) { pending_txs_->push(std::move(request)); }
  void submit_txs(std::vector<TxRequest> requests) { pending_txs_->push_all(std::move(requests)); }
  std::size_t pending_tx_count() const { return pending_txs_->size(); }
  const types::SharedStr& get_name() const noexcept { return name_; }

 private:
  types::SharedStr name_;
  SharedTxQueue pending_txs_;
};

// What the default set of `all` and `common` keeps from one observation to the next: its fields,
// made again only when the actors or the priced tokens change, and the decimal forms of recent
// figures (a price or a holding mostly stays the same, and one price serves several fields). The
// values are those made anew. A copy starts empty (a copied generator may run on another thread).
class CoreObservationMemo {
 public:
  CoreObservationMemo() = default;
  CoreObservationMemo(const CoreObservationMemo&) {}
  CoreObservationMemo& operator=(const CoreObservationMemo&) {
    actors_.clear();
    pairs_.clear();
    fields_.clear();
    floats_ = {};
    wholes_ = {};
    spots_.clear();
    spot_count_ = 0;
    return *this;
  }

  // The default set's fields: `all`'s net position of each actor (in the set's order), then
  // `common`'s market spot of each listed pair.
  const std::vector<SimulationField>& fields(const fields::SimulatorRegistry::ActorSet& actors,
                                             const std::vector<fields::TokenIdPair>& pairs);
  // `Decimal::try_from_f64(value)`.
  MetricValue of_float(double value);
  // `amount.checked_div(Decimal::pow10(decimals))`.
  decimal::Decimal whole(const decimal::Decimal& amount, std::uint8_t decimals);
  // `oracle.get_spot(base, quote, time, block)` at the clock's time and block: within one
  // observation (from `begin_observation` on) the oracle and the clock stay the same, and so does
  // its answer, so each pair is asked once (a failure is asked again, and gives its own error).
  tl::expected<double, spot::SpotError> spot(const spot::SpotOracle& oracle, const types::TokenSymbol& base,
                                             const types::TokenSymbol& quote, const SimulationClock& clock);
  void begin_observation() noexcept { spot_count_ = 0; }

 private:
  static constexpr std::size_t kRecent = 8;
  struct Spot {
    types::TokenSymbol base;
    types::TokenSymbol quote;
    double price = 0;
  };
  std::vector<Spot> spots_;  // the first spot_count_ are this observation's
  std::size_t spot_count_ = 0;
  struct Float {
    std::uint64_t bits = 0;
    MetricValue value;
    bool set = false;
  };
  struct Whole {
    decimal::Decimal amount;
    std::uint8_t decimals = 0;
    decimal::Decimal value;
    bool set = false;
  };

  std::vector<types::Identifier> actors_;
  std::vector<fields::TokenIdPair> pairs_;
  std::vector<SimulationField> fields_;
  std::array<Float, kRecent> floats_{};
  std::size_t next_float_ = 0;
  std::array<Whole, kRecent> wholes_{};
  std::size_t next_whole_ = 0;
};

class CoreObservables final : public TxGenerator, public Observable, public ObservableConsumer {
 public:
  static constexpr std::string_view kTypeName = "CoreObservables";

  CoreObservables() = default;
  explicit CoreObservables(std::vector<Actor> actors) : actors(std::move(actors)) {}

  std::vector<Actor> actors;

  // The fixed id of every actors' generator.
  static const types::Identifier& core_id();

  std::unique_ptr<TxGenerator> clone() const override { return std::make_unique<CoreObservables>(*this); }
  Observable* as_observable() noexcept override { return this; }
  ObservableConsumer* as_consumer() noexcept override { return this; }
  std::string debug() const override;  // CoreObservables { actors: [...] }
  const types::Identifier& id() const noexcept override { return core_id(); }
  // Requests handed back by the engine first, then every actor's queue in actor order; the hint is
  // the next block while there are actors.
  tl::expected<BlockHint, EngineError> next(const SimulationClock& clock, SharedState& state,
                                            const std::vector<TxRequest>& mem_pool, const ObserverOutputs& metrics,
                                            std::vector<TxRequest>& out) override;
  void return_unexecuted(std::vector<TxRequest>&& requests) override;
  std::string_view type_name() const noexcept override { return kTypeName; }

  tl::expected<fields::ObservableRegistration, ChainedError> registration() const override;
  tl::expected<ObservableDescription, ChainedError> describe(const SimulatorRegistry& registry) const override;
  tl::expected<Observations, ChainedError> observe(const FieldSet* filter, const SimulationClock& clock,
                                                   const SharedStateRef& state) override;
  tl::expected<void, ChainedError> observe_all_into(const SimulationClock& clock, const SharedStateRef& state,
                                                    Observations& into) override;
  tl::expected<void, ChainedError> observe_all_to(const SimulationClock& clock, const SharedStateRef& state,
                                                  ObservationSink& sink) override;

  tl::expected<void, ChainedError> initialize(const SimulatorRegistry& registry,
                                              const clock::DateTime& start_time) override;
  tl::expected<RequiredObservables, ChainedError> required_observables(const SimulatorRegistry& registry,
                                                                       const SimulationClock& clock) override;
  bool requires_nothing() const noexcept override;

  static constexpr auto describe() {
    using namespace corvane::records;
    return record<CoreObservables>("CoreObservables", field("actors", &CoreObservables::actors));
  }

 private:
  // observe's work: each value of the fields (of `filter`, or of the default set) that has one,
  // given to add_value(field, value) in order.
  template <class Add>
  tl::expected<void, ChainedError> observe_with(const FieldSet* filter, const SimulationClock& clock,
                                                const SharedStateRef& state, Add&& add_value);

  CoreObservationMemo memo_;
  std::vector<fields::TokenIdPair> pairs_;  // of one observation, kept for its capacity
  std::vector<fields::WhitelistIndex> priced_;  // the same for the priced tokens
  // observe_all_into's values of one observation (the names are the memo's), their names' hashes
  // and the order of the map observe would make of them.
  std::vector<std::pair<const SimulationField*, MetricValue>> staged_;
  std::vector<std::uint64_t> staged_hashes_;
  ObservationOrder staged_order_;
  std::vector<TxRequest> returned_;  // given back by the engine after a failed generation
};

// A lone actor as a generator (type name "Actor"): only the reader of stored generators makes one.
// It delivers the actor's queue at every block and asks for the next one; it observes nothing.
class ActorGenerator final : public TxGenerator, public ObservableConsumer {
 public:
  static constexpr std::string_view kTypeName = "Actor";

  // The id is the actor's name; a stored name that is no identifier leaves the empty identifier.
  explicit ActorGenerator(Actor actor);

  Actor actor;

  std::unique_ptr<TxGenerator> clone() const override { return std::make_unique<ActorGenerator>(*this); }
  ObservableConsumer* as_consumer() noexcept override { return this; }
  std::string debug() const override { return actor.debug(); }
  const types::Identifier& id() const noexcept override { return id_; }
  tl::expected<BlockHint, EngineError> next(const SimulationClock& clock, SharedState& state,
                                            const std::vector<TxRequest>& mem_pool, const ObserverOutputs& metrics,
                                            std::vector<TxRequest>& out) override;
  void return_unexecuted(std::vector<TxRequest>&& requests) override;
  std::string_view type_name() const noexcept override { return kTypeName; }

  tl::expected<void, ChainedError> initialize(const SimulatorRegistry& registry,
                                              const clock::DateTime& start_time) override;
  tl::expected<RequiredObservables, ChainedError> required_observables(const SimulatorRegistry& registry,
                                                                       const SimulationClock& clock) override;
  bool requires_nothing() const noexcept override;

 private:
  types::Identifier id_;
  std::vector<TxRequest> returned_;
};

// The value of one field of `all` or `common` (none when this observable gives it no value); with a
// memo its conversions are taken from it.
tl::expected<MetricValue, ChainedError> core_field_value(const SimulationField& field, const SimulationClock& clock,
                                                         const SharedStateRef& state,
                                                         CoreObservationMemo* memo = nullptr);

}  // namespace corvane::engine
