#pragma once

// Raw pool actions: one call on the pool in its own integer units, the only form the pool
// executes. Text form: {"name": "raw_mint" | "raw_burn" | "raw_swap" | "raw_collect",
// "args": {...}}, the tick range and the collect caps standing directly among the arguments.

#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/codec.h"
#include "records/content.h"
#include "records/error.h"
#include "protocols/uniswap_v3/actions/action_enum.h"
#include "protocols/uniswap_v3/actions/value_types.h"

namespace corvane::uniswap_v3::actions {

// The tick range, its two keys standing directly among the arguments.
struct PrefixTick {
  SimInt24Config tick_lower;
  SimInt24Config tick_upper;

  static constexpr std::string_view kName = "PrefixTick";
  static constexpr auto fields() {
    using C = records::Codec<SimInt24Config>;
    return std::tuple{action_enum::key<C>("tick_lower", &PrefixTick::tick_lower),
                      action_enum::key<C>("tick_upper", &PrefixTick::tick_upper)};
  }
  friend bool operator==(const PrefixTick&, const PrefixTick&) = default;
};

// The caps of a collect, their two keys standing directly among the arguments.
struct AmountRequested {
  SimUint128Config amount_0_requested;
  SimUint128Config amount_1_requested;

  static constexpr std::string_view kName = "AmountRequested";
  static constexpr auto fields() {
    using C = records::Codec<SimUint128Config>;
    return std::tuple{action_enum::key<C>("amount_0_requested", &AmountRequested::amount_0_requested),
                      action_enum::key<C>("amount_1_requested", &AmountRequested::amount_1_requested)};
  }
  friend bool operator==(const AmountRequested&, const AmountRequested&) = default;
};

namespace raw_action_detail {
using From = records::Codec<EthAddrConfig>;
using Amount = records::Codec<SimUint128Config>;
}  // namespace raw_action_detail

struct RawMint {
  std::optional<EthAddrConfig> from;
  PrefixTick tick;
  SimUint128Config amount;
  std::optional<ArcStr> token_id;

  static constexpr std::string_view kName = "RawMint";
  static constexpr auto args() {
    using namespace action_enum;
    using namespace raw_action_detail;
    return std::tuple{key<From>("from", &RawMint::from), flat("tick", &RawMint::tick),
                      key<Amount>("amount", &RawMint::amount),
                      key_or_null<ArcStrCodec>("token_id", &RawMint::token_id)};
  }
  friend bool operator==(const RawMint&, const RawMint&) = default;
};
struct RawBurn {
  std::optional<EthAddrConfig> from;
  PrefixTick tick;
  SimUint128Config amount;

  static constexpr std::string_view kName = "RawBurn";
  static constexpr auto args() {
    using namespace action_enum;
    using namespace raw_action_detail;
    return std::tuple{key<From>("from", &RawBurn::from), flat("tick", &RawBurn::tick),
                      key<Amount>("amount", &RawBurn::amount)};
  }
  friend bool operator==(const RawBurn&, const RawBurn&) = default;
};
struct RawSwap {
  std::optional<EthAddrConfig> from;
  bool zero_for_one = false;
  SimInt256Config amount_specified;
  std::optional<SimUint160Config> sqrt_price_limit_x96;

  static constexpr std::string_view kName = "RawSwap";
  static constexpr auto args() {
    using namespace action_enum;
    using namespace raw_action_detail;
    return std::tuple{key<From>("from", &RawSwap::from),
                      key<records::Codec<bool>>("zero_for_one", &RawSwap::zero_for_one),
                      key<records::Codec<SimInt256Config>>("amount_specified", &RawSwap::amount_specified),
                      key<records::Codec<SimUint160Config>>("sqrt_price_limit_x96", &RawSwap::sqrt_price_limit_x96)};
  }
  friend bool operator==(const RawSwap&, const RawSwap&) = default;
};
struct RawCollect {
  std::optional<EthAddrConfig> from;
  PrefixTick tick;
  AmountRequested amount_requested;

  static constexpr std::string_view kName = "RawCollect";
  static constexpr auto args() {
    using namespace action_enum;
    using namespace raw_action_detail;
    return std::tuple{key<From>("from", &RawCollect::from), flat("tick", &RawCollect::tick),
                      flat("amount_requested", &RawCollect::amount_requested)};
  }
  friend bool operator==(const RawCollect&, const RawCollect&) = default;
};

class RawUniswapV3Action : public action_enum::ActionEnum<RawUniswapV3Action, RawMint, RawBurn, RawSwap, RawCollect> {
 public:
  using ActionEnum::ActionEnum;

  static constexpr std::array<std::string_view, 4> kNames = {"raw_mint", "raw_burn", "raw_swap", "raw_collect"};
  static constexpr std::string_view kEnumName = "RawUniswapV3Action";
  // The type name under which the action travels as a transaction payload.
  static constexpr std::string_view kPayloadTypeName = "RawUniswapV3Action";
  // A key of the arguments that is neither a text nor an unsigned integer is refused.
  static constexpr bool kOnlyIdentifierKeys = true;
  // Written as a record: the sequence [name, args] where records are written as sequences.
  static constexpr bool kWrittenAsRecord = true;
};

// The debug text, for logs and test output.
std::ostream& operator<<(std::ostream& os, const RawUniswapV3Action& a);

// Parses a whole JSON text as a raw action; the error text carries the position.
records::Result<RawUniswapV3Action> raw_action_from_json(std::string_view text);
std::string raw_action_to_json(const RawUniswapV3Action& action);

}  // namespace corvane::uniswap_v3::actions

namespace corvane::records {

template <>
struct Codec<uniswap_v3::actions::RawUniswapV3Action>
    : uniswap_v3::actions::action_enum::ActionCodec<uniswap_v3::actions::RawUniswapV3Action> {};

}  // namespace corvane::records
