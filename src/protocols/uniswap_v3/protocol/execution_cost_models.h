#pragma once

// The Uniswap execution-cost models on the engine's model interfaces: the swap transformer and the
// deviation estimators.

#include <memory>

#include "engine/cost_models.h"
#include "execution_cost/estimators.h"
#include "protocols/uniswap_v3/actions/transformer.h"

namespace corvane::uniswap_v3::protocol {

// The transformer of swap requests: it concerns swaps it would protect, without a trade size,
// and carries the direction to the estimator in the measurement's flag.
class NativeTxTransformer final : public engine::TxTransformer {
 public:
  explicit NativeTxTransformer(uniswap_v3::actions::UniswapV3NativeTxTransformer inner) : inner_(inner) {}
  std::optional<engine::EstimationInput> prepare(const ledger::TxRequest& request,
                                                 const engine::SharedStateRef& state) override;
  ledger::TxRequest transform(ledger::TxRequest request, const clock::SimulationClock& clock,
                                 const engine::SharedStateRef& state, double deviation) override;

 private:
  uniswap_v3::actions::UniswapV3NativeTxTransformer inner_;
};

class Estimator final : public engine::DeviationEstimator {
 public:
  explicit Estimator(std::unique_ptr<execution_cost::Estimator> inner) : inner_(std::move(inner)) {}
  double estimate(const engine::EstimationInput& input, const spot::SpotOracle& oracle, random::Pcg64& rng) override;

 private:
  std::unique_ptr<execution_cost::Estimator> inner_;
};

}  // namespace corvane::uniswap_v3::protocol
