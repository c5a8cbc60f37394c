/*
 * Turns recorded pool-call rows, each a call name plus an argument object, into the simulator's
 * raw Uniswap V3 actions and then into replay entries. `UniswapV3PoolCall::read` maps the name to
 * one of mint, burn, swap or collect. It walks the arguments with `read_fields`, which checks the
 * keys and hands each value to a typed reader. `to_raw_action` reshapes the parsed call into the
 * raw action, using the address book's address for `kUnknownSender` when there is no recipient.
 * `calls_to_requests` runs this for each row, keeping the row's block and trace index with the
 * request, and the first row that fails stops the whole batch.
 */
#include "protocols/uniswap_v3/replay_generator/pool_call.h"

#include <algorithm>
#include <array>
#include <string>

#include "market/data/decode_i24.h"
#include "records/record.h"
#include "ledger/address_book.h"
#include "protocols/uniswap_v3/actions/pool_state_serde.h"
#include "protocols/uniswap_v3/actions/value_types.h"

namespace corvane::uniswap_v3::replay_generator {
namespace {

using records::Content;
using records::Error;
using records::Result;
using records::fail;

// Texts for error messages. `read_unsigned` picks the 16-byte text only for 128 bits and the
// 32-byte text for any other width.
constexpr std::string_view kU128Expected = "a 16 byte hex string";
constexpr std::string_view kU256Expected = "a 32 byte hex string";
constexpr std::string_view kI256Expected = "a signed 256-bit integer";

// Unsigned text, radix from its prefix ("0x", "0o", "0b", either case), else decimal: the pool
// state's reader, but digits only: that reader also skips '_', which recorded calls never hold.
std::optional<U256> parse_unsigned(std::string_view text, unsigned bits) {
  // Rejecting '_' first means a text such as "1_000" fails here, even though the shared reader
  // would accept it.
  if (text.find('_') != std::string_view::npos) return std::nullopt;
  return uniswap_v3::actions::state_serde::parse_fixed_unsigned(text, bits);
}

// An integer held as unsigned 64-bit is taken as it is. Strings are parsed, and any other content,
// including negative numbers, is an invalid type.
Result<U256> read_unsigned(const Content& v, unsigned bits) {
  const std::string_view expected = bits == 128 ? kU128Expected : kU256Expected;
  if (const auto* u = v.get<std::uint64_t>()) return U256(*u);
  if (const auto* s = v.get<std::string>()) {
    if (auto parsed = parse_unsigned(*s, bits)) return *parsed;
    return fail(Error::invalid_value(records::describe_str(*s), expected));
  }
  return fail(Error::invalid_type(records::describe_content(v), expected));
}

// A string may carry one leading sign. The magnitude may reach 2^255 when negative but must stay
// below 2^255 otherwise. For example, "-5" parses the magnitude 5 and negates it. A bare "-"
// leaves an empty text, which is reported as an invalid value.
Result<I256> read_signed(const Content& v) {
  if (const auto* u = v.get<std::uint64_t>()) return I256::from_bits(U256(*u));
  if (const auto* i = v.get<std::int64_t>()) return I256(*i);
  if (const auto* s = v.get<std::string>()) {
    std::string_view text = *s;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
      negative = text[0] == '-';
      text.remove_prefix(1);
    }
    if (auto magnitude = parse_unsigned(text, 256)) {
      const U256 limit = U256::pow2(255);
      if (negative ? *magnitude <= limit : *magnitude < limit) {
        const I256 value = I256::from_bits(*magnitude);
        return negative ? -value : value;
      }
    }
    return fail(Error::invalid_value(records::describe_str(*s), kI256Expected));
  }
  return fail(Error::invalid_type(records::describe_content(v), kI256Expected));
}

// Accepts a bool, or an integer 0 or 1. An integer from 2 to 255 gets the custom message, and
// anything else, larger integers and strings included, gets the untagged-helper error.
Result<bool> read_zero_for_one(const Content& v) {
  if (const auto* b = v.get<bool>()) return *b;
  if (const auto* u = v.get<std::uint64_t>(); u != nullptr && *u <= 255) {
    if (*u > 1) return fail(Error::custom("Invalid value for zero_for_one: must be 0 or 1"));
    return *u == 1;
  }
  return fail(Error::untagged("ZeroForOneHelper"));
}

// A null recipient reads as no address, which later becomes the `kUnknownSender` address.
Result<std::optional<AddressBytes>> read_recipient(const Content& v) {
  auto a = records::from_content<std::optional<uniswap_v3::actions::EthAddrConfig>>(v);
  if (!a) return fail(std::move(a.error()));
  if (!*a) return std::optional<AddressBytes>();
  return std::optional<AddressBytes>((*a)->value);
}

// The argument keys of each kind in declaration order (index 0 is the optional recipient).
constexpr std::array<std::string_view, 4> kPositionKeys = {"recipient", "amount", "tickLower", "tickUpper"};
constexpr std::array<std::string_view, 4> kSwapKeys = {"recipient", "amountSpecified", "zeroForOne",
                                                       "sqrtPriceLimitX96"};
constexpr std::array<std::string_view, 5> kCollectKeys = {"recipient", "amount0Requested", "amount1Requested",
                                                          "tickLower", "tickUpper"};
constexpr std::array<std::string_view, 4> kExpecting = {
    "struct variant UniswapV3PoolCall::Mint", "struct variant UniswapV3PoolCall::Burn",
    "struct variant UniswapV3PoolCall::Swap", "struct variant UniswapV3PoolCall::Collect"};

// Walks the argument object: every known key once, in the object's order, through `read_field`;
// unknown keys are skipped; then the first missing required key (all but the recipient) fails.
template <std::size_t N, class ReadField>
records::Status read_fields(const Content& data, int kind, const std::array<std::string_view, N>& keys,
                            ReadField&& read_field) {
  const auto* map = data.template get<Content::Map>();
  // Arguments that are not an object fail with the variant text for the given kind.
  if (map == nullptr)
    return fail(Error::invalid_type(records::describe_content(data), kExpecting[static_cast<std::size_t>(kind)]));
  std::array<bool, N> seen{};
  for (const auto& [key, value] : *map) {
    const auto* name = key.template get<std::string>();
    // Non-string keys are skipped like unknown ones.
    if (name == nullptr) continue;
    const auto it = std::find(keys.begin(), keys.end(), *name);
    if (it == keys.end()) continue;
    const auto index = static_cast<std::size_t>(it - keys.begin());
    // A repeated known key fails even if both values are valid.
    if (seen[index]) return fail(Error::duplicate_field(keys[index]));
    seen[index] = true;
    if (auto st = read_field(index, value); !st) return st;
  }
  // The check starts at 1, so only the recipient may be absent. It runs after the walk, so a bad
  // value is reported before a missing key.
  for (std::size_t i = 1; i < N; ++i) {
    if (!seen[i]) return fail(Error::missing_field(keys[i]));
  }
  return {};
}

// Moves a successful result into its field and passes on any error unchanged.
template <class T>
records::Status assign(Result<T>&& r, T& out) {
  if (!r) return fail(std::move(r.error()));
  out = std::move(*r);
  return {};
}

// Mint and burn share this reader. `kind` only selects the expected-type text in errors.
Result<PositionCall> read_position(const Content& data, int kind) {
  PositionCall c;
  auto st = read_fields(data, kind, kPositionKeys, [&](std::size_t i, const Content& v) -> records::Status {
    switch (i) {
      case 0: return assign(read_recipient(v), c.recipient);
      case 1: {
        auto u = read_unsigned(v, 128);
        if (!u) return fail(std::move(u.error()));
        // The amount was already limited to 128 bits by the read, so the resize keeps its value.
        c.amount = u->resize<128>();
        return {};
      }
      case 2: return assign(market::data::decode_i24(v), c.tick_lower);
      default: return assign(market::data::decode_i24(v), c.tick_upper);
    }
  });
  if (!st) return fail(std::move(st.error()));
  return c;
}

Result<SwapCall> read_swap(const Content& data) {
  SwapCall c;
  auto st = read_fields(data, 2, kSwapKeys, [&](std::size_t i, const Content& v) -> records::Status {
    switch (i) {
      case 0: return assign(read_recipient(v), c.recipient);
      case 1: return assign(read_signed(v), c.amount_specified);
      case 2: return assign(read_zero_for_one(v), c.zero_for_one);
      // The price limit is read at 256 bits and narrowed to 160 only in `to_raw_action`.
      default: return assign(read_unsigned(v, 256), c.sqrt_price_limit_x96);
    }
  });
  if (!st) return fail(std::move(st.error()));
  return c;
}

// Values wider than 128 bits become U128::max instead of failing. For example, a requested amount
// of 2^200 is stored as U128::max.
U128 saturate_u128(const U256& v) { return v.try_resize<128>().value_or(U128::max()); }

Result<CollectCall> read_collect(const Content& data) {
  CollectCall c;
  auto st = read_fields(data, 3, kCollectKeys, [&](std::size_t i, const Content& v) -> records::Status {
    switch (i) {
      case 0: return assign(read_recipient(v), c.recipient);
      case 1:
      case 2: {
        // Collect amounts are read at 256 bits and then saturated, so an oversized request is
        // clamped rather than rejected.
        auto u = read_unsigned(v, 256);
        if (!u) return fail(std::move(u.error()));
        (i == 1 ? c.amount0_requested : c.amount1_requested) = saturate_u128(*u);
        return {};
      }
      case 3: return assign(market::data::decode_i24(v), c.tick_lower);
      default: return assign(market::data::decode_i24(v), c.tick_upper);
    }
  });
  if (!st) return fail(std::move(st.error()));
  return c;
}

uniswap_v3::actions::PrefixTick prefix_tick(std::int32_t lower, std::int32_t upper) {
  return uniswap_v3::actions::PrefixTick{uniswap_v3::actions::SimInt24Config{lower}, uniswap_v3::actions::SimInt24Config{upper}};
}

uniswap_v3::actions::EthAddrConfig from_of(const std::optional<AddressBytes>& recipient) {
  return uniswap_v3::actions::EthAddrConfig{recipient ? *recipient : address_from_name(kUnknownSender)};
}

}  // namespace

