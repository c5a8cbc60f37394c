#pragma once

// The number types, constants and error value the pool's interface speaks in, named in the pool's
// namespace so its users write `U256` or `GenericError` rather than reaching into the math folder.
// The math functions themselves are not re-exported: callers name them `math::tick_math::...`.

#include "protocols/uniswap_v3/math/errors.h"
#include "protocols/uniswap_v3/math/types.h"

namespace corvane::uniswap_v3 {

using math::I128;
using math::I256;
using math::U128;
using math::U160;
using math::U256;
using math::U512;

using math::TickIndex;

using math::FEE_DENOMINATOR;
using math::MAX_SQRT_RATIO;
using math::MAX_TICK;
using math::MIN_SQRT_RATIO;
using math::MIN_TICK;
using math::Q128;
using math::Q96;

using math::GenericError;

}  // namespace corvane::uniswap_v3
