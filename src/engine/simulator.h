#pragma once

// Simulator: the engine's run state and its iterator over blocks. One `next` call processes
// blocks until it has processed an observation block and yields that block's observations; blocks
// at which nothing is due are never visited.

#include <cstdint>
#include <bit>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "clock/simulation_time.h"
#include "engine/cost_models.h"
#include "engine/generator.h"
#include "engine/interrupt_poll.h"
#include "engine/observable.h"
#include "engine/observation.h"
#include "engine/observation_sink.h"
#include "engine/step_columns.h"
#include "engine/shared_state.h"
#include "random/pcg64.h"

namespace corvane::engine {

// The mem-pool sort key of an `order`: unsigned comparison of the result is the IEEE 754 total
// order of 64-bit floats (-NaN < -inf < ... < -0.0 < +0.0 < ... < +inf < +NaN).
constexpr std::uint64_t total_order_key(double order) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(order);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// The next observation block after `block` on the grid start + k * interval (k of either sign);
// saturates at the largest block number. `interval` must not be 0.
std::uint64_t next_observation_block(std::uint64_t block, std::uint64_t start, std::uint64_t interval) noexcept;
bool is_observation_block(std::uint64_t block, std::uint64_t start, std::uint64_t interval) noexcept;

// How a run is set up: fixed when the simulator is made, by `SimulatorBuilder::build` (which
// checks the set-up and works out the mapping and the aggregations) or by the reader of a stored
// simulator. The generators and the random generator then change only as the run goes.
struct SimulatorSettings {
  std::uint64_t observe_all_interval = 100;
  bool collect_all_observables = true;
  std::vector<SharedGenerator> generators{};
  ObservableMapping observable_mapping{};
  Aggregations aggregations{};
  FixedMap<IdentifierOrAddr, ExecutionCostModel> execution_cost_models{};
  FixedMap<IdentifierOrAddr, std::shared_ptr<const FeeModel>> fee_models{};
  random::Pcg64 rng = random::Pcg64::seed_from_u64(0);
};

class Simulator {
 public:
  static constexpr std::string_view kLogTarget = "simulator::simulator";

  // A step: the end (nullopt), the observations of an observation block, or an error.
  using Step = std::optional<tl::expected<SingleStepObservables, ChainedError>>;

  Simulator(clock::SimulationTime time, SharedState shared_state, SimulatorSettings settings = {});

  std::uint64_t observe_all_interval() const noexcept { return settings_.observe_all_interval; }
  bool collect_all_observables() const noexcept { return settings_.collect_all_observables; }
  const std::vector<SharedGenerator>& generators() const noexcept { return settings_.generators; }
  const ObservableMapping& observable_mapping() const noexcept { return settings_.observable_mapping; }
  const Aggregations& aggregations() const noexcept { return settings_.aggregations; }
  const FixedMap<IdentifierOrAddr, ExecutionCostModel>& execution_cost_models() const noexcept {
    return settings_.execution_cost_models;
  }
  const FixedMap<IdentifierOrAddr, std::shared_ptr<const FeeModel>>& fee_models() const noexcept {
    return settings_.fee_models;
  }
  const random::Pcg64& rng() const noexcept { return settings_.rng; }
  // The stored form carries no fee or execution-cost models: a copy made through it takes them
  // from its original.
  void take_models_of(const Simulator& original) {
    settings_.execution_cost_models = original.settings_.execution_cost_models;
    settings_.fee_models = original.settings_.fee_models;
  }

  const clock::SimulationTime& time() const noexcept { return *time_; }
  const std::shared_ptr<const clock::SimulationTime>& time_handle() const noexcept { return time_; }
  SharedState& shared_state() noexcept { return shared_state_; }
  const SharedState& shared_state() const noexcept { return shared_state_; }
  std::uint64_t current_block() const noexcept { return current_block_; }
  void set_current_block(std::uint64_t block) noexcept {
    current_block_ = block;
    ended_ = false;
  }
  const std::vector<TxRequest>& mem_pool() const noexcept { return mem_pool_; }
  // Restores the requests of a stored simulator (normally none).
  void set_mem_pool(std::vector<TxRequest> requests) { mem_pool_ = std::move(requests); }

  // A step ends with an error of `kInterruptedMessage` when `poll` says so; it is asked before a
  // block starts: every `kBlocksPerPoll` blocks, after an observation and after a block in which a
  // request failed (a host's interrupt raised inside a request fails it). The block before is
  // finished and the next one untouched, so the run can go on from there.
  void set_interrupt_poll(InterruptPoll poll) noexcept {
    poll_ = poll;
    poll_soon_ = true;
  }