AddressBytes address_from_name(std::string_view name) { return ledger::AddressBook::address_of(name).bytes(); }

records::Result<UniswapV3PoolCall> UniswapV3PoolCall::read(std::string_view call_name, const records::Content& data) {
  // An unknown name fails with an error listing all of `kNames`.
  const auto* it = std::find(std::begin(kNames), std::end(kNames), call_name);
  if (it == std::end(kNames)) return fail(Error::unknown_variant(call_name, kNames, std::size(kNames)));
  // Each kind has two consecutive entries in `kNames`, so the index halves to the kind. Indexes 4
  // and 5, for example, both read as a swap.
  const int kind = static_cast<int>(it - std::begin(kNames)) / 2;
  switch (kind) {
    case 0: {
      // Mint and burn both parse to a `PositionCall`, so the wrapper type decides which call it
      // becomes.
      auto c = read_position(data, 0);
      if (!c) return fail(std::move(c.error()));
      return UniswapV3PoolCall{MintCall{*c}};
    }
    case 1: {
      auto c = read_position(data, 1);
      if (!c) return fail(std::move(c.error()));
      return UniswapV3PoolCall{BurnCall{*c}};
    }
    case 2: {
      auto c = read_swap(data);
      if (!c) return fail(std::move(c.error()));
      return UniswapV3PoolCall{*c};
    }
    default: {
      auto c = read_collect(data);
      if (!c) return fail(std::move(c.error()));
      return UniswapV3PoolCall{*c};
    }
  }
}

