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
#include <variant>

#include "config/value_forms.h"
#include "decimal/decimal.h"
#include "decimal/record_forms.h"
#include "records/codec.h"
#include "records/content.h"
#include "records/error.h"
#include "protocols/uniswap_v3/actions/action_form.h"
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
  friend bool operator==(const AmountRatioConfig& a, const AmountRatioConfig& b) {
    return a.value.identical(b.value);
  }
};

struct PyUniswapV3Ticks {
  struct Tick {
    PrefixTick tick;
    friend bool operator==(const Tick&, const Tick&) = default;
  };
  struct Price {
    AmountConfig price_lower;
    AmountConfig price_upper;
    friend bool operator==(const Price&, const Price&) = default;
  };
  std::variant<Tick, Price> value;
  friend bool operator==(const PyUniswapV3Ticks&, const PyUniswapV3Ticks&) = default;
};

struct PyUniswapV3MintAmount {
  struct Amount { AmountConfig amount; friend bool operator==(const Amount&, const Amount&) = default; };
  struct Amount0 { AmountConfig amount0; friend bool operator==(const Amount0&, const Amount0&) = default; };
  struct Amount1 { AmountConfig amount1; friend bool operator==(const Amount1&, const Amount1&) = default; };
  struct AmountDesired {
    AmountConfig amount0_desired;
    AmountConfig amount1_desired;
    AmountConfig amount0_min;
    AmountConfig amount1_min;
    friend bool operator==(const AmountDesired&, const AmountDesired&) = default;
  };
  std::variant<Amount, Amount0, Amount1, AmountDesired> value;
  friend bool operator==(const PyUniswapV3MintAmount&, const PyUniswapV3MintAmount&) = default;
};

struct PyUniswapV3BurnAmount {
  struct Amount { AmountConfig amount; friend bool operator==(const Amount&, const Amount&) = default; };
  struct Amount0 { AmountConfig amount0; friend bool operator==(const Amount0&, const Amount0&) = default; };
  struct Amount1 { AmountConfig amount1; friend bool operator==(const Amount1&, const Amount1&) = default; };
  struct AmountRatio {
    AmountRatioConfig amount_ratio;
    friend bool operator==(const AmountRatio&, const AmountRatio&) = default;
  };
  std::variant<Amount, Amount0, Amount1, AmountRatio> value;
  friend bool operator==(const PyUniswapV3BurnAmount&, const PyUniswapV3BurnAmount&) = default;
};

struct PyUniswapV3CollectAmount {
  struct Normal {
    AmountConfig amount0;
    AmountConfig amount1;
    friend bool operator==(const Normal&, const Normal&) = default;
  };
  struct Ratio {
    AmountRatioConfig amount_ratio_0;
    AmountRatioConfig amount_ratio_1;
    friend bool operator==(const Ratio&, const Ratio&) = default;
  };
  std::variant<Normal, Ratio> value;
  friend bool operator==(const PyUniswapV3CollectAmount&, const PyUniswapV3CollectAmount&) = default;
};

struct PyUniswapV3SwapAmount {
  struct Amount0In { AmountConfig amount0_in; friend bool operator==(const Amount0In&, const Amount0In&) = default; };
  struct Amount1In { AmountConfig amount1_in; friend bool operator==(const Amount1In&, const Amount1In&) = default; };
  struct Amount0Out {
    AmountConfig amount0_out;
    friend bool operator==(const Amount0Out&, const Amount0Out&) = default;
  };
  struct Amount1Out {
    AmountConfig amount1_out;
    friend bool operator==(const Amount1Out&, const Amount1Out&) = default;
  };
  std::variant<Amount0In, Amount1In, Amount0Out, Amount1Out> value;
  friend bool operator==(const PyUniswapV3SwapAmount&, const PyUniswapV3SwapAmount&) = default;
};

struct PyUniswapV3SwapLimit {
  struct PriceLimit {
    AmountConfig price_limit;
    friend bool operator==(const PriceLimit&, const PriceLimit&) = default;
  };
  struct SqrtPriceLimitX96 {
    SimUint160Config sqrt_price_limit_x96;
    friend bool operator==(const SqrtPriceLimitX96&, const SqrtPriceLimitX96&) = default;
  };
  // monostate: no limit.
  std::variant<std::monostate, PriceLimit, SqrtPriceLimitX96> value;
  friend bool operator==(const PyUniswapV3SwapLimit&, const PyUniswapV3SwapLimit&) = default;
};

