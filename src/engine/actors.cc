/*
 * Runs a simulation's actors: each actor has a wallet, a list of metric names parsed into fields,
 * and a request queue that its handles also hold. CoreObservables::next sends any requests the
 * engine handed back first, then empties each actor's queue into the block's list. The observe
 * methods go through observe_with, which computes each field's value with core_field_value. The
 * values are either the actor net positions plus the spot of every ordered pair of priced tokens,
 * or the caller's filter. CoreObservationMemo caches the fields and conversions between
 * observations. initialize parses every actor's metric names; after that, required_observables and
 * requires_nothing reflect the parsed fields.
 */
#include "engine/actors.h"

#include <algorithm>
#include <bit>
#include <limits>

#include <fmt/format.h>

#include "clock/simulation_time.h"
#include "engine/observation_sink.h"
#include "engine/state_views.h"
#include "fields/actor_any_protocol_field.h"
#include "fields/common_field.h"
#include "fields/errors.h"
#include "ledger/wallet.h"
#include "spot/oracle.h"

namespace corvane::engine {

namespace {

// Saturates instead of wrapping: block 41 gives 42, but the largest uint64 gives itself rather
// than 0.
BlockHint block_after(std::uint64_t block) {
  return block == std::numeric_limits<std::uint64_t>::max() ? block : block + 1;
}

// The messages run from the outermost error to the innermost cause, so [A, B, C] starts the chain
// at C and then adds B and A as context around it. The list is never empty because the error
// itself is always pushed.
ChainedError spot_chain(const spot::SpotError& error) {
  std::vector<std::string> messages;
  for (const spot::SpotError* e = &error; e != nullptr; e = e->cause()) messages.push_back(e->display());
  ChainedError chained(messages.back());
  for (std::size_t i = messages.size() - 1; i-- > 0;) chained = std::move(chained).context(messages[i]);
  return chained;
}

// Both identifiers are parsed once, on the first call; any text other than "all" gives the
// `common` identifier.
const types::IdentifierOrAddr& reserved_id(std::string_view text) {
  static const auto all = *types::IdentifierOrAddr::from_str("all");
  static const auto common = *types::IdentifierOrAddr::from_str("common");
  return text == "all" ? all : common;
}

}  // namespace

// ---- ActorMetrics, Actor ----

std::string ActorMetrics::debug() const {
  // An Uninitialized state prints a fixed text and never lists its pending names.
  if (std::holds_alternative<Empty>(state)) return "Empty";
  if (std::holds_alternative<Uninitialized>(state)) return "Uninitialized(MetricsInitializer(..))";
  std::string out = "Initialized([";
  const auto& fields = std::get<Initialized>(state).fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) out += ", ";
    out += fields[i].debug();
  }
  return out + "])";
}

Actor Actor::make(types::SharedStr name, EthAddr wallet, std::vector<std::string> metric_names) {
  Actor actor;
  actor.name = std::move(name);
  actor.wallet = wallet;
  // With no names, the state stays as the variant's default alternative, Empty.
  if (!metric_names.empty()) {
    actor.metrics.state =
        ActorMetrics::Uninitialized{std::make_shared<const std::vector<std::string>>(std::move(metric_names))};
  }
  return actor;
}

tl::expected<void, ChainedError> Actor::initialize(const SimulatorRegistry& registry) {
  // The state is taken out before parsing. A failure therefore leaves the actor Empty, and a
  // second call on an already Initialized actor also leaves it Empty, so each actor must be
  // initialized once.
  auto taken = std::exchange(metrics.state, ActorMetrics::Empty{});
  auto* pending = std::get_if<ActorMetrics::Uninitialized>(&taken);
  // An Empty state, an Initialized one, or an Uninitialized one with no name list parses nothing
  // and succeeds.
  if (pending == nullptr || !pending->names) return {};
  std::vector<SimulationField> fields;
  fields.reserve(pending->names->size());
  for (const auto& name : *pending->names) {
    auto field = registry.parse_metric_name(name);
    // The first name that fails aborts the loop, and the fields parsed before it are discarded.
    if (!field) {
      return tl::make_unexpected(ChainedError(fmt::format("Failed to parse metric '{}': {}", name, field.error().display())));
    }
    fields.push_back(std::move(*field));
  }
  metrics.state = ActorMetrics::Initialized{std::move(fields)};
  return {};
}

