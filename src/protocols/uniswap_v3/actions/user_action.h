#pragma once

// User pool actions: the four pool operations stated the way a script or a configuration thinks
// of them (whole-token decimal amounts, ranges as ticks or prices, shares of a position, price
// limits). Text form: {"name": "mint" | "burn" | "swap" | "collect", "args": {...}}, the range,
// amount and limit keys standing directly among the arguments; the variant of each is recognised
// by the keys present. The pool converts a user action into a raw action before it runs
// (conversions.h).

#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "config/value_forms.h"
#include "decimal/decimal.h"
#include "decimal/record_forms.h"
#include "records/codec.h"
#include "records/content.h"
#include "records/error.h"
#include "protocols/uniswap_v3/actions/action_enum.h"
#include "protocols/uniswap_v3/actions/raw_action.h"
#include "protocols/uniswap_v3/actions/value_types.h"

namespace corvane::uniswap_v3::actions {

using decimal::Decimal;

// A token amount or a price, in whole tokens (may be NaN; the conversions refuse it): the
// configuration's amount form.
using config::AmountConfig;
// A share, 0 to 1 (values outside are clamped by the conversions).
struct AmountRatioConfig {
  Decimal value;
  friend bool operator==(const AmountRatioConfig& a, const AmountRatioConfig& b) { return a.value.identical(b.value); }
};

std::string debug_text(const AmountConfig& v);       // AmountConfig(Normal(1.5))
std::string debug_text(const AmountRatioConfig& v);  // AmountRatioConfig(0.25)

// Writes a decimal as its canonical text ("NaN" when it is not a number).
template <class W>
void write_decimal(W& w, const Decimal& d) {
  char buf[Decimal::kMaxTextLength];
  const size_t n = d.write(buf);
  w.str(std::string_view(buf, n));
}

// An amount, price or share under its own key: written as its decimal text, read from a number or
// a text.
template <class T>
struct DecimalKey {
  template <class W>
  static void write(W& w, const T& v) {
    write_decimal(w, v.value);
  }
  template <class R>
  static records::Status read(R& r, records::Token& t, T& out) {
    return records::Codec<Decimal>::read(r, t, out.value);
  }
  static std::string debug(const T& v) { return debug_text(v); }
};

using AmountKey = DecimalKey<AmountConfig>;
using RatioKey = DecimalKey<AmountRatioConfig>;

// The parts of a user action are choices between records of keys that stand directly among the
// arguments. Each is recognised by the keys present (action_enum::UntaggedChoice), except the swap
// limit, which is looked up (read_swap_limit).

struct PyUniswapV3Ticks {
  struct Tick {
    PrefixTick tick;
    static constexpr std::string_view kName = "Tick";
    static constexpr auto fields() { return std::tuple{action_enum::flat("tick", &Tick::tick)}; }
    friend bool operator==(const Tick&, const Tick&) = default;
  };
  struct Price {
    AmountConfig price_lower;
    AmountConfig price_upper;
    static constexpr std::string_view kName = "Price";
    static constexpr auto fields() {
      return std::tuple{action_enum::key<AmountKey>("price_lower", &Price::price_lower),
                        action_enum::key<AmountKey>("price_upper", &Price::price_upper)};
    }
    friend bool operator==(const Price&, const Price&) = default;
  };
  static constexpr std::string_view kEnumName = "PyUniswapV3Ticks";
  std::variant<Tick, Price> value;
  friend bool operator==(const PyUniswapV3Ticks&, const PyUniswapV3Ticks&) = default;
};

// Records of one amount key, shared by the mint and the burn amounts.
namespace user_action_detail {
struct AmountOf {
  AmountConfig amount;
  static constexpr std::string_view kName = "Amount";
  static constexpr auto fields() { return std::tuple{action_enum::key<AmountKey>("amount", &AmountOf::amount)}; }
  friend bool operator==(const AmountOf&, const AmountOf&) = default;
};
struct Amount0Of {
  AmountConfig amount0;
  static constexpr std::string_view kName = "Amount0";
  static constexpr auto fields() { return std::tuple{action_enum::key<AmountKey>("amount0", &Amount0Of::amount0)}; }
  friend bool operator==(const Amount0Of&, const Amount0Of&) = default;
};
struct Amount1Of {
  AmountConfig amount1;
  static constexpr std::string_view kName = "Amount1";
  static constexpr auto fields() { return std::tuple{action_enum::key<AmountKey>("amount1", &Amount1Of::amount1)}; }
  friend bool operator==(const Amount1Of&, const Amount1Of&) = default;
};
}  // namespace user_action_detail

struct PyUniswapV3MintAmount {
  using Amount = user_action_detail::AmountOf;
  using Amount0 = user_action_detail::Amount0Of;
  using Amount1 = user_action_detail::Amount1Of;
  struct AmountDesired {
    AmountConfig amount0_desired;
    AmountConfig amount1_desired;
    AmountConfig amount0_min;
    AmountConfig amount1_min;
    static constexpr std::string_view kName = "AmountDesired";
    static constexpr auto fields() {
      using A = AmountDesired;
      return std::tuple{action_enum::key<AmountKey>("amount0_desired", &A::amount0_desired),
                        action_enum::key<AmountKey>("amount1_desired", &A::amount1_desired),
                        action_enum::key<AmountKey>("amount0_min", &A::amount0_min),
                        action_enum::key<AmountKey>("amount1_min", &A::amount1_min)};
    }
    friend bool operator==(const AmountDesired&, const AmountDesired&) = default;
  };
  static constexpr std::string_view kEnumName = "PyUniswapV3MintAmount";
  std::variant<Amount, Amount0, Amount1, AmountDesired> value;
  friend bool operator==(const PyUniswapV3MintAmount&, const PyUniswapV3MintAmount&) = default;
};

struct PyUniswapV3BurnAmount {
  using Amount = user_action_detail::AmountOf;
  using Amount0 = user_action_detail::Amount0Of;
  using Amount1 = user_action_detail::Amount1Of;
  struct AmountRatio {
    AmountRatioConfig amount_ratio;
    static constexpr std::string_view kName = "AmountRatio";
    static constexpr auto fields() {
      return std::tuple{action_enum::key<RatioKey>("amount_ratio", &AmountRatio::amount_ratio)};
    }
    friend bool operator==(const AmountRatio&, const AmountRatio&) = default;
  };
  static constexpr std::string_view kEnumName = "PyUniswapV3BurnAmount";
  std::variant<Amount, Amount0, Amount1, AmountRatio> value;
  friend bool operator==(const PyUniswapV3BurnAmount&, const PyUniswapV3BurnAmount&) = default;
};

struct PyUniswapV3CollectAmount {
  struct Normal {
    AmountConfig amount0;
    AmountConfig amount1;
    static constexpr std::string_view kName = "Normal";
    static constexpr auto fields() {
      return std::tuple{action_enum::key<AmountKey>("amount0", &Normal::amount0),
                        action_enum::key<AmountKey>("amount1", &Normal::amount1)};
    }
    friend bool operator==(const Normal&, const Normal&) = default;
  };
  struct Ratio {
    AmountRatioConfig amount_ratio_0;
    AmountRatioConfig amount_ratio_1;
    static constexpr std::string_view kName = "Ratio";
    static constexpr auto fields() {
      return std::tuple{action_enum::key<RatioKey>("amount_ratio_0", &Ratio::amount_ratio_0),
                        action_enum::key<RatioKey>("amount_ratio_1", &Ratio::amount_ratio_1)};
    }
    friend bool operator==(const Ratio&, const Ratio&) = default;
  };
  static constexpr std::string_view kEnumName = "PyUniswapV3CollectAmount";
  std::variant<Normal, Ratio> value;
  friend bool operator==(const PyUniswapV3CollectAmount&, const PyUniswapV3CollectAmount&) = default;
};

struct PyUniswapV3SwapAmount {
  struct Amount0In {
    AmountConfig amount0_in;
    static constexpr std::string_view kName = "Amount0In";
    static constexpr auto fields() {
      return std::tuple{action_enum::key<AmountKey>("amount0_in", &Amount0In::amount0_in)};
    }
    friend bool operator==(const Amount0In&, const Amount0In&) = default;
  };
  struct Amount1In {
    AmountConfig amount1_in;
    static constexpr std::string_view kName = "Amount1In";
    static constexpr auto fields() {
      return std::tuple{action_enum::key<AmountKey>("amount1_in", &Amount1In::amount1_in)};
    }
    friend bool operator==(const Amount1In&, const Amount1In&) = default;
  };
  struct Amount0Out {
    AmountConfig amount0_out;
    static constexpr std::string_view kName = "Amount0Out";
    static constexpr auto fields() {
      return std::tuple{action_enum::key<AmountKey>("amount0_out", &Amount0Out::amount0_out)};
    }
    friend bool operator==(const Amount0Out&, const Amount0Out&) = default;
  };
  struct Amount1Out {
    AmountConfig amount1_out;
    static constexpr std::string_view kName = "Amount1Out";
    static constexpr auto fields() {
      return std::tuple{action_enum::key<AmountKey>("amount1_out", &Amount1Out::amount1_out)};
    }
    friend bool operator==(const Amount1Out&, const Amount1Out&) = default;
  };
  static constexpr std::string_view kEnumName = "PyUniswapV3SwapAmount";
  std::variant<Amount0In, Amount1In, Amount0Out, Amount1Out> value;
  friend bool operator==(const PyUniswapV3SwapAmount&, const PyUniswapV3SwapAmount&) = default;
};

struct PyUniswapV3SwapLimit {
  struct PriceLimit {
    AmountConfig price_limit;
    static constexpr std::string_view kName = "PriceLimit";
    static constexpr auto fields() {
      return std::tuple{action_enum::key<AmountKey>("price_limit", &PriceLimit::price_limit)};
    }
    friend bool operator==(const PriceLimit&, const PriceLimit&) = default;
  };
  struct SqrtPriceLimitX96 {
    SimUint160Config sqrt_price_limit_x96;
    static constexpr std::string_view kName = "SqrtPriceLimitX96";
    static constexpr auto fields() {
      return std::tuple{action_enum::key<records::Codec<SimUint160Config>>("sqrt_price_limit_x96",
                                                                           &SqrtPriceLimitX96::sqrt_price_limit_x96)};
    }
    friend bool operator==(const SqrtPriceLimitX96&, const SqrtPriceLimitX96&) = default;
  };
  // monostate: no limit.
  std::variant<std::monostate, PriceLimit, SqrtPriceLimitX96> value;
  friend bool operator==(const PyUniswapV3SwapLimit&, const PyUniswapV3SwapLimit&) = default;
};

// A lookup, not a choice: "price_limit" when present (its reading error is the result), else
// "sqrt_price_limit_x96", else no limit.
records::Result<PyUniswapV3SwapLimit> read_swap_limit(const records::Content::Map& entries,
                                                      const records::ReadOptions& o);

namespace action_enum {
template <>
struct Flattened<PyUniswapV3Ticks> : UntaggedChoice<PyUniswapV3Ticks> {};
template <>
struct Flattened<PyUniswapV3MintAmount> : UntaggedChoice<PyUniswapV3MintAmount> {};
template <>
struct Flattened<PyUniswapV3BurnAmount> : UntaggedChoice<PyUniswapV3BurnAmount> {};
template <>
struct Flattened<PyUniswapV3CollectAmount> : UntaggedChoice<PyUniswapV3CollectAmount> {};
template <>
struct Flattened<PyUniswapV3SwapAmount> : UntaggedChoice<PyUniswapV3SwapAmount> {};
template <>
struct Flattened<PyUniswapV3SwapLimit> : ChoicePart<PyUniswapV3SwapLimit> {
  static Result<PyUniswapV3SwapLimit> read(const Content::Map& entries, const ReadOptions& o) {
    return read_swap_limit(entries, o);
  }
};
}  // namespace action_enum

// The four user actions; `from` and the mint's `token_id` are keys of their own, the rest are
// parts.
namespace user_action {

using From = records::Codec<EthAddrConfig>;

struct Mint {
  std::optional<EthAddrConfig> from;
  PyUniswapV3Ticks tick;
  PyUniswapV3MintAmount amount;
  std::optional<ArcStr> token_id;
  static constexpr std::string_view kName = "Mint";
  static constexpr auto args() {
    using namespace action_enum;
    return std::tuple{action_enum::key<From>("from", &Mint::from), flat("tick", &Mint::tick),
                      flat("amount", &Mint::amount), action_enum::key<ArcStrCodec>("token_id", &Mint::token_id)};
  }
  friend bool operator==(const Mint&, const Mint&) = default;
};
struct Burn {
  std::optional<EthAddrConfig> from;
  PyUniswapV3Ticks tick;
  PyUniswapV3BurnAmount amount;
  static constexpr std::string_view kName = "Burn";
  static constexpr auto args() {
    using namespace action_enum;
    return std::tuple{action_enum::key<From>("from", &Burn::from), flat("tick", &Burn::tick),
                      flat("amount", &Burn::amount)};
  }
  friend bool operator==(const Burn&, const Burn&) = default;
};
struct Swap {
  std::optional<EthAddrConfig> from;
  PyUniswapV3SwapLimit limit;
  PyUniswapV3SwapAmount amount;
  static constexpr std::string_view kName = "Swap";
  static constexpr auto args() {
    using namespace action_enum;
    return std::tuple{action_enum::key<From>("from", &Swap::from), flat("limit", &Swap::limit),
                      flat("amount", &Swap::amount)};
  }
  friend bool operator==(const Swap&, const Swap&) = default;
};
struct Collect {
  std::optional<EthAddrConfig> from;
  PyUniswapV3Ticks tick;
  PyUniswapV3CollectAmount amount;
  static constexpr std::string_view kName = "Collect";
  static constexpr auto args() {
    using namespace action_enum;
    return std::tuple{action_enum::key<From>("from", &Collect::from), flat("tick", &Collect::tick),
                      flat("amount", &Collect::amount)};
  }
  friend bool operator==(const Collect&, const Collect&) = default;
};

}  // namespace user_action

class PyUniswapV3Action : public action_enum::ActionEnum<PyUniswapV3Action, user_action::Mint, user_action::Burn,
                                                         user_action::Swap, user_action::Collect> {
 public:
  using Mint = user_action::Mint;
  using Burn = user_action::Burn;
  using Swap = user_action::Swap;
  using Collect = user_action::Collect;
  using ActionEnum::ActionEnum;

  static constexpr std::array<std::string_view, 4> kNames = {"mint", "burn", "swap", "collect"};
  static constexpr std::string_view kEnumName = "PyUniswapV3Action";
  static constexpr std::string_view kPayloadTypeName = "PyUniswapV3Action";
  // Keys of any kind other than the action's own are left to the parts.
  static constexpr bool kOnlyIdentifierKeys = false;
  // A map {name, args} in every layout.
  static constexpr bool kWrittenAsRecord = false;
};

std::ostream& operator<<(std::ostream& os, const PyUniswapV3Action& a);

records::Result<PyUniswapV3Action> user_action_from_json(std::string_view text);
std::string user_action_to_json(const PyUniswapV3Action& action);

}  // namespace corvane::uniswap_v3::actions

namespace corvane::records {

template <>
struct Codec<uniswap_v3::actions::PyUniswapV3Action>
    : uniswap_v3::actions::action_enum::ActionCodec<uniswap_v3::actions::PyUniswapV3Action> {};

}  // namespace corvane::records
