/*
 * Checks the gas fee model against a table of prices, tokens and exact expected amounts. It then
 * checks that with_value_context prefixes a failure with the value as compact JSON and passes a
 * success through.
 */
#include "engine/fee_models.h"

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"

namespace corvane::engine {
namespace {

using testing::sym;

TEST(GasFeeModel, PaysInEtherOrConvertsAtTheEtherPrice) {
  struct Case {
    GasPriceModel price;
    std::uint64_t gas_units;
    double eth_price;
    std::string token;
    // Compared with exact equality, so rounding shows: (15 + 5) × 21000 × 1e-9 × 2000 gives
    // 0.8400000000000001, not 0.84.
    double expected;  // the 64-bit float of price x gas x 1e-9 (x ether price), as written
  };
  const std::vector<Case> cases = {
      {ConstantGasPrice{20.0}, 21000, 2000.0, "WETH", 0.00042},  // in ether, whatever the ether price
      {ConstantGasPrice{20.0}, 21000, 2000.0, "ETH", 0.00042},
      {Eip1559GasPrice{15.0, 5.0}, 21000, 2000.0, "USDC", 0.8400000000000001},
      {ConstantGasPrice{20.0}, 21000, 2000.0, "weth", 0.8400000000000001},  // letter case as written
      {ConstantGasPrice{1.5}, 100000, 3000.0, "DAI", 0.45000000000000007},
      {Eip1559GasPrice{0.0, 0.0}, 21000, 2000.0, "USDC", 0.0},
  };
  // An empty state is enough because the model reads neither the state nor the request.
  const SharedState state = testing::make_state({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    GasFeeModel model(c.price, c.gas_units, c.eth_price, sym(c.token));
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
  // Whitespace is dropped while key order (b before a), the escaped quote and null are kept.
  EXPECT_EQ(failed.error().alternate(), "value: {\"b\":1,\"a\":[\"x\\\"y\",null]}: bad action");
  // A success is returned unchanged, with no context added.
  EXPECT_EQ(*with_value_context(tl::expected<int, ChainedError>(3), *value), 3);
}

}  // namespace
}  // namespace corvane::engine
