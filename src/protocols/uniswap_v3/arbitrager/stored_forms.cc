// The stored form: {"id": "arb", "pools": [UniswapV3Pool, ...], "interval": 10}. `metric_cache`
// is neither written nor read. The reader refuses what the generator could not run with: an
// interval of 0 and a pool whose id is not an identifier.

#include "protocols/uniswap_v3/arbitrager/stored_forms.h"

#include "engine/tagged_forms.h"
#include "protocols/uniswap_v3/arbitrager/arbitrager.h"
#include "protocols/uniswap_v3/arbitrager/record_form.h"
#include "records/json.h"
#include "records/tagged_registry.h"

namespace corvane::uniswap_v3::arbitrager {

namespace {

struct Adapter {
  static constexpr std::string_view tag = kTypeName;
  using Concrete = UniswapV3Arbitrager;
  using Body = ArbitragerForm;
  // The form's reader has made the generator already.
  static engine::SharedGenerator make(Body&& body) {
    return std::make_shared<UniswapV3Arbitrager>(std::move(*body.generator));
  }
  static ArbitragerView body(const UniswapV3Arbitrager& g) { return ArbitragerView{&g}; }
};

}  // namespace

bool register_stored_forms() {
  static const bool registered =
      engine::register_tx_generator_type(records::tagged_type<engine::SharedGenerator, engine::TxGenerator, Adapter>());
  return registered;
}

}  // namespace corvane::uniswap_v3::arbitrager
