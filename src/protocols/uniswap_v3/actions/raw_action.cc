/*
 * Turns raw bytes into text, compiles the raw action's enum machinery here once, and gives the raw
 * action its debug stream output and its JSON read and write entry points.
 */
#include "protocols/uniswap_v3/actions/raw_action.h"

#include <ostream>

#include "records/json.h"
#include "protocols/uniswap_v3/actions/action_enum_impl.h"

namespace corvane::uniswap_v3::actions {

using records::Result;

namespace action_form {

std::string lossy_text(std::string_view bytes) {
  // If utf8_check gives false for the whole input, the bytes are copied as they are; the loop runs
  // only otherwise.
  if (!records::utf8_check(bytes)) return std::string(bytes);
  // Replace each invalid byte by U+FFFD; valid sequences are copied as they are.
  std::string out;
  size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // The sequence length comes from the lead byte: 0xe2 gives 3, and a continuation byte such as
    // 0x80 gives 0. A length of 0, a sequence cut off by the end, or a failed check gives U+FFFD
    // for one byte, after which the walk moves on by one byte.
    size_t len = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
    if (len > 0 && i + len <= bytes.size() && !records::utf8_check(bytes.substr(i, len))) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xef\xbf\xbd");
      ++i;
    }
  }
  return out;
}

}  // namespace action_form

// The parts of the raw action compiled once, here.
template struct action_enum::Flattened<PrefixTick>;
template struct action_enum::Flattened<AmountRequested>;
template class action_enum::ActionEnum<RawUniswapV3Action, RawMint, RawBurn, RawSwap, RawCollect>;

std::ostream& operator<<(std::ostream& os, const RawUniswapV3Action& a) { return os << a.debug(); }

Result<RawUniswapV3Action> raw_action_from_json(std::string_view text) {
  return records::from_json<RawUniswapV3Action>(text);
}

std::string raw_action_to_json(const RawUniswapV3Action& action) { return records::to_json(action); }

}  // namespace corvane::uniswap_v3::actions
