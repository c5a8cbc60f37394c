#pragma once

// The execution-cost transformer of swap requests: it tells which requests are swaps it would
// protect and in which direction, and writes into them the sqrt price limit that a drawn relative
// price deviation implies from the pool's current price.

#include <optional>

#include "ledger/tx_request.h"
#include "types/identifier.h"
#include "protocols/uniswap_v3/pool/pool_state.h"

namespace corvane::uniswap_v3::actions {

// The pool states of the simulation by protocol id, as the transformer reads them.
class PoolStateLookup {
 public:
  // The Uniswap V3 pool state stored under the id; none when absent or of another protocol.
  virtual const UniswapV3State* pool_state(const types::IdentifierOrAddr& protocol) const = 0;

 protected:
  ~PoolStateLookup() = default;
};

// The limit that stops a swap once the price has moved by |deviation| (at most 0.9999) in the
// swap's direction, kept strictly between the extreme sqrt prices. A NaN deviation counts as 0:
// an estimator's fault must not turn into the widest possible limit.
U160 price_limit_from_deviation(const U160& sqrt_price_x96, bool zero_for_one, double deviation);

class UniswapV3NativeTxTransformer {
 public:
  explicit UniswapV3NativeTxTransformer(bool apply_to_unprotected_only = true)
      : apply_to_unprotected_only_(apply_to_unprotected_only) {}

  bool apply_to_unprotected_only() const { return apply_to_unprotected_only_; }

  // The swap's direction (zero_for_one) when the transformer applies to the request; none for
  // every other request, which then passes unchanged and draws no deviation.
  std::optional<bool> swap_direction(const ledger::TxRequest& request, const PoolStateLookup& states) const;

  // The request with the limit of the deviation written into its swap; unchanged when the
  // transformer does not apply.
  ledger::TxRequest transform(ledger::TxRequest request, const PoolStateLookup& states, double deviation) const;

 private:
  bool apply_to_unprotected_only_;
};

}  // namespace corvane::uniswap_v3::actions
