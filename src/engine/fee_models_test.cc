#include "engine/fee_models.h"

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"

namespace corvane::engine {
namespace {

using testing::sym;

TEST(GasFeeModel, PaysInEtherOrConvertsAtTheEtherPrice) {
  struct Case {
    GasPriceModel price;
    std::string token;
    double expected;
  };
  // 20 gwei × 21000 gas = 0.00042 ether.
  const std::vector<Case> cases = {
      {ConstantGasPrice{20.0}, "WETH", 20.0 * 21000.0 * 1e-9},
      {ConstantGasPrice{20.0}, "ETH", 20.0 * 21000.0 * 1e-9},
      {Eip1559GasPrice{15.0, 5.0}, "USDC", (15.0 + 5.0) * 21000.0 * 1e-9 * 2000.0},
      {ConstantGasPrice{20.0}, "weth", 20.0 * 21000.0 * 1e-9 * 2000.0},  // letter case as written
  };
  const SharedState state = testing::make_state({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    GasFeeModel model(c.price, 21000, 2000.0, sym(c.token));
    std::vector<Fee> fees;
    model.compute_fees(testing::request("pool", "g", 0.0), state, fees);
    ASSERT_EQ(fees.size(), 1U);
    EXPECT_EQ(fees[0].token, sym(c.token));
    EXPECT_EQ(fees[0].amount, c.expected);
  }
}

}  // namespace
}  // namespace corvane::engine

#include "engine/value_context.h"

namespace corvane::engine {
namespace {

TEST(ValueContext, FailureCarriesTheValueAsCompactJson) {
  auto value = records::from_json<records::Content>("{ \"b\" : 1, \"a\" : [\"x\\\"y\", null] }");
  ASSERT_TRUE(value);
  auto failed = with_value_context(tl::expected<int, ChainedError>(tl::unexpect, ChainedError("bad action")), *value);
  EXPECT_EQ(failed.error().alternate(), "value: {\"b\":1,\"a\":[\"x\\\"y\",null]}: bad action");
  EXPECT_EQ(*with_value_context(tl::expected<int, ChainedError>(3), *value), 3);
}

}  // namespace
}  // namespace corvane::engine
