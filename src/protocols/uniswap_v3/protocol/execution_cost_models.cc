/*
 * Adapts the pool's swap transformer and an execution-cost estimator to the engine's model
 * interfaces. prepare asks the wrapped transformer for a swap's direction and packs it into an
 * EstimationInput. The engine's estimator later unpacks that input into a Measurement for the
 * wrapped estimator. transform hands the request and deviation on to the wrapped transformer, and
 * both transformer methods read pools through a SharedStatePools view of the shared state.
 */
#include "protocols/uniswap_v3/protocol/execution_cost_models.h"

#include "protocols/uniswap_v3/protocol/protocol.h"

namespace corvane::uniswap_v3::protocol {

std::optional<engine::EstimationInput> NativeTxTransformer::prepare(const ledger::TxRequest& request,
                                                                    const engine::SharedStateRef& state) {
  const SharedStatePools pools(state);
  const auto direction = inner_.swap_direction(request, pools);
  // A request for which the wrapped transformer finds no direction is one this model does not
  // concern, so there is no estimation input.
  if (!direction) return std::nullopt;
  // The size is 0.0 because the tag says the measurement has no size, and the direction's bool
  // becomes flag 1 or 0.
  return engine::EstimationInput{static_cast<std::uint8_t>(execution_cost::Measurement::Tag::AppliesWithoutSize), 0.0,
                                 static_cast<std::uint8_t>(*direction ? 1 : 0)};
}

ledger::TxRequest NativeTxTransformer::transform(ledger::TxRequest request, const clock::SimulationClock&,
                                                    const engine::SharedStateRef& state, double deviation) {
  const SharedStatePools pools(state);
  return inner_.transform(std::move(request), pools, deviation);
}

double Estimator::estimate(const engine::EstimationInput& input, const spot::SpotOracle&, random::Pcg64& rng) {
  execution_cost::Measurement m;
  // Only tag value 1 is read as AppliesWithSize; every other value is read as AppliesWithoutSize.
  m.tag = input.tag == 1 ? execution_cost::Measurement::Tag::AppliesWithSize
                         : execution_cost::Measurement::Tag::AppliesWithoutSize;
  m.size = input.size;
  m.flag = input.flag;
  return inner_->estimate(m, rng);
}

}  // namespace corvane::uniswap_v3::protocol
