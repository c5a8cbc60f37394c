#include "python/native_registrations.h"

#include "protocols/uniswap_v3/replay_generator/generator.h"
#include "spot/historical.h"
#include "protocols/uniswap_v3/actions/action_payloads.h"
#include "protocols/uniswap_v3/actor_fields/stored_forms.h"
#include "protocols/uniswap_v3/fields/stored_forms.h"
#include "protocols/uniswap_v3/protocol/stored_forms.h"
#include "protocols/uniswap_v3/metrics/catalogue.h"
#include "protocols/compound_v2/metrics/catalogue.h"

namespace corvane::python {

bool register_native_types() {
  static const bool registered = [] {
    bool ok = true;
    spot::register_historical_reader();
    uniswap_v3::metrics::register_metric_catalogue();
    compound_v2::metrics::register_metric_catalogue();
    ok = uniswap_v3::actions::install_action_payload_readers() && ok;
    ok = uniswap_v3::protocol::register_stored_forms() && ok;
    ok = uniswap_v3::fields::register_stored_forms() && ok;
    ok = uniswap_v3::actor_fields::register_stored_forms() && ok;
    ok = uniswap_v3::replay_generator::register_stored_forms() && ok;
    return ok;
  }();
  return registered;
}

}  // namespace corvane::python