// Null for an Empty or Uninitialized actor, so callers must test the pointer before reading
// fields.
const std::vector<SimulationField>* Actor::required() const noexcept {
  const auto* done = std::get_if<ActorMetrics::Initialized>(&metrics.state);
  return done ? &done->fields : nullptr;
}

namespace {

// required_observables of these actors gives nothing: none requires a field.
bool none_required(const Actor& actor) noexcept {
  // True for an actor that was never initialized as well as for one whose metric list parsed to
  // nothing.
  const auto* fields = actor.required();
  return fields == nullptr || fields->empty();
}

}  // namespace

std::string Actor::debug() const {
  // Doubled braces print literal braces; a null queue is shown with a length of 0.
  return fmt::format("Actor {{ name: {}, wallet: {}, metrics: {}, pending_txs: Mutex {{ len: {} }} }}", name.debug(),
                     wallet.debug(), metrics.debug(), pending_txs ? pending_txs->size() : 0);
}

// ---- CoreObservables ----

const types::Identifier& CoreObservables::core_id() {
  // Parsed once, on the first call, and shared by every instance.
  static const types::Identifier id = *types::Identifier::make("__core__");
  return id;
}

std::string CoreObservables::debug() const {
  std::string out = "CoreObservables { actors: [";
  for (std::size_t i = 0; i < actors.size(); ++i) {
    if (i != 0) out += ", ";
    out += actors[i].debug();
  }
  return out + "] }";
}

