#include "protocols/uniswap_v3/actions/transformer.h"

#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>

#include "protocols/uniswap_v3/pool/types.h"
#include "protocols/uniswap_v3/actions/action_payloads.h"
#include "protocols/uniswap_v3/actions/conversions.h"
#include "protocols/uniswap_v3/actions/generic_swap.h"

namespace corvane::uniswap_v3::actions {
namespace {

// Correctly rounded: the bits below the top 64 are folded into a sticky bit before the one
// rounding of the 64-bit integer to a double.
double to_double(const U160& v) {
  const unsigned n = v.bit_length();
  if (n <= 64) return static_cast<double>(v.low_u64());
  const unsigned shift = n - 64;
  std::uint64_t top = (v >> shift).low_u64();
  if (!((v >> shift) << shift == v)) top |= 1;
  return std::ldexp(static_cast<double>(top), static_cast<int>(shift));
}

// The integer part of a finite x in [1, 2^160).
U160 from_double(double x) {
  int exponent = 0;
  const double mantissa = std::frexp(x, &exponent);  // x = mantissa * 2^exponent, mantissa in [0.5, 1)
  const auto m = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
  const int shift = exponent - 53;
  const U160 wide(m);
  return shift >= 0 ? wide << static_cast<unsigned>(shift) : wide >> static_cast<unsigned>(-shift);
}

const types::Identifier& zero_for_one_key() {
  static const types::Identifier key = *types::Identifier::make("zero_for_one");
  return key;
}
const types::Identifier& sqrt_limit_key() {
  static const types::Identifier key = *types::Identifier::make("sqrt_price_limit_x96");
  return key;
}
const types::Identifier& price_limit_key() {
  static const types::Identifier key = *types::Identifier::make("price_limit");
  return key;
}

struct Recognised {
  bool zero_for_one;
  bool has_limit;
  // A generic user swap: its "price_limit" is read before its sqrt limit, so it goes when the
  // sqrt limit is written.
  bool drops_price_limit = false;
};

// A generic payload stands for a swap in two forms, each recognised as the action it is read into.
// "raw_swap" is the raw swap: its direction is the boolean under "zero_for_one", and its limit, an
// optional key, reads a null as none. "swap" is the user swap: its direction follows from its amount
// key, and a limit key counts whatever its value (the reading refuses a null limit rather than
// taking it for none).
std::optional<Recognised> recognise_generic(const ledger::GenericPayload& generic) {
  const std::string_view name = generic.name.as_str();
  if (name == "raw_swap") {
    const records::Content* direction = generic.args.find(zero_for_one_key());
    const bool* zero_for_one = direction == nullptr ? nullptr : direction->get<bool>();
    if (zero_for_one == nullptr) return std::nullopt;
    // A null limit is no limit: such a swap is as unprotected as one without the key.
    const records::Content* limit = generic.args.find(sqrt_limit_key());
    return Recognised{*zero_for_one, limit != nullptr && !limit->is_null()};
  }
  if (name != "swap") return std::nullopt;
  // The reading takes the first amount key, in the order of the amount's alternatives, that is given.
  std::optional<PyUniswapV3SwapAmount> amount;
  bool has_limit = false;
  for (const auto& entry : generic.args) {
    const std::string_view key = entry.first.as_str();
    if (key == price_limit_key().as_str() || key == sqrt_limit_key().as_str()) {
      has_limit = true;
      continue;
    }
    auto named = swap_amount_named(key);
    if (named && (!amount || named->value.index() < amount->value.index())) amount = std::move(named);
  }
  if (!amount) return std::nullopt;
  return Recognised{convert::zero_for_one(*amount), has_limit, true};
}

std::optional<Recognised> recognise(const ledger::TxRequest& request) {
  if (!request.payload) return std::nullopt;
  if (const auto* raw = request.payload->downcast<RawUniswapV3ActionPayload>()) {
    const auto* swap = std::get_if<RawSwap>(&raw->action.value);
    if (swap == nullptr) return std::nullopt;
    return Recognised{swap->zero_for_one, swap->sqrt_price_limit_x96.has_value()};
  }
  if (const auto* user = request.payload->downcast<PyUniswapV3ActionPayload>()) {
    const auto* swap = std::get_if<PyUniswapV3Action::Swap>(&user->action.value);
    if (swap == nullptr) return std::nullopt;
    return Recognised{convert::zero_for_one(swap->amount), !std::holds_alternative<std::monostate>(swap->limit.value)};
  }
  if (const auto* generic = request.payload->downcast<ledger::GenericPayload>()) return recognise_generic(*generic);
  return std::nullopt;
}

}  // namespace

U160 price_limit_from_deviation(const U160& sqrt_price_x96, bool zero_for_one, double deviation) {
  const double d = std::isnan(deviation) ? 0.0 : std::fabs(deviation);
  const double s = d < 0.9999 ? d : 0.9999;
  const double factor = zero_for_one ? std::sqrt(1.0 - s) : std::sqrt(1.0 + s);
  double x = to_double(sqrt_price_x96) * factor;
  if (std::isnan(x) || x < 0.0) x = 0.0;
  if (x >= 1.4614467034852102e48) return MAX_SQRT_RATIO - U160(std::uint64_t{1});
  if (x <= 4295128739.0) return MIN_SQRT_RATIO + U160(std::uint64_t{1});
  return from_double(x);
}

std::optional<bool> UniswapV3NativeTxTransformer::swap_direction(const ledger::TxRequest& request,
                                                                 const PoolStateLookup& states) const {
  const auto r = recognise(request);
  if (!r) return std::nullopt;
  if (r->has_limit && apply_to_unprotected_only_) return std::nullopt;
  if (states.pool_state(request.protocol) == nullptr) return std::nullopt;
  return r->zero_for_one;
}

ledger::TxRequest UniswapV3NativeTxTransformer::transform(ledger::TxRequest request,
                                                             const PoolStateLookup& states, double deviation) const {
  const auto r = recognise(request);
  if (!r || (r->has_limit && apply_to_unprotected_only_)) return request;
  const UniswapV3State* state = states.pool_state(request.protocol);
  if (state == nullptr) return request;
  const U160 limit = price_limit_from_deviation(state->slot0.sqrt_price_x96, r->zero_for_one, deviation);
  // The payload is rebuilt in place: every field but the limit stays as it was.
  if (auto* raw = request.payload->downcast_mut<RawUniswapV3ActionPayload>()) {
    std::get<RawSwap>(raw->action.value).sqrt_price_limit_x96 = SimUint160Config{limit};
  } else if (auto* user = request.payload->downcast_mut<PyUniswapV3ActionPayload>()) {
    std::get<PyUniswapV3Action::Swap>(user->action.value).limit.value =
        PyUniswapV3SwapLimit::SqrtPriceLimitX96{SimUint160Config{limit}};
  } else if (auto* generic = request.payload->downcast_mut<ledger::GenericPayload>()) {
    // Both generic forms take the limit as the decimal text under the raw swap's key, which a user
    // swap reads too.
    generic->args.insert_or_assign(sqrt_limit_key(), records::Content(limit.to_string()));
    if (r->drops_price_limit) generic->args.erase(price_limit_key());
  }
  return request;
}

}  // namespace corvane::uniswap_v3::actions
