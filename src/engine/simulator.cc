#include "engine/simulator.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/protocol.h"
#include "engine/step_columns.h"
#include "logging/subscriber.h"

namespace corvane::engine {

namespace {

constexpr std::uint64_t kMaxBlock = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept { return b > kMaxBlock - a ? kMaxBlock : a + b; }

ChainedError clock_failure(const clock::ClockError& error) { return EngineError::from_clock(error).to_chained(); }

// The block's hint as generate_transactions' result, written from its parts. The compiler keeps a
// hint's value and flag apart and joins them on the stack to copy it whole: the wide load then
// waits for the two narrow stores just made (a stall at every block).
tl::expected<BlockHint, EngineError> hint_result(const BlockHint& hint) {
  if (!hint) return BlockHint();
  return BlockHint(*hint);
}

// Empties a list of requests. The block's lists are mostly empty already when emptied: the check
// spares the call into the out-of-line clear.
[[gnu::always_inline]] inline void clear_requests(std::vector<TxRequest>& requests) {
  if (!requests.empty()) requests.clear();
}

// `observe` with each observable of the protocols, then of the generators (observe_all's order),
// up to the first error.
template <class Observe>
tl::expected<void, ChainedError> each_observable(SharedState& state, const std::vector<SharedGenerator>& generators,
                                                 Observe&& observe) {
  for (auto& [id, protocol] : state.protocols) {
    if (Observable* observable = protocol->as_observable()) {
      if (auto done = observe(*observable); !done) return done;
    }
  }
  for (const auto& generator : generators) {
    if (Observable* observable = generator->as_observable()) {
      if (auto done = observe(*observable); !done) return done;
    }
  }
  return {};
}

// The protocol under `id`. A simulation has a few protocols, and a request names its own by an id
// equal to the key but held in another buffer: for a few keys a scan by the ids' inline equality
// costs less than the map's search, two out-of-line orderings of equal texts. The order of the ids
// is a strong one over the same content as their equality, so both find the same entry.
Protocols::const_iterator find_protocol(const Protocols& protocols, const IdentifierOrAddr& id) {
  constexpr std::size_t kScanLimit = 4;
  if (protocols.size() > kScanLimit) return protocols.find(id);
  for (auto it = protocols.begin(); it != protocols.end(); ++it) {
    if (it->first == id) return it;
  }
  return protocols.end();
}

}  // namespace

bool is_observation_block(std::uint64_t block, std::uint64_t start, std::uint64_t interval) noexcept {
  if (interval == 0) return false;
  const std::uint64_t distance = block >= start ? block - start : start - block;
  return distance % interval == 0;
}

std::uint64_t next_observation_block(std::uint64_t block, std::uint64_t start, std::uint64_t interval) noexcept {
  if (block < start) {
    // Below the start the grid runs downwards from it: the next point is at most the start, and
    // never beyond it (measuring the remainder upwards would step over the start block).
    const std::uint64_t below = (start - block) % interval;
    return block + (below == 0 ? interval : below);
  }
  return saturating_add(block, interval - (block - start) % interval);
}

Simulator::Simulator(clock::SimulationTime time, SharedState shared_state, SimulatorSettings settings)
    : time_(std::make_shared<const clock::SimulationTime>(std::move(time))),
      shared_state_(std::move(shared_state)),
      settings_(std::move(settings)),
      current_block_(time_->start_block()) {}

std::uint64_t Simulator::next_block_from(const BlockHint& hint) const noexcept {
  const auto& stop = time_->stop_block();
  const std::uint64_t bound = stop ? saturating_add(*stop, 1) : kMaxBlock;
  return hint ? std::min(*hint, bound) : bound;
}

Simulator::Step Simulator::next() {
  auto reached = run_to_observation();
  if (!reached) return std::nullopt;
  if (!*reached) return tl::make_unexpected(std::move(reached->error()));
  return observe_block(**reached);
}

std::optional<tl::expected<std::uint64_t, ChainedError>> Simulator::next_gathered(StepColumns& columns,
                                                                                ObserverOutputs& outputs) {
  return next_observed(&columns, &outputs);
}

std::optional<tl::expected<std::uint64_t, ChainedError>> Simulator::next_dropped() {
  return next_observed(nullptr, nullptr);
}

std::optional<tl::expected<std::uint64_t, ChainedError>> Simulator::next_observed(StepColumns* columns,
                                                                                ObserverOutputs* outputs) {
  auto reached = run_to_observation();
  if (!reached) return std::nullopt;
  if (!*reached) return tl::make_unexpected(std::move(reached->error()));
  const std::uint64_t b = **reached;
  if (!settings_.collect_all_observables) {
    auto step = observe_block(b);
    if (!step) return tl::make_unexpected(std::move(step.error()));
    if (columns != nullptr) gather_step(*columns, *outputs, *step);
    return b;
  }
  auto followed = observe_all_to_sink(b);
  if (!followed) return tl::make_unexpected(std::move(followed.error()));
  if (columns == nullptr) return b;
  if (*followed) {
    gather_values(*columns, *outputs, b, all_sink_);
  } else {
    SingleStepObservables step;
    step.observables = std::move(all_sink_.map());
    step.block = b;
    gather_step(*columns, *outputs, step);
  }
  return b;
}

tl::expected<SingleStepObservables, ChainedError> Simulator::observe_block(std::uint64_t b) {
  if (settings_.collect_all_observables) return observe_all(b);
  const SimulationClock clock(time_, b);
  auto again = required_fields(clock);
  if (!again) return tl::make_unexpected(std::move(again.error()));
  return observe_required(again->fields, b);
}

std::optional<tl::expected<std::uint64_t, ChainedError>> Simulator::run_to_observation() {
  // One clock for the blocks of this call, moved from block to block: its share of the time is
  // taken once, not at every block (the time never changes during a run).
  SimulationClock clock(time_, current_block_);
  for (;;) {
    const std::uint64_t b = current_block_;
    if (ended_) return std::nullopt;
    clock.set_current_block(b);
    if (clock.is_finished()) return std::nullopt;
    // Between two blocks: nothing of block b has run yet.
    if (interrupted()) return tl::make_unexpected(ChainedError(std::string(kInterruptedMessage)));

    // Custom price paths have nothing to load or advance: the oracle's walk is for the others.
    if (shared_state_.spot_oracle.advances_with_blocks()) {
      if (auto loaded = shared_state_.ensure_loaded_for_block(*time_, b); !loaded) {
        return tl::make_unexpected(loaded.error().to_chained());
      }
    }

    // The generators' requests, after the consumer pass when a consumer requires something.
    BlockHint hint;
    if (consumers_require_nothing()) {
      auto generated = generate_transactions(clock, no_outputs_);
      if (!generated) return tl::make_unexpected(generated.error().to_chained());
      combine_hint(hint, *generated);
    } else {
      auto generated = generate_for_consumers(clock);
      if (!generated) return tl::make_unexpected(std::move(generated.error()));
      combine_hint(hint, *generated);
    }

    // Execution: requests are moved out one by one; a failure is logged, counted and undone.
    std::uint64_t failures = 0;
    // Empty unless an exception left a block half executed: its moved-from requests must not
    // come back as the mem-pool.
    clear_requests(executing_);
    executing_.swap(mem_pool_);
    for (auto& request : executing_) {
      auto done = process_request(std::move(request), clock);
      if (!done) {
        CORVANE_WARN(kLogTarget, done.error().alternate());
        ++failures;
      }
    }
    executing_.clear();
    if (failures != 0) {
      poll_soon_ = true;
      CORVANE_INFO(kLogTarget, fmt::format("{} transaction(s) skipped at block {} (state divergence)", failures, b));
    }

    const std::uint64_t interval = settings_.observe_all_interval;
    const bool observation = is_observation_block(b, time_->start_block(), interval);
    if (interval != 0) combine_hint(hint, next_observation_block(b, time_->start_block(), interval));
    const std::uint64_t next_block = next_block_from(hint);
    // At the largest block number every block after it saturates onto the block itself: the bound
    // past the stop, the next observation block and a generator's "next block" all name it. None
    // of them can mean a later block, so the block is the last one; only a hint below it moves the
    // run (back) and goes on. Anything else would process the block forever.
    const bool last = b == kMaxBlock && next_block == b;

    // The block's requests are done: the run moves past it before observing, so that a failed
    // observation (an interrupt in a Python observable, say) never leads to the block running twice.
    current_block_ = next_block;
    ended_ = last;
    if (!observation) continue;
    poll_soon_ = true;
    return b;
  }
}

tl::expected<BlockHint, ChainedError> Simulator::generate_for_consumers(const SimulationClock& clock) {
  // Consumer pass: what the generators need, observed for the previous block.
  const std::uint64_t b = clock.current_block();
  auto required = required_fields(clock);
  if (!required) return tl::make_unexpected(std::move(required.error()));
  BlockHint hint = required->next_block;
  const ObserverOutputs* outputs = &no_outputs_;
  std::optional<ObserverOutputs> consumer_outputs;  // made only for a block with consumers' fields
  if (!required->fields.empty()) {
    auto observed = observe_required(required->fields, b == 0 ? 0 : b - 1);
    if (!observed) return tl::make_unexpected(std::move(observed.error()));
    consumer_outputs.emplace(ObserverOutputs::from_step(*observed));
    outputs = &*consumer_outputs;
  }

  auto generated = generate_transactions(clock, *outputs);
  if (!generated) return tl::make_unexpected(generated.error().to_chained());
  combine_hint(hint, *generated);
  return hint;
}

bool Simulator::consumers_require_nothing() const noexcept {
  for (const auto& generator : settings_.generators) {
    const ObservableConsumer* consumer = generator->as_consumer();
    if (consumer != nullptr && !consumer->requires_nothing()) return false;
  }
  return true;
}

tl::expected<RequiredObservables, ChainedError> Simulator::required_fields(const SimulationClock& clock) {
  RequiredObservables out;
  for (const auto& generator : settings_.generators) {
    ObservableConsumer* consumer = generator->as_consumer();
    if (consumer == nullptr) continue;
    auto required = consumer->required_observables(shared_state_.registry, clock);
    if (!required) return tl::make_unexpected(std::move(required.error()));
    combine_hint(out.next_block, required->next_block);
    // Mostly nothing is required: then there is no set to merge.
    if (required->fields.empty()) continue;
    if (out.fields.empty()) {
      out.fields = std::move(required->fields);
    } else {
      out.fields.insert(required->fields.begin(), required->fields.end());
    }
  }
  return out;
}

tl::expected<Observations, ChainedError> Simulator::observe_one(const ObservableRef& ref, const FieldSet* filter,
                                                                const SimulationClock& clock) {
  static constexpr std::string_view kMissing = "Generator went unexpectedly missing during runtime";
  const SharedStateRef view = shared_state_.view();
  if (const auto* g = std::get_if<ObservableRef::Generator>(&ref.value)) {
    if (g->index >= settings_.generators.size()) return tl::make_unexpected(ChainedError(std::string(kMissing)));
    TxGenerator& generator = *settings_.generators[static_cast<std::size_t>(g->index)];
    Observable* observable = generator.as_observable();
    if (observable == nullptr) {
      return tl::make_unexpected(ChainedError(fmt::format("Generator {} is not an observable", generator.id().as_str())));
    }
    return observable->observe(filter, clock, view);
  }
  if (const auto* p = std::get_if<ObservableRef::Protocol>(&ref.value)) {
    auto it = shared_state_.protocols.find(p->id);
    if (it == shared_state_.protocols.end()) return tl::make_unexpected(ChainedError(std::string(kMissing)));
    Protocol& protocol = *it->second;
    Observable* observable = protocol.as_observable();
    if (observable == nullptr) {
      return tl::make_unexpected(ChainedError(fmt::format("Protocol {} is not an observable", protocol.id().as_str())));
    }
    return observable->observe(filter, clock, view);
  }
  return Observations{};  // the base fields: no observable object reports them
}

tl::expected<SingleStepObservables, ChainedError> Simulator::observe_required(const FieldSet& required,
                                                                              std::uint64_t block) {
  // One level: fields added into a required target are taken from the set as the consumers gave it.
  FieldSet extended = required;
  for (const auto& field : required) {
    auto it = settings_.aggregations.find(field);
    if (it != settings_.aggregations.end()) extended.insert(it->second.begin(), it->second.end());
  }
  // Grouped by owner, in a fixed order (no owner first, then protocol ids in order).
  std::map<std::optional<IdentifierOrAddr>, FieldSet> groups;
  for (const auto& field : extended) {
    const IdentifierOrAddr* owner = field.protocol();
    groups[owner ? std::optional<IdentifierOrAddr>(*owner) : std::nullopt].insert(field);
  }

  const SimulationClock clock(time_, block);
  SingleStepObservables step;
  step.block = block;
  for (const auto& [owner, fields] : groups) {
    if (!owner) continue;  // base fields refer to no observable
    auto mapped = settings_.observable_mapping.find(*owner);
    if (mapped == settings_.observable_mapping.end()) continue;
    for (const auto& ref : mapped->second) {
      auto observed = observe_one(ref, &fields, clock);
      if (!observed) return tl::make_unexpected(std::move(observed.error()));
      for (auto& [field, value] : *observed) step.observables.insert_or_assign(field, std::move(value));
    }
  }
  for (const auto& [target, terms] : settings_.aggregations) {
    if (!extended.contains(target)) continue;
    if (auto done = aggregate(target, terms, step.observables, shared_state_.registry); !done) {
      return tl::make_unexpected(std::move(done.error()));
    }
  }
  auto time = time_->time_at(block);
  if (!time) return tl::make_unexpected(clock_failure(time.error()));
  step.time = *time;
  return step;
}

tl::expected<SingleStepObservables, ChainedError> Simulator::observe_all(std::uint64_t block) {
  const SimulationClock clock(time_, block);
  SingleStepObservables step;
  step.block = block;
  const SharedStateRef view = shared_state_.view();
  auto observed = each_observable(shared_state_, settings_.generators, [&](Observable& observable) {
    return observable.observe_all_into(clock, view, step.observables);
  });
  if (!observed) return tl::make_unexpected(std::move(observed.error()));
  for (const auto& [target, terms] : settings_.aggregations) {
    if (auto done = aggregate(target, terms, step.observables, shared_state_.registry); !done) {
      return tl::make_unexpected(std::move(done.error()));
    }
  }
  auto time = time_->time_at(block);
  if (!time) return tl::make_unexpected(clock_failure(time.error()));
  step.time = *time;
  return step;
}

tl::expected<bool, ChainedError> Simulator::observe_all_to_sink(std::uint64_t block) {
  // observe_all's puts in observe_all's sequence.
  const SimulationClock clock(time_, block);
  const SharedStateRef view = shared_state_.view();
  all_sink_.begin();
  auto observed = each_observable(shared_state_, settings_.generators, [&](Observable& observable) {
    return observable.observe_all_to(clock, view, all_sink_);
  });
  if (!observed) return tl::make_unexpected(std::move(observed.error()));
  for (const auto& [target, terms] : settings_.aggregations) {
    if (auto done = all_sink_.put_sum(target, terms, shared_state_.registry); !done) {
      return tl::make_unexpected(std::move(done.error()));
    }
  }
  // A step whose time cannot be told fails, as observe_all's does.
  if (auto time = time_->time_at(block); !time) return tl::make_unexpected(clock_failure(time.error()));
  return all_sink_.end();
}

tl::expected<BlockHint, EngineError> Simulator::generate_transactions(const SimulationClock& clock,
                                                                      const ObserverOutputs& outputs) {
  clear_requests(mem_pool_);
  // The generators and their ids are fixed once the simulator is made: their order is computed on
  // the first block and kept.
  bool same = listed_generators_.size() == settings_.generators.size();
  for (std::size_t i = 0; same && i < settings_.generators.size(); ++i) same = listed_generators_[i] == settings_.generators[i].get();
  if (!same) {
    listed_generators_.clear();
    for (const auto& generator : settings_.generators) listed_generators_.push_back(generator.get());
    sorted_generators_ = listed_generators_;
    // Byte order of the id texts (string_view compares as unsigned bytes); equal ids keep list order.
    std::stable_sort(sorted_generators_.begin(), sorted_generators_.end(),
                     [](const TxGenerator* a, const TxGenerator* b) { return a->id().as_str() < b->id().as_str(); });
  }

  BlockHint hint;
  std::vector<EngineError> errors;
  clear_requests(collected_);
  spans_.clear();
  keys_.clear();
  for (std::uint32_t g = 0; g < sorted_generators_.size(); ++g) {
    const std::size_t first = collected_.size();
    auto result = sorted_generators_[g]->next(clock, shared_state_, mem_pool_, outputs, collected_);
    if (!result) {
      // What a failing generator appended before failing is not part of the block.
      collected_.erase(collected_.begin() + static_cast<std::ptrdiff_t>(first), collected_.end());
      errors.push_back(std::move(result.error()));
      continue;
    }
    combine_hint(hint, *result);
    // A generator with nothing this block (the actors' one, mostly) has no requests to stamp.
    if (collected_.size() == first) continue;
    // The id's count rises once for the whole span, not once per request.
    types::SharedStr::Copies origin(sorted_generators_[g]->id().text(), collected_.size() - first);
    for (std::size_t i = first; i < collected_.size(); ++i) collected_[i].origin = origin.take();
    spans_.push_back(Span{g, first, collected_.size()});
  }

  if (!errors.empty()) {
    // The block will be generated again: requests taken from queues go back to their generators
    // instead of being dropped with the block.
    for (const Span& span : spans_) {
      std::vector<TxRequest> returned;
      for (std::size_t i = span.first; i < span.end; ++i) returned.push_back(std::move(collected_[i]));
      sorted_generators_[span.generator]->return_unexecuted(std::move(returned));
    }
    collected_.clear();
    return tl::make_unexpected(EngineError(EngineError::Generics{std::move(errors)}));
  }

  // Execution order: by order (total_order_key), then position within the generator's list, then
  // collection index. (order, position, collection index) is a strict total order; the collection
  // is already in it when each request's (order, position) is at least the one before (the index
  // always grows), as when every request keeps the default order: the collected list is then the
  // mem-pool as it stands, with no key list built nor sorted.
  // A block of one request (the usual one) is in order as it stands.
  bool in_order = true;
  if (collected_.size() > 1) {
    std::uint64_t last_key = 0;
    std::uint64_t last_position = 0;
    for (const Span& span : spans_) {
      for (std::size_t i = span.first; in_order && i < span.end; ++i) {
        const std::uint64_t key = total_order_key(collected_[i].order);
        const std::uint64_t position = i - span.first;
        in_order = i == 0 || key > last_key || (key == last_key && position >= last_position);
        last_key = key;
        last_position = position;
      }
    }
  }
  if (in_order) {
    mem_pool_.swap(collected_);
    clear_requests(collected_);
    return hint_result(hint);
  }
  keys_.reserve(collected_.size());
  for (const Span& span : spans_) {
    for (std::size_t i = span.first; i < span.end; ++i) {
      keys_.push_back(Keyed{total_order_key(collected_[i].order), i - span.first, static_cast<std::uint32_t>(i)});
    }
  }
  // An unstable sort gives the stable result without the stable sort's buffer.
  const auto before = [](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.position != b.position) return a.position < b.position;
    return a.index < b.index;
  };
  std::sort(keys_.begin(), keys_.end(), before);
  mem_pool_.reserve(keys_.size());
  for (const Keyed& k : keys_) mem_pool_.push_back(std::move(collected_[k.index]));
  collected_.clear();
  return hint_result(hint);
}

