/*
 * Prices gas at the constant gwei or base fee plus tip, scales by gas units and 1e-9 into ether,
 * and converts at the ether price unless the token is ETH or WETH.
 */
#include "engine/fee_models.h"

namespace corvane::engine {

void GasFeeModel::compute_fees(const TxRequest&, const SharedState&, std::vector<Fee>& out) const {
  const double price = std::holds_alternative<ConstantGasPrice>(price_)
                           ? std::get<ConstantGasPrice>(price_).gwei
                           : std::get<Eip1559GasPrice>(price_).base_fee_gwei +
                                 std::get<Eip1559GasPrice>(price_).priority_tip_gwei;
  // For example, 20 gwei × 21000 units × 1e-9 gives 0.00042.
  const double fee = price * static_cast<double>(gas_units_) * 1e-9;
  const std::string_view token = fee_token_.as_str();
  out.push_back(Fee{fee_token_, token == "ETH" || token == "WETH" ? fee : fee * eth_usd_price_});
}

}  // namespace corvane::engine
