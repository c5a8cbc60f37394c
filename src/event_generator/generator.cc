/*
 * Builds each actor's events from configuration, keeps them in the event order (later `execute_at`
 * first, then name), and on each engine call takes the due tail off the list, emits the requests
 * of actions whose conditions hold, and merges repeating events back re-armed past the block.
 * make_actor_generator builds timed then continuous events and calls start_at, which sorts them
 * and moves early ones onto the start block. next builds an evaluation environment whose observed
 * series are converted lazily and passes it to fire_due. initialize checks conditions and fills
 * `expected_data`, which required_observables unions over the due tail; `rearmed_` is the scratch
 * list that start_at and fire_due fill and merge_rearmed empties.
 */
#include "event_generator/generator.h"

#include <algorithm>
#include <forward_list>
#include <limits>

#include <fmt/format.h>

#include "engine/observation.h"
#include "engine/shared_state.h"
#include "micro_language/clock_environment.h"

namespace corvane::event_generator {

namespace {

// The largest block: every saturating step stops here instead of wrapping round to small blocks.
constexpr std::uint64_t kMaxBlock = std::numeric_limits<std::uint64_t>::max();

// `b > max - a` tests for overflow without computing the sum, e.g. a = max - 5, b = 10 gives max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > kMaxBlock - a ? kMaxBlock : a + b; }

// For nonzero a, `b > max / a` means a·b exceeds max; a = 0 skips the division and gives 0.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kMaxBlock / a) return kMaxBlock;
  return a * b;
}

// The block of an instant, or the first block of the run when the instant has none.
tl::expected<std::uint64_t, ChainedError> block_of(const clock::DateTime& t, const clock::SimulationTime& time) {
  if (auto b = time.block_at(t)) return *b;
  // No block for the instant: fall back to the provider's first block, and fail only when that is
  // missing too.
  if (auto first = time.block_provider().first_block()) return *first;
  return tl::make_unexpected(ChainedError("Cannot get the first block"));
}

// Picked by std::visit on the event variant: an instant-based start goes through block_of and can
// fail.
template <class B>
tl::expected<std::uint64_t, ChainedError> start_of(const AtTimestamp<B>& e, const clock::SimulationTime& time) {
  return block_of(e.timestamp.value, time);
}
// A block-based start is taken as configured; the time is not consulted.
template <class B>
tl::expected<std::uint64_t, ChainedError> start_of(const AtBlock<B>& e, const clock::SimulationTime&) {
  return e.block_number.get();
}

// Shared by timed (repeat none) and continuous events; actions are built in configuration order
// and the first failing one discards the whole event.
template <class Body>
tl::expected<ActorEvent, ChainedError> event_from(std::string_view actor_name, const Body& body, std::uint64_t start,
                                                  std::optional<std::uint64_t> repeat, const ledger::EthAddr& wallet) {
  ActorEvent out;
  out.name = body.name;
  out.execute_at = start;
  out.repeat = repeat;
  out.actions.reserve(body.actions.size());
  for (const auto& action : body.actions) {
    auto made = ActorAction::from_config(actor_name, body.name.as_str(), action, wallet);
    if (!made) return tl::make_unexpected(std::move(made.error()));
    out.actions.push_back(std::move(*made));
  }
  return out;
}

// Renders items as "[a, b]"; an empty vector gives "[]".
template <class T, class F>
std::string debug_list(const std::vector<T>& items, F&& one) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) text += ", ";
    text += one(items[i]);
  }
  return text + "]";
}

}  // namespace

std::string zero_repeat_message(std::string_view event_name) {
  return fmt::format("Event {} repeats every 0 blocks: the interval must be at least 1 block", event_name);
}

// Worked case: execute_at 110, repeat 10, block 125 gives k = 15 / 10 + 1 = 2, so 130; with
// execute_at == block, k = 1 and the result is block + repeat.
std::uint64_t rearmed_block(std::uint64_t execute_at, std::uint64_t repeat, std::uint64_t block) {
  if (repeat == 0) return kMaxBlock;  // never built nor read; no interval could move it on
  // Also keeps `block - execute_at` below from wrapping when the event lies after the block.
  if (execute_at > block) return saturating_add(execute_at, repeat);
  // Whole intervals up to and past the block: k = (block - execute_at) / repeat + 1.
  const std::uint64_t k = (block - execute_at) / repeat + 1;
  // Both steps saturate: execute_at max - 3, repeat 10, block max - 1 gives k = 1 and max.
  return saturating_add(execute_at, saturating_mul(k, repeat));
}

// ---- construction ---------------------------------------------------------------------------------

