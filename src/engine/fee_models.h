#pragma once

// The built-in fee models: gas priced in gwei (constant or base fee + priority tip) for a fixed
// number of gas units, paid in ether or converted at a fixed ether price; and a constant fee.

#include <cstdint>
#include <variant>

#include "engine/cost_models.h"

namespace corvane::engine {

struct ConstantGasPrice {
  double gwei = 0.0;
};
struct Eip1559GasPrice {
  double base_fee_gwei = 0.0;
  double priority_tip_gwei = 0.0;
};
using GasPriceModel = std::variant<ConstantGasPrice, Eip1559GasPrice>;

class GasFeeModel final : public FeeModel {
 public:
  GasFeeModel(GasPriceModel price, std::uint64_t gas_units, double eth_usd_price, types::TokenSymbol fee_token)
      : price_(price), gas_units_(gas_units), eth_usd_price_(eth_usd_price), fee_token_(std::move(fee_token)) {}

  // One fee: price × gas units × 1e-9 ether, times the ether price unless the token is exactly
  // "ETH" or "WETH". The request and the state are not consulted.
  void compute_fees(const TxRequest& request, const SharedState& state, std::vector<Fee>& out) const override;

 private:
  GasPriceModel price_;
  std::uint64_t gas_units_;
  double eth_usd_price_;
  types::TokenSymbol fee_token_;
};

class ConstantFeeModel final : public FeeModel {
 public:
  ConstantFeeModel(types::TokenSymbol token, double amount) : fee_{std::move(token), amount} {}
  void compute_fees(const TxRequest&, const SharedState&, std::vector<Fee>& out) const override { out.push_back(fee_); }

 private:
  Fee fee_;
};

}  // namespace corvane::engine
