#pragma once

// The event-driven transaction generator of one configured actor. Its events fire once (timed)
// or every `repeat` blocks (continuous); a due event turns each of its actions whose condition
// holds into the action's request. The generator also tells the engine which fields the
// conditions of the due events read, so they are observed before it is called.
//
// Events are kept sorted by `execute_at` descending, equal blocks by name ascending: the events due
// at block b are the tail of the list, taken off by truncation, and fire latest block first, then
// in name order.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "clock/simulation_time.h"
#include "engine/generator.h"
#include "engine/observable.h"
#include "event_generator/condition.h"
#include "event_generator/wrappers.h"
#include "fields/simulation_field.h"
#include "ledger/eth_addr.h"
#include "ledger/tx_request.h"
#include "types/identifier.h"
#include "types/shared_str.h"

namespace corvane::event_generator {

struct ActorAction {
  ledger::TxRequest request;
  types::SharedStr name;  // the action's `action_name`
  std::optional<ConfigCondition> condition;

  // The request {protocol: `protocol_id`, source: "<actor>.<event>.<action_name>", sender: wallet,
  // order: 0.0, payload: the `call` map as a GenericPayload} and the condition text, unparsed.
  static tl::expected<ActorAction, ChainedError> from_config(std::string_view actor_name, std::string_view event_name,
                                                             const ActionConfig& action, const ledger::EthAddr& wallet);
  // ActorAction { name: "swap", condition: None, request: TxRequest { ... } }
  std::string debug() const;
};

struct ActorEvent {
  types::SharedStr name;
  std::uint64_t execute_at = 0;
  std::optional<std::uint64_t> repeat;  // none: fires once; never 0
  std::vector<ActorAction> actions;
  std::vector<fields::SimulationField> expected_data;  // what the conditions read, each once

  // The start block: the configured block, or the block of the configured instant (the first block
  // of the run when the instant has none; "Cannot get the first block" without blocks). A timed
  // event does not repeat; a continuous one repeats every `frequency` blocks, which must not be 0.
  static tl::expected<ActorEvent, ChainedError> from_timed_config(std::string_view actor_name, const TimedEvent& event,
                                                                  const clock::SimulationTime& time,
                                                                  const ledger::EthAddr& wallet);
  static tl::expected<ActorEvent, ChainedError> from_continuous_config(std::string_view actor_name,
                                                                       const ContinuousEvent& event,
                                                                       const clock::SimulationTime& time,
                                                                       const ledger::EthAddr& wallet);
  // ActorEvent { name: "ev", execute_at: BlockNumber(100), repeat: Some(10), actions: [..], expected_data: [..] }
  std::string debug() const;
};

// "Event {name} repeats every 0 blocks: the interval must be at least 1 block"
std::string zero_repeat_message(std::string_view event_name);

// The event order: later `execute_at` first, then names by bytes ascending.
inline bool event_before(const ActorEvent& a, const ActorEvent& b) {
  if (a.execute_at != b.execute_at) return a.execute_at > b.execute_at;
  return a.name.as_str() < b.name.as_str();
}

// The first `execute_at + k·repeat` (k >= 1) after `block`, saturating at the largest block.
std::uint64_t rearmed_block(std::uint64_t execute_at, std::uint64_t repeat, std::uint64_t block);

// The next selected request of a due event's remaining actions, which are consumed as they are
// visited: an action without condition is selected; one whose condition holds is selected; one
// whose condition does not hold is skipped. An evaluation failure puts its error into `slot`
// (replacing what was there) and stops the selection: null is returned, and the actions after it
// are never evaluated. Null with an empty slot is the end. `evaluate(condition)` gives
// tl::expected<bool, ChainedError>.
template <class Evaluate>
const ledger::TxRequest* select_due_actions(std::span<const ActorAction>& remaining, Evaluate&& evaluate,
                                            std::optional<ChainedError>& slot) {
  while (!remaining.empty()) {
    const ActorAction& action = remaining.front();
    remaining = remaining.subspan(1);
    if (!action.condition) return &action.request;
    auto holds = evaluate(*action.condition);
    if (!holds) {
      slot = std::move(holds.error());
      remaining = {};
      return nullptr;
    }
    if (*holds) return &action.request;
  }
  return nullptr;
}

class EventBasedTxGenerator final : public engine::TxGenerator, public engine::ObservableConsumer {
 public:
  static constexpr std::string_view kTypeName = "EventBasedTxGenerator";

