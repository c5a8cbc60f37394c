#pragma once

// The native pool as an observable of the engine: the parsers of its fields (pool fields and its
// actors' fields, both over the whitelist of the pool's two tokens), the aggregations its actor
// metrics feed, and the observation of its state at an observation block.

#include <tl/expected.hpp>

#include "engine/observable.h"
#include "protocols/uniswap_v3/pool/pool.h"
#include "protocols/uniswap_v3/pool/pool_state.h"

namespace corvane::uniswap_v3::observation {
class ObservationMemo;
}

namespace corvane::uniswap_v3::protocol {

inline constexpr const char* kMissingProtocolState =
    "protocols should always exist in shared state if they exist in the simulator";

// Tokens [token0, token1], no actor ids, and one protocol entry under the pool's id with a
// `UniswapV3Parser` and an `ActorUniswapV3Parser` over the whitelist (token0, token1).
tl::expected<corvane::fields::ObservableRegistration, errors::ChainedError> pool_registration(const uniswap_v3::UniswapV3& pool);

// The pool's id, no targets, and the mappings "*.{id}.total_fees -> *.all.total_fees" and
// "*.{id}.net_position -> *.all.total_holding" (each actor's pool fees and net position feed its
// totals over all protocols).
tl::expected<engine::ObservableDescription, errors::ChainedError> pool_describe(
    const uniswap_v3::UniswapV3& pool, const corvane::fields::SimulatorRegistry& registry);

// Observes `state` (the pool's state): the fields of `filter` (pool fields and actor fields of
// this pool; a field of any other kind fails with "Metric {field} is not supported by observer")
// or, without a filter, the pool's default set. `memo`, when given, keeps the keys and names
// that the next observations of the pool repeat.
tl::expected<engine::Observations, errors::ChainedError> observe_pool_state(const uniswap_v3::UniswapV3& pool,
                                                                          const uniswap_v3::UniswapV3State& state,
                                                                          const engine::FieldSet* filter,
                                                                          const clock::SimulationClock& clock,
                                                                          const engine::SharedStateRef& shared,
                                                                          observation::ObservationMemo* memo = nullptr);

// The pool's state in the shared state. A missing state (or one of another type) is a broken build
// invariant: throws std::logic_error with `kMissingProtocolState`.
const uniswap_v3::UniswapV3State& pool_state_of(const uniswap_v3::UniswapV3& pool,
                                                const engine::SharedStateRef& shared);

}  // namespace corvane::uniswap_v3::protocol