tl::expected<ActorAction, ChainedError> ActorAction::from_config(std::string_view actor_name,
                                                                 std::string_view event_name,
                                                                 const ActionConfig& action,
                                                                 const ledger::EthAddr& wallet) {
  // A call map that is no payload (such as one without `args`) ends the action with the payload's
  // error.
  auto payload = payload_from_call(action.call);
  if (!payload) return tl::make_unexpected(std::move(payload.error()));
  ActorAction out;
  // The source "<actor>.<event>.<action_name>" names the request; order 0.0 and the wallet as
  // sender.
  out.request = ledger::TxRequest(action.protocol_id,
                                  types::SharedStr(fmt::format("{}.{}.{}", actor_name, event_name,
                                                               action.action_name.as_str())),
                                  wallet, 0.0, std::make_unique<ledger::GenericPayload>(std::move(*payload)));
  out.name = action.action_name.text();
  // Only the text is kept; parsing waits for initialize or the first evaluation.
  if (action.condition) out.condition.emplace(action.condition->text);
  return out;
}

tl::expected<ActorEvent, ChainedError> ActorEvent::from_timed_config(std::string_view actor_name,
                                                                     const TimedEvent& event,
                                                                     const clock::SimulationTime& time,
                                                                     const ledger::EthAddr& wallet) {
  auto start = std::visit([&](const auto& e) { return start_of(e, time); }, event);
  if (!start) return tl::make_unexpected(std::move(start.error()));
  // No repeat: the event leaves the list once it fires.
  return event_from(actor_name, event_body(event), *start, std::nullopt, wallet);
}

tl::expected<ActorEvent, ChainedError> ActorEvent::from_continuous_config(std::string_view actor_name,
                                                                          const ContinuousEvent& event,
                                                                          const clock::SimulationTime& time,
                                                                          const ledger::EthAddr& wallet) {
  const Continuous& body = event_body(event);
  // A zero interval would never move the event on: it would fire at every call.
  if (body.frequency.get() == 0) return tl::make_unexpected(ChainedError(zero_repeat_message(body.name.as_str())));
  // The zero interval is refused before the start is resolved, so its message wins even when the
  // start cannot be found.
  auto start = std::visit([&](const auto& e) { return start_of(e, time); }, event);
  if (!start) return tl::make_unexpected(std::move(start.error()));
  return event_from(actor_name, body, *start, body.frequency.get(), wallet);
}

tl::expected<std::shared_ptr<EventBasedTxGenerator>, ChainedError> make_actor_generator(
    const ActorWrapper& actor, const ledger::EthAddr& wallet, const clock::SimulationTime& time) {
  // An actor without events gets a null pointer, not an error.
  if (!actor.strategy.has_events()) return std::shared_ptr<EventBasedTxGenerator>();
  const std::string_view name = actor.name.as_str();
  std::vector<ActorEvent> events;
  events.reserve(actor.strategy.timed_events.size() + actor.strategy.continuous_events.size());
  for (const auto& e : actor.strategy.timed_events) {
    auto made = ActorEvent::from_timed_config(name, e, time, wallet);
    if (!made) return tl::make_unexpected(std::move(made.error()));
    events.push_back(std::move(*made));
  }
  for (const auto& e : actor.strategy.continuous_events) {
    auto made = ActorEvent::from_continuous_config(name, e, time, wallet);
    if (!made) return tl::make_unexpected(std::move(made.error()));
    events.push_back(std::move(*made));
  }
  // start_at must run before the first call: due_start and next_block_after rely on the descending
  // order it establishes.
  auto generator = std::make_shared<EventBasedTxGenerator>(actor.name, wallet, std::move(events));
  generator->start_at(time.start_block());
  return generator;
}

// ---- debug texts ------------------------------------------------------------------------------------

std::string ActorAction::debug() const {
  return fmt::format("ActorAction {{ name: {}, condition: {}, request: {} }}", name.debug(),
                     condition ? "Some(" + condition->debug() + ")" : std::string("None"), request.debug());
}

std::string ActorEvent::debug() const {
  return fmt::format(
      "ActorEvent {{ name: {}, execute_at: BlockNumber({}), repeat: {}, actions: {}, expected_data: {} }}",
      name.debug(), execute_at, repeat ? fmt::format("Some({})", *repeat) : std::string("None"),
      debug_list(actions, [](const ActorAction& a) { return a.debug(); }),
      debug_list(expected_data, [](const fields::SimulationField& f) { return f.debug(); }));
}

std::string EventBasedTxGenerator::debug() const {
  return fmt::format("EventBasedTxGenerator {{ name: {}, wallet: {}, events: {} }}",
                     name_.text().debug(), wallet_.debug(),
                     debug_list(events_, [](const ActorEvent& e) { return e.debug(); }));
}

