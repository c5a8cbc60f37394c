// The stored spot oracle (custom, stochastic and historical sources), a stochastic source alone
// and a historical source alone: write -> read -> write must be stable.
#include <memory>

#include "fuzz_support.h"
#include "registrations.h"
#include "spot/historical.h"
#include "spot/spot_json.h"

namespace spot = corvane::spot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  corvane::fuzz::register_native_forms();
  const auto text = corvane::fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      corvane::fuzz::check_stable(text, spot::json::spot_oracle_from_json,
                                  [](const spot::SpotOracle& o) { return spot::json::to_json(o); });
      break;
    case 1:
      corvane::fuzz::check_stable(text, spot::json::stochastic_from_json,
                                  [](const spot::StochasticSpotOracle& s) { return spot::json::to_json(s); });
      break;
    default:
      corvane::fuzz::check_stable(text, spot::HistoricalSpotOracle::from_json,
                                  [](const std::unique_ptr<spot::HistoricalSpotOracle>& h) { return h->to_json(); });
      break;
  }
  return 0;
}
