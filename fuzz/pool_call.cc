// Pool calls of recorded blocks: the call name (first byte picks one of the accepted names, or
// takes the rest of the input up to a newline) and the call's data as JSON, read and turned
// into the raw action the simulated pool runs. The calls have no writer: every input must read
// or fail cleanly, and a call that reads must convert.
#include <string>

#include "fuzz_support.h"
#include "protocols/uniswap_v3/replay_generator/pool_call.h"
#include "records/content.h"
#include "records/json.h"
#include "protocols/uniswap_v3/actions/raw_action.h"

namespace hg = corvane::uniswap_v3::replay_generator;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto rest = corvane::fuzz::as_text(data + 1, size - 1);
  std::string_view name;
  constexpr std::size_t kNames = std::size(hg::UniswapV3PoolCall::kNames);
  if (data[0] < kNames) {
    name = hg::UniswapV3PoolCall::kNames[data[0]];
  } else {
    const auto end = rest.find('\n');
    name = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  auto content = corvane::records::from_json<corvane::records::Content>(rest);
  if (!content) return 0;
  auto call = hg::UniswapV3PoolCall::read(name, *content);
  if (call) (void)corvane::uniswap_v3::actions::raw_action_to_json(call->to_raw_action());
  return 0;
}
