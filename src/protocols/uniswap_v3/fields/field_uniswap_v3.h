#pragma once

// The metrics of a native Uniswap V3 pool as a whole, as field objects of the field layer:
// `<pool>.dex_spot`, `<pool>.liquidity`, `<pool>.total_volume_numeraire`,
// `<pool>.total_volume:{token="WETH"}`, `<pool>.total_holdings:{token="USDC"}`,
// `<pool>.total_fees` / `<pool>.total_fees:{token="WETH"}`, `<pool>.total_value_locked`,
// `<pool>.current_tick` and `<pool>.tick_liquidity_net:{tick="100"}`.
//
// A token is kept as its position in the whitelist of the pool's parser (0 = token0, 1 = token1);
// the tick of TickLiquidityNet is kept as the text the user gave and only read as a number when
// the field is evaluated (`parse_tick_text`), so "100" and "+100" are two different fields.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "fields/field.h"
#include "fields/whitelist.h"
#include "types/format.h"
#include "types/shared_str.h"

namespace corvane::uniswap_v3::fields {

using corvane::fields::WhitelistIndex;

class FieldUniswapV3 final : public corvane::fields::FieldBase<FieldUniswapV3> {
 public:
  // Declaration order = variant number (hashing, stored forms).
  enum class Kind : std::uint8_t {
    DexSpot = 0,               // unit
    Liquidity = 1,             // unit
    TotalVolumeNumeraire = 2,  // unit
    TotalVolume = 3,           // token (required)
    TotalHoldings = 4,         // token (required)
    TotalFees = 5,             // token (optional: absent = both tokens in the numeraire)
    TotalValueLocked = 6,      // unit
    CurrentTick = 7,           // unit
    TickLiquidityNet = 8,      // tick text
  };
  static constexpr std::size_t kVariantCount = 9;

  static FieldUniswapV3 dex_spot() noexcept { return FieldUniswapV3(Kind::DexSpot); }
  static FieldUniswapV3 liquidity() noexcept { return FieldUniswapV3(Kind::Liquidity); }
  static FieldUniswapV3 total_volume_numeraire() noexcept { return FieldUniswapV3(Kind::TotalVolumeNumeraire); }
  static FieldUniswapV3 total_volume(WhitelistIndex token) noexcept { return FieldUniswapV3(Kind::TotalVolume, token); }
  static FieldUniswapV3 total_holdings(WhitelistIndex token) noexcept {
    return FieldUniswapV3(Kind::TotalHoldings, token);
  }
  static FieldUniswapV3 total_fees(std::optional<WhitelistIndex> token) noexcept {
    return FieldUniswapV3(Kind::TotalFees, token);
  }
  static FieldUniswapV3 total_value_locked() noexcept { return FieldUniswapV3(Kind::TotalValueLocked); }
  static FieldUniswapV3 current_tick() noexcept { return FieldUniswapV3(Kind::CurrentTick); }
  static FieldUniswapV3 tick_liquidity_net(types::SharedStr tick) noexcept {
    FieldUniswapV3 field(Kind::TickLiquidityNet);
    field.tick_ = std::move(tick);
    return field;
  }
  // A variant without payload; a kind that carries one throws std::invalid_argument.
  static FieldUniswapV3 unit(Kind kind);

  Kind kind() const noexcept { return kind_; }
  // The token's index in the producing parser's whitelist: always present for TotalVolume and
  // TotalHoldings, present or not for TotalFees, absent for every other variant.
  const std::optional<WhitelistIndex>& token() const noexcept { return token_; }
  // The tick text of TickLiquidityNet (empty for every other variant; may be empty there too).
  const types::SharedStr& tick() const noexcept { return tick_; }

  static bool is_unit(Kind kind) noexcept;
  // "dex_spot", "liquidity", ..., "tick_liquidity_net"
  static std::string_view text_name(Kind kind) noexcept;
  // "DexSpot", "Liquidity", ..., "TickLiquidityNet"
  static std::string_view variant_name(Kind kind) noexcept;
  std::string_view text_name() const noexcept { return text_name(kind_); }
  std::string_view variant_name() const noexcept { return variant_name(kind_); }

  // DexSpot / TotalVolume { token: WhitelistIndex(0, TokenSymbol) } /
  // TotalFees { token: None } / TotalFees { token: Some(WhitelistIndex(1, TokenSymbol)) } /
  // TickLiquidityNet { tick: "100" }
  std::string debug() const override;
  std::string_view type_tag() const override { return "FieldUniswapV3"; }
  // The variant number, then: the index (TotalVolume, TotalHoldings); the presence flag 0/1 and
  // the index when present (TotalFees); the tick text (TickLiquidityNet).
  void hash_words(corvane::fields::FieldHasher& hasher) const;

  friend bool operator==(const FieldUniswapV3& a, const FieldUniswapV3& b) noexcept {
    return a.kind_ == b.kind_ && a.token_ == b.token_ && a.tick_.as_str() == b.tick_.as_str();
  }

 private:
  explicit FieldUniswapV3(Kind kind, std::optional<WhitelistIndex> token = std::nullopt) noexcept
      : kind_(kind), token_(token) {}

  Kind kind_;
  std::optional<WhitelistIndex> token_;
  types::SharedStr tick_;
};

// Why a tick text is no tick of the pool.
struct TickTextError {
  enum class Kind : std::uint8_t {
    Empty,          // "Invalid tick index: cannot parse integer from empty string"
    InvalidDigit,   // "Invalid tick index: invalid digit found in string"
    PosOverflow,    // "Invalid tick index: number too large to fit in target type"
    NegOverflow,    // "Invalid tick index: number too small to fit in target type"
    OutOfI24Range,  // "Tick out of I24 range: {value}"
  };
  Kind kind;
  std::int32_t value = 0;  // the parsed value, for OutOfI24Range

  std::string display() const;
  std::string debug() const;  // InvalidTickIndex(Empty) / TickOutOfRange(8388608)
  friend bool operator==(const TickTextError&, const TickTextError&) = default;
};

// The tick of a TickLiquidityNet field: the text read as a signed 32-bit decimal integer (an
// optional "+" or "-", then digits only), which must lie within -8388608 ..= 8388607.
tl::expected<std::int32_t, TickTextError> parse_tick_text(std::string_view text) noexcept;

}  // namespace corvane::uniswap_v3::fields

template <>
struct fmt::formatter<corvane::uniswap_v3::fields::TickTextError> : corvane::types::DisplayDebugFormatter {};
