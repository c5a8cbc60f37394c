/*
 * Helpers for building engine test fixtures: checked-by-nothing parsers for symbols, identifiers
 * and decimals, builders for global fields, two protocols over a two-field CounterState, a
 * callback-driven generator and a queue generator, and makers for requests, shared states, wallets
 * and block ranges. A test typically builds protocols, hands them to make_state to get a
 * SharedState with each protocol's initial state, and feeds it requests built with request() or
 * produced by a generator. ScriptProtocol and ScriptGenerator count their calls, and
 * ScriptGenerator also records each call's block, metrics and filter so tests can assert on what
 * the engine passed in.
 */
#pragma once

// Small protocols, generators and observables for the engine's tests and benchmark.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/protocol.h"
#include "engine/simulator.h"
#include "fields/global_field.h"
#include "spot/oracle.h"

namespace corvane::engine::testing {

// Each helper dereferences the parse result without a check, so the text must be valid for its
// type.
inline types::TokenSymbol sym(std::string_view text) { return *types::TokenSymbol::make(text); }
inline IdentifierOrAddr pid(std::string_view text) { return *IdentifierOrAddr::from_str(text); }
inline types::Identifier ident(std::string_view text) { return *types::Identifier::make(text); }
inline decimal::Decimal dec(std::string_view text) { return *decimal::Decimal::parse(text); }

// Wraps a GlobalField of the given kind as a field bound to no protocol; pool_field below binds
// the same kind of field to a protocol id.
inline SimulationField base_field(fields::GlobalField::Kind kind) {
  return SimulationField::base(fields::DynField::make<fields::GlobalField>(kind));
}
inline SimulationField current_time() { return base_field(fields::GlobalField::Kind::CurrentTime); }
inline SimulationField last_update() { return base_field(fields::GlobalField::Kind::LastUpdate); }
inline SimulationField pool_field(std::string_view protocol, fields::GlobalField::Kind kind) {
  return SimulationField::protocol_field(fields::DynField::make<fields::GlobalField>(kind), pid(protocol));
}

// A protocol state of two recorded fields.
class CounterState final : public revertible::DynRevertibleImpl<CounterState, ProtocolState> {
 public:
  std::int64_t counter = 0;
  std::vector<std::int64_t> history;
  // Names both members, counter and history, as the state's revertible fields.
  static constexpr auto revertible_fields() { return std::make_tuple(&CounterState::counter, &CounterState::history); }
  std::string debug() const override { return "CounterState"; }
  std::string_view type_name() const noexcept override { return "CounterState"; }
};

// Runs `action` on the context; with the request source "fail" it then fails with "boom: deep".
class ScriptProtocol final : public Protocol {
 public:
  using Action = std::function<void(ScriptProtocol&, SharedStateCtx&, const TxRequest&)>;
  ScriptProtocol(std::string_view id, Action action) : id_(pid(id)), action_(std::move(action)) {}

  std::unique_ptr<Protocol> clone() const override { return std::make_unique<ScriptProtocol>(*this); }
  std::string debug() const override { return "ScriptProtocol"; }
  const IdentifierOrAddr& id() const noexcept override { return id_; }
  BoxedState initial_state() const override { return std::make_unique<CounterState>(); }
  tl::expected<void, ChainedError> execute_tx(const SimulationClock&, SharedStateCtx& ctx,
                                              TxRequest&& request) override {
    // The count rises before the action and before the failure check, so a failing request is
    // still counted.
    ++calls;
    // The action runs before the source check, so whatever it does to the context also happens for
    // a "fail" request.
    if (action_) action_(*this, ctx, request);
    if (request.source.as_str() == "fail") return tl::make_unexpected(ChainedError("deep").context("boom"));
    return {};
  }
  std::string_view type_name() const noexcept override { return "ScriptProtocol"; }

  int calls = 0;

 private:
  IdentifierOrAddr id_;
  Action action_;
};

// The trivial protocol of the benchmark: one revertible credit of the sender's wallet.
class CreditProtocol final : public Protocol {
 public:
  explicit CreditProtocol(std::string_view id) : id_(pid(id)), token_(sym("USDC")) {}
  std::unique_ptr<Protocol> clone() const override { return std::make_unique<CreditProtocol>(*this); }
  std::string debug() const override { return "CreditProtocol"; }
  const IdentifierOrAddr& id() const noexcept override { return id_; }
  BoxedState initial_state() const override { return std::make_unique<CounterState>(); }
  tl::expected<void, ChainedError> execute_tx(const SimulationClock&, SharedStateCtx& ctx,
                                              TxRequest&& request) override {
    // Looks up the sender's wallet mutably; a sender with no wallet fails the transaction with "no
    // wallet" and changes nothing.
    auto wallets = ctx.address_book.field<&AddressBook::wallets>();
    auto wallet = wallets.get_mut(request.sender);
    if (!wallet) return tl::make_unexpected(ChainedError("no wallet"));
    // Credits an unscaled amount of 1 USDC, so each executed request raises the sender's balance
    // by exactly one.
    transfer_to_revertible(*wallet, token_, ledger::UnscaledAmount{decimal::Decimal::from_u64(1)}, std::nullopt);
    return {};
  }
  std::string_view type_name() const noexcept override { return "CreditProtocol"; }

 private:
  IdentifierOrAddr id_;
  types::TokenSymbol token_;
};

struct PlannedRequest {
  std::string protocol;
  std::string source;
  double order = 0.0;
};

// A generator driven by callbacks; optionally a consumer and an observable.
class ScriptGenerator final : public TxGenerator, public Observable, public ObservableConsumer {
 public:
  using Next = std::function<tl::expected<BlockHint, EngineError>(std::uint64_t block, std::vector<TxRequest>& out)>;
  using Observe = std::function<Observations(std::uint64_t block)>;
  using Require = std::function<RequiredObservables(std::uint64_t block)>;