tl::expected<void, ChainedError> Simulator::process_request(TxRequest request, const SimulationClock& clock) {
  if (!settings_.execution_cost_models.empty()) {
    auto model = settings_.execution_cost_models.find(request.protocol);
    if (model != settings_.execution_cost_models.end()) {
      request = model->second.apply(std::move(request), clock, shared_state_.view(), settings_.rng);
    }
  }
  fees_.clear();
  bool has_fees = false;
  if (!settings_.fee_models.empty()) {
    auto model = settings_.fee_models.find(request.protocol);
    if (model != settings_.fee_models.end()) {
      model->second->compute_fees(request, shared_state_, fees_);
      has_fees = true;
    }
  }
  const EthAddr sender = request.sender;

  auto executed = shared_state_.execute_revertible([&](SharedStateCtx& ctx) -> tl::expected<void, ChainedError> {
    auto found = find_protocol(ctx.protocols, request.protocol);
    if (found == ctx.protocols.end()) {
      return tl::make_unexpected(ChainedError(fmt::format("Transaction created by {} requested protocol {} that doesn't exist",
                                                          request.source.as_str(), request.protocol.as_str())));
    }
    CORVANE_DEBUG(kLogTarget, "Execute: " + request.debug());
    // The message names the protocol by its key in the map (equal to the request's, which moves
    // into the protocol): no copy of the id per request.
    const IdentifierOrAddr& protocol_id = found->first;
    tl::expected<void, ChainedError> result;
    try {
      result = found->second->execute_tx(clock, ctx, std::move(request));
    } catch (...) {
      // A protocol that throws fails its request like one that returns an error (the revertible
      // execution undoes its changes); the exception's text is the error.
      result = tl::make_unexpected(ChainedError(SharedState::current_exception_text()));
    }
    if (!result) {
      return tl::make_unexpected(std::move(result.error())
                                     .context(fmt::format("Skipping transaction from {}@{} (state divergence)",
                                                          sender.to_checksum(), protocol_id.as_str())));
    }
    return {};
  });
  if (!executed) return executed;
  if (!has_fees) return {};

  // Fees are charged after the commit and never undone; every outcome of a charge is ignored.
  for (const Fee& fee : fees_) {
    // Only a positive amount is a charge: zero, negatives and NaN (which would poison the
    // balance) are skipped.
    if (!(fee.amount > 0.0)) continue;
    Wallet* wallet = shared_state_.address_book.get_wallet(sender);
    if (wallet == nullptr) continue;
    const auto decimals = wallet->token_decimals(fee.token);
    if (!decimals) continue;
    const auto amount = decimal::Decimal::try_from_f64(fee.amount).value_or(decimal::Decimal::nan());
    (void)wallet->transfer_from(fee.token, ledger::scaled_to_unscaled(amount, *decimals), std::string("fee"));
  }
  return {};
}

}  // namespace corvane::engine
