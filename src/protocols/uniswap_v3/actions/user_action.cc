#include "protocols/uniswap_v3/actions/user_action.h"

#include <ostream>

#include "records/content_reader.h"
#include "records/json.h"

namespace corvane::uniswap_v3::actions {

using records::Content;
using records::Error;
using records::ReadOptions;
using records::Result;

namespace {

// One variant of a flattened form, all of whose fields are decimals. A text key names a field
// exactly; an unsigned integer key names the field at that position (other integers are
// ignored); a key of any other kind, a field met twice, a value that does not read or a missing
// field makes the variant fail.
template <size_t N>
bool read_decimal_variant(const Content::Map& entries, const std::array<std::string_view, N>& names,
                          std::array<Decimal, N>& out, const ReadOptions& options) {
  std::array<bool, N> seen{};
  for (const auto& [key, value] : entries) {
    size_t idx = N;
    if (const std::string* text = action_form::key_text(key)) {
      for (size_t i = 0; i < N; ++i)
        if (names[i] == *text) idx = i;
      if (idx == N) continue;
    } else if (const auto* u = key.template get<uint64_t>()) {
      if (*u >= N) continue;
      idx = static_cast<size_t>(*u);
    } else {
      return false;
    }
    if (seen[idx]) return false;
    seen[idx] = true;
    records::ContentReader cr(value, options);
    auto t = cr.next();
    if (!t || !records::Codec<Decimal>::read(cr, *t, out[idx])) return false;
  }
  for (bool s : seen)
    if (!s) return false;
  return true;
}

template <size_t N>
std::optional<std::array<Decimal, N>> try_variant(const Content::Map& entries,
                                                  const std::array<std::string_view, N>& names,
                                                  const ReadOptions& options) {
  std::array<Decimal, N> out{};
  if (!read_decimal_variant(entries, names, out, options)) return std::nullopt;
  return out;
}

std::array<std::string_view, 1> one(std::string_view n) { return {n}; }

std::string amount_debug(const AmountConfig& a) { return config::debug_string(a); }
std::string ratio_debug(const AmountRatioConfig& a) { return "AmountRatioConfig(" + a.value.debug_string() + ")"; }

std::string ticks_debug(const PyUniswapV3Ticks& t) {
  if (const auto* tick = std::get_if<PyUniswapV3Ticks::Tick>(&t.value)) return "Tick { tick: " + tick->tick.debug() + " }";
  const auto& p = std::get<PyUniswapV3Ticks::Price>(t.value);
  return "Price { price_lower: " + amount_debug(p.price_lower) + ", price_upper: " + amount_debug(p.price_upper) + " }";
}

std::string one_field(std::string_view variant, std::string_view field, const std::string& value) {
  return std::string(variant) + " { " + std::string(field) + ": " + value + " }";
}

std::string mint_amount_debug(const PyUniswapV3MintAmount& a) {
  using M = PyUniswapV3MintAmount;
  if (const auto* v = std::get_if<M::Amount>(&a.value)) return one_field("Amount", "amount", amount_debug(v->amount));
  if (const auto* v = std::get_if<M::Amount0>(&a.value)) return one_field("Amount0", "amount0", amount_debug(v->amount0));
  if (const auto* v = std::get_if<M::Amount1>(&a.value)) return one_field("Amount1", "amount1", amount_debug(v->amount1));
  const auto& d = std::get<M::AmountDesired>(a.value);
  return "AmountDesired { amount0_desired: " + amount_debug(d.amount0_desired) +
         ", amount1_desired: " + amount_debug(d.amount1_desired) + ", amount0_min: " + amount_debug(d.amount0_min) +
         ", amount1_min: " + amount_debug(d.amount1_min) + " }";
}

std::string burn_amount_debug(const PyUniswapV3BurnAmount& a) {
  using B = PyUniswapV3BurnAmount;
  if (const auto* v = std::get_if<B::Amount>(&a.value)) return one_field("Amount", "amount", amount_debug(v->amount));
  if (const auto* v = std::get_if<B::Amount0>(&a.value)) return one_field("Amount0", "amount0", amount_debug(v->amount0));
  if (const auto* v = std::get_if<B::Amount1>(&a.value)) return one_field("Amount1", "amount1", amount_debug(v->amount1));
  return one_field("AmountRatio", "amount_ratio", ratio_debug(std::get<B::AmountRatio>(a.value).amount_ratio));
}

std::string collect_amount_debug(const PyUniswapV3CollectAmount& a) {
  if (const auto* n = std::get_if<PyUniswapV3CollectAmount::Normal>(&a.value))
    return "Normal { amount0: " + amount_debug(n->amount0) + ", amount1: " + amount_debug(n->amount1) + " }";
  const auto& r = std::get<PyUniswapV3CollectAmount::Ratio>(a.value);
  return "Ratio { amount_ratio_0: " + ratio_debug(r.amount_ratio_0) + ", amount_ratio_1: " + ratio_debug(r.amount_ratio_1) +
         " }";
}

std::string swap_amount_debug(const PyUniswapV3SwapAmount& a) {
  using S = PyUniswapV3SwapAmount;
  if (const auto* v = std::get_if<S::Amount0In>(&a.value)) return one_field("Amount0In", "amount0_in", amount_debug(v->amount0_in));
  if (const auto* v = std::get_if<S::Amount1In>(&a.value)) return one_field("Amount1In", "amount1_in", amount_debug(v->amount1_in));
  if (const auto* v = std::get_if<S::Amount0Out>(&a.value))
    return one_field("Amount0Out", "amount0_out", amount_debug(v->amount0_out));
  return one_field("Amount1Out", "amount1_out", amount_debug(std::get<S::Amount1Out>(a.value).amount1_out));
}

std::string limit_debug(const PyUniswapV3SwapLimit& l) {
  if (const auto* p = std::get_if<PyUniswapV3SwapLimit::PriceLimit>(&l.value))
    return one_field("PriceLimit", "price_limit", amount_debug(p->price_limit));
  if (const auto* s = std::get_if<PyUniswapV3SwapLimit::SqrtPriceLimitX96>(&l.value))
    return one_field("SqrtPriceLimitX96", "sqrt_price_limit_x96", debug_text(s->sqrt_price_limit_x96));
  return "None";
}

}  // namespace

Result<PyUniswapV3Ticks> read_ticks(const Content::Map& entries, const ReadOptions& o) {
  if (auto tick = PrefixTick::deserialize_flattened(entries, o)) return PyUniswapV3Ticks{PyUniswapV3Ticks::Tick{*tick}};
  if (auto p = try_variant<2>(entries, {"price_lower", "price_upper"}, o))
    return PyUniswapV3Ticks{PyUniswapV3Ticks::Price{{(*p)[0]}, {(*p)[1]}}};
  return records::fail(Error::untagged("PyUniswapV3Ticks"));
}

Result<PyUniswapV3MintAmount> read_mint_amount(const Content::Map& entries, const ReadOptions& o) {
  using M = PyUniswapV3MintAmount;
  if (auto v = try_variant(entries, one("amount"), o)) return M{M::Amount{{(*v)[0]}}};
  if (auto v = try_variant(entries, one("amount0"), o)) return M{M::Amount0{{(*v)[0]}}};
  if (auto v = try_variant(entries, one("amount1"), o)) return M{M::Amount1{{(*v)[0]}}};
  if (auto v = try_variant<4>(entries, {"amount0_desired", "amount1_desired", "amount0_min", "amount1_min"}, o))
    return M{M::AmountDesired{{(*v)[0]}, {(*v)[1]}, {(*v)[2]}, {(*v)[3]}}};
  return records::fail(Error::untagged("PyUniswapV3MintAmount"));
}

Result<PyUniswapV3BurnAmount> read_burn_amount(const Content::Map& entries, const ReadOptions& o) {
  using B = PyUniswapV3BurnAmount;
  if (auto v = try_variant(entries, one("amount"), o)) return B{B::Amount{{(*v)[0]}}};
  if (auto v = try_variant(entries, one("amount0"), o)) return B{B::Amount0{{(*v)[0]}}};
  if (auto v = try_variant(entries, one("amount1"), o)) return B{B::Amount1{{(*v)[0]}}};
  if (auto v = try_variant(entries, one("amount_ratio"), o)) return B{B::AmountRatio{{(*v)[0]}}};
  return records::fail(Error::untagged("PyUniswapV3BurnAmount"));
}

Result<PyUniswapV3CollectAmount> read_collect_amount(const Content::Map& entries, const ReadOptions& o) {
  using C = PyUniswapV3CollectAmount;
  if (auto v = try_variant<2>(entries, {"amount0", "amount1"}, o)) return C{C::Normal{{(*v)[0]}, {(*v)[1]}}};
  if (auto v = try_variant<2>(entries, {"amount_ratio_0", "amount_ratio_1"}, o)) return C{C::Ratio{{(*v)[0]}, {(*v)[1]}}};
  return records::fail(Error::untagged("PyUniswapV3CollectAmount"));
}

Result<PyUniswapV3SwapAmount> read_swap_amount(const Content::Map& entries, const ReadOptions& o) {
  using S = PyUniswapV3SwapAmount;
  if (auto v = try_variant(entries, one("amount0_in"), o)) return S{S::Amount0In{{(*v)[0]}}};
  if (auto v = try_variant(entries, one("amount1_in"), o)) return S{S::Amount1In{{(*v)[0]}}};
  if (auto v = try_variant(entries, one("amount0_out"), o)) return S{S::Amount0Out{{(*v)[0]}}};
  if (auto v = try_variant(entries, one("amount1_out"), o)) return S{S::Amount1Out{{(*v)[0]}}};
  return records::fail(Error::untagged("PyUniswapV3SwapAmount"));
}

Result<PyUniswapV3SwapLimit> read_swap_limit(const Content::Map& entries, const ReadOptions& o) {
  // Gathered like a map: a key given twice counts with its last value.
  const Content* price = nullptr;
  const Content* sqrt_price = nullptr;
  for (const auto& [key, value] : entries) {
    const std::string* text = action_form::key_text(key);
    if (text == nullptr) continue;
    if (*text == "price_limit") price = &value;
    else if (*text == "sqrt_price_limit_x96") sqrt_price = &value;
  }
  if (price != nullptr) {
    // The limit keys are read as values of a JSON map, whose null is named "null".
    if (price->is_null()) return records::fail(Error::invalid_type("null", records::Codec<Decimal>::expecting));
    PyUniswapV3SwapLimit::PriceLimit p;
    records::ContentReader cr(*price, o);
    auto t = cr.next();
    if (!t) return records::fail(std::move(t.error()));
    if (auto st = records::Codec<Decimal>::read(cr, *t, p.price_limit.value); !st) return records::fail(std::move(st.error()));
    return PyUniswapV3SwapLimit{p};
  }
  if (sqrt_price != nullptr) {
    PyUniswapV3SwapLimit::SqrtPriceLimitX96 s;
    if (auto st = action_form::read_content_value<records::Codec<SimUint160Config>>(*sqrt_price, s.sqrt_price_limit_x96, o);
        !st)
      return records::fail(std::move(st.error()));
    return PyUniswapV3SwapLimit{s};
  }
  return PyUniswapV3SwapLimit{};
}

const std::optional<EthAddrConfig>& PyUniswapV3Action::from() const {
  return std::visit([](const auto& v) -> const std::optional<EthAddrConfig>& { return v.from; }, value);
}

std::string PyUniswapV3Action::debug() const {
  struct Visitor {
    std::string operator()(const PyUniswapV3Action::Mint& v) const {
      return "Mint { from: " + debug_text(v.from) + ", tick: " + ticks_debug(v.tick) +
             ", amount: " + mint_amount_debug(v.amount) + ", token_id: " + debug_text(v.token_id) + " }";
    }
    std::string operator()(const PyUniswapV3Action::Burn& v) const {
      return "Burn { from: " + debug_text(v.from) + ", tick: " + ticks_debug(v.tick) +
             ", amount: " + burn_amount_debug(v.amount) + " }";
    }
    std::string operator()(const PyUniswapV3Action::Swap& v) const {
      return "Swap { from: " + debug_text(v.from) + ", limit: " + limit_debug(v.limit) +
             ", amount: " + swap_amount_debug(v.amount) + " }";
    }
    std::string operator()(const PyUniswapV3Action::Collect& v) const {
      return "Collect { from: " + debug_text(v.from) + ", tick: " + ticks_debug(v.tick) +
             ", amount: " + collect_amount_debug(v.amount) + " }";
    }
  };
  return std::visit(Visitor{}, value);
}

std::ostream& operator<<(std::ostream& os, const PyUniswapV3Action& a) { return os << a.debug(); }

Result<PyUniswapV3Action> user_action_from_json(std::string_view text) {
  return records::from_json<PyUniswapV3Action>(text);
}

std::string user_action_to_json(const PyUniswapV3Action& action) { return records::to_json(action); }

}  // namespace corvane::uniswap_v3::actions
