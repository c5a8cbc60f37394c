#pragma once

// Conversion between ticks and Q64.96 square-root prices: sqrt(1.0001^tick) * 2^96.

#include <array>
#include <cstdint>

#include <tl/expected.hpp>

#include "protocols/uniswap_v3/math/errors.h"
#include "protocols/uniswap_v3/math/types.h"

namespace corvane::uniswap_v3::math::tick_math {

// The sqrt price of a tick; "T" when |tick| > MAX_TICK. Ticks arrive as 32-bit words and are never
// narrowed first, so a raw 8388608 is refused rather than read as tick 0.
tl::expected<U160, GenericError> get_sqrt_ratio_at_tick(TickIndex tick);

// The last sqrt prices computed, by a multiplicative hash of the tick (see tick_math.cc). Each
// thread has its own, which get_sqrt_ratio_at_tick(tick) uses; a caller that asks for several
// ticks in a row (the swap loop) takes its thread's once and asks through it, without the
// thread-local look-up of each call (a call into the shared library for each) and, on a hit,
// without a call at all.
struct CachedSqrtRatio {
  std::uint32_t key;  // the tick offset by 2^31; 0 marks an empty entry (no tick of the range)
  std::array<std::uint64_t, 3> limbs;
};
using SqrtRatioCache = std::array<CachedSqrtRatio, 64>;  // the slot is the hash's top 6 bits

// The calling thread's cache.
SqrtRatioCache& thread_sqrt_ratio_cache();

// get_sqrt_ratio_at_tick(tick) where `entry`, the tick's slot in a cache, does not hold the tick:
// "T" for a tick out of range, else the price, computed and kept in the entry.
tl::expected<U160, GenericError> get_sqrt_ratio_at_tick_missed(TickIndex tick, CachedSqrtRatio& entry);

// The same as get_sqrt_ratio_at_tick(tick), through `cache` (one no other thread uses meanwhile).
// Inline: a hit is a compare and a copy. Only ticks of the range are kept, under keys no other tick
// has, and none under key 0 (that of the tick -2^31): a hit is a tick of the range.
[[gnu::always_inline]] inline tl::expected<U160, GenericError> get_sqrt_ratio_at_tick(TickIndex tick,
                                                                                    SqrtRatioCache& cache) {
  const std::uint32_t key = static_cast<std::uint32_t>(tick) + 0x80000000U;
  CachedSqrtRatio& entry = cache[(static_cast<std::uint32_t>(tick) * 0x9E3779B1U) >> 26];
  if (entry.key != key || key == 0) return get_sqrt_ratio_at_tick_missed(tick, entry);
  tl::expected<U160, GenericError> out;
  *out = U160::from_limb_array(entry.limbs);
  return out;
}

// The greatest tick whose sqrt price does not exceed the given price; "R" unless
// MIN_SQRT_RATIO <= price < MAX_SQRT_RATIO.
tl::expected<TickIndex, GenericError> get_tick_at_sqrt_ratio(const U160& sqrt_price_x96);

// The same by the published fixed-point logarithm alone; get_tick_at_sqrt_ratio answers most
// prices from a floating-point estimate far from a tick boundary and falls back to this one.
tl::expected<TickIndex, GenericError> get_tick_at_sqrt_ratio_exact(const U160& sqrt_price_x96);

}  // namespace corvane::uniswap_v3::math::tick_math