  ScriptGenerator(std::string_view id, Next next) : id_(ident(id)), next_(std::move(next)) {}

  Observe observe_fn;
  Require require_fn;
  EthAddr sender;
  int calls = 0;
  std::vector<std::uint64_t> blocks;
  std::vector<ObserverOutputs> seen_metrics;
  std::vector<FieldSet> filters;  // of each observe call

  std::unique_ptr<TxGenerator> clone() const override { return std::make_unique<ScriptGenerator>(*this); }
  // Each accessor returns this only when its callback is set; observe and required_observables
  // call their callbacks without a check, so they need that callback set.
  Observable* as_observable() noexcept override { return observe_fn ? this : nullptr; }
  ObservableConsumer* as_consumer() noexcept override { return require_fn ? this : nullptr; }
  std::string debug() const override { return "ScriptGenerator"; }
  const types::Identifier& id() const noexcept override { return id_; }
  tl::expected<BlockHint, EngineError> next(const SimulationClock& clock, SharedState&, const std::vector<TxRequest>&,
                                            const ObserverOutputs& metrics, std::vector<TxRequest>& out) override {
    ++calls;
    blocks.push_back(clock.current_block());
    seen_metrics.push_back(metrics);
    return next_ ? next_(clock.current_block(), out) : BlockHint{};
  }
  std::string_view type_name() const noexcept override { return "ScriptGenerator"; }

  // Registration, description and initialization all succeed with default values.
  tl::expected<fields::ObservableRegistration, ChainedError> registration() const override { return {}; }
  tl::expected<ObservableDescription, ChainedError> describe(const SimulatorRegistry&) const override { return {}; }
  tl::expected<Observations, ChainedError> observe(const FieldSet* filter, const SimulationClock& clock,
                                                   const SharedStateRef&) override {
    // A null filter is recorded as an empty FieldSet, so the record does not tell null from empty.
    filters.push_back(filter ? *filter : FieldSet{});
    return observe_fn(clock.current_block());
  }
  tl::expected<void, ChainedError> initialize(const SimulatorRegistry&, const clock::DateTime&) override { return {}; }
  tl::expected<RequiredObservables, ChainedError> required_observables(const SimulatorRegistry&,
                                                                       const SimulationClock& clock) override {
    return require_fn(clock.current_block());
  }

 private:
  types::Identifier id_;
  Next next_;
};

// Delivers queued requests, like an actor's generator; requests given back are queued again first.
class QueueGenerator final : public TxGenerator {
 public:
  explicit QueueGenerator(std::string_view id) : id_(ident(id)) {}
  std::deque<TxRequest> queue;

  std::unique_ptr<TxGenerator> clone() const override { return std::make_unique<QueueGenerator>(*this); }
  std::string debug() const override { return "QueueGenerator"; }
  const types::Identifier& id() const noexcept override { return id_; }
  tl::expected<BlockHint, EngineError> next(const SimulationClock&, SharedState&, const std::vector<TxRequest>&,
                                            const ObserverOutputs&, std::vector<TxRequest>& out) override {
    // One call drains the whole queue in order, leaving it empty.
    while (!queue.empty()) {
      out.push_back(std::move(queue.front()));
      queue.pop_front();
    }
    return BlockHint{};
  }
  void return_unexecuted(std::vector<TxRequest>&& requests) override {
    // Walking backwards and pushing to the front keeps the returned requests in their order ahead
    // of queued ones: queue [c] with [a, b] returned becomes [b, c], then [a, b, c].
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) queue.push_front(std::move(*it));
  }
  std::string_view type_name() const noexcept override { return "QueueGenerator"; }

 private:
  types::Identifier id_;
};

inline TxRequest request(std::string_view protocol, std::string_view source, double order, EthAddr sender = {}) {
  // The sender defaults to a default-constructed EthAddr and the last argument is null.
  return TxRequest(pid(protocol), types::SharedStr(source), sender, order, nullptr);
}

// A shared state with the given protocols (each with its initial state) and wallets.
inline SharedState make_state(std::vector<SharedProtocol> protocols, AddressBook book = {}) {
  ProtocolStates states;
  Protocols map;
  for (auto& p : protocols) {
    // The initial state is taken before the protocol is moved into the map on the next line;
    // reversing the two lines would call through a moved-from pointer.
    states.emplace(p->id(), p->initial_state());
    map.emplace(p->id(), std::move(p));
  }
  // The oracle is computed with USDC as its base token and its result is dereferenced without a
  // check.
  auto oracle = spot::SpotOracle::compute_paths(spot::SpotOracleBuilder(sym("USDC")));
  return SharedState(std::move(book), std::move(states), std::move(map), StateRuntime{}, MarketDataHandle{},
                     SimulatorRegistry::make_default(), std::move(*oracle));
}

// Each row is token, balance and decimals; a negative decimals value gives a holding with no token
// metadata, and a repeated token keeps the last row.
inline Wallet make_wallet(std::string_view actor, std::vector<std::tuple<std::string_view, std::string_view, int>> rows) {
  Wallet w;
  w.actor_name = ident(actor);
  for (const auto& [token, balance, decimals] : rows) {
    w.holdings[sym(token)] = ledger::UnscaledAmount{dec(balance)};
    if (decimals >= 0) {
      w.tokens_metadata[sym(token)] =
          ledger::TokenMetadata{types::SharedStr(token), sym(token), static_cast<std::uint8_t>(decimals)};
    }
  }
  return w;
}

inline clock::SimulationTime block_range(std::uint64_t start, std::optional<std::uint64_t> stop) {
  return clock::SimulationTime(start, stop, clock::BlockProvider());
}

}  // namespace corvane::engine::testing
