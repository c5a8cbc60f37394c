#pragma once

// The Python classes of the fee models (`corvane.fee`) and of the execution-cost models
// (`corvane.execution_cost`). Every value is immutable once made, so the models are held behind
// shared pointers to const: handing one to a builder shares nothing that could change.

#include <memory>
#include <variant>

#include "engine/fee_models.h"
#include "engine/cost_models.h"
#include "execution_cost/estimators.h"
#include "python/class_kit.h"

namespace corvane::python {

struct GasPriceModelValue {
  engine::GasPriceModel model;
};
struct FeeModelValue {
  std::shared_ptr<const engine::FeeModel> model;
};
struct SpreadValue {
  execution_cost::Spread spread;
};
struct VolatilityValue {
  double sigma = 0.0;
};
struct VolumeImpactValue {
  execution_cost::VolumeImpact impact;
};
struct NaiveSlippageValue {
  execution_cost::NaiveSlippageEstimator estimator;
};
struct AlmgrenChrisValue {
  execution_cost::AlmgrenChrisEstimator estimator;
};
struct ConstantDeviationValue {
  execution_cost::ConstantDeviationEstimator estimator;
};
// The estimator record and the transformer's flag; every hand-over to the engine makes fresh
// engine objects from them, so no two builders or simulators share one.
struct ExecutionCostModelValue {
  std::variant<execution_cost::NaiveSlippageEstimator, execution_cost::AlmgrenChrisEstimator,
               execution_cost::ConstantDeviationEstimator>
      estimator;
  bool apply_to_unprotected_only = true;

  engine::ExecutionCostModel engine_model() const;
  const execution_cost::Estimator& estimator_ref() const;
};
struct TransformerValue {
  bool apply_to_unprotected_only = true;
};

extern PyClass<GasPriceModelValue> kGasPriceModelClass;
extern PyClass<FeeModelValue> kFeeModelClass;
extern PyClass<SpreadValue> kSpreadEstimatorClass;
extern PyClass<VolatilityValue> kVolatilityEstimatorClass;
extern PyClass<VolumeImpactValue> kVolumeImpactEstimatorClass;
extern PyClass<NaiveSlippageValue> kNaiveSlippageEstimatorClass;
extern PyClass<AlmgrenChrisValue> kAlmgrenChrisEstimatorClass;
extern PyClass<ConstantDeviationValue> kConstantDeviationEstimatorClass;
extern PyClass<ExecutionCostModelValue> kExecutionCostModelClass;
extern PyClass<TransformerValue> kUniswapV3NativeTxTransformerClass;

}  // namespace corvane::python
