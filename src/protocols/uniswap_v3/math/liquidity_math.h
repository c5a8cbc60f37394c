#pragma once

// Liquidity arithmetic: a signed delta applied to an unsigned liquidity, and the per-tick cap.

#include <cstdint>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "protocols/uniswap_v3/math/errors.h"
#include "protocols/uniswap_v3/math/types.h"

namespace corvane::uniswap_v3::math {

enum class LiquidityError : std::uint8_t { LiquidityUnderflow, LiquidityOverflow };

// A liquidity error has two texts. Its variant name ("LiquidityUnderflow", "LiquidityOverflow") is
// its debug form and the message a failing action carries: the pool's operations wrap it into their
// error by that name, as the position, tick and collector updates all report it. Its display form
// is the published pool's short code ("LS" for a subtraction below zero, "LA" for an addition past
// 2^128 - 1), for logs that show the error value itself.
inline std::string to_string(LiquidityError e) {
  return e == LiquidityError::LiquidityUnderflow ? "LiquidityUnderflow" : "LiquidityOverflow";
}
inline std::string debug(LiquidityError e) { return to_string(e); }
inline std::string display(LiquidityError e) { return e == LiquidityError::LiquidityUnderflow ? "LS" : "LA"; }
inline GenericError to_generic(LiquidityError e) { return GenericError(to_string(e)); }

// x += delta within [0, 2^128 - 1], in place: the error leaves x as it was. On machine 128-bit
// words, so that a liquidity updated in a loop stays in registers.
inline std::optional<LiquidityError> liquidity_apply_delta(U128& x, const I128& delta) {
  const unsigned __int128 before = x.low_u128();
  const unsigned __int128 bits = delta.bits().low_u128();
  if (delta.is_negative()) {
    const unsigned __int128 magnitude = -bits;
    if (magnitude > before) return LiquidityError::LiquidityUnderflow;
    x = U128(before - magnitude);
    return std::nullopt;
  }
  const unsigned __int128 after = before + bits;
  if (after < before) return LiquidityError::LiquidityOverflow;
  x = U128(after);
  return std::nullopt;
}

// x + delta within [0, 2^128 - 1].
inline tl::expected<U128, LiquidityError> liquidity_add_delta(const U128& x, const I128& delta) {
  tl::expected<U128, LiquidityError> out = x;
  if (auto error = liquidity_apply_delta(*out, delta)) out = tl::unexpected(*error);
  return out;
}

// TickIndex spacings are positive 24-bit values: a spacing of 0 or below has no usable ticks (and would
// divide by zero in the bitmap), so pools refuse it at creation and whenever it is read.
inline constexpr const char* kBadTickSpacing = "tick spacing must be between 1 and 8388607";
// Whether validate_tick_spacing accepts the spacing, for callers that only need the answer.
constexpr bool is_valid_tick_spacing(TickIndex tick_spacing) noexcept {
  return tick_spacing > 0 && tick_spacing <= 8388607;
}
inline tl::expected<void, GenericError> validate_tick_spacing(TickIndex tick_spacing) {
  if (!is_valid_tick_spacing(tick_spacing)) return tl::unexpected(GenericError(kBadTickSpacing));
  return {};
}

// The cap on the gross liquidity referencing one tick: (2^128 - 1) / (2 * (887272 / spacing) + 1),
// the number of usable ticks.
inline tl::expected<U128, GenericError> tick_spacing_to_max_liquidity_per_tick(TickIndex tick_spacing) {
  if (auto ok = validate_tick_spacing(tick_spacing); !ok) return tl::unexpected(ok.error());
  const std::uint64_t n = static_cast<std::uint64_t>(MAX_TICK / tick_spacing);
  return U128::max() / U128(2 * n + 1);
}

}  // namespace corvane::uniswap_v3::math
