/*
 * Exposes the native pool to the engine as an observable. pool_registration and pool_describe give
 * the engine the pool's two parsers and its aggregation mappings. pool_state_of finds the pool's
 * state in the shared state. observe_pool_state and observe_all_to turn that state's metrics
 * collector into observations at the clock's time and block. The UniswapV3Native methods forward
 * to these with their own pool and their observation memo, so repeated observations of the pool go
 * through the same memo; observe_all_into wraps a result map in a sink, so both full-observation
 * paths run through observe_all_to.
 */
#include "protocols/uniswap_v3/protocol/observable.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/observation.h"
#include "protocols/uniswap_v3/actor_fields/actor_parser.h"
#include "protocols/uniswap_v3/fields/uniswap_v3_parser.h"
#include "protocols/uniswap_v3/observation/observation.h"
#include "protocols/uniswap_v3/protocol/protocol.h"

namespace corvane::uniswap_v3::protocol {

namespace obs = uniswap_v3::observation;

tl::expected<corvane::fields::ObservableRegistration, errors::ChainedError> pool_registration(const uniswap_v3::UniswapV3& pool) {
  const std::string_view token0 = pool.token.first.as_str();
  const std::string_view token1 = pool.token.second.as_str();
  corvane::fields::ObservableRegistration registration;
  registration.common_tokens = {std::string(token0), std::string(token1)};
  auto whitelist = corvane::fields::Whitelist::from_pool_tokens(token0, token1);
  if (!whitelist) return tl::make_unexpected(std::move(whitelist).error());
  // A separate whitelist is built for each parser, since each parser takes its own by move.
  auto actor_whitelist = corvane::fields::Whitelist::from_pool_tokens(token0, token1);
  if (!actor_whitelist) return tl::make_unexpected(std::move(actor_whitelist).error());
  registration.protocol_entries.push_back(corvane::fields::ProtocolEntryRegistration{
      std::string(pool.id.as_str()),
      std::make_unique<uniswap_v3::fields::UniswapV3Parser>(std::move(*whitelist)),
      std::make_unique<uniswap_v3::actor_fields::ActorUniswapV3Parser>(std::move(*actor_whitelist)),
  });
  return registration;
}

tl::expected<engine::ObservableDescription, errors::ChainedError> pool_describe(
    const uniswap_v3::UniswapV3& pool, const corvane::fields::SimulatorRegistry& registry) {
  engine::ObservableDescription description;
  description.protocol_ids.push_back(pool.id);
  const std::string_view id = pool.id.as_str();
  // There is one mapping per actor metric. The first text the registry cannot parse ends the
  // description with the registry's error, for instance when the registry lacks this pool's
  // parsers.
  for (const std::string& text : {fmt::format("*.{}.total_fees -> *.all.total_fees", id),
                                  fmt::format("*.{}.net_position -> *.all.total_holding", id)}) {
    auto mapping = engine::AggregationOutputInfo::parse(text, registry);
    if (!mapping) return tl::make_unexpected(std::move(mapping).error());
    description.aggregation_outputs.push_back(std::move(*mapping));
  }
  return description;
}

const uniswap_v3::UniswapV3State& pool_state_of(const uniswap_v3::UniswapV3& pool,
                                                const engine::SharedStateRef& shared) {
  auto it = shared.protocol_states.find(pool.id);
  // A missing entry and an empty box both count as a missing state.
  if (it == shared.protocol_states.end() || !it->second) throw std::logic_error(kMissingProtocolState);
  // A null result means the boxed state belongs to another kind of protocol, which is treated the
  // same as a missing one.
  const auto* state = it->second->downcast<PoolProtocolState>();
  if (state == nullptr) throw std::logic_error(kMissingProtocolState);
  return state->state();
}

tl::expected<engine::Observations, errors::ChainedError> observe_pool_state(const uniswap_v3::UniswapV3& pool,
                                                                          const uniswap_v3::UniswapV3State& state,
                                                                          const engine::FieldSet* filter,
                                                                          const clock::SimulationClock& clock,
                                                                          const engine::SharedStateRef& shared,
                                                                          obs::ObservationMemo* memo) {
  std::vector<obs::ObservationKey> requested;
  if (filter != nullptr) {
    requested.reserve(filter->size());
    for (const auto& field : *filter) {
      const types::Identifier* actor = field.actor();
      // A pool field must come without an actor and an actor field with one. Any other
      // combination, including a pool field given an actor, rejects the whole filter before
      // anything is observed.
      if (actor == nullptr && field.field().as<uniswap_v3::fields::FieldUniswapV3>() != nullptr) {
        requested.emplace_back(field.field(), std::nullopt);
      } else if (actor != nullptr && field.field().as<uniswap_v3::actor_fields::FieldActorUniswapV3>() != nullptr) {
        requested.emplace_back(field.field(), *actor);
      } else {
        return tl::make_unexpected(errors::ChainedError(
            fmt::format("Metric {} is not supported by observer", engine::field_text(shared.registry, field))));
      }
    }
  }
  // The clock must carry a simulation time, since it is dereferenced here.
  obs::ObservationContext context(*clock.simulation_time(), clock.current_block(), shared.address_book.actor_addrs,
                                  shared.spot_oracle);
  // The memo may be null, which is observe_pool_state's default.
  context.use_memo(memo);
  auto observed =
      obs::observe(state.metrics_collector, pool.id, filter != nullptr ? &requested : nullptr, context);
  if (!observed) return tl::make_unexpected(observed.error().to_chained());
  return std::move(*observed);
}

// ---- UniswapV3Native as an observable ----

tl::expected<corvane::fields::ObservableRegistration, errors::ChainedError> UniswapV3Native::registration() const {
  return pool_registration(pool_);
}

tl::expected<engine::ObservableDescription, errors::ChainedError> UniswapV3Native::describe(
    const corvane::fields::SimulatorRegistry& registry) const {
  return pool_describe(pool_, registry);
}

tl::expected<engine::Observations, errors::ChainedError> UniswapV3Native::observe(const engine::FieldSet* filter,
                                                                               const clock::SimulationClock& clock,
                                                                               const engine::SharedStateRef& state) {
  // pool_state_of throws before any observation is made if the shared state lacks this pool.
  return observe_pool_state(pool_, pool_state_of(pool_, state), filter, clock, state, &observation_memo_);
}

// What observe(nullptr, ...) gives, merged into `into` without making the result's map.
tl::expected<void, errors::ChainedError> UniswapV3Native::observe_all_into(const clock::SimulationClock& clock,
                                                                          const engine::SharedStateRef& state,
                                                                          engine::Observations& into) {
  engine::ObservationSink sink(into);
  return observe_all_to(clock, state, sink);
}

// The same entries put into `sink` one by one.
tl::expected<void, errors::ChainedError> UniswapV3Native::observe_all_to(const clock::SimulationClock& clock,
                                                                        const engine::SharedStateRef& state,
                                                                        engine::ObservationSink& sink) {
  const auto& collector = pool_state_of(pool_, state).metrics_collector;
  obs::ObservationContext context(*clock.simulation_time(), clock.current_block(), state.address_book.actor_addrs,
                                  state.spot_oracle);
  context.use_memo(&observation_memo_);
  // observe_all fills context.cache; only its failure is used here, and its success value is
  // dropped.
  if (auto all = obs::observe_all(context, collector); !all) return tl::make_unexpected(all.error().to_chained());
  // The cache is moved out and written under the pool's id, and the memo is passed along so the
  // collection can reuse what earlier observations of this pool kept.
  return obs::collect_observations_to(std::move(context.cache), pool_.id, &context.memo(), sink);
}

}  // namespace corvane::uniswap_v3::protocol
