/*
 * Builds UniswapV3 pools in two ways and checks a built pool's state against expected texts. An
 * invented pool starts from a spot price fetched at the block before the start block. That price
 * becomes a floored tick and its sqrt ratio, an initial balance becomes a float liquidity rounded
 * to an integer, and that liquidity is spread between the lowest and highest ticks. A copied pool
 * takes its symbols, fee, tick spacing, price, liquidity and tick rows from the market-data
 * interface after range checks. Each step reports a GenericError through tl::expected, and the
 * first failing step's error is passed on unchanged.
 */
#include "protocols/uniswap_v3/actions/factory.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "protocols/uniswap_v3/math/tick_math.h"

namespace corvane::uniswap_v3::actions {
namespace {
using Unexpected = tl::unexpected<GenericError>;
// Wraps a message as the unexpected branch, so each check can return it directly from a function
// with any tl::expected result type.
Unexpected fail(std::string text) { return Unexpected(GenericError(std::move(text))); }

using u128 = unsigned __int128;
// Computes 10^n by repeated multiplication; the result is exact only while 10^n fits in 128 bits,
// which the scale bound noted in fee_tier_to_pips keeps true.
u128 pow10(unsigned n) {
  u128 r = 1;
  for (unsigned i = 0; i < n; ++i) r *= 10;
  return r;
}
}  // namespace

// std::to_chars without a format gives the shortest round-trip text, so 0 yields "0", -2000 yields
// "-2000" and NaN yields "nan", as the tests expect.
std::string bad_spot_price_message(double price) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, price).ptr;
  return std::string(kBadSpotPrice) + std::string(text, end);
}

// Rounds fee_tier times 10^6 to the nearest integer, with halves rounding up. For mantissa m and
// scale s, m·10^6 is divided by 10^s, and a remainder of at least half the divisor adds one.
// Example: 0.0000005 has m=5 and s=7, so 5000000/10000000 gives 0 with remainder 5000000, exactly
// half, which rounds up to 1 pip.
tl::expected<std::uint32_t, GenericError> fee_tier_to_pips(const decimal::Decimal& fee_tier) {
  // Negative zero passes, because only a non-zero negative is refused; NaN is refused before its
  // mantissa is read.
  if (fee_tier.is_nan() || (fee_tier.is_negative() && !fee_tier.is_zero())) return fail(kBadFeeTier);
  // Exact: mantissa < 2^96 times 10^6 stays below 2^116, and 10^scale <= 10^28 below 2^94.
  const u128 scaled = fee_tier.mantissa() * 1'000'000;
  const u128 divisor = pow10(fee_tier.scale());
  u128 pips = scaled / divisor;
  if ((scaled % divisor) * 2 >= divisor) ++pips;
  // Rounding can reach the limit: the tests expect 0.9999995 (rounding to 1000000) to be refused
  // and 0.99999949 (giving 999999) to pass.
  if (pips >= FEE_DENOMINATOR) return fail(kBadFeeTier);
  return static_cast<std::uint32_t>(pips);
}

tl::expected<U128, GenericError> liquidity_from_float(double l) {
  if (!std::isfinite(l) || l < 0.0) return fail(kBadInitialLiquidity);
  // After this check the exponent is at most 127, so a left shift is at most 74 bits and a 53-bit
  // m stays below 2^127 inside U128.
  if (l >= 0x1p127) return fail(kLiquidityOverflow);
  // nearbyint alone sends 0.5 to 0 under ties-to-even; the special case makes all of [0.5, 1) give
  // 1, while 0.49 still gives 0.
  const double rounded = (l >= 0.5 && l < 1.0) ? 1.0 : std::nearbyint(l);  // default mode: halves to even
  int exponent = 0;
  const double mantissa = std::frexp(rounded, &exponent);
  if (rounded == 0.0) return U128();
  const U128 m(static_cast<std::uint64_t>(std::ldexp(mantissa, 53)));
  const int shift = exponent - 53;
  return shift >= 0 ? m << static_cast<unsigned>(shift) : m >> static_cast<unsigned>(-shift);
}