// ---- scheduling -------------------------------------------------------------------------------------

void EventBasedTxGenerator::start_at(std::uint64_t start_block) {
  // Stable, so events equal in block and name keep their configuration order.
  std::stable_sort(events_.begin(), events_.end(), event_before);
  if (start_block == 0) return;  // nothing lies before block 0
  // The tail of events before the start: due at the block before it.
  const std::size_t first_early = due_start(start_block - 1);
  // merge_rearmed takes everything in this list, so leftovers must not be in it.
  rearmed_.clear();
  for (std::size_t i = first_early; i < events_.size(); ++i) {
    ActorEvent& e = events_[i];
    // Non-repeating events before the start are not kept: the resize below drops them.
    if (!e.repeat) continue;
    // The first block at or after the start: one interval short of "after start - 1".
    e.execute_at = rearmed_block(e.execute_at, *e.repeat, start_block - 1);
    // E.g. execute_at 30, repeat 7, start 50: block 49, k = 19 / 7 + 1 = 3, giving 51; the
    // moved-from slot stays in the tail that the resize cuts off.
    rearmed_.push_back(std::move(e));
  }
  events_.resize(first_early);
  merge_rearmed();
}

void EventBasedTxGenerator::merge_rearmed() {
  if (rearmed_.empty()) return;
  // The k re-armed events sorted (k log k; in place for the usual few), then merged from the back
  // with the n pending ones (n + k moves), the pending one first among equals: no allocation
  // once the list has its size.
  if (rearmed_.size() <= 16) {
    // Insertion sort; the swap only on strictly-before keeps equal events in their order.
    for (std::size_t i = 1; i < rearmed_.size(); ++i) {
      for (std::size_t j = i; j > 0 && event_before(rearmed_[j], rearmed_[j - 1]); --j) {
        std::swap(rearmed_[j], rearmed_[j - 1]);
      }
    }
  } else {
    std::stable_sort(rearmed_.begin(), rearmed_.end(), event_before);
  }
  std::size_t pending = events_.size();
  std::size_t next = rearmed_.size();
  // The k new default slots at the back are the first written; pending events are moved up into
  // them.
  events_.resize(pending + next);
  std::size_t write = events_.size();
  // Ends when the last re-armed event is placed; the pending events still below `write` already
  // sit where they belong.
  while (next > 0) {
    // A pending event goes further back only when the re-armed one strictly precedes it; on a tie
    // the re-armed event takes the back slot, leaving the pending one first.
    if (pending > 0 && event_before(rearmed_[next - 1], events_[pending - 1])) {
      events_[--write] = std::move(events_[--pending]);
    } else {
      events_[--write] = std::move(rearmed_[--next]);
    }
  }
  rearmed_.clear();
}

// E.g. blocks 101, 100, 100, 90 and block 100: the walk passes 90, 100, 100 and stops at 101,
// returning 1.
std::size_t EventBasedTxGenerator::due_start(std::uint64_t block) const {
  // The tail with execute_at <= block: walk back from the end (k due events cost k steps).
  std::size_t i = events_.size();
  while (i > 0 && events_[i - 1].execute_at <= block) --i;
  return i;
}

engine::BlockHint EventBasedTxGenerator::next_block_after(std::uint64_t block) const {
  // The smallest execute_at after the block: the last event that is not due.
  const std::size_t start = due_start(block);
  // Zero means every event is due or there are none: nothing comes later.
  if (start == 0) return std::nullopt;
  // The last non-due event has the smallest `execute_at` above the block, by the descending order.
  return events_[start - 1].execute_at;
}

tl::expected<engine::BlockHint, ChainedError> EventBasedTxGenerator::fire_due(std::uint64_t block,
                                                                             const EvalContext& context,
                                                                             std::vector<ledger::TxRequest>& out) {
  const std::size_t start = due_start(block);
  // Remembered so a failure removes only the requests of this call from `out`.
  const std::size_t emitted_before = out.size();
  std::optional<ChainedError> failure;
  auto evaluate = [&context](const ConfigCondition& c) { return c.eval(context); };
  // Stops at the first failure: the actions of later due events are not evaluated.
  for (std::size_t i = start; i < events_.size() && !failure; ++i) {
    std::span<const ActorAction> remaining(events_[i].actions);
    // select_due_actions narrows `remaining` each time and returns null at the end or on failure.
    while (const ledger::TxRequest* selected = select_due_actions(remaining, evaluate, failure)) {
      out.push_back(*selected);
    }
  }
  // Repeating events come back past the block whether or not a condition failed: one failing
  // evaluation must not end a continuous event for good. Timed events are consumed either way.
  rearmed_.clear();
  for (std::size_t i = start; i < events_.size(); ++i) {
    ActorEvent& e = events_[i];
    if (!e.repeat) continue;
    // Only due events reach here, so `execute_at <= block` and the result lies past the block.
    e.execute_at = rearmed_block(e.execute_at, *e.repeat, block);
    rearmed_.push_back(std::move(e));
  }
  // Drops the due tail: timed events and the moved-from slots of repeating ones.
  events_.resize(start);
  merge_rearmed();
  if (failure) {
    // Conditions stored before the failure remain initialised; only the requests are taken back.
    out.resize(emitted_before);
    return tl::make_unexpected(std::move(*failure));
  }
  return next_block_after(block);
}

