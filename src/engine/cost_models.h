#pragma once

// Fee and execution-cost models as the engine sees them: what is charged for a request, and how
// a request is rewritten with an estimated price deviation before it executes.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/fwd.h"
#include "ledger/tx_request.h"
#include "types/token_symbol.h"

namespace corvane::engine {

struct Fee {
  types::TokenSymbol token;
  double amount = 0.0;  // whole tokens
};

class FeeModel {
 public:
  virtual ~FeeModel() = default;
  // Fees in charging order; appended to `out` (a reused buffer).
  virtual void compute_fees(const TxRequest& request, const SharedState& state, std::vector<Fee>& out) const = 0;
};

// Carried from the transformer to the estimator; its content is theirs (the models' own
// measurement: whether and how the request is concerned, the trade size, a transformer flag).
struct EstimationInput {
  std::uint8_t tag = 0;
  double size = 0.0;
  std::uint8_t flag = 0;
};

class DeviationEstimator {
 public:
  virtual ~DeviationEstimator() = default;
  virtual double estimate(const EstimationInput& input, const spot::SpotOracle& oracle, random::Pcg64& rng) = 0;
};

class TxTransformer {
 public:
  virtual ~TxTransformer() = default;
  virtual std::optional<EstimationInput> prepare(const TxRequest& request, const SharedStateRef& state) = 0;
  virtual TxRequest transform(TxRequest request, const SimulationClock& clock, const SharedStateRef& state,
                              double deviation) = 0;
};

struct ExecutionCostModel {
  std::shared_ptr<DeviationEstimator> estimator;
  std::shared_ptr<TxTransformer> transformer;

  // The request rewritten with an estimated deviation; unchanged (and the generator untouched)
  // when the transformer is not concerned.
  TxRequest apply(TxRequest request, const SimulationClock& clock, const SharedStateRef& state,
                  random::Pcg64& rng) const;
};

}  // namespace corvane::engine
