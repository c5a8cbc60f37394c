#include "protocols/uniswap_v3/actions/generic_swap.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/codec.h"

namespace corvane::uniswap_v3::actions {
namespace {

// The amount as the decimal reader of the action forms reads it from the payload's document: an
// unsigned or a negative integer as itself, a valid UTF-8 text through the decimal parser. Floats
// (whose document text may read back as another kind) and everything else are left to that reader.
std::optional<Decimal> amount_of(const records::Content& value) {
  switch (value.kind()) {
    case records::Content::Kind::U64:
      return Decimal::from_u64(*value.get<std::uint64_t>());
    case records::Content::Kind::I64: {
      const std::int64_t v = *value.get<std::int64_t>();
      if (v >= 0) return std::nullopt;
      return Decimal::from_i64(v);
    }
    case records::Content::Kind::String: {
      const std::string& text = *value.get<std::string>();
      // Amount texts are ASCII: the full UTF-8 check only for a text that is not.
      const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      if (!ascii && records::utf8_check(text)) return std::nullopt;
      auto parsed = Decimal::parse(text);
      if (!parsed) return std::nullopt;
      return *parsed;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<PyUniswapV3Action::Swap> simple_user_swap(const ledger::GenericPayload& payload) {
  if (payload.name.as_str() != "swap" || payload.args.size() != 1) return std::nullopt;
  const auto& [key, value] = *payload.args.begin();
  const std::string_view name = key.as_str();
  const std::optional<Decimal> decimal = amount_of(value);
  if (!decimal) return std::nullopt;
  using S = PyUniswapV3SwapAmount;
  S amount;
  if (name == "amount0_in") {
    amount.value = S::Amount0In{{*decimal}};
  } else if (name == "amount1_in") {
    amount.value = S::Amount1In{{*decimal}};
  } else if (name == "amount0_out") {
    amount.value = S::Amount0Out{{*decimal}};
  } else if (name == "amount1_out") {
    amount.value = S::Amount1Out{{*decimal}};
  } else {
    return std::nullopt;
  }
  return PyUniswapV3Action::Swap{std::nullopt, PyUniswapV3SwapLimit{}, std::move(amount)};
}

}  // namespace corvane::uniswap_v3::actions
