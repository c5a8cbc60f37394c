#include "protocols/uniswap_v3/actions/raw_action.h"

#include <ostream>

#include "records/json.h"

namespace corvane::uniswap_v3::actions {

using records::Content;
using records::Error;
using records::Result;

namespace action_form {

std::string lossy_text(std::string_view bytes) {
  if (!records::utf8_check(bytes)) return std::string(bytes);
  // Replace each invalid byte by U+FFFD; valid sequences are copied as they are.
  std::string out;
  size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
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

namespace {

// Takes the two keys of a flattened pair out of the leftover entries: exact key match, duplicate
// and missing keys reported by name, the first key tested first.
template <class T, class C>
Result<std::pair<T, T>> read_flat_pair(const Content::Map& entries, std::string_view k0, std::string_view k1,
                                       const records::ReadOptions& options) {
  std::pair<T, T> out{};
  bool seen0 = false;
  bool seen1 = false;
  for (const auto& [key, value] : entries) {
    const std::string* text = action_form::key_text(key);
    if (text == nullptr) continue;
    if (*text == k0 || *text == k1) {
      const bool first = *text == k0;
      bool& seen = first ? seen0 : seen1;
      if (seen) return records::fail(Error::duplicate_field(first ? k0 : k1));
      seen = true;
      if (auto st = action_form::read_content_value<C>(value, first ? out.first : out.second, options); !st)
        return records::fail(std::move(st.error()));
    }
  }
  if (!seen0) return records::fail(Error::missing_field(k0));
  if (!seen1) return records::fail(Error::missing_field(k1));
  return out;
}

}  // namespace

Result<PrefixTick> PrefixTick::deserialize_flattened(const Content::Map& entries, const records::ReadOptions& options) {
  auto p = read_flat_pair<SimInt24Config, records::Codec<SimInt24Config>>(entries, "tick_lower", "tick_upper", options);
  if (!p) return records::fail(std::move(p.error()));
  return PrefixTick{p->first, p->second};
}

Result<AmountRequested> AmountRequested::deserialize_flattened(const Content::Map& entries,
                                                               const records::ReadOptions& options) {
  auto p = read_flat_pair<SimUint128Config, records::Codec<SimUint128Config>>(entries, "amount_0_requested",
                                                                              "amount_1_requested", options);
  if (!p) return records::fail(std::move(p.error()));
  return AmountRequested{p->first, p->second};
}

std::string PrefixTick::debug() const {
  return "PrefixTick { tick_lower: " + debug_text(tick_lower) + ", tick_upper: " + debug_text(tick_upper) + " }";
}

std::string AmountRequested::debug() const {
  return "AmountRequested { amount_0_requested: " + debug_text(amount_0_requested) +
         ", amount_1_requested: " + debug_text(amount_1_requested) + " }";
}

const std::optional<EthAddrConfig>& RawUniswapV3Action::from() const {
  return std::visit([](const auto& v) -> const std::optional<EthAddrConfig>& { return v.from; }, value);
}

std::string RawUniswapV3Action::debug() const {
  struct Visitor {
    std::string operator()(const RawMint& v) const {
      return "RawMint { from: " + debug_text(v.from) + ", tick: " + v.tick.debug() +
             ", amount: " + debug_text(v.amount) + ", token_id: " + debug_text(v.token_id) + " }";
    }
    std::string operator()(const RawBurn& v) const {
      return "RawBurn { from: " + debug_text(v.from) + ", tick: " + v.tick.debug() +
             ", amount: " + debug_text(v.amount) + " }";
    }
    std::string operator()(const RawSwap& v) const {
      return "RawSwap { from: " + debug_text(v.from) + ", zero_for_one: " + debug_text(v.zero_for_one) +
             ", amount_specified: " + debug_text(v.amount_specified) +
             ", sqrt_price_limit_x96: " + debug_text(v.sqrt_price_limit_x96) + " }";
    }
    std::string operator()(const RawCollect& v) const {
      return "RawCollect { from: " + debug_text(v.from) + ", tick: " + v.tick.debug() +
             ", amount_requested: " + v.amount_requested.debug() + " }";
    }
  };
  return std::visit(Visitor{}, value);
}

std::ostream& operator<<(std::ostream& os, const RawUniswapV3Action& a) { return os << a.debug(); }

Result<RawUniswapV3Action> raw_action_from_json(std::string_view text) {
  return records::from_json<RawUniswapV3Action>(text);
}

std::string raw_action_to_json(const RawUniswapV3Action& action) { return records::to_json(action); }

}  // namespace corvane::uniswap_v3::actions