// Divides the whole-token price by 10^(decimals0 - decimals1) to get the raw ratio, then floors
// its natural logarithm divided by the fixed per-tick constant. Example: 2000 with decimals 18 and
// 6 gives a raw ratio of 2e-9, whose tick the tests expect at -200312.
tl::expected<TickIndex, GenericError> tick_from_price(double price, std::uint8_t decimals0, std::uint8_t decimals1) {
  // Only a positive price has a tick: the logarithm of a negative one is NaN (which would become
  // tick 0) and that of 0 lies below every tick.
  if (!(price > 0.0)) return fail(bad_spot_price_message(price));
  const int exponent = static_cast<int>(decimals0) - static_cast<int>(decimals1);
  double power = 1.0;
  // power is built by repeated multiplication and inverted for a negative exponent, so it stays
  // positive and the division below is never by zero.
  for (int i = 0; i < std::abs(exponent); ++i) power *= 10.0;
  if (exponent < 0) power = 1.0 / power;
  // A raw ratio that underflows to 0 has a logarithm of minus infinity, which the range check
  // below refuses as well.
  const double t = std::floor(std::log(price / power) / 0.00009999500033329732);
  // A tick beyond 24 bits (an infinite price) is refused.
  if (t > 8388607.0 || t < -8388608.0) return fail(kOutOfRangeConversion);
  return static_cast<TickIndex>(t);
}

// Marks every row initialized and keys it by its tick; when two rows share a tick,
// insert_or_assign keeps the later one.
TicksMap ticks_from_rows(const std::vector<PoolTickRow>& rows) {
  TicksMap ticks;
  ticks.reserve(rows.size());
  for (const PoolTickRow& row : rows) {
    Tick t;
    t.liquidity_gross = row.liquidity_gross;
    t.liquidity_net = row.liquidity_net;
    t.fee_growth_outside_x128 = row.fee_growth_outside;
    t.initialized = true;
    ticks.insert_or_assign(row.tick, t);
  }
  return ticks;
}

// Puts the whole liquidity in one range from MIN_TICK to MAX_TICK. Both ticks carry it as gross;
// the lower adds it as net and the upper removes it, so the nets sum to zero. from_bits
// reinterprets the bits, and liquidity_from_float keeps values below 2^127, so the lower net is
// positive for its results.
TicksMap ticks_from_bounds(const U128& liquidity) {
  Tick lower;
  lower.liquidity_gross = liquidity;
  lower.liquidity_net = I128::from_bits(liquidity);
  lower.initialized = true;
  Tick upper = lower;
  upper.liquidity_net = -lower.liquidity_net;
  return TicksMap{{MIN_TICK, lower}, {MAX_TICK, upper}};
}

// Decimals come from the state only when both are set; otherwise both are looked up, which needs
// market_data. The price is read at time.data_block(). Tick, sqrt ratio, fee and liquidity are
// then checked in that order, so when several inputs are bad, the earliest one's error is
// returned.
tl::expected<UniswapV3, GenericError> build_from_custom_state(const types::IdentifierOrAddr& name,
                                                              const UniswapV3CustomState& c, const FactoryTime& time,
                                                              FactorySpotPrices& spot,
                                                              FactoryMarketData* market_data) {
  std::uint8_t d0 = 0;
  std::uint8_t d1 = 0;
  if (c.decimals0 && c.decimals1) {
    d0 = *c.decimals0;
    d1 = *c.decimals1;
  } else {
    if (market_data == nullptr) return fail(kClientUnavailable);
    auto a = market_data->token_decimals(c.symbol_token0);
    if (!a) return Unexpected(a.error());
    auto b = market_data->token_decimals(c.symbol_token1);
    if (!b) return Unexpected(b.error());
    d0 = *a;
    d1 = *b;
  }
  auto price = spot.spot_price(c.symbol_token0, c.symbol_token1, time.data_block());
  if (!price) return Unexpected(price.error());
  // A NaN amount becomes a NaN double, so liquidity_from_float refuses it with
  // kBadInitialLiquidity.
  const double amount = c.initial_balance.amount.is_nan() ? std::numeric_limits<double>::quiet_NaN()
                                                          : c.initial_balance.amount.to_f64();
  // Computes full-range liquidity from one side's balance: L = x·√P for token0 or y/√P for token1.
  // Example at price 2000: 1 token0 gives 44.72136, and 2000 token1 gives 2000/44.72136, the same
  // value.
  double l = c.initial_balance.unit == BalanceUnit::Token1 ? amount / std::sqrt(*price) : amount * std::sqrt(*price);
  // Moves the result to raw units. A raw token0 amount x·10^d0 times the square root of the raw
  // price P·10^(d1−d0) is x·√P·10^((d0+d1)/2). With d0=18 and d1=6 the factor is 10^12, turning
  // 44.72136 into 44721359549996.
  l = l * std::pow(10.0, (static_cast<double>(d0) + static_cast<double>(d1)) * 0.5);
  auto tick = tick_from_price(*price, d0, d1);
  if (!tick) return Unexpected(tick.error());
  // The sqrt ratio is derived from the floored tick rather than from the spot price itself, so the
  // pool's price and tick come from the same value.
  auto sqrt_price = math::tick_math::get_sqrt_ratio_at_tick(*tick);
  if (!sqrt_price) return Unexpected(sqrt_price.error());
  auto fee = fee_tier_to_pips(c.fee_tier);
  if (!fee) return Unexpected(fee.error());
  auto liquidity = liquidity_from_float(l);
  if (!liquidity) return Unexpected(liquidity.error());
  // A tick spacing of 1 puts MIN_TICK and MAX_TICK, where ticks_from_bounds places the liquidity,
  // on the spacing grid.
  return UniswapV3::create(UniswapV3::Params{
      .id = name,
      .token0 = c.symbol_token0,
      .token1 = c.symbol_token1,
      .decimals0 = d0,
      .decimals1 = d1,
      .fee = *fee,
      .tick_spacing = 1,
      .sqrt_price_x96 = *sqrt_price,
      .liquidity = *liquidity,
      .ticks = ticks_from_bounds(*liquidity),
      .start_time = time.start_time,
      .lvr_start_block = time.start_block,
  });
}

