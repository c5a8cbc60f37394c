#include "protocols/uniswap_v3/math/tick_math.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "wide_int/limbs.h"

namespace corvane::uniswap_v3::math::tick_math {
namespace {

using u128 = unsigned __int128;

constexpr u128 hex128(std::uint64_t hi, std::uint64_t lo) { return (u128{hi} << 64) | lo; }

// Q128 multipliers 1 / sqrt(1.0001)^(2^k), correctly rounded, for the bits k = 0..19 of |tick|.
constexpr std::array<u128, 20> kLadder = {
    hex128(0xfffcb933bd6fad37, 0xaa2d162d1a594001), hex128(0xfff97272373d4132, 0x59a46990580e213a),
    hex128(0xfff2e50f5f656932, 0xef12357cf3c7fdcc), hex128(0xffe5caca7e10e4e6, 0x1c3624eaa0941cd0),
    hex128(0xffcb9843d60f6159, 0xc9db58835c926644), hex128(0xff973b41fa98c081, 0x472e6896dfb254c0),
    hex128(0xff2ea16466c96a38, 0x43ec78b326b52861), hex128(0xfe5dee046a99a2a8, 0x11c461f1969c3053),
    hex128(0xfcbe86c7900a88ae, 0xdcffc83b479aa3a4), hex128(0xf987a7253ac41317, 0x6f2b074cf7815e54),
    hex128(0xf3392b0822b70005, 0x940c7a398e4b70f3), hex128(0xe7159475a2c29b74, 0x43b29c7fa6e889d9),
    hex128(0xd097f3bdfd2022b8, 0x845ad8f792aa5825), hex128(0xa9f746462d870fdf, 0x8a65dc1f90e061e5),
    hex128(0x70d869a156d2a1b8, 0x90bb3df62baf32f7), hex128(0x31be135f97d08fd9, 0x81231505542fcfa6),
    hex128(0x09aa508b5b7a84e1, 0xc677de54f3e99bc9), hex128(0x005d6af8dedb8119, 0x6699c329225ee604),
    hex128(0x00002216e584f5fa, 0x1ea926041bedfe98), hex128(0x00000000048a1703, 0x91f7dc42444e8fa2),
};

// The 256-bit product of two 128-bit values as (high, low) halves.
struct Wide {
  u128 hi;
  u128 lo;
};
inline Wide mul_128(u128 a, u128 b) {
  const std::uint64_t a0 = static_cast<std::uint64_t>(a), a1 = static_cast<std::uint64_t>(a >> 64);
  const std::uint64_t b0 = static_cast<std::uint64_t>(b), b1 = static_cast<std::uint64_t>(b >> 64);
  const u128 p00 = u128{a0} * b0, p01 = u128{a0} * b1, p10 = u128{a1} * b0, p11 = u128{a1} * b1;
  const u128 mid = (p00 >> 64) + static_cast<std::uint64_t>(p01) + static_cast<std::uint64_t>(p10);
  return {p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64), (mid << 64) | static_cast<std::uint64_t>(p00)};
}

TickIndex to_tick(const I256& v) {
  const auto t = v.try_to_i64();
  if (!t || !wide_int::fits_signed<24>(*t)) {
    throw std::logic_error("Uint conversion error: value too large for i24");
  }
  return static_cast<TickIndex>(*t);
}

const I256 kLogSqrt10001 = I256::from_dec_or_throw("255738958999603826347141");
const I256 kTickLowOffset = I256::from_dec_or_throw("3402992956809132418596140100660247210");
const I256 kTickHighOffset = I256::from_dec_or_throw("291339464771989622907027621153398088495");
// log(sqrt(1.0001)) = 4.99975001666541676...e-5, the width of one tick on the natural-log scale
// of a sqrt price (the nearest double).
constexpr double kHalfLogOnePointZeroZeroZeroOne = 0x1.a368d06580001p-15;

}  // namespace

namespace {

// The last sqrt prices computed on this thread. A swap asks for the same few ticks again and again
// (the next initialized tick, and the running tick and its successor to see whether the price left
// its tick), and so does the fee simulation beside it; a hit costs a compare instead of up to
// twenty 128-bit products and a division. The multiplicative hash spreads the ends of bitmap words
// (multiples of 256 spacings, all one value modulo 64) over the slots, where the tick modulo the
// size put them all on the slot of tick 0. Zero-initialised entries are empty: keys are ticks
// offset by 2^31, never zero for a tick of the range.
constinit thread_local SqrtRatioCache sqrt_ratio_cache{};

U160 compute_sqrt_ratio_at_tick(TickIndex tick, std::uint32_t abs_tick);

}  // namespace

