/*
 * Checks, through Python expressions, that the fee and execution-cost classes build engine models
 * that charge and estimate as their arguments say. Each test evaluates an expression in a scope
 * holding the classes. It converts the result back into its value record with convert_copy and
 * then calls the engine model directly: compute_fees for fees, or estimate with a size-free
 * measurement and a seeded generator for deviations. Comparing that generator with a fresh one of
 * the same seed tells whether the estimate drew any noise.
 */
#include "python/model_classes.h"

#include <Python.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"

namespace corvane::python {
namespace {

// The interpreter is started by the environment registered in module_error_test.cc.

// Evaluates `expression` with the fee and execution-cost classes in scope.
PyObject* evaluate(const std::string& expression) {
  // One fresh dict serves as both globals and locals, so the expression sees the listed classes
  // under the names given here.
  PyObject* scope = PyDict_New();
  const std::pair<const char*, PyTypeObject*> names[] = {
      {"FeeModel", kFeeModelClass.type()},
      {"GasPriceModel", kGasPriceModelClass.type()},
      {"SpreadEstimator", kSpreadEstimatorClass.type()},
      {"VolatilityEstimator", kVolatilityEstimatorClass.type()},
      {"VolumeImpactEstimator", kVolumeImpactEstimatorClass.type()},
      {"NaiveSlippageEstimator", kNaiveSlippageEstimatorClass.type()},
      {"AlmgrenChrisEstimator", kAlmgrenChrisEstimatorClass.type()},
      {"ConstantDeviationEstimator", kConstantDeviationEstimatorClass.type()},
      {"ExecutionCostModel", kExecutionCostModelClass.type()},
  };
  // PyDict_SetItemString adds its own reference to each type, so the class objects are not
  // consumed, and dropping the scope afterwards releases only those added references.
  for (const auto& [name, type] : names) PyDict_SetItemString(scope, name, reinterpret_cast<PyObject*>(type));
  PyObject* result = PyRun_String(expression.c_str(), Py_eval_input, scope, scope);
  Py_DECREF(scope);
  // On failure the Python traceback is printed and the error cleared, and the caller receives
  // nullptr; the ASSERT_NE after each call then stops the test.
  if (!result) PyErr_Print();
  return result;
}

TEST(FeeModelClass, ChargesWhatItsStaticMethodDescribes) {
  struct Case {
    std::string expression;
    std::string token;
    double expected;
  };
  // The gas amounts follow gas × price × 1e-9: 21000 × 10.0 gives 0.00021, which is charged as is
  // in ETH or WETH. In USDC (the default) or any other token it is multiplied by the price 2000.0,
  // giving 0.42. The token match is case-sensitive, so 'weth' is converted too. In the EIP-1559
  // case the two prices add to 32, and 1e9 × 32 × 1e-9 = 32. Constant fees, negative ones
  // included, pass through unchanged.
  const std::vector<Case> cases = {
      {"FeeModel.gas(21000, GasPriceModel.constant(10.0), 2000.0)", "USDC", 0.42},
      {"FeeModel.gas(21000, GasPriceModel.constant(10.0), 2000.0, 'ETH')", "ETH", 0.00021},
      {"FeeModel.gas(21000, GasPriceModel.constant(10.0), 2000.0, fee_token='WETH')", "WETH", 0.00021},
      {"FeeModel.gas(21000, GasPriceModel.constant(10.0), 2000.0, 'weth')", "weth", 0.42},
      {"FeeModel.gas(1000000000, GasPriceModel.eip1559(30.0, 2.0), 1.0, 'ETH')", "ETH", 32.0},
      {"FeeModel.constant(1.5)", "USDC", 1.5},
      {"FeeModel.constant(-1.0, 'DAI')", "DAI", -1.0},
  };
  const engine::SharedState state = engine::testing::make_state({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    PyObject* object = evaluate(c.expression);
    ASSERT_NE(object, nullptr);
    auto value = kFeeModelClass.convert_copy(object, "model");
    Py_DECREF(object);
    ASSERT_TRUE(value);
    std::vector<engine::Fee> fees;
    // The request and the empty state are the same for every case, and each model is expected to
    // push exactly one fee into the vector.
    value->model->compute_fees(engine::testing::request("pool", "g", 0.0), state, fees);
    ASSERT_EQ(fees.size(), 1U);
    EXPECT_EQ(fees[0].token.as_str(), c.token);
    EXPECT_DOUBLE_EQ(fees[0].amount, c.expected);
  }
}

TEST(ExecutionCostClasses, EstimatorsKeepTheirDefaultsAndFormulas) {
  struct Case {
    std::string expression;
    double expected;
  };
  // Without a spread the base is 0.1 × 0.02 = 0.002. A min_deviation of 0.01 lifts 0.002125 up to
  // 0.01. The constant estimator's −0.01 comes back as 0.01. With an infinite or NaN noise_sigma
  // no noise is added, which is why every expected value is exact.
  const std::vector<Case> cases = {
      // half spread 5 / 20000, base 0.5 x 0.00025 + 0.1 x 0.02
      {"ExecutionCostModel.uniswap_naive(NaiveSlippageEstimator(VolatilityEstimator.constant(0.02), "
       "noise_sigma=float('inf')), True)",
       0.002125},
      {"ExecutionCostModel.uniswap_naive(NaiveSlippageEstimator(VolatilityEstimator.constant(0.02), "
       "spread=SpreadEstimator.none(), noise_sigma=float('inf')), True)",
       0.002},
      {"ExecutionCostModel.uniswap_naive(NaiveSlippageEstimator(VolatilityEstimator.constant(0.02), "
       "min_deviation=0.01, noise_sigma=float('nan')), False)",
       0.01},
      {"ExecutionCostModel.uniswap_almgren_chris(AlmgrenChrisEstimator(VolatilityEstimator.constant(0.02), 0.1, "
       "1e6, noise_sigma=float('inf')), True)",
       0.00025},
      {"ExecutionCostModel.uniswap_constant(ConstantDeviationEstimator(-0.01), True)", 0.01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    PyObject* object = evaluate(c.expression);
    ASSERT_NE(object, nullptr);
    auto value = kExecutionCostModelClass.convert_copy(object, "model");
    Py_DECREF(object);
    ASSERT_TRUE(value);
    auto rng = random::Pcg64::seed_from_u64(0);
    // The same size-free measurement is used in every case, so only the estimator's parameters
    // differ between them.
    const execution_cost::Measurement without_size{execution_cost::Measurement::Tag::AppliesWithoutSize, 0.0, 0};
    EXPECT_DOUBLE_EQ(value->estimator_ref().estimate(without_size, rng), c.expected);
    // No noise to add: the generator was not touched.
    auto fresh = random::Pcg64::seed_from_u64(0);
    EXPECT_EQ(rng.next_u64(), fresh.next_u64());
  }
}

TEST(ExecutionCostClasses, NaiveDefaultsAreTheDocumentedOnes) {
  PyObject* object = evaluate("NaiveSlippageEstimator(VolatilityEstimator.constant(0.02))");
  ASSERT_NE(object, nullptr);
  auto value = kNaiveSlippageEstimatorClass.convert_copy(object, "estimator");
  Py_DECREF(object);
  ASSERT_TRUE(value);
  const auto& e = value->estimator;
  // EXPECT_EQ rather than EXPECT_DOUBLE_EQ: the defaults are expected to be exactly the literals
  // given.
  EXPECT_EQ(e.volatility, 0.02);
  EXPECT_EQ(e.sigma_weight, 0.1);
  EXPECT_EQ(e.spread_factor, 0.5);
  EXPECT_EQ(e.min_deviation, 0.0001);
  EXPECT_EQ(e.noise_sigma, 0.001);
  ASSERT_TRUE(std::holds_alternative<execution_cost::FixedSpread>(e.spread));
  // 5 bps over 10000 bps per unit is a spread of 0.0005, whose half, 0.00025, is the half spread
  // used in the formula test above.
  EXPECT_EQ(std::get<execution_cost::FixedSpread>(e.spread).spread_bps, 5.0);
  EXPECT_EQ(std::get<execution_cost::FixedSpread>(e.spread).bps_per_unit, 10000.0);
  EXPECT_TRUE(std::holds_alternative<execution_cost::NoImpact>(e.volume_impact));
  // A finite noise draws from the generator.
  auto rng = random::Pcg64::seed_from_u64(0);
  const execution_cost::Measurement without_size{execution_cost::Measurement::Tag::AppliesWithoutSize, 0.0, 0};
  const double deviation = e.estimate(without_size, rng);
  // With this seed the noisy deviation still stays non-negative.
  EXPECT_GE(deviation, 0.0);
  auto fresh = random::Pcg64::seed_from_u64(0);
  EXPECT_NE(rng.next_u64(), fresh.next_u64());
}

}  // namespace
}  // namespace corvane::python
