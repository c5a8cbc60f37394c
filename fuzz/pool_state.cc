// The stored forms of the native pool and its state, in their registry envelopes and bare:
// write -> read -> write must be stable.
#include "fuzz_support.h"
#include "protocols/uniswap_v3/actions/pool_state_serde.h"

namespace v3 = corvane::uniswap_v3;
namespace actions = corvane::uniswap_v3::actions;

// The first byte only picks the form and the rest of the input is the text to read. Cases 0 and 1
// read and write the pool itself, while cases 2 and 3 read and write its state.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input has no picking byte, so it is skipped rather than read with an empty remainder.
  if (size == 0) return 0;
  const auto text = corvane::fuzz::as_text(data + 1, size - 1);
  // Modulo 4 maps every byte onto a case. For example, 0x05 gives 1 (the pool record form) and
  // 0xFF gives 3, so the default arm is the state record form.
  switch (data[0] % 4) {
    case 0:
      corvane::fuzz::check_stable(text, actions::protocol_from_json,
                                  [](const v3::UniswapV3& p) { return actions::protocol_to_json(p); });
      break;
    case 1:
      corvane::fuzz::check_stable(text, actions::pool_record_from_json,
                                  [](const v3::UniswapV3& p) { return actions::pool_record_to_json(p); });
      break;
    case 2:
      corvane::fuzz::check_stable(text, actions::state_from_json,
                                  [](const v3::UniswapV3State& s) { return actions::state_to_json(s); });
      break;
    default:
      corvane::fuzz::check_stable(text, actions::state_record_from_json,
                                  [](const v3::UniswapV3State& s) { return actions::state_record_to_json(s); });
      break;
  }
  return 0;
}
