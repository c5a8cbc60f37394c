// The wide integer texts of pool actions (decimal or "0x" hex, signed with leading "-") and the
// tick texts of pool fields: read -> decimal text -> read is stable.
#include <string>

#include "fuzz_support.h"
#include "protocols/uniswap_v3/actions/value_types.h"
#include "protocols/uniswap_v3/fields/field_uniswap_v3.h"

namespace actions = corvane::uniswap_v3::actions;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = corvane::fuzz::as_text(data, size);
  const auto to_text = [](const auto& v) { return v.to_string(); };
  for (unsigned bits : {128u, 160u, 256u}) {
    corvane::fuzz::check_stable(
        text, [bits](std::string_view t) { return actions::parse_unsigned_text(t, bits); }, to_text);
  }
  corvane::fuzz::check_stable(text, [](std::string_view t) { return actions::parse_signed_text(t); }, to_text);
  corvane::fuzz::check_stable(
      text, [](std::string_view t) { return corvane::uniswap_v3::fields::parse_tick_text(t); },
      [](std::int32_t v) { return std::to_string(v); });
  return 0;
}
