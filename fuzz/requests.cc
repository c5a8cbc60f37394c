// Transaction requests (one, or a list) with the native pool payloads installed, and the pool
// actions in their user and raw forms: write -> read -> write must be stable.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "records/content.h"
#include "records/json.h"
#include "registrations.h"
#include "ledger/tx_request.h"
#include "protocols/uniswap_v3/actions/action_payloads.h"
#include "protocols/uniswap_v3/actions/raw_action.h"
#include "protocols/uniswap_v3/actions/user_action.h"

namespace sim = corvane::ledger;
namespace v3 = corvane::uniswap_v3::actions;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The tagged payload families read only registered types, so registration has to come before any
  // read. The static flag in register_native_forms makes later calls do nothing.
  corvane::fuzz::register_native_forms();
  const auto text = corvane::fuzz::as_text(data + 1, size - 1);
  corvane::records::ReadOptions nan_options;
  // Bit 3 sets whether a JSON null in a float field reads as NaN, independently of the case pick.
  // For example, 0x0A picks case 0 with nulls read as NaN, and 0x05 picks the same case without.
  nan_options.null_float_as_nan = (data[0] & 8) != 0;
  // Only the two request cases pass nan_options to their reader. The action readers take the text
  // alone.
  switch (data[0] % 5) {
    case 0:
      corvane::fuzz::check_stable(
          text, [&](std::string_view t) { return sim::tx_request_from_json(t, nan_options); },
          [](const sim::TxRequest& r) { return sim::tx_request_to_json(r); });
      break;
    case 1:
      corvane::fuzz::check_stable(
          text, [&](std::string_view t) { return sim::tx_requests_from_json(t, nan_options); },
          [](const std::vector<sim::TxRequest>& list) {
            // The list is written here by wrapping each request's JSON in brackets. A comma goes
            // before every element except the first, because until then out holds only "[". An
            // empty list writes "[]".
            std::string out = "[";
            for (const auto& r : list) out += (out.size() > 1 ? "," : "") + sim::tx_request_to_json(r);
            return out + "]";
          });
      break;
    case 2:
      corvane::fuzz::check_stable(text, v3::user_action_from_json,
                                  [](const v3::PyUniswapV3Action& a) { return v3::user_action_to_json(a); });
      break;
    case 3:
      corvane::fuzz::check_stable(text, v3::raw_action_from_json,
                                  [](const v3::RawUniswapV3Action& a) { return v3::raw_action_to_json(a); });
      break;
    // Content that reads as either a user or a raw action is only read here. Nothing is written
    // back, so this case has no stability check.
    default: {
      auto content = corvane::records::from_json<corvane::records::Content>(text);
      if (content) (void)v3::read_user_or_raw(*content);
      break;
    }
  }
  return 0;
}