tl::expected<BlockHint, EngineError> CoreObservables::next(const SimulationClock& clock, SharedState&,
                                                           const std::vector<TxRequest>&, const ObserverOutputs&,
                                                           std::vector<TxRequest>& out) {
  // Requests come back only after a failed generation: mostly there are none (and no call to clear).
  if (!returned_.empty()) {
    // These requests go ahead of anything in the actors' queues.
    for (auto& r : returned_) out.push_back(std::move(r));
    returned_.clear();
  }
  for (auto& actor : actors) {
    // A queue nothing was pushed to (most blocks) is passed by without an empty list to drop.
    if (!actor.pending_txs->maybe_filled()) continue;
    // Taking the requests empties the queue, so the handles' submissions after this point wait for
    // the next block.
    std::vector<TxRequest> taken = actor.pending_txs->take();
    // An empty queue gives nothing; swapping would also throw away the block list's capacity,
    // which the other generators then allocate again at every block.
    if (taken.empty()) continue;
    if (out.empty()) {
      // The block's first requests: the queue's list is taken over whole, none moved one by one.
      out.swap(taken);
    } else {
      out.insert(out.end(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
    }
  }
  // With no actors the hint is left at its default; otherwise the generator asks for the following
  // block.
  if (actors.empty()) return BlockHint{};
  return block_after(clock.current_block());
}

// Example: with returned_ = [C], handing back [A, B] gives [A, B, C].
void CoreObservables::return_unexecuted(std::vector<TxRequest>&& requests) {
  // Given back in the order they were produced: they go out again before anything queued since.
  returned_.insert(returned_.begin(), std::make_move_iterator(requests.begin()),
                   std::make_move_iterator(requests.end()));
}

tl::expected<fields::ObservableRegistration, ChainedError> CoreObservables::registration() const {
  fields::ObservableRegistration reg;
  reg.agent_ids.reserve(actors.size());
  // One agent id for each actor, taken from its name, in actor order.
  for (const auto& actor : actors) reg.agent_ids.emplace_back(actor.name.as_str());
  return reg;
}

// Gives three protocol ids, two aggregation targets and one aggregation output; the first one that
// fails to parse returns its error.
tl::expected<ObservableDescription, ChainedError> CoreObservables::describe(const SimulatorRegistry& registry) const {
  ObservableDescription d;
  for (std::string_view id : {"all", "common", "variables"}) {
    auto parsed = types::IdentifierOrAddr::from_str(id);
    if (!parsed) return tl::make_unexpected(ChainedError::from(parsed.error()));
    d.protocol_ids.push_back(std::move(*parsed));
  }
  for (std::string_view text : {"*.all.total_fees", "*.all.total_holding"}) {
    auto field = AggregationField::parse(text, registry);
    if (!field) return tl::make_unexpected(std::move(field).error());
    d.aggregation_targets.push_back(AggregationTargetInfo{std::move(*field)});
  }
  auto output = AggregationOutputInfo::parse("*.all.net_position -> *.all.total_holding", registry);
  if (!output) return tl::make_unexpected(std::move(output).error());
  d.aggregation_outputs.push_back(std::move(*output));
  return d;
}

// ---- CoreObservationMemo ----

const std::vector<SimulationField>& CoreObservationMemo::fields(const fields::SimulatorRegistry::ActorSet& actors,
                                                                const std::vector<fields::TokenIdPair>& pairs) {
  // Actors are compared element by element in order. Any change in the actor set or the pair list,
  // or an empty field cache, rebuilds the fields; with no actors and no pairs the empty result is
  // rebuilt on every call.
  const bool same_actors = actors.size() == actors_.size() && std::equal(actors.begin(), actors.end(), actors_.begin());
  if (same_actors && pairs == pairs_ && !fields_.empty()) return fields_;
  actors_.assign(actors.begin(), actors.end());
  pairs_ = pairs;
  fields_.clear();
  // A single net-position field is built per rebuild and shared by every actor's entry.
  const fields::DynField net = fields::DynField::make<fields::ActorAnyProtocolField>(
      fields::ActorAnyProtocolField(fields::ActorAnyProtocolField::Kind::NetPosition));
  for (const auto& actor : actors_) fields_.push_back(SimulationField::actor_protocol_field(net, reserved_id("all"), actor));
  for (const auto& pair : pairs_) {
    fields_.push_back(SimulationField::protocol_field(
        fields::DynField::make<fields::CommonField>(fields::CommonField::market_spot(pair)), reserved_id("common")));
  }
  return fields_;
}

MetricValue CoreObservationMemo::of_float(double value) {
  // The cache is keyed by the raw bit pattern. So 0.0 and -0.0 are separate entries, while a NaN
  // matches a cached NaN with the same bits even though NaN never compares equal.
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  for (const Float& kept : floats_) {
    if (kept.set && kept.bits == bits) return kept.value;
  }
  // The cache is a ring of kRecent (8) slots: a ninth distinct value overwrites the oldest one,
  // and next_float_ wraps from 7 back to 0.
  Float& slot = floats_[next_float_];
  next_float_ = (next_float_ + 1) % kRecent;
  slot = Float{bits, decimal::Decimal::try_from_f64(value), true};
  return slot.value;
}

decimal::Decimal CoreObservationMemo::whole(const decimal::Decimal& amount, std::uint8_t decimals) {
  for (const Whole& kept : wholes_) {
    // An entry matches only when the decimals are equal and the amount is identical; it is
    // replaced in the same round-robin way as the float cache.
    if (kept.set && kept.decimals == decimals && kept.amount.identical(amount)) return kept.value;
  }
  Whole& slot = wholes_[next_whole_];
  next_whole_ = (next_whole_ + 1) % kRecent;
  slot = Whole{amount, decimals, amount.checked_div(decimal::Decimal::pow10(decimals)), true};
  return slot.value;
}

tl::expected<double, spot::SpotError> CoreObservationMemo::spot(const spot::SpotOracle& oracle,
                                                               const types::TokenSymbol& base,
                                                               const types::TokenSymbol& quote,
                                                               const SimulationClock& clock) {
  // Only the first spot_count_ entries belong to this observation. begin_observation resets the
  // count without clearing the vector, so older entries are overwritten in place.
  for (std::size_t i = 0; i < spot_count_; ++i) {
    if (spots_[i].base == base && spots_[i].quote == quote) return spots_[i].price;
  }
  auto price = oracle.get_spot(base, quote, *clock.simulation_time(), clock.current_block());
  // A failed price is not stored, so the next request for the same pair asks the oracle again.
  if (!price) return price;
  // The vector grows only when every existing slot is already in use by this observation.
  if (spot_count_ == spots_.size()) spots_.push_back(Spot{base, quote, *price});
  else spots_[spot_count_] = Spot{base, quote, *price};
  ++spot_count_;
  return price;
}

tl::expected<MetricValue, ChainedError> core_field_value(const SimulationField& field, const SimulationClock& clock,
                                                         const SharedStateRef& state, CoreObservationMemo* memo) {
  // With no memo, every conversion and price is computed directly with the same calls the memo
  // would make.
  auto of_float = [memo](double value) { return memo != nullptr ? memo->of_float(value) : decimal::Decimal::try_from_f64(value); };
  auto spot = [&](const types::TokenSymbol& base, const types::TokenSymbol& quote) {
    return memo != nullptr ? memo->spot(state.spot_oracle, base, quote, clock)
                           : state.spot_oracle.get_spot(base, quote, *clock.simulation_time(), clock.current_block());
  };
  if (const auto* common = field.field().as<fields::CommonField>()) {
    // A common field attached to an actor gets no value rather than an error.
    if (field.actor() != nullptr) return MetricValue{};
    const auto* parser = state.registry.find_parser<fields::CommonFieldParser>();
    if (parser == nullptr) return tl::make_unexpected(ChainedError("CommonField can only exist if CommonFieldParser exists"));
    const auto& base = parser->whitelist().checked_symbol_at(common->pair().base);
    const auto& quote = parser->whitelist().checked_symbol_at(common->pair().quote);
    auto price = spot(base, quote);
    // A failed price turns the whole observation into an error carrying the oracle's chain of
    // causes.
    if (!price) return tl::make_unexpected(spot_chain(price.error()));
    return of_float(*price);
  }
  const auto* any = field.field().as<fields::ActorAnyProtocolField>();
  const auto* actor = field.actor();
  if (any == nullptr || actor == nullptr) return MetricValue{};
  const auto* parser = state.registry.find_parser<fields::ActorAnyProtocolFieldParser>();
  if (parser == nullptr) {
    return tl::make_unexpected(ChainedError("ActorAnyProtocolField can only exist if ActorAnyProtocolFieldParser exists"));
  }
  // An actor with no known address, or an address with no wallet, gets no value rather than an
  // error.
  const auto addr = state.address_book.actor_addrs.find(actor->text());
  if (addr == state.address_book.actor_addrs.end()) return MetricValue{};
  const Wallet* wallet = state.address_book.get_wallet(addr->second);
  if (wallet == nullptr) return MetricValue{};
  using Kind = fields::ActorAnyProtocolField::Kind;
  switch (any->kind()) {
    case Kind::WalletHoldings: {
      const auto& token = parser->whitelist().checked_symbol_at(any->token());
      // The holding is read as a float balance and converted directly, bypassing the memo.
      return MetricValue(decimal::Decimal::try_from_f64(wallet->get_balance_of_float(token)));
    }
    case Kind::NetPosition: {
      // Holdings are kept in the token's smallest unit; each is brought to whole tokens with the
      // token's decimals before it is priced, so every holding counts.
      decimal::Decimal sum = decimal::Decimal::from_f64(0.0);
      for (const auto& [token, amount] : wallet->holdings) {
        const auto meta = wallet->tokens_metadata.find(token);
        if (meta == wallet->tokens_metadata.end()) {
          return tl::make_unexpected(ChainedError(fmt::format(
              "Token {} metadata not initialized in actor {} wallet [cf issue #555]", token.as_str(), actor->as_str())));
        }
        auto price = spot(token, state.spot_oracle.numeraire());
        // A token with no price, or with a price that does not convert to a decimal, is left out
        // of the sum. Only missing metadata is an error.
        if (!price) continue;
        auto rate = of_float(*price);
        if (!rate) continue;
        // Example: an amount of 1500000 with 6 decimals is 1.5 whole tokens; at a rate of 2.0 it
        // adds 3.0 to the sum.
        const auto whole = memo != nullptr ? memo->whole(amount.inner, meta->second.decimals)
                                           : amount.inner.checked_div(decimal::Decimal::pow10(meta->second.decimals));
        sum = sum.checked_add(whole.checked_mul(*rate));
      }
      // A NaN sum gives no value instead of a NaN figure.
      if (sum.is_nan()) return MetricValue{};
      return MetricValue(sum);
    }
    default:
      return MetricValue{};
  }
}

template <class Add>
tl::expected<void, ChainedError> CoreObservables::observe_with(const FieldSet* filter, const SimulationClock& clock,
                                                               const SharedStateRef& state, Add&& add_value) {
  // Both parsers are required even when a filter is given, because core_field_value needs them for
  // either kind of field.
  const auto* any_parser = state.registry.find_parser<fields::ActorAnyProtocolFieldParser>();
  if (any_parser == nullptr) {
    return tl::make_unexpected(ChainedError("ActorAnyProtocolField can only exist if ActorAnyProtocolFieldParser exists"));
  }
  const auto* common_parser = state.registry.find_parser<fields::CommonFieldParser>();
  if (common_parser == nullptr) {
    return tl::make_unexpected(ChainedError("CommonField can only exist if CommonFieldParser exists"));
  }
  // Resets the spot cache so that prices are read again at this observation's time and block.
  memo_.begin_observation();
  auto add = [&](const SimulationField& field) -> tl::expected<void, ChainedError> {
    auto value = core_field_value(field, clock, state, &memo_);
    if (!value) return tl::make_unexpected(std::move(value).error());
    // A field without a value is skipped silently; only errors stop the loop.
    if (value->has_value()) add_value(field, std::move(*value));
    return {};
  };
  if (filter != nullptr) {
    // With a filter, the fields are computed in the filter's order and the default set is not
    // built.
    for (const auto& field : *filter) {
      if (auto st = add(field); !st) return tl::make_unexpected(std::move(st).error());
    }
    return {};
  }
  std::vector<fields::WhitelistIndex>& kept = priced_;
  kept.clear();
  // Only oracle tokens that are on the whitelist count, in the oracle's order; priced_ is reused
  // so its capacity survives between observations.
  for (const auto& token : state.spot_oracle.tokens()) {
    auto index = common_parser->whitelist().index_of(token.as_str());
    if (index) kept.push_back(*index);
  }
  pairs_.clear();
  // Every unordered pair is listed in both directions. For example, tokens [a, b, c] give (a,b),
  // (b,a), (a,c), (c,a), (b,c), (c,b), which is n(n-1) pairs.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    for (std::size_t j = i + 1; j < kept.size(); ++j) {
      pairs_.push_back(fields::TokenIdPair{kept[i], kept[j]});
      pairs_.push_back(fields::TokenIdPair{kept[j], kept[i]});
    }
  }
  // The actors' net positions, then the market spot of each pair, each in the order above.
  for (const auto& field : memo_.fields(state.registry.actors(), pairs_)) {
    // A failure on any field aborts the observation, and the values already added stay with the
    // caller.
    if (auto st = add(field); !st) return tl::make_unexpected(std::move(st).error());
  }
  return {};
}