  // The events as given: `start_at` puts them into the event order.
  EventBasedTxGenerator(types::Identifier name, ledger::EthAddr wallet, std::vector<ActorEvent> events)
      : name_(std::move(name)), wallet_(wallet), events_(std::move(events)) {}
  EventBasedTxGenerator(const EventBasedTxGenerator& other)
      : name_(other.name_), wallet_(other.wallet_), events_(other.events_) {}

  // Sorts the events and moves them onto the run's start: a non-repeating event before it is
  // dropped, a repeating one advanced by whole intervals to the first block at or after it.
  void start_at(std::uint64_t start_block);

  const types::Identifier& name() const noexcept { return name_; }
  const ledger::EthAddr& wallet() const noexcept { return wallet_; }
  const std::vector<ActorEvent>& events() const noexcept { return events_; }

  std::unique_ptr<engine::TxGenerator> clone() const override { return std::make_unique<EventBasedTxGenerator>(*this); }
  engine::ObservableConsumer* as_consumer() noexcept override { return this; }
  // EventBasedTxGenerator { name: "alice", wallet: EthAddr(0x..), events: [..] }
  std::string debug() const override;
  const types::Identifier& id() const noexcept override { return name_; }
  tl::expected<engine::BlockHint, engine::EngineError> next(const clock::SimulationClock& clock,
                                                            engine::SharedState& state,
                                                            const std::vector<ledger::TxRequest>& mem_pool,
                                                            const engine::ObserverOutputs& metrics,
                                                            std::vector<ledger::TxRequest>& out) override;
  std::string_view type_name() const noexcept override { return kTypeName; }

  // Initialises every condition (the first error is returned) and sets each event's
  // `expected_data` to the fields its conditions read.
  tl::expected<void, ChainedError> initialize(const fields::SimulatorRegistry& registry,
                                              const clock::DateTime& start_time) override;
  tl::expected<engine::RequiredObservables, ChainedError> required_observables(
      const fields::SimulatorRegistry& registry, const clock::SimulationClock& clock) override;

  // The requests of block `block`: the due events leave the list, their actions are selected in
  // list order with `context`, repeating events come back re-armed past the block (also when an
  // evaluation fails, which is then returned and leaves no request in `out`). Returns the next
  // block at which an event is due.
  tl::expected<engine::BlockHint, ChainedError> fire_due(std::uint64_t block, const EvalContext& context,
                                                         std::vector<ledger::TxRequest>& out);

 private:
  // Index of the first due event (the tail starts there).
  std::size_t due_start(std::uint64_t block) const;
  engine::BlockHint next_block_after(std::uint64_t block) const;
  // Puts the re-armed events back into the event order.
  void merge_rearmed();

  types::Identifier name_;
  ledger::EthAddr wallet_;
  std::vector<ActorEvent> events_;
  // Reused from call to call, so a long run allocates nothing per block for them.
  std::vector<ActorEvent> rearmed_;
};

// The generator of an actor with events (none for an actor without): its timed events, then its
// continuous ones, each built with `time`, positioned at the run's start block. The first failing
// event ends it with its error.
tl::expected<std::shared_ptr<EventBasedTxGenerator>, ChainedError> make_actor_generator(
    const ActorWrapper& actor, const ledger::EthAddr& wallet, const clock::SimulationTime& time);

}  // namespace corvane::event_generator