class PyUniswapV3Action {
 public:
  struct Mint {
    std::optional<EthAddrConfig> from;
    PyUniswapV3Ticks tick;
    PyUniswapV3MintAmount amount;
    std::optional<ArcStr> token_id;
    friend bool operator==(const Mint&, const Mint&) = default;
  };
  struct Burn {
    std::optional<EthAddrConfig> from;
    PyUniswapV3Ticks tick;
    PyUniswapV3BurnAmount amount;
    friend bool operator==(const Burn&, const Burn&) = default;
  };
  struct Swap {
    std::optional<EthAddrConfig> from;
    PyUniswapV3SwapLimit limit;
    PyUniswapV3SwapAmount amount;
    friend bool operator==(const Swap&, const Swap&) = default;
  };
  struct Collect {
    std::optional<EthAddrConfig> from;
    PyUniswapV3Ticks tick;
    PyUniswapV3CollectAmount amount;
    friend bool operator==(const Collect&, const Collect&) = default;
  };

  using Variant = std::variant<Mint, Burn, Swap, Collect>;
  static constexpr std::array<std::string_view, 4> kNames = {"mint", "burn", "swap", "collect"};
  static constexpr std::string_view kEnumName = "PyUniswapV3Action";
  static constexpr std::string_view kPayloadTypeName = "PyUniswapV3Action";

  PyUniswapV3Action() = default;
  PyUniswapV3Action(Mint v) : value(std::move(v)) {}     // NOLINT(google-explicit-constructor)
  PyUniswapV3Action(Burn v) : value(std::move(v)) {}     // NOLINT(google-explicit-constructor)
  PyUniswapV3Action(Swap v) : value(std::move(v)) {}     // NOLINT(google-explicit-constructor)
  PyUniswapV3Action(Collect v) : value(std::move(v)) {}  // NOLINT(google-explicit-constructor)

  std::string_view name() const { return kNames[value.index()]; }
  const std::optional<EthAddrConfig>& from() const;
  std::string debug() const;

  template <class R>
  static records::Status read_args(R& r, records::Token& t, int variant, PyUniswapV3Action& out);

  friend bool operator==(const PyUniswapV3Action&, const PyUniswapV3Action&) = default;

  Variant value;
};

std::ostream& operator<<(std::ostream& os, const PyUniswapV3Action& a);

records::Result<PyUniswapV3Action> user_action_from_json(std::string_view text);
std::string user_action_to_json(const PyUniswapV3Action& action);

// ---- reading the flattened parts --------------------------------------------------------------

// Each reads from all the entries that the action's own fields left over, ignoring the keys it
// does not know; the first variant (in declared order) whose keys are all present with readable
// values wins, else "data did not match any variant of untagged enum <type>".
records::Result<PyUniswapV3Ticks> read_ticks(const records::Content::Map& entries, const records::ReadOptions& o);
records::Result<PyUniswapV3MintAmount> read_mint_amount(const records::Content::Map& entries,
                                                        const records::ReadOptions& o);
records::Result<PyUniswapV3BurnAmount> read_burn_amount(const records::Content::Map& entries,
                                                        const records::ReadOptions& o);
records::Result<PyUniswapV3CollectAmount> read_collect_amount(const records::Content::Map& entries,
                                                              const records::ReadOptions& o);
records::Result<PyUniswapV3SwapAmount> read_swap_amount(const records::Content::Map& entries,
                                                        const records::ReadOptions& o);
// A lookup, not a choice: "price_limit" when present (its reading error is the result), else
// "sqrt_price_limit_x96", else no limit.
records::Result<PyUniswapV3SwapLimit> read_swap_limit(const records::Content::Map& entries,
                                                      const records::ReadOptions& o);

