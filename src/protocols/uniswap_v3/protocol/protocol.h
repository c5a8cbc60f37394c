#pragma once

// The pool as an engine protocol: its state stored in the shared state, the parsing of a request's
// payload into a raw pool action, and the execution of that action against the pool state and the
// wallets of the request's revertible context.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "engine/observable.h"
#include "engine/protocol.h"
#include "protocols/uniswap_v3/pool/pool.h"
#include "protocols/uniswap_v3/pool/pool_state.h"
#include "protocols/uniswap_v3/actions/raw_action.h"
#include "protocols/uniswap_v3/actions/transformer.h"
#include "protocols/uniswap_v3/observation/observation.h"
#include "protocols/uniswap_v3/protocol/swap_payload_memo.h"

namespace corvane::uniswap_v3::protocol {

using uniswap_v3::GenericError;
using uniswap_v3::actions::RawUniswapV3Action;
using uniswap_v3::UniswapV3;
using uniswap_v3::UniswapV3State;
using uniswap_v3::UniswapV3StateChange;

inline constexpr std::string_view kLogTarget = "uniswap_v3_native::protocol";

// The pool state as the engine stores it.
class PoolProtocolState final : public revertible::DynRevertibleImpl<PoolProtocolState, engine::ProtocolState> {
 public:
  using Change = UniswapV3StateChange;
  explicit PoolProtocolState(UniswapV3State state) : state_(std::move(state)) {}

  UniswapV3State& state() { return state_; }
  const UniswapV3State& state() const { return state_; }
  void revert_change(Change&& change) { uniswap_v3::revert_change(state_, std::move(change)); }

  std::string debug() const override;
  std::string_view type_name() const noexcept override { return "UniswapV3State"; }

 private:
  UniswapV3State state_;
};

// A request with its payload read into a raw action.
struct TypedTxRequest {
  types::IdentifierOrAddr protocol;
  types::SharedStr source;
  ledger::EthAddr sender;
  double order = 0.0;
  RawUniswapV3Action payload;

  std::string debug() const;
};

// A generic payload as the JSON value of its record ({"name": ..., "args": {...}}), the form the
// pool reads its actions from: built directly when every argument reads back unchanged from its
// JSON text (texts, booleans, null, integers: what a Python dict or a configuration gives),
// otherwise through the text (`to_json_value`). Equal to `to_json_value()` in every case.
records::Content generic_payload_value(const ledger::GenericPayload& payload);

class UniswapV3Native final : public engine::Protocol, public engine::Observable {
 public:
  explicit UniswapV3Native(UniswapV3 pool) : pool_(std::move(pool)) {}

  const UniswapV3& pool() const { return pool_; }
  // Ids of the generators that replay other accounts' calls into this pool (its historical replay
  // generator) or trade from an address without wallet (an arbitrager): only the requests they produced (the engine stamps `origin`; a generator cannot
  // choose it, unlike `source`) may name another `from` or act for an address without wallet.
  std::vector<std::string> replay_generators;

  std::unique_ptr<engine::Protocol> clone() const override { return std::make_unique<UniswapV3Native>(*this); }
  std::string debug() const override;
  const types::IdentifierOrAddr& id() const noexcept override { return pool_.id; }
  engine::BoxedState initial_state() const override {
    return std::make_unique<PoolProtocolState>(pool_.initial_state);
  }
  tl::expected<void, errors::ChainedError> execute_tx(const clock::SimulationClock& clock, engine::SharedStateCtx& ctx,
                                                      ledger::TxRequest&& request) override;
  std::string_view type_name() const noexcept override { return "UniswapV3Native"; }
  // Lists the generator in `replay_generators` (once).
  bool grant_origin(std::string_view generator_id) override;

  // The pool's fields, their aggregations and their observation (observable.cc).
  engine::Observable* as_observable() noexcept override { return this; }
  tl::expected<corvane::fields::ObservableRegistration, errors::ChainedError> registration() const override;
  tl::expected<engine::ObservableDescription, errors::ChainedError> describe(
      const corvane::fields::SimulatorRegistry& registry) const override;
  tl::expected<engine::Observations, errors::ChainedError> observe(const engine::FieldSet* filter,
                                                                  const clock::SimulationClock& clock,
                                                                  const engine::SharedStateRef& state) override;
  tl::expected<void, errors::ChainedError> observe_all_into(const clock::SimulationClock& clock,
                                                            const engine::SharedStateRef& state,
                                                            engine::Observations& into) override;
  tl::expected<void, errors::ChainedError> observe_all_to(const clock::SimulationClock& clock,
                                                          const engine::SharedStateRef& state,
                                                          engine::ObservationSink& sink) override;

  // The request whose generic payload value is read as a raw or a user action; order 0.0.
  tl::expected<ledger::TxRequest, errors::ChainedError> build_tx_payload(const types::IdentifierOrAddr& protocol,
                                                                           types::SharedStr source,
                                                                           ledger::EthAddr sender,
                                                                           const records::Content& value) const;

  tl::expected<TypedTxRequest, errors::ChainedError> parse_payload(const ledger::TxRequest& request,
                                                                  const UniswapV3State& state) const;

 private:
  // The request's raw action: the payload's own when it holds one (no copy), one kept in `memo`
  // (when given) for a common swap payload seen before, otherwise the one read or converted into
  // `storage`.
  tl::expected<const RawUniswapV3Action*, errors::ChainedError> raw_action(
      const ledger::TxRequest& request, const UniswapV3State& state, std::optional<RawUniswapV3Action>& storage,
      SwapPayloadMemo* memo) const;

  UniswapV3 pool_;
  // The keys and names its observations repeat; a copy starts without them.
  observation::ObservationMemo observation_memo_;
  // The raw swaps of the common swap payloads it executed; a copy starts without them.
  SwapPayloadMemo swap_memo_;
};

// Reads pool states out of the engine's read-only view, for the execution-cost transformer.
class SharedStatePools final : public uniswap_v3::actions::PoolStateLookup {
 public:
  explicit SharedStatePools(const engine::SharedStateRef& state) : state_(state) {}
  const UniswapV3State* pool_state(const types::IdentifierOrAddr& protocol) const override;

 private:
  const engine::SharedStateRef& state_;
};

}  // namespace corvane::uniswap_v3::protocol
