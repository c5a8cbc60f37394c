/*
 * Declares the engine-facing wrappers for user objects written in Python. Each binding stores the
 * object, its id and flags fixed at construction. `as_observable` (and, for generators,
 * `as_consumer`) return `this` only when the matching flag is set, so the engine sees those roles
 * only when asked for. Engine calls such as `execute_tx`, `next` and the observable methods are
 * answered by calling methods of the Python object. A KeptArguments member holds the Python views
 * of the arguments lent to those calls.
 */
#pragma once

// `ProtocolBinding` and `TxGeneratorBinding`: a user object written in Python behind the engine's
// protocol and generator interfaces. Both hold one strong reference to the object; copies share it.

#include <Python.h>

#include <string>

#include "engine/generator.h"
#include "engine/observable.h"
#include "engine/protocol.h"
#include "engine/observation.h"
#include "python/kept_arguments.h"
#include "python/wallet_classes.h"

namespace corvane::python {

// The engine reaches this object as a Protocol and, only when `observable_` is set, as an
// Observable.
class ProtocolBinding final : public engine::Protocol, public engine::Observable {
 public:
  static constexpr std::string_view kTypeName = "ProtocolBinding";
  // The tracing target for this binding's spans, also passed to the shared call helpers.
  static constexpr const char* kTarget = "corvane::object_binding::protocol_binding";

  ProtocolBinding(PyRef inner, types::IdentifierOrAddr id, bool observable)
      : inner_(std::move(inner)), id_(std::move(id)), observable_(observable) {}

  // A borrowed pointer, valid while this binding holds `inner_`.
  PyObject* inner() const { return inner_.get(); }
  bool is_observable() const { return observable_; }

  std::unique_ptr<engine::Protocol> clone() const override;
  // A protocol built with `observable` false returns null here, so its registration, describe and
  // observe methods are not reached through this path.
  engine::Observable* as_observable() noexcept override { return observable_ ? this : nullptr; }
  std::string debug() const override;
  const types::IdentifierOrAddr& id() const noexcept override { return id_; }
  // Always a fresh EmptyState.
  engine::BoxedState initial_state() const override;
  tl::expected<void, errors::ChainedError> execute_tx(const engine::SimulationClock& clock, engine::SharedStateCtx& ctx,
                                                      ledger::TxRequest&& request) override;
  std::string_view type_name() const noexcept override { return kTypeName; }

  // `build_tx_payload(source, sender, args)` of the object: the request it returns, as it says.
  tl::expected<ledger::TxRequest, errors::ChainedError> build_tx_payload(const types::Identifier& source,
                                                                            const ledger::EthAddr& sender,
                                                                            const records::Content& args);

  tl::expected<fields::ObservableRegistration, errors::ChainedError> registration() const override;
  tl::expected<engine::ObservableDescription, errors::ChainedError> describe(
      const fields::SimulatorRegistry& registry) const override;
  tl::expected<engine::Observations, errors::ChainedError> observe(const engine::FieldSet* filter,
                                                                   const engine::SimulationClock& clock,
                                                                   const engine::SharedStateRef& state) override;

 private:
  PyRef inner_;
  types::IdentifierOrAddr id_;
  bool observable_;
  KeptArguments execute_arguments_;  // what `execute_tx` was given, for the next request
};

// A generator whose observable and consumer roles are set independently; either one, both or
// neither may be exposed.
class TxGeneratorBinding final : public engine::TxGenerator,
                                 public engine::Observable,
                                 public engine::ObservableConsumer {
 public:
  static constexpr std::string_view kTypeName = "TxGeneratorBinding";
  static constexpr const char* kTarget = "corvane::object_binding::tx_generator_binding";

  TxGeneratorBinding(PyRef inner, types::Identifier id, bool observable, bool consumer)
      : inner_(std::move(inner)), id_(std::move(id)), observable_(observable), consumer_(consumer) {}

  PyObject* inner() const { return inner_.get(); }
  bool is_observable() const { return observable_; }
  bool is_observable_consumer() const { return consumer_; }

  std::unique_ptr<engine::TxGenerator> clone() const override;
  engine::Observable* as_observable() noexcept override { return observable_ ? this : nullptr; }
  // Null unless `consumer_` was set at construction.
  engine::ObservableConsumer* as_consumer() noexcept override { return consumer_ ? this : nullptr; }
  std::string debug() const override;
  const types::Identifier& id() const noexcept override { return id_; }
  // The mem pool and metrics are read-only; besides the state, `out` is the only argument that can
  // be written.
  tl::expected<engine::BlockHint, engine::EngineError> next(const engine::SimulationClock& clock,
                                                               engine::SharedState& state,
                                                               const std::vector<ledger::TxRequest>& mem_pool,
                                                               const engine::ObserverOutputs& metrics,
                                                               std::vector<ledger::TxRequest>& out) override;
  std::string_view type_name() const noexcept override { return kTypeName; }

  tl::expected<fields::ObservableRegistration, errors::ChainedError> registration() const override;
  tl::expected<engine::ObservableDescription, errors::ChainedError> describe(
      const fields::SimulatorRegistry& registry) const override;
  tl::expected<engine::Observations, errors::ChainedError> observe(const engine::FieldSet* filter,
                                                                   const engine::SimulationClock& clock,
                                                                   const engine::SharedStateRef& state) override;

  // The consumer-side hooks: setup with the registry and start time, and the observables it needs
  // for a given clock.
  tl::expected<void, errors::ChainedError> initialize(const fields::SimulatorRegistry& registry,
                                                      const clock::DateTime& start_time) override;
  tl::expected<engine::RequiredObservables, errors::ChainedError> required_observables(
      const fields::SimulatorRegistry& registry, const engine::SimulationClock& clock) override;

 private:
  PyRef inner_;
  types::Identifier id_;
  bool observable_;
  bool consumer_;
  // Unlike `execute_arguments_`, this one is kept per generator for `next`.
  KeptArguments next_arguments_;  // what `next` was given, for the next block
};

}  // namespace corvane::python