SqrtRatioCache& thread_sqrt_ratio_cache() { return sqrt_ratio_cache; }

tl::expected<U160, GenericError> get_sqrt_ratio_at_tick_missed(TickIndex tick, CachedSqrtRatio& entry) {
  const std::uint32_t abs_tick =
      tick < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(tick)) : static_cast<std::uint32_t>(tick);
  if (abs_tick > static_cast<std::uint32_t>(MAX_TICK)) return tl::unexpected(GenericError("T"));
  tl::expected<U160, GenericError> out;
  *out = compute_sqrt_ratio_at_tick(tick, abs_tick);
  entry.key = static_cast<std::uint32_t>(tick) + 0x80000000U;
  entry.limbs = out->limbs();
  return out;
}

tl::expected<U160, GenericError> get_sqrt_ratio_at_tick(TickIndex tick) {
  return get_sqrt_ratio_at_tick(tick, sqrt_ratio_cache);
}

namespace {

U160 compute_sqrt_ratio_at_tick(TickIndex tick, std::uint32_t abs_tick) {

  // The ratio starts at 2^128, which does not fit 128 bits; the first multiplication by a ladder
  // value from 2^128 just yields that value, so track "still 2^128" instead.
  // Only the set bits are visited (lowest first, as the ladder is applied), so the loop's branch
  // pattern does not depend on each bit of a random tick.
  std::uint32_t bits = abs_tick;
  const bool is_one = bits == 0;
  u128 ratio = 0;
  if (bits != 0) {
    ratio = kLadder[static_cast<unsigned>(std::countr_zero(bits))];
    bits &= bits - 1;
    while (bits != 0) {
      ratio = mul_128(ratio, kLadder[static_cast<unsigned>(std::countr_zero(bits))]).hi;
      bits &= bits - 1;
    }
  }
  if (is_one) return Q96.resize<160>();
  // Q128.128 to Q64.96, rounding up so that the tick of the result is the tick itself.
  if (tick < 0) {
    const u128 sqrt = (ratio >> 32) + ((static_cast<std::uint64_t>(ratio) & 0xffffffffULL) != 0 ? 1 : 0);
    return U160(sqrt);
  }
  // Positive ticks take the reciprocal (2^256 - 1) / ratio. The ratio lies in [2^64, 2^128) over
  // the whole tick range, so this is a five-limb by two-limb division with a three-limb quotient:
  // three exact 3-by-2 steps on the normalised divisor, done in registers rather than through the
  // general long division.
  const auto r1 = static_cast<std::uint64_t>(ratio >> 64);
  const auto r0 = static_cast<std::uint64_t>(ratio);
  if (r1 == 0) throw std::logic_error("tick ratio below 2^64");
  const int sh = std::countl_zero(r1);
  const std::uint64_t d1 = sh == 0 ? r1 : (r1 << sh) | (r0 >> (64 - sh));
  const std::uint64_t d0 = r0 << sh;
  const std::uint64_t v = wide_int::detail::reciprocal_3by2(d1, d0);
  constexpr std::uint64_t kOnes = ~std::uint64_t{0};
  // (2^256 - 1) << sh: limbs u4 = 2^sh - 1, u3 = u2 = u1 = all ones, u0 = all ones << sh.
  const std::uint64_t u4 = sh == 0 ? 0 : kOnes >> (64 - sh);
  const std::uint64_t u0 = kOnes << sh;
  u128 rem = 0;
  const std::uint64_t q2 = wide_int::detail::div_3by2(u4, kOnes, kOnes, d1, d0, v, rem);
  const std::uint64_t q1 = wide_int::detail::div_3by2(static_cast<std::uint64_t>(rem >> 64),
                                                      static_cast<std::uint64_t>(rem), kOnes, d1, d0, v, rem);
  const std::uint64_t q0 = wide_int::detail::div_3by2(static_cast<std::uint64_t>(rem >> 64),
                                                      static_cast<std::uint64_t>(rem), u0, d1, d0, v, rem);
  // (q2:q1:q0) >> 32, plus one when any of the dropped bits is set.
  const std::uint64_t s0 = (q0 >> 32) | (q1 << 32);
  const std::uint64_t s1 = (q1 >> 32) | (q2 << 32);
  const std::uint64_t s2 = q2 >> 32;
  u128 low = (static_cast<u128>(s1) << 64) | s0;
  std::uint64_t high = s2;
  if ((q0 & 0xffffffffULL) != 0) {
    ++low;
    if (low == 0) ++high;
  }
  return U160::from_limb_array(std::array<std::uint64_t, 3>{static_cast<std::uint64_t>(low),
                                                            static_cast<std::uint64_t>(low >> 64), high});
}

}  // namespace