tl::expected<Observations, ChainedError> CoreObservables::observe(const FieldSet* filter, const SimulationClock& clock,
                                                                  const SharedStateRef& state) {
  Observations out;
  auto done = observe_with(filter, clock, state,
                           [&](const SimulationField& field, MetricValue value) { out.insert_or_assign(field, std::move(value)); });
  if (!done) return tl::make_unexpected(std::move(done).error());
  return out;
}

tl::expected<void, ChainedError> CoreObservables::observe_all_into(const SimulationClock& clock,
                                                                   const SharedStateRef& state, Observations& into) {
  ObservationSink sink(into);
  return observe_all_to(clock, state, sink);
}

tl::expected<void, ChainedError> CoreObservables::observe_all_to(const SimulationClock& clock,
                                                                 const SharedStateRef& state, ObservationSink& sink) {
  // The values in the sequence observe inserts them into its map (the default set's fields are
  // distinct), then merged in the order of that map.
  staged_.clear();
  // Both buffers are cleared for each call but keep their capacity.
  staged_hashes_.clear();
  auto done = observe_with(nullptr, clock, state, [&](const SimulationField& field, MetricValue value) {
    // The pointers refer to the memo's field list, which stays unchanged until the next
    // observation rebuilds it.
    staged_.emplace_back(&field, std::move(value));
    staged_hashes_.push_back(field.hash());
  });
  if (!done) return done;
  // The values are merged in the map order computed from their hashes, not in the order they were
  // produced.
  for (std::uint32_t k : staged_order_.of(staged_hashes_, false)) {
    // The first failed merge stops the loop; values merged before it stay in the sink.
    if (auto merged = sink.put(*staged_[k].first, staged_[k].second); !merged) return merged;
  }
  return {};
}

