#pragma once

// The pool's swap on its state alone: the swap loop over the pool's tick bitmap, the fee growth and
// protocol fees it books, the ticks it crosses, the oracle write and the new price, tick and
// liquidity. No wallet, no metrics: the action that carries the swap settles and books it.

#include <cstdint>
#include <vector>

#include <tl/expected.hpp>

#include "protocols/uniswap_v3/pool/pool.h"
#include "protocols/uniswap_v3/pool/pool_state.h"
#include "protocols/uniswap_v3/pool/swap_loop.h"
#include "protocols/uniswap_v3/pool/types.h"

namespace corvane::uniswap_v3 {

// The block timestamp of a date-time in seconds since 1970, or kTimestampOutOfRange. Inline: every
// action asks, and the error's two strings make a call cost more than the check.
inline constexpr const char* kTimestampOutOfRange = "block timestamp outside the range of 32-bit block timestamps";
inline tl::expected<std::uint32_t, GenericError> block_timestamp(std::int64_t now_seconds) {
  if (now_seconds < 0 || now_seconds > std::int64_t{0xFFFFFFFF}) {
    return tl::unexpected(GenericError(kTimestampOutOfRange));
  }
  return static_cast<std::uint32_t>(now_seconds);
}

struct PoolSwapArgs {
  bool zero_for_one = false;
  I256 amount_specified;
  U160 sqrt_price_limit_x96;
};

// The path a swap took: where it started, the pool's fee and spacing, and each step's tick search
// and crossing. A copy of the pool that searches and crosses the same way gets the same steps.
struct SwapPath {
  SwapStart start;
  std::uint32_t fee_pips = 0;
  TickIndex tick_spacing = 0;
  std::vector<SwapStop> stops;
};

struct PoolSwap {
  I256 amount0;  // positive when paid into the pool
  I256 amount1;
  U256 fee_total;  // sum of the steps' fee amounts (protocol share included), input token units
  U160 sqrt_price_x96;  // the pool after the swap
  TickIndex tick = 0;
  U128 liquidity;
};

// The published pool's swap ("AS" for a zero amount, "LOK" while locked, "SPL" for a limit on the
// wrong side of the price or outside the price range, kTimestampOutOfRange). `path`, when given,
// gets (emptied first; its storage is reused) the path the swap took. A failing swap leaves its
// recorded changes for the caller to undo.
tl::expected<PoolSwap, GenericError> swap(const UniswapV3& pool, const StateHandle& h, const PoolSwapArgs& args,
                                          std::int64_t now_seconds, SwapPath* path = nullptr);

}  // namespace corvane::uniswap_v3
