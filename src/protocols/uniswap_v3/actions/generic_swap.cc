#include "protocols/uniswap_v3/actions/generic_swap.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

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

std::optional<PyUniswapV3SwapAmount> swap_amount_named(std::string_view key) {
  using S = PyUniswapV3SwapAmount;
  if (key == "amount0_in") return S{S::Amount0In{}};
  if (key == "amount1_in") return S{S::Amount1In{}};
  if (key == "amount0_out") return S{S::Amount0Out{}};
  if (key == "amount1_out") return S{S::Amount1Out{}};
  return std::nullopt;
}

std::optional<PyUniswapV3Action::Swap> simple_user_swap(const ledger::GenericPayload& payload) {
  if (payload.name.as_str() != "swap" || payload.args.size() != 1) return std::nullopt;
  const auto& [key, value] = *payload.args.begin();
  std::optional<PyUniswapV3SwapAmount> amount = swap_amount_named(key.as_str());
  if (!amount) return std::nullopt;
  const std::optional<Decimal> decimal = amount_of(value);
  if (!decimal) return std::nullopt;
  std::visit([&](auto& named) { named = std::decay_t<decltype(named)>{{*decimal}}; }, amount->value);
  return PyUniswapV3Action::Swap{std::nullopt, PyUniswapV3SwapLimit{}, std::move(*amount)};
}

}  // namespace corvane::uniswap_v3::actions