tl::expected<void, ChainedError> CoreObservables::initialize(const SimulatorRegistry& registry, const clock::DateTime&) {
  for (auto& actor : actors) {
    // Stops at the first actor that fails: earlier actors stay initialized, the failing one is
    // Empty, and later ones are left untouched.
    if (auto st = actor.initialize(registry); !st) return st;
  }
  return {};
}

tl::expected<RequiredObservables, ChainedError> CoreObservables::required_observables(const SimulatorRegistry&,
                                                                                      const SimulationClock& clock) {
  RequiredObservables required;
  for (const auto& actor : actors) {
    // Actors without parsed fields add nothing to the combined set.
    if (const auto* fields = actor.required()) required.fields.insert(fields->begin(), fields->end());
  }
  // The next block is requested only when some field is required.
  if (!required.fields.empty()) required.next_block = block_after(clock.current_block());
  return required;
}

bool CoreObservables::requires_nothing() const noexcept {
  // True when there are no actors at all.
  for (const Actor& actor : actors) {
    if (!none_required(actor)) return false;
  }
  return true;
}

// ---- ActorGenerator ----

ActorGenerator::ActorGenerator(Actor a) : actor(std::move(a)) {
  // When the name is not a valid identifier, id_ keeps its default value.
  if (auto id = types::Identifier::make(actor.name.as_str())) id_ = std::move(*id);
}