template <class R>
records::Status PyUniswapV3Action::read_args(R& r, records::Token& t, int variant, PyUniswapV3Action& out) {
  using records::Content;
  using records::Error;
  using records::Tok;
  using records::fail;
  static constexpr std::array<std::string_view, 4> kExpecting = {
      "struct variant PyUniswapV3Action::Mint", "struct variant PyUniswapV3Action::Burn",
      "struct variant PyUniswapV3Action::Swap", "struct variant PyUniswapV3Action::Collect"};
  if (t.kind != Tok::Map)
    return fail(r.invalid_type(t, kExpecting[static_cast<size_t>(variant)], records::Want::Other));
  std::optional<EthAddrConfig> from;
  std::optional<ArcStr> token_id;
  bool seen_from = false;
  bool seen_token_id = false;
  Content::Map leftovers;
  for (;;) {
    auto more = r.map_next(t);
    if (!more) return fail(std::move(more.error()));
    if (!*more) break;
    auto kt = r.next_key(t);
    if (!kt) return fail(std::move(kt.error()));
    const bool text_key = kt->kind == Tok::Str || kt->kind == Tok::Bytes;
    if (text_key && kt->s == "from") {
      if (seen_from) return fail(r.error(Error::duplicate_field("from")));
      seen_from = true;
      if (auto st = raw_action_detail::read_next<records::Codec<std::optional<EthAddrConfig>>>(r, from); !st) return st;
      continue;
    }
    if (text_key && variant == 0 && kt->s == "token_id") {
      if (seen_token_id) return fail(r.error(Error::duplicate_field("token_id")));
      seen_token_id = true;
      if (auto st = raw_action_detail::read_optional_text(r, token_id); !st) return st;
      continue;
    }
    auto& entry = leftovers.emplace_back();
    if (auto st = records::read_content(r, *kt, entry.first); !st) return st;
    auto vt = r.next();
    if (!vt) return fail(std::move(vt.error()));
    if (auto st = records::read_content(r, *vt, entry.second); !st) return st;
  }
  const auto& o = r.options();
  auto lift = [&](records::Error e) { return fail(r.error(std::move(e))); };
  switch (variant) {
    case 0: {
      auto tick = read_ticks(leftovers, o);
      if (!tick) return lift(std::move(tick.error()));
      auto amount = read_mint_amount(leftovers, o);
      if (!amount) return lift(std::move(amount.error()));
      out.value = Mint{from, std::move(*tick), std::move(*amount), token_id};
      return {};
    }
    case 1: {
      auto tick = read_ticks(leftovers, o);
      if (!tick) return lift(std::move(tick.error()));
      auto amount = read_burn_amount(leftovers, o);
      if (!amount) return lift(std::move(amount.error()));
      out.value = Burn{from, std::move(*tick), std::move(*amount)};
      return {};
    }
    case 2: {
      auto limit = read_swap_limit(leftovers, o);
      if (!limit) return lift(std::move(limit.error()));
      auto amount = read_swap_amount(leftovers, o);
      if (!amount) return lift(std::move(amount.error()));
      out.value = Swap{from, std::move(*limit), std::move(*amount)};
      return {};
    }
    default: {
      auto tick = read_ticks(leftovers, o);
      if (!tick) return lift(std::move(tick.error()));
      auto amount = read_collect_amount(leftovers, o);
      if (!amount) return lift(std::move(amount.error()));
      out.value = Collect{from, std::move(*tick), std::move(*amount)};
      return {};
    }
  }
}

// Writes a decimal as its canonical text ("NaN" when it is not a number).
template <class W>
void write_decimal(W& w, const Decimal& d) {
  char buf[Decimal::kMaxTextLength];
  const size_t n = d.write(buf);
  w.str(std::string_view(buf, n));
}

}  // namespace corvane::uniswap_v3::actions