// ---- the engine's interfaces ------------------------------------------------------------------------

tl::expected<engine::BlockHint, engine::EngineError> EventBasedTxGenerator::next(
    const clock::SimulationClock& clock, engine::SharedState& state, const std::vector<ledger::TxRequest>&,
    const engine::ObserverOutputs& metrics, std::vector<ledger::TxRequest>& out) {
  const std::uint64_t block = clock.current_block();
  // The engine calls every generator at every block it visits; most calls find nothing due.
  if (due_start(block) == events_.size()) return next_block_after(block);
  // The observed series in the language's form, converted once per field and call (a list: a
  // series handed out stays where it is while later ones are added, and an empty one allocates
  // nothing).
  std::forward_list<std::pair<fields::SimulationField, std::vector<micro_language::Observation>>> converted;
  micro_language::ClockEnvironment env(
      clock, [&metrics, &converted](const fields::SimulationField& field) -> const std::vector<micro_language::Observation>* {
        // A linear search: each field is converted once per call, later lookups reuse it.
        for (const auto& [f, obs] : converted) {
          if (f == field) return &obs;
        }
        // A field the engine did not observe is passed on as null.
        const auto* series = metrics.series(field);
        if (series == nullptr) return nullptr;
        std::vector<micro_language::Observation> obs;
        obs.reserve(series->size());
        for (const auto& [at, value] : *series) {
          // A missing value becomes NaN in the language's series.
          obs.push_back({at, value ? *value : micro_language::Number::nan()});
        }
        converted.emplace_front(field, std::move(obs));
        // forward_list nodes never move, so this pointer stays valid while later fields are added.
        return &converted.front().second;
      });
  const EvalContext context{state.registry, env};
  auto fired = fire_due(block, context, out);
  // The error's alternate text becomes a generic engine error, e.g. "Generic error: error at 1:4:
  // ...".
  if (!fired) return tl::make_unexpected(engine::EngineError::generic(fired.error().alternate()));
  return *fired;
}

tl::expected<void, ChainedError> EventBasedTxGenerator::initialize(const fields::SimulatorRegistry& registry,
                                                                   const clock::DateTime& start_time) {
  // All conditions first: the first error returns before any `expected_data` changes, though
  // conditions checked before it stay initialised.
  for (const auto& event : events_) {
    for (const auto& action : event.actions) {
      if (!action.condition) continue;
      if (auto st = action.condition->ensure_initialized(registry, start_time); !st) return st;
    }
  }
  for (auto& event : events_) {
    engine::FieldSet seen;
    // Cleared so a repeated initialize does not append the fields twice.
    event.expected_data.clear();
    for (const auto& action : event.actions) {
      if (!action.condition) continue;
      const auto ready = action.condition->initialized();
      if (!ready) continue;
      for (const auto& f : ready->fields) {
        // First-use order, each field once: the stored form is then the same from run to run.
        if (seen.insert(f.field).second) event.expected_data.push_back(f.field);
      }
    }
  }
  return {};
}

tl::expected<engine::RequiredObservables, ChainedError> EventBasedTxGenerator::required_observables(
    const fields::SimulatorRegistry&, const clock::SimulationClock& clock) {
  const std::uint64_t block = clock.current_block();
  engine::RequiredObservables out;
  // Only the due events' fields are asked for, as only they are evaluated at this block.
  const std::size_t start = due_start(block);
  for (std::size_t i = start; i < events_.size(); ++i) {
    out.fields.insert(events_[i].expected_data.begin(), events_[i].expected_data.end());
  }
  // The same next block as next_block_after: the last non-due event's `execute_at`.
  out.next_block = start == 0 ? std::nullopt : engine::BlockHint(events_[start - 1].execute_at);
  return out;
}

}  // namespace corvane::event_generator