tl::expected<TickIndex, GenericError> get_tick_at_sqrt_ratio(const U160& sqrt_price_x96) {
  if (!(sqrt_price_x96 >= MIN_SQRT_RATIO && sqrt_price_x96 < MAX_SQRT_RATIO)) {
    return tl::unexpected(GenericError("R"));
  }
  // The answer is the greatest tick whose sqrt price does not exceed the price. A double estimate
  // of the real tick log(price / 2^96) / log(sqrt(1.0001)) is within 1e-8 of it (a few rounding
  // errors of 2^-53 relative, on values below 2^20), and the sqrt price of a tick is within
  // 5e-6 ticks of its real value (its Q96 rounding on a value of at least 2^32). So when the
  // estimate's fraction is more than 1e-3 away from a whole number, its floor is the answer; when
  // it is that close to a whole number k, the answer is k or k - 1, and the sqrt price of k tells.
  // The published fixed-point logarithm remains for anything else (it is not reached by prices
  // of the domain).
  {
    const auto& l = sqrt_price_x96.limbs();
    const double price = (static_cast<double>(l[2]) * 0x1p128 + static_cast<double>(l[1]) * 0x1p64 +
                          static_cast<double>(l[0])) * 0x1p-96;
    const double estimate = std::log(price) / kHalfLogOnePointZeroZeroZeroOne;
    const double whole = std::floor(estimate);
    const double fraction = estimate - whole;
    if (fraction > 1e-3 && fraction < 1 - 1e-3 && whole >= MIN_TICK && whole < MAX_TICK) {
      return static_cast<TickIndex>(whole);
    }
    const double nearest = std::floor(estimate + 0.5);
    if (std::fabs(estimate - nearest) <= 1e-3 && nearest >= MIN_TICK && nearest <= MAX_TICK) {
      const auto k = static_cast<TickIndex>(nearest);
      auto at_k = get_sqrt_ratio_at_tick(k);
      if (!at_k) return tl::unexpected(at_k.error());
      return *at_k <= sqrt_price_x96 ? k : k - 1;
    }
  }
  return get_tick_at_sqrt_ratio_exact(sqrt_price_x96);
}

tl::expected<TickIndex, GenericError> get_tick_at_sqrt_ratio_exact(const U160& sqrt_price_x96) {
  if (!(sqrt_price_x96 >= MIN_SQRT_RATIO && sqrt_price_x96 < MAX_SQRT_RATIO)) {
    return tl::unexpected(GenericError("R"));
  }
  const U256 ratio = sqrt_price_x96.resize<256>() << 32;
  const unsigned msb = ratio.bit_length() - 1;  // 64 ..= 191 within the domain
  const U256 normalised = msb >= 128 ? ratio >> (msb - 127) : ratio << (127 - msb);
  u128 r = normalised.low_u128();

  // log_2 = ((msb - 128) << 64) | fraction bits 63..50; the fraction lives in its own word so the
  // loop stays in 64-bit registers.
  std::uint64_t fraction = 0;
  for (int position = 63; position >= 50; --position) {
    const Wide sq = mul_128(r, r);
    // (r * r) >> 127 has 129 bits at most; f is its top bit.
    const std::uint64_t f = static_cast<std::uint64_t>(sq.hi >> 127);
    fraction |= f << position;
    r = f ? sq.hi : (sq.hi << 1) | (sq.lo >> 127);
  }
  const __int128 log_2 =
      static_cast<__int128>(static_cast<int>(msb) - 128) * (static_cast<__int128>(1) << 64) + fraction;

  const I256 log_sqrt10001 = I256(log_2) * kLogSqrt10001;
  const TickIndex tick_low = to_tick((log_sqrt10001 - kTickLowOffset) >> 128);
  const TickIndex tick_high = to_tick((log_sqrt10001 + kTickHighOffset) >> 128);
  if (tick_low == tick_high) return tick_low;
  auto at_high = get_sqrt_ratio_at_tick(tick_high);
  if (!at_high) return tl::unexpected(at_high.error());
  return *at_high <= sqrt_price_x96 ? tick_high : tick_low;
}

}  // namespace corvane::uniswap_v3::math::tick_math
