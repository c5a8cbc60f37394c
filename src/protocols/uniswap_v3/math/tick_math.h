#pragma once

// Conversion between ticks and Q64.96 square-root prices: sqrt(1.0001^tick) * 2^96.

#include <tl/expected.hpp>

#include "protocols/uniswap_v3/math/errors.h"
#include "protocols/uniswap_v3/math/types.h"

namespace corvane::uniswap_v3::math::tick_math {

// The sqrt price of a tick; "T" when |tick| > MAX_TICK. Ticks arrive as 32-bit words and are never
// narrowed first, so a raw 8388608 is refused rather than read as tick 0.
tl::expected<U160, GenericError> get_sqrt_ratio_at_tick(TickIndex tick);

// The greatest tick whose sqrt price does not exceed the given price; "R" unless
// MIN_SQRT_RATIO <= price < MAX_SQRT_RATIO.
tl::expected<TickIndex, GenericError> get_tick_at_sqrt_ratio(const U160& sqrt_price_x96);

// The same by the published fixed-point logarithm alone; get_tick_at_sqrt_ratio answers most
// prices from a floating-point estimate far from a tick boundary and falls back to this one.
tl::expected<TickIndex, GenericError> get_tick_at_sqrt_ratio_exact(const U160& sqrt_price_x96);

}  // namespace corvane::uniswap_v3::math::tick_math