// Copies a real pool read at time.data_block(). Checks run in this order: no market data, the data
// call's own error, a missing or invalid token0 symbol, then token1, a fee beyond 24 bits, and a
// tick spacing outside the signed 24-bit range.
tl::expected<UniswapV3, GenericError> build_from_market_data(const types::IdentifierOrAddr& name,
                                                             const types::AddressBytes& pool, const FactoryTime& time,
                                                             FactoryMarketData* market_data) {
  if (market_data == nullptr) return fail(kClientUnavailable);
  auto data = market_data->pool_data(pool, time.data_block());
  if (!data) return Unexpected(data.error());
  // A missing symbol yields a text naming the pool and the side, e.g. "Protocol p2 info has no
  // token0 symbol"; a symbol that TokenSymbol::make rejects yields that error's display text.
  auto symbol = [&](const std::optional<std::string>& text, const char* which) -> tl::expected<types::TokenSymbol, GenericError> {
    if (!text) return fail("Protocol " + std::string(name.as_str()) + " info has no " + which + " symbol");
    auto s = types::TokenSymbol::make(*text);
    if (!s) return fail(s.error().display());
    return *s;
  };
  auto token0 = symbol(data->token0_symbol, "token0");
  if (!token0) return Unexpected(token0.error());
  auto token1 = symbol(data->token1_symbol, "token1");
  if (!token1) return Unexpected(token1.error());
  if (data->fee >= (1u << 24)) return fail("Value is too large for Uint<24>");
  if (data->tick_spacing > 8388607 || data->tick_spacing < -8388608) return fail(kOutOfRangeConversion);
  return UniswapV3::create(UniswapV3::Params{
      .id = name,
      .token0 = *token0,
      .token1 = *token1,
      .decimals0 = data->decimals0,
      .decimals1 = data->decimals1,
      .fee = data->fee,
      .tick_spacing = static_cast<TickIndex>(data->tick_spacing),
      .sqrt_price_x96 = data->sqrt_price_x96,
      .liquidity = data->liquidity,
      .ticks = ticks_from_rows(data->ticks),
      .start_time = time.start_time,
      .lvr_start_block = time.start_block,
  });
}

// Renders each actual value as decimal text and compares it with the expected text as a string, so
// "-0200312" does not match tick -200312. The checks run in array order and the first mismatch is
// returned.
tl::expected<void, GenericError> assert_pool_state(const UniswapV3State& state, const ExpectedPoolState& expected) {
  struct Check {
    const char* what;
    std::string actual;
    const std::string& expected;
  };
  // Each Check holds a reference to a string of the caller's ExpectedPoolState, which outlives
  // this call.
  const Check checks[] = {
      {kBadSqrtPrice, state.slot0.sqrt_price_x96.to_string(), expected.sqrt_price_x96},
      {kBadTick, std::to_string(state.slot0.tick), expected.tick},
      {kBadLiquidity, state.liquidity.to_string(), expected.liquidity},
  };
  for (const Check& c : checks) {
    if (c.actual != c.expected) {
      return tl::make_unexpected(
          GenericError(std::string(c.what) + ": pool " + c.actual + ", expected " + c.expected));
    }
  }
  return {};
}

}  // namespace corvane::uniswap_v3::actions