uniswap_v3::actions::RawUniswapV3Action UniswapV3PoolCall::to_raw_action() const {
  return std::visit(
      [](const auto& c) -> uniswap_v3::actions::RawUniswapV3Action {
        using C = std::decay_t<decltype(c)>;
        // A mint's last field is left empty.
        if constexpr (std::is_same_v<C, MintCall>) {
          return uniswap_v3::actions::RawMint{from_of(c.recipient), prefix_tick(c.tick_lower, c.tick_upper),
                                     uniswap_v3::actions::SimUint128Config{c.amount}, std::nullopt};
        } else if constexpr (std::is_same_v<C, BurnCall>) {
          return uniswap_v3::actions::RawBurn{from_of(c.recipient), prefix_tick(c.tick_lower, c.tick_upper),
                                     uniswap_v3::actions::SimUint128Config{c.amount}};
        } else if constexpr (std::is_same_v<C, SwapCall>) {
          // The 256-bit price limit read earlier is narrowed to 160 bits here.
          return uniswap_v3::actions::RawSwap{from_of(c.recipient), c.zero_for_one,
                                     uniswap_v3::actions::SimInt256Config{c.amount_specified},
                                     uniswap_v3::actions::SimUint160Config{c.sqrt_price_limit_x96.template resize<160>()}};
        } else {
          return uniswap_v3::actions::RawCollect{
              from_of(c.recipient), prefix_tick(c.tick_lower, c.tick_upper),
              uniswap_v3::actions::AmountRequested{uniswap_v3::actions::SimUint128Config{c.amount0_requested},
                                          uniswap_v3::actions::SimUint128Config{c.amount1_requested}}};
        }
      },
      value);
}

// Parses the row's name and arguments, then converts them. A parse error is returned unchanged.
records::Result<uniswap_v3::actions::RawUniswapV3Action> UniswapV3PoolCall::into_raw_action(
    const market::data::PoolCallRow& row) {
  auto call = read(row.call_name, row.data);
  if (!call) return fail(std::move(call.error()));
  return call->to_raw_action();
}

// `tmpl` is changed in place: its sender is set per row and keeps the last row's sender
// afterwards. Rows are converted in the order given, and any row that fails ends the conversion
// with that error.
records::Result<std::vector<ReplayEntry>> calls_to_requests(const std::vector<market::data::PoolCallRow>& rows,
                                                            uniswap_v3::actions::RequestTemplate& tmpl) {
  std::vector<ReplayEntry> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    auto action = UniswapV3PoolCall::into_raw_action(row);
    if (!action) return fail(std::move(action.error()));
    const auto& from = action->from();
    // When the action reports no from address, the sender falls back to the `kUnknownSender`
    // address.
    tmpl.sender = from ? from->value : address_from_name(kUnknownSender);
    out.push_back(ReplayEntry{row.block_number, row.trace_index, uniswap_v3::actions::to_request(tmpl, std::move(*action))});
  }
  return out;
}

}  // namespace corvane::uniswap_v3::replay_generator
