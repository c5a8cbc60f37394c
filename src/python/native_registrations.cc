/*
 * Runs each native component's registration once per process through a function-local static and
 * reports whether every registration that returns a status succeeded. The historical reader and
 * both metric catalogues return nothing and cannot affect the result.
 */
#include "python/native_registrations.h"

// Only the registration functions' own headers: none of the registered types is compiled here.
#include "event_generator/registration.h"
#include "protocols/compound_v2/metrics/catalogue_registration.h"
#include "protocols/uniswap_v3/actions/payload_readers.h"
#include "protocols/uniswap_v3/actor_fields/stored_forms.h"
#include "protocols/uniswap_v3/arbitrager/stored_forms.h"
#include "protocols/uniswap_v3/fields/stored_forms.h"
#include "protocols/uniswap_v3/metrics/catalogue_registration.h"
#include "protocols/uniswap_v3/protocol/stored_forms.h"
#include "protocols/uniswap_v3/replay_generator/stored_forms.h"
#include "spot/historical_reader.h"

namespace corvane::python {

bool register_native_types() {
  // The lambda runs only on the first call. The language makes the initialization of this static
  // run once even under concurrent callers, so later calls return the cached result without
  // registering again.
  static const bool registered = [] {
    bool ok = true;
    spot::register_historical_reader();
    uniswap_v3::metrics::register_metric_catalogue();
    compound_v2::metrics::register_metric_catalogue();
    // `&& ok` comes after the call so a failure cannot short-circuit the registrations that
    // follow. Every one runs even when an earlier one returned false.
    ok = uniswap_v3::actions::install_action_payload_readers() && ok;
    ok = uniswap_v3::protocol::register_stored_forms() && ok;
    ok = uniswap_v3::fields::register_stored_forms() && ok;
    ok = uniswap_v3::actor_fields::register_stored_forms() && ok;
    ok = uniswap_v3::replay_generator::register_stored_forms() && ok;
    ok = uniswap_v3::arbitrager::register_stored_forms() && ok;
    ok = event_generator::register_stored_forms() && ok;
    return ok;
  }();
  return registered;
}

}  // namespace corvane::python
