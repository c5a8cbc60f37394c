#pragma once

// SimulatorBuilder: collects the protocols, generators, actors, models and settings of a run and
// ties them together in one `build`, where every consistency check of the set-up happens: unique
// protocol ids, the run's field registry, consumer initialisation, the observable mapping and the
// aggregation declarations.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "engine/actors.h"
#include "engine/cost_models.h"
#include "engine/fwd.h"
#include "engine/observable.h"
#include "engine/shared_state.h"
#include "engine/simulator.h"
#include "ledger/token_info.h"

namespace corvane::engine {

// What the Python actor builder hands over: the actor's name, its initial balances in whole tokens
// and the metric names it requires.
struct ActorSpec {
  std::string name;
  FixedMap<types::TokenSymbol, decimal::Decimal> balances;
  std::vector<std::string> metrics;
};

class SimulatorBuilder {
 public:
  static constexpr std::uint64_t kDefaultObserveAllInterval = 100;

  SimulatorBuilder(clock::SimulationTime time, SharedStateBuilder shared_state)
      : time_(std::move(time)), shared_state_(std::move(shared_state)) {}

  SimulatorBuilder& add_protocol(SharedProtocol protocol);
  SimulatorBuilder& add_protocols(std::vector<SharedProtocol> protocols);
  // Stores the model under the protocol's id, replacing a model already there.
  SimulatorBuilder& add_protocol_with_cost_model(SharedProtocol protocol, ExecutionCostModel model);
  SimulatorBuilder& add_tx_generator(SharedGenerator generator);
  SimulatorBuilder& add_tx_generators(std::vector<SharedGenerator> generators);
  // Models under ids that no protocol has are kept and never used.
  SimulatorBuilder& set_fee_model(IdentifierOrAddr protocol_id, std::shared_ptr<const FeeModel> model);
  SimulatorBuilder& set_execution_cost(IdentifierOrAddr protocol_id, ExecutionCostModel model);
  SimulatorBuilder& with_rng_seed(std::uint64_t seed) {
    rng_seed_ = seed;
    return *this;
  }
  SimulatorBuilder& set_observe_all_interval(std::uint64_t interval) {
    observe_all_interval_ = interval;
    return *this;
  }
  SimulatorBuilder& set_collect_all_observables(bool flag) {
    collect_all_observables_ = flag;
    return *this;
  }

  // Looks up the metadata of every token of the balances, makes the wallet, registers it in the
  // address book and appends the actor's own CoreObservables generator. A failure changes
  // nothing: the builder keeps everything added before.
  tl::expected<ActorHandle, ChainedError> add_actor(
      const ActorSpec& spec, ledger::TokenInfoSource& token_info,
      const ledger::RuntimeGetter& get_runtime = runtime::global_runtime);

  tl::expected<Simulator, ChainedError> build() &&;

  const clock::SimulationTime& time() const noexcept { return time_; }
  SharedStateBuilder& shared_state() noexcept { return shared_state_; }
  const std::vector<SharedProtocol>& protocols() const noexcept { return protocols_; }
  const std::vector<SharedGenerator>& generators() const noexcept { return generators_; }
  std::optional<std::uint64_t> rng_seed() const noexcept { return rng_seed_; }
  std::uint64_t observe_all_interval() const noexcept { return observe_all_interval_; }
  bool collect_all_observables() const noexcept { return collect_all_observables_; }

 private:
  clock::SimulationTime time_;
  SharedStateBuilder shared_state_;
  std::optional<std::uint64_t> rng_seed_;
  std::vector<SharedProtocol> protocols_;
  std::vector<SharedGenerator> generators_;
  bool collect_all_observables_ = true;
  FixedMap<IdentifierOrAddr, ExecutionCostModel> execution_cost_models_;
  FixedMap<IdentifierOrAddr, std::shared_ptr<const FeeModel>> fee_models_;
  std::uint64_t observe_all_interval_ = kDefaultObserveAllInterval;
};

// The aggregations map of a run from the observables' descriptions: every target (checked to be
// owned by its observable) expanded and reset to an empty list, then every output's fields
// appended to its targets (a field already in a target's list is not added again). "{} is invalid, aggregation targets must be owned by the observable" /
// "expected {} to exist as aggregation target".
tl::expected<Aggregations, ChainedError> resolve_aggregations(const std::vector<ObservableDescription>& descriptions,
                                                              const SimulatorRegistry& registry);

}  // namespace corvane::engine
