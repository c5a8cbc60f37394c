#pragma once

// SharedState: the world of one simulation (address book and wallets, protocol states, protocols,
// runtime and market-data handles, field registry, spot oracle), its builder, the built-in empty
// protocol state, and the revertible execution of one request.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "clock/simulation_time.h"
#include "engine/state_views.h"
#include "fields/registry.h"
#include "logging/subscriber.h"
#include "revertible/revertible.h"
#include "spot/oracle.h"

namespace corvane::engine {

// The state of a protocol that keeps its own state elsewhere (the Python protocols).
struct EmptyStateChange {
  static constexpr std::string_view type_name = "simulator::empty_state::EmptyStateChange";
};

class EmptyState final : public revertible::DynRevertibleImpl<EmptyState, ProtocolState> {
 public:
  using Change = EmptyStateChange;
  void revert_change(Change&&) {}
  std::string debug() const override { return "EmptyState"; }
  std::string_view type_name() const noexcept override { return "EmptyState"; }
};

class SharedState {
 public:
  static constexpr std::string_view kLogTarget = "simulator::shared_state";

  SharedState(AddressBook address_book, ProtocolStates protocol_states, Protocols protocols, StateRuntime runtime,
              MarketDataHandle kestrix_client, SimulatorRegistry registry, spot::SpotOracle spot_oracle);
  SharedState(SharedState&&) noexcept = default;
  SharedState& operator=(SharedState&&) noexcept = default;

  AddressBook address_book;
  ProtocolStates protocol_states;
  Protocols protocols;
  StateRuntime runtime;
  MarketDataHandle kestrix_client;
  SimulatorRegistry registry;
  spot::SpotOracle spot_oracle;

  SharedStateRef view() const {
    return SharedStateRef{address_book, protocol_states, protocols, runtime, kestrix_client, registry, spot_oracle};
  }

  // The protocol's state (under `protocol.id()`); throws std::logic_error when it is missing.
  const ProtocolState& get_protocol_state(const Protocol& protocol) const;
  // Advances the spot oracle's sources to `block` (custom paths untouched, historical ones loaded,
  // stochastic ones stepped).
  tl::expected<void, EngineError> ensure_loaded_for_block(const clock::SimulationTime& time, std::uint64_t block);

  // Runs `op(SharedStateCtx&) -> tl::expected<void, ChainedError>` as one all-or-nothing unit: on
  // failure logs "Error during transaction: {chain}" and undoes the recorded changes newest first
  // (address book first, then protocol states). An exception out of `op` is a failure like any
  // other, with the exception's text: its changes are undone too, and the logs, reused from call
  // to call, are empty again for the next request.
  template <class Op>
  tl::expected<void, ChainedError> execute_revertible(Op&& op);

  // The text of the exception being handled: what() of a standard exception.
  static std::string current_exception_text();

 private:
  struct Logs {
    BookLog address_book;
    revertible::ChangeLog<revertible::ChangeOf<ProtocolStates>> protocol_states;
    bool active = false;
  };
  void fail_transaction(const ChainedError& error);
  std::unique_ptr<Logs> logs_ = std::make_unique<Logs>();
};

template <class Op>
tl::expected<void, ChainedError> SharedState::execute_revertible(Op&& op) {
  Logs& logs = *logs_;
  // A request executes inside no other: a nested call would share and corrupt the logs.
  if (logs.active) throw std::logic_error("internal error: nested revertible execution");
  logs.active = true;
  tl::expected<void, ChainedError> result;
  try {
    SharedStateCtx ctx{revertible::RevertibleRef<AddressBook>(
                           address_book, logs.address_book.recorder_of<revertible::ChangeOf<AddressBook>>()),
                       revertible::RevertibleRef<ProtocolStates>(protocol_states, logs.protocol_states.recorder()),
                       protocols,
                       runtime,
                       kestrix_client,
                       registry,
                       spot_oracle,
                       logs.address_book};
    result = op(ctx);
  } catch (...) {
    // Whatever threw (a protocol, a model, an allocation), the changes recorded so far must not
    // outlive the request, or the next failing request would undo them a second time.
    result = tl::make_unexpected(ChainedError(current_exception_text()));
  }
  logs.active = false;
  if (result) {
    logs.address_book.clear();
    logs.protocol_states.clear();
  } else {
    fail_transaction(result.error());
  }
  return result;
}

class SharedStateBuilder {
 public:
  // Takes the process-wide runtime (a failure to create it fails the builder with its text) and
  // the market-data context when one is given.
  static tl::expected<SharedStateBuilder, ChainedError> make(spot::SpotOracleBuilder spot_oracle_builder,
                                                            MarketDataHandle kestrix_client = {});

  spot::SpotOracleBuilder spot_oracle_builder;
  AddressBook address_book;
  StateRuntime runtime;
  ProtocolStates protocol_states;
  Protocols protocols;
  MarketDataHandle kestrix_client;

  // Builds the spot oracle's paths; a validation failure becomes a general error with its text.
  tl::expected<SharedState, ChainedError> build(SimulatorRegistry registry) &&;

 private:
  explicit SharedStateBuilder(spot::SpotOracleBuilder b) : spot_oracle_builder(std::move(b)) {}
};

}  // namespace corvane::engine