namespace corvane::records {

template <>
struct Codec<uniswap_v3::actions::PyUniswapV3Action> {
  template <class W>
  static void write(W& w, const uniswap_v3::actions::PyUniswapV3Action& a);
  template <class R>
  static Status read(R& r, Token& t, uniswap_v3::actions::PyUniswapV3Action& out) {
    return uniswap_v3::actions::action_form::read_action<uniswap_v3::actions::PyUniswapV3Action>(r, t, out);
  }
};

template <class W>
void Codec<uniswap_v3::actions::PyUniswapV3Action>::write(W& w, const uniswap_v3::actions::PyUniswapV3Action& a) {
  using namespace uniswap_v3;
  using namespace uniswap_v3::actions;
  w.begin_map(2);
  w.key("name");
  w.str(a.name());
  w.key("args");
  auto entry = [&](std::string_view key, const Decimal& d) {
    w.key(key);
    write_decimal(w, d);
  };
  auto ticks = [&](const PyUniswapV3Ticks& t) {
    if (const auto* tick = std::get_if<PyUniswapV3Ticks::Tick>(&t.value)) {
      w.key("tick_lower");
      w.i64(tick->tick.tick_lower.value);
      w.key("tick_upper");
      w.i64(tick->tick.tick_upper.value);
    } else {
      const auto& price = std::get<PyUniswapV3Ticks::Price>(t.value);
      entry("price_lower", price.price_lower.value);
      entry("price_upper", price.price_upper.value);
    }
  };
  const size_t from_n = a.from() ? 1 : 0;
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        auto from = [&] {
          if (!v.from) return;
          w.key("from");
          Codec<EthAddrConfig>::write(w, *v.from);
        };
        if constexpr (std::is_same_v<V, PyUniswapV3Action::Mint>) {
          const size_t amount_n = std::holds_alternative<PyUniswapV3MintAmount::AmountDesired>(v.amount.value) ? 4 : 1;
          w.begin_map(from_n + 2 + amount_n + (v.token_id ? 1 : 0));
          from();
          ticks(v.tick);
          std::visit(
              [&](const auto& m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, PyUniswapV3MintAmount::Amount>) entry("amount", m.amount.value);
                else if constexpr (std::is_same_v<M, PyUniswapV3MintAmount::Amount0>) entry("amount0", m.amount0.value);
                else if constexpr (std::is_same_v<M, PyUniswapV3MintAmount::Amount1>) entry("amount1", m.amount1.value);
                else {
                  entry("amount0_desired", m.amount0_desired.value);
                  entry("amount1_desired", m.amount1_desired.value);
                  entry("amount0_min", m.amount0_min.value);
                  entry("amount1_min", m.amount1_min.value);
                }
              },
              v.amount.value);
          if (v.token_id) {
            w.key("token_id");
            ArcStrCodec::write(w, *v.token_id);
          }
        } else if constexpr (std::is_same_v<V, PyUniswapV3Action::Burn>) {
          w.begin_map(from_n + 3);
          from();
          ticks(v.tick);
          std::visit(
              [&](const auto& m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, PyUniswapV3BurnAmount::Amount>) entry("amount", m.amount.value);
                else if constexpr (std::is_same_v<M, PyUniswapV3BurnAmount::Amount0>) entry("amount0", m.amount0.value);
                else if constexpr (std::is_same_v<M, PyUniswapV3BurnAmount::Amount1>) entry("amount1", m.amount1.value);
                else entry("amount_ratio", m.amount_ratio.value);
              },
              v.amount.value);
        } else if constexpr (std::is_same_v<V, PyUniswapV3Action::Swap>) {
          w.begin_map(from_n + 1 + (v.limit.value.index() == 0 ? 0 : 1));
          from();
          if (const auto* p = std::get_if<PyUniswapV3SwapLimit::PriceLimit>(&v.limit.value)) {
            entry("price_limit", p->price_limit.value);
          } else if (const auto* s = std::get_if<PyUniswapV3SwapLimit::SqrtPriceLimitX96>(&v.limit.value)) {
            w.key("sqrt_price_limit_x96");
            Codec<SimUint160Config>::write(w, s->sqrt_price_limit_x96);
          }
          std::visit(
              [&](const auto& m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, PyUniswapV3SwapAmount::Amount0In>) entry("amount0_in", m.amount0_in.value);
                else if constexpr (std::is_same_v<M, PyUniswapV3SwapAmount::Amount1In>) entry("amount1_in", m.amount1_in.value);
                else if constexpr (std::is_same_v<M, PyUniswapV3SwapAmount::Amount0Out>) entry("amount0_out", m.amount0_out.value);
                else entry("amount1_out", m.amount1_out.value);
              },
              v.amount.value);
        } else {
          w.begin_map(from_n + 4);
          from();
          ticks(v.tick);
          if (const auto* n = std::get_if<PyUniswapV3CollectAmount::Normal>(&v.amount.value)) {
            entry("amount0", n->amount0.value);
            entry("amount1", n->amount1.value);
          } else {
            const auto& q = std::get<PyUniswapV3CollectAmount::Ratio>(v.amount.value);
            entry("amount_ratio_0", q.amount_ratio_0.value);
            entry("amount_ratio_1", q.amount_ratio_1.value);
          }
        }
        w.end_map();
      },
      a.value);
  w.end_map();
}

}  // namespace corvane::records