tl::expected<BlockHint, EngineError> ActorGenerator::next(const SimulationClock& clock, SharedState&,
                                                          const std::vector<TxRequest>&, const ObserverOutputs&,
                                                          std::vector<TxRequest>& out) {
  // Handed-back requests go first, then the queue. Unlike CoreObservables, the following block is
  // always requested, even when nothing was sent.
  for (auto& r : returned_) out.push_back(std::move(r));
  returned_.clear();
  for (auto& r : actor.pending_txs->take()) out.push_back(std::move(r));
  return block_after(clock.current_block());
}

void ActorGenerator::return_unexecuted(std::vector<TxRequest>&& requests) {
  // Inserted at the front, so the handed-back batch keeps its order and goes ahead of earlier
  // ones.
  returned_.insert(returned_.begin(), std::make_move_iterator(requests.begin()),
                   std::make_move_iterator(requests.end()));
}

tl::expected<void, ChainedError> ActorGenerator::initialize(const SimulatorRegistry& registry, const clock::DateTime&) {
  return actor.initialize(registry);
}

tl::expected<RequiredObservables, ChainedError> ActorGenerator::required_observables(const SimulatorRegistry&,
                                                                                    const SimulationClock& clock) {
  RequiredObservables required;
  if (const auto* fields = actor.required()) required.fields.insert(fields->begin(), fields->end());
  // Asks for the next block only when the actor has parsed fields.
  if (!required.fields.empty()) required.next_block = block_after(clock.current_block());
  return required;
}

bool ActorGenerator::requires_nothing() const noexcept { return none_required(actor); }

}  // namespace corvane::engine