  Step next();
  // The same as next(), with the step gathered into `columns` and `outputs` as gather_step gathers
  // it. A step of all observables whose sequence of names repeats the last one's is written into
  // the columns by position, without making its map. Nullopt at the end; else the observed block
  // or the step's error.
  std::optional<tl::expected<std::uint64_t, ChainedError>> next_gathered(StepColumns& columns,
                                                                         ObserverOutputs& outputs);
  // The same as next(), with the step's values dropped, for a run that keeps none of them: a step
  // of all observables whose sequence of names repeats the last one's makes no map. Nullopt at the
  // end; else the observed block or the step's error.
  std::optional<tl::expected<std::uint64_t, ChainedError>> next_dropped();

  // Refills the mem-pool with the block's requests in execution order; returns the generators'
  // combined hint or "Generic errors: [...]" with every failing generator's error.
  tl::expected<BlockHint, EngineError> generate_transactions(const SimulationClock& clock,
                                                             const ObserverOutputs& outputs);
  // The whole processing of one request at the clock's block: execution-cost model, fee model,
  // revertible execution, fees charged after success.
  tl::expected<void, ChainedError> process_request(TxRequest request, const SimulationClock& clock);

  // Observation pieces (also used by the Python layer).
  tl::expected<Observations, ChainedError> observe_one(const ObservableRef& ref, const FieldSet* filter,
                                                       const SimulationClock& clock);
  // The consumers' required fields and combined hint (no consumers: empty set, no hint).
  tl::expected<RequiredObservables, ChainedError> required_fields(const SimulationClock& clock);
  // Observes `required` (extended one level by the aggregation targets in it) at `block`.
  tl::expected<SingleStepObservables, ChainedError> observe_required(const FieldSet& required, std::uint64_t block);
  tl::expected<SingleStepObservables, ChainedError> observe_all(std::uint64_t block);

 private:
  struct Keyed {
    std::uint64_t key;
    std::uint64_t position;
    std::uint32_t index;
  };

  std::uint64_t next_block_from(const BlockHint& hint) const noexcept;
  // True when required_fields would give no field and no hint without calling anything that acts:
  // no generator is a consumer, or every consumer requires nothing (the usual run).
  bool consumers_require_nothing() const noexcept;
  // generate_transactions after the consumer pass (the fields the consumers require, observed for
  // the previous block), with the consumers' hint combined into the generators'. Apart from the
  // block loop, so that a usual block makes no room for the observed outputs.
  tl::expected<BlockHint, ChainedError> generate_for_consumers(const SimulationClock& clock);
  // Processes blocks up to and including the next observation block: nullopt at the end, else that
  // block or the error that stopped the run.
  std::optional<tl::expected<std::uint64_t, ChainedError>> run_to_observation();
  // The observations of block `b` (observe_all or observe_required, as the settings say).
  tl::expected<SingleStepObservables, ChainedError> observe_block(std::uint64_t b);
  // next_gathered into `columns` and `outputs`, or next_dropped when they are null.
  std::optional<tl::expected<std::uint64_t, ChainedError>> next_observed(StepColumns* columns,
                                                                         ObserverOutputs* outputs);
  // observe_all's step put into all_sink_: true when it followed the last step's layout.
  tl::expected<bool, ChainedError> observe_all_to_sink(std::uint64_t block);
  // True when a poll is due and says stop.
  bool interrupted() noexcept {
    if (!poll_) return false;
    if (!poll_soon_ && ++blocks_since_poll_ < kBlocksPerPoll) return false;
    poll_soon_ = false;
    blocks_since_poll_ = 0;
    return poll_.poll(poll_.context);
  }

  std::shared_ptr<const clock::SimulationTime> time_;
  SharedState shared_state_;
  SimulatorSettings settings_;
  std::uint64_t current_block_;
  bool ended_ = false;
  std::vector<TxRequest> mem_pool_;
  InterruptPoll poll_{};
  bool poll_soon_ = false;
  std::uint32_t blocks_since_poll_ = 0;

  // Buffers reused from block to block, so that a block allocates only what grows them.
  std::vector<TxGenerator*> listed_generators_;  // `generators` when the order was computed
  std::vector<TxGenerator*> sorted_generators_;
  std::vector<TxRequest> collected_;
  // The collected requests of each generator that gave any: [first, end) of `collected_`.
  struct Span {
    std::uint32_t generator;  // index into sorted_generators_
    std::size_t first;
    std::size_t end;
  };
  std::vector<Span> spans_;
  std::vector<Keyed> keys_;
  std::vector<TxRequest> executing_;
  std::vector<Fee> fees_;
  ObserverOutputs no_outputs_;
  ObservationSink all_sink_;  // next_gathered's steps of all observables
};

}  // namespace corvane::engine
