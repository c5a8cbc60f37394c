/*
 * Reads a user swap's limit from a map of entries and explicitly instantiates the choice and
 * action templates for the user action types. It also provides debug text, stream output and a
 * JSON round trip for the action.
 */
#include "protocols/uniswap_v3/actions/user_action.h"

#include <ostream>

#include "records/content_reader.h"
#include "records/json.h"
#include "protocols/uniswap_v3/actions/action_enum_impl.h"

namespace corvane::uniswap_v3::actions {

using records::Content;
using records::Error;
using records::ReadOptions;
using records::Result;

std::string debug_text(const AmountConfig& v) { return config::debug_string(v); }
// Ratio debug text wraps the value's own debug string in the type name.
std::string debug_text(const AmountRatioConfig& v) { return "AmountRatioConfig(" + v.value.debug_string() + ")"; }

Result<PyUniswapV3SwapLimit> read_swap_limit(const Content::Map& entries, const ReadOptions& o) {
  // Gathered like a map: a key given twice counts with its last value.
  const Content* price = nullptr;
  const Content* sqrt_price = nullptr;
  // Keys without text are skipped. A later duplicate overwrites the pointer, so the last value
  // wins.
  for (const auto& [key, value] : entries) {
    const std::string* text = action_form::key_text(key);
    if (text == nullptr) continue;
    if (*text == "price_limit") price = &value;
    else if (*text == "sqrt_price_limit_x96") sqrt_price = &value;
  }
  // price_limit takes precedence: when both keys are present the sqrt limit is never read, which
  // is why the transformer erases price_limit when it writes a sqrt limit.
  if (price != nullptr) {
    // The limit keys are read as values of a JSON map, whose null is named "null".
    if (price->is_null()) return records::fail(Error::invalid_type("null", records::Codec<Decimal>::expecting));
    PyUniswapV3SwapLimit::PriceLimit p;
    records::ContentReader cr(*price, o);
    // The value is read as a token stream: the first token goes to the Decimal codec, and a
    // failure in either step becomes the result's error.
    auto t = cr.next();
    if (!t) return records::fail(std::move(t.error()));
    if (auto st = records::Codec<Decimal>::read(cr, *t, p.price_limit.value); !st)
      return records::fail(std::move(st.error()));
    return PyUniswapV3SwapLimit{p};
  }
  if (sqrt_price != nullptr) {
    PyUniswapV3SwapLimit::SqrtPriceLimitX96 s;
    if (auto st =
            action_form::read_content_value<records::Codec<SimUint160Config>>(*sqrt_price, s.sqrt_price_limit_x96, o);
        !st)
      return records::fail(std::move(st.error()));
    return PyUniswapV3SwapLimit{s};
  }
  // Neither key is present, so the result is the default-constructed limit, read as no limit.
  return PyUniswapV3SwapLimit{};
}

// The parts of the user action compiled once, here.
template struct action_enum::ChoicePart<PyUniswapV3Ticks>;
template struct action_enum::ChoicePart<PyUniswapV3MintAmount>;
template struct action_enum::ChoicePart<PyUniswapV3BurnAmount>;
template struct action_enum::ChoicePart<PyUniswapV3CollectAmount>;
template struct action_enum::ChoicePart<PyUniswapV3SwapAmount>;
template struct action_enum::ChoicePart<PyUniswapV3SwapLimit>;
template struct action_enum::UntaggedChoice<PyUniswapV3Ticks>;
template struct action_enum::UntaggedChoice<PyUniswapV3MintAmount>;
template struct action_enum::UntaggedChoice<PyUniswapV3BurnAmount>;
template struct action_enum::UntaggedChoice<PyUniswapV3CollectAmount>;
template struct action_enum::UntaggedChoice<PyUniswapV3SwapAmount>;
template class action_enum::ActionEnum<PyUniswapV3Action, user_action::Mint, user_action::Burn, user_action::Swap,
                                       user_action::Collect>;

// Streams the action's debug text.
std::ostream& operator<<(std::ostream& os, const PyUniswapV3Action& a) { return os << a.debug(); }

// A malformed or mistyped document comes back as the codec's error instead of an action.
Result<PyUniswapV3Action> user_action_from_json(std::string_view text) {
  return records::from_json<PyUniswapV3Action>(text);
}

std::string user_action_to_json(const PyUniswapV3Action& action) { return records::to_json(action); }

}  // namespace corvane::uniswap_v3::actions
