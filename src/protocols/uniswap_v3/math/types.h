#pragma once

// Integer widths and constants of the pool. Ticks are held in 32-bit words and always kept within
// [MIN_TICK, MAX_TICK] by the operations that produce them; everything wider uses wide_int.

#include <cstdint>

#include "wide_int/wide_int.h"

namespace corvane::uniswap_v3::math {

using wide_int::I128;
using wide_int::I256;
using wide_int::U128;
using wide_int::U160;
using wide_int::U256;
using wide_int::U512;

using TickIndex = std::int32_t;

inline constexpr TickIndex MIN_TICK = -887272;
inline constexpr TickIndex MAX_TICK = 887272;
inline constexpr U160 MIN_SQRT_RATIO = U160(std::uint64_t{4295128739});
inline constexpr U160 MAX_SQRT_RATIO =
    U160::from_hex_or_throw("0xfffd8963efd1fc6a506488495d951d5263988d26");
inline constexpr U256 Q96 = U256::pow2(96);
inline constexpr U256 Q128 = U256::pow2(128);
// Fees are in pips: 1,000,000 pips = 100 %.
inline constexpr std::uint32_t FEE_DENOMINATOR = 1'000'000;

}  // namespace corvane::uniswap_v3::math
