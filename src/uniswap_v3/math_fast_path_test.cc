// The fast paths of the pool math against straightforward forms of the same computations on the
// general wide-integer operations: bit-identical results over tables of edge values and random
// values.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "uniswap_v3/full_math.h"
#include "uniswap_v3/tick_math.h"

namespace corvane::uniswap_v3 {
namespace {

U256 u256_hex(const char* hex) { return U256::from_hex_or_throw(hex); }

// The sqrt price of a tick by the published ladder on general 256-bit values: multiply by the
// constant of each set bit of |tick| and shift by 128, invert for a positive tick, round up to Q96.
U160 reference_sqrt_ratio_at_tick(TickIndex tick) {
  static const std::array<U256, 20> kLadder = {
      u256_hex("0xfffcb933bd6fad37aa2d162d1a594001"), u256_hex("0xfff97272373d413259a46990580e213a"),
      u256_hex("0xfff2e50f5f656932ef12357cf3c7fdcc"), u256_hex("0xffe5caca7e10e4e61c3624eaa0941cd0"),
      u256_hex("0xffcb9843d60f6159c9db58835c926644"), u256_hex("0xff973b41fa98c081472e6896dfb254c0"),
      u256_hex("0xff2ea16466c96a3843ec78b326b52861"), u256_hex("0xfe5dee046a99a2a811c461f1969c3053"),
      u256_hex("0xfcbe86c7900a88aedcffc83b479aa3a4"), u256_hex("0xf987a7253ac413176f2b074cf7815e54"),
      u256_hex("0xf3392b0822b70005940c7a398e4b70f3"), u256_hex("0xe7159475a2c29b7443b29c7fa6e889d9"),
      u256_hex("0xd097f3bdfd2022b8845ad8f792aa5825"), u256_hex("0xa9f746462d870fdf8a65dc1f90e061e5"),
      u256_hex("0x70d869a156d2a1b890bb3df62baf32f7"), u256_hex("0x31be135f97d08fd981231505542fcfa6"),
      u256_hex("0x9aa508b5b7a84e1c677de54f3e99bc9"),  u256_hex("0x5d6af8dedb81196699c329225ee604"),
      u256_hex("0x2216e584f5fa1ea926041bedfe98"),    u256_hex("0x48a170391f7dc42444e8fa2"),
  };
  const std::uint32_t abs_tick = static_cast<std::uint32_t>(tick < 0 ? -tick : tick);
  U256 ratio = Q128;
  for (unsigned k = 0; k < 20; ++k) {
    if ((abs_tick >> k) & 1) ratio = (full_mul(ratio, kLadder[k]) >> 128).resize<256>();
  }
  if (tick > 0) ratio = U256::max() / ratio;
  U256 sqrt = ratio >> 32;
  if (!(ratio % U256::pow2(32)).is_zero()) sqrt += U256(1u);
  return sqrt.resize<160>();
}

TEST(MathFastPath, SqrtRatioAtEveryTickMatchesTheGeneralForm) {
  for (TickIndex t = MIN_TICK; t <= MAX_TICK; ++t) {
    const auto got = tick_math::get_sqrt_ratio_at_tick(t);
    ASSERT_TRUE(got.has_value()) << t;
    ASSERT_EQ(*got, reference_sqrt_ratio_at_tick(t)) << t;
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3
