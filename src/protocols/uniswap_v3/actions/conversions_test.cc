/*
 * Checks the conversions with tables of inputs against expected digits, ticks, raw-action JSON or
 * error text. End-to-end cases go through convert_json: it parses a user action from JSON,
 * converts it with into_raw against the given pool figures and positions, and prints the raw
 * action as JSON or the error message. FakePositions stands in for the pool's positions, keyed by
 * the owner's first byte. The default sender 0x5e is the byte under which the share tests store
 * their main position. Several liquidity expectations are computed with the public liquidity
 * functions instead of fixed numbers.
 */
#include "protocols/uniswap_v3/actions/conversions.h"

#include <cmath>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "protocols/uniswap_v3/math/tick_math.h"

namespace corvane::uniswap_v3::actions::convert {

namespace {

using decimal::Decimal;

// value() throws on text that does not parse, failing the test instead of yielding a default.
Decimal dec(std::string_view text) { return Decimal::parse(text).value(); }

// Positions keyed by (owner's first byte, lower, upper).
class FakePositions : public PositionSource {
 public:
  // A second put at the same key replaces the amounts.
  void put(std::uint8_t owner, TickIndex lower, TickIndex upper, PositionAmounts p) { map_[{owner, lower, upper}] = p; }
  std::optional<PositionAmounts> find(const types::AddressBytes& owner, TickIndex lower, TickIndex upper) const override {
    // Only the first byte of the owner is compared, so addresses differing in later bytes share
    // one position.
    auto it = map_.find({owner[0], lower, upper});
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::tuple<std::uint8_t, TickIndex, TickIndex>, PositionAmounts> map_;
};

// Every byte but the first is zero, so address(0x11) is the "0x1100…" address the JSON cases pass
// as from.
types::AddressBytes address(std::uint8_t first) {
  types::AddressBytes a{};
  a[0] = first;
  return a;
}

// In Q96 form sqrt(1) * 2^96 is 2^96.
const U160 kPriceOne = U160::pow2(96);  // sqrt price of price 1

std::string to_text(const U128& v) { return v.to_string(); }

TEST(Conversions, AmountToU128) {
  struct Case {
    const char* amount;
    std::uint8_t decimals;
    std::string expected;  // digits, or the error text
  };
  const std::vector<Case> cases = {
      {"1.5", 6, "1500000"},
      {"1.2345678", 6, "1234567"},
      {"1.0000000000000000009", 18, "1000000000000000000"},
      {"0.000001", 6, "1"},
      {"10000000000", 18, "10000000000000000000000000000"},
      {"0", 28, "0"},
      {"-1", 6, "Negative amount"},
      {"-0.0000001", 6, "Negative amount"},
      {"NaN", 6, "Invalid amount"},
      {"100000000000", 18, "Amount with decimal overflow"},
      {"100000000000000000000000", 18, "Amount with decimal overflow"},
      {"0", 30, "Amount with decimal overflow"},
      {"1", 29, "Amount with decimal overflow"},
  };
  for (const auto& c : cases) {
    auto r = amount_to_u128(dec(c.amount), c.decimals);
    // Successes and failures land in one string, so a case's expectation is either digits or an
    // error message.
    EXPECT_EQ(r ? to_text(*r) : r.error().message(), c.expected) << c.amount << " @" << int{c.decimals};
  }
}

TEST(Conversions, PriceToTick) {
  struct Case {
    std::uint8_t d0, d1;
    std::int32_t spacing;
    double price;
    std::int32_t tick;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // -0.0 is not below zero and logs to minus infinity, so like 0.0 it takes the lowest tick. 0.99
  // at equal decimals floors to -101, which truncates toward zero to -60 at spacing 60. With
  // decimals 18 and 6 a price of 2000 is scaled by 10^-12 and lands at -200280.
  const std::vector<Case> cases = {
      {0, 0, 1, 1.0, 0},        {0, 0, 1, 0.5, -6932},     {0, 0, 1, 1.5, 4054},
      {0, 0, 60, 0.5, -6900},   {0, 0, 60, 0.0, -887220},  {0, 0, 60, -0.0, -887220},
      {0, 0, 60, inf, 887220},  {6, 18, 60, 0.0005, 200280}, {18, 6, 60, 2000.0, -200280},
      {18, 18, 60, 0.99, -60},  {0, 0, 1, 0.0, -887272},
  };
  for (const auto& c : cases) {
    auto r = price_to_tick(c.d0, c.d1, c.spacing, c.price);
    ASSERT_TRUE(r.has_value()) << c.price;
    EXPECT_EQ(*r, c.tick) << c.price << " (" << int{c.d0} << "," << int{c.d1} << ") spacing " << c.spacing;
  }
  // NaN is refused before the sign test, since NaN < 0 is false.
  EXPECT_EQ(price_to_tick(0, 0, 60, std::nan("")).error().message(), "Invalid price");
  // A negative price has no tick (its logarithm is NaN, which would saturate onto tick 0).
  EXPECT_EQ(price_to_tick(0, 0, 60, -1.0).error().message(), "Negative price: -1");
  EXPECT_EQ(price_to_tick(18, 6, 60, -2000.5).error().message(), "Negative price: -2000.5");
  EXPECT_EQ(price_to_tick(0, 0, 1, -inf).error().message(), "Negative price: -inf");
  // A zero spacing fails the spacing check before the price is read.
  EXPECT_EQ(price_to_tick(0, 0, 0, 1.0).error().message(), "tick spacing must be between 1 and 8388607");
}

TEST(Conversions, LiquidityFunctions) {
  // Bounds 2^96 and 2^97, the sqrt prices of 1 and 4, keep every division exact.
  const U256 a = U256::pow2(96);
  const U256 b = U256::pow2(97);
  EXPECT_EQ(liquidity_for_amount0(a, b, U256(1000)).value(), U256(2000));
  EXPECT_EQ(liquidity_for_amount1(a, b, U256::pow2(96)).value(), U256::pow2(96));
  EXPECT_EQ(amount0_for_liquidity(a, b, U256(2000)).value(), U256(1000));
  EXPECT_EQ(amount1_for_liquidity(a, b, U256(77)).value(), U256(77));
  // Equal bounds give zero liquidity instead of dividing by zero.
  EXPECT_EQ(liquidity_for_amount0(a, a, U256(5)).value(), U256());
  EXPECT_EQ(liquidity_for_amount1(b, b, U256(5)).value(), U256());
  // The largest U256 amount times Q96 over a one-unit gap overflows 256 bits.
  EXPECT_EQ(liquidity_for_amount1(a, a + U256(1), U256::max()).error().message(),
            "Overflow in liquidity_for_amount1: ovewrflow");
}

// Defaults to spacing 60 at price 1.
PoolFigures pool(std::uint8_t d0, std::uint8_t d1, std::int32_t spacing = 60, U160 price = kPriceOne) {
  return PoolFigures{d0, d1, spacing, price};
}

// The default sender 0x5e owns the main position in BurnAndCollectShares.
std::string convert_json(const std::string& user_json, const PoolFigures& figures,
                         const PositionSource& positions = NoPositions(), std::uint8_t sender = 0x5e) {
  auto action = user_action_from_json(user_json);
  if (!action) return "read error: " + action.error().to_string();
  auto raw = into_raw(*action, figures, positions, address(sender));
  if (!raw) return raw.error().message();
  return raw_action_to_json(*raw);
}

TEST(Conversions, IntoRawSwapAndMint) {
  struct Case {
    std::string user;
    PoolFigures figures;
    std::string raw;  // JSON of the raw action, or the error text
  };
  // The price-limit cases expect their limits to snap to these two ticks.
  const U160 sqrt60 = math::tick_math::get_sqrt_ratio_at_tick(60).value();
  const U160 sqrt_m60 = math::tick_math::get_sqrt_ratio_at_tick(-60).value();
  // amount1_out counts as zero_for_one, as amount0_in does. A mint amount of 1 at decimals 18 and
  // 6 is 10^12. A tick of -900000 lies outside the tick range and fails in sorted_sqrt_ratios.
  const std::vector<Case> cases = {
      {R"({"name":"swap","args":{"amount0_in":1.5}})", pool(18, 6),
       R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":"1500000000000000000"}})"},
      {R"({"name":"swap","args":{"amount1_out":100}})", pool(18, 6),
       R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":"-100000000"}})"},
      {R"({"name":"swap","args":{"amount0_out":2}})", pool(18, 6),
       R"({"name":"raw_swap","args":{"zero_for_one":false,"amount_specified":"-2000000000000000000"}})"},
      {R"({"name":"swap","args":{"amount1_in":"0.000001","from":"0x1100000000000000000000000000000000000000"}})", pool(18, 6),
       R"({"name":"raw_swap","args":{"from":"0x1100000000000000000000000000000000000000","zero_for_one":false,"amount_specified":"1"}})"},
      {R"({"name":"swap","args":{"amount1_out":"2.5","sqrt_price_limit_x96":"0x10"}})", pool(6, 6),
       R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":"-2500000","sqrt_price_limit_x96":"16"}})"},
      {R"({"name":"swap","args":{"amount0_in":1,"price_limit":"1.0100496620928755"}})", pool(18, 18),
       R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":"1000000000000000000","sqrt_price_limit_x96":")" +
           sqrt60.to_string() + R"("}})"},
      {R"({"name":"swap","args":{"amount0_in":1,"price_limit":"0.990050328741209"}})", pool(18, 18),
       R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":"1000000000000000000","sqrt_price_limit_x96":")" +
           sqrt_m60.to_string() + R"("}})"},
      {R"({"name":"swap","args":{"amount0_in":-1}})", pool(18, 6), "Negative amount"},
      {R"({"name":"swap","args":{"amount0_in":1,"price_limit":"NaN"}})", pool(18, 6), "Invalid price"},
      {R"({"name":"mint","args":{"tick_lower":-60,"tick_upper":60,"amount":1}})", pool(18, 6),
       R"({"name":"raw_mint","args":{"tick_lower":-60,"tick_upper":60,"amount":"1000000000000","token_id":null}})"},
      {R"({"name":"mint","args":{"tick_lower":-60,"tick_upper":60,"amount":"2.5","token_id":"x"}})", pool(18, 6),
       R"({"name":"raw_mint","args":{"tick_lower":-60,"tick_upper":60,"amount":"2500000000000","token_id":"x"}})"},
      {R"({"name":"mint","args":{"tick_lower":-60,"tick_upper":60,"amount":1}})", pool(18, 7),
       "not implemented: Odd decimals is not supported yet"},
      {R"({"name":"mint","args":{"price_lower":2000,"price_upper":2500,"amount":1}})", pool(18, 6),
       R"({"name":"raw_mint","args":{"tick_lower":-200280,"tick_upper":-198060,"amount":"1000000000000","token_id":null}})"},
      {R"({"name":"mint","args":{"price_lower":"NaN","price_upper":2500,"amount":1}})", pool(18, 6), "Invalid price"},
      {R"({"name":"mint","args":{"price_lower":"-2000","price_upper":2500,"amount":1}})", pool(18, 6),
       "Negative price: -2000"},
      {R"({"name":"swap","args":{"amount0_in":1,"price_limit":"-0.25"}})", pool(18, 6), "Negative price: -0.25"},
      {R"({"name":"mint","args":{"tick_lower":-900000,"tick_upper":60,"amount0":1}})", pool(18, 6), "T"},
      // Minimums the computed amounts cannot meet give a mint of zero liquidity.
      {R"({"name":"mint","args":{"tick_lower":-60,"tick_upper":60,"amount0_desired":1,"amount1_desired":1,"amount0_min":2,"amount1_min":0}})",
       pool(0, 0), R"({"name":"raw_mint","args":{"tick_lower":-60,"tick_upper":60,"amount":"0","token_id":null}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert_json(c.user, c.figures), c.raw) << c.user;
}

// Mint liquidity for given amounts: inside the range the smaller side decides; outside it only the
// token the range holds counts, and a one-sided amount of the other token mints nothing.
TEST(Conversions, MintLiquiditySides) {
  // A range of ±600 ticks around price 1, with test prices at ticks -1200 and 1200 outside it on
  // either side.
  const TickIndex lower = -600;
  const TickIndex upper = 600;
  const U256 a = math::tick_math::get_sqrt_ratio_at_tick(lower).value().resize<256>();
  const U256 b = math::tick_math::get_sqrt_ratio_at_tick(upper).value().resize<256>();
  const U160 below = math::tick_math::get_sqrt_ratio_at_tick(-1200).value();
  const U160 above = math::tick_math::get_sqrt_ratio_at_tick(1200).value();
  const U256 p = kPriceOne.resize<256>();
  // Amounts 1 and 3 at 6 decimals in base units, as the decimals "1" and "3" convert.
  const U256 x0(1000000);
  const U256 x1(3000000);
  using M = PyUniswapV3MintAmount;
  const M desired{M::AmountDesired{{dec("1")}, {dec("3")}, {dec("0")}, {dec("0")}}};
  const M only0{M::Amount0{{dec("1")}}};
  const M only1{M::Amount1{{dec("3")}}};
  // Mints at 6 and 6 decimals over the range and widens the result for comparison with the 256-bit
  // functions.
  auto liq = [&](const M& m, const U160& price) { return mint_liquidity(m, 6, 6, {lower, upper}, price).value().resize<256>(); };

  // Inside the range each token yields its own liquidity; the desired mint must take the smaller
  // one.
  const U256 l0 = liquidity_for_amount0(p, b, x0).value();
  const U256 l1 = liquidity_for_amount1(a, p, x1).value();
  EXPECT_EQ(liq(desired, kPriceOne), std::min(l0, l1));
  EXPECT_EQ(liq(desired, below), liquidity_for_amount0(a, b, x0).value());
  EXPECT_EQ(liq(desired, above), liquidity_for_amount1(a, b, x1).value());
  EXPECT_EQ(liq(only0, kPriceOne), l0);
  EXPECT_EQ(liq(only1, kPriceOne), l1);
  EXPECT_EQ(liq(only0, below), liquidity_for_amount0(a, b, x0).value());
  EXPECT_EQ(liq(only1, above), liquidity_for_amount1(a, b, x1).value());
  // A one-sided amount of the token the range does not hold at this price mints nothing.
  EXPECT_EQ(liq(only0, above), U256());
  EXPECT_EQ(liq(only1, below), U256());
  // The range given upside down gives the same liquidity.
  EXPECT_EQ(mint_liquidity(desired, 6, 6, {upper, lower}, kPriceOne).value().resize<256>(), std::min(l0, l1));
}

TEST(Conversions, BurnAndCollectShares) {
  FakePositions positions;
  // Under the default sender: 1001 liquidity and 7 of each token owed, chosen so a half share must
  // round down.
  positions.put(0x5e, -60, 60, PositionAmounts{U128(1001), U128(7), U128(7)});
  // Under the from address 0x11, used by the other-account cases.
  positions.put(0x11, -60, 60, PositionAmounts{U128(4000), U128(100), U128(10)});
  struct Case {
    std::string user;
    std::string raw;
  };
  const std::string range = R"("tick_lower":-60,"tick_upper":60)";
  auto burn = [&](const std::string& amount) { return R"({"name":"burn","args":{)" + range + "," + amount + "}}"; };
  auto raw_burn = [&](const std::string& l) {
    return R"({"name":"raw_burn","args":{)" + range + R"(,"amount":")" + l + "\"}}";
  };
  auto collect = [&](const std::string& amount) { return R"({"name":"collect","args":{)" + range + "," + amount + "}}"; };
  auto raw_collect = [&](const std::string& a0, const std::string& a1) {
    return R"({"name":"raw_collect","args":{)" + range + R"(,"amount_0_requested":")" + a0 +
           R"(","amount_1_requested":")" + a1 + "\"}}";
  };
  const std::string other = R"("from":"0x1100000000000000000000000000000000000000")";
  // 0.5 of 1001 floors to 500, 1.7 clamps to the whole and -0.2 to nothing. The reversed ticks
  // find no position stored at (60, -60), so they burn 0.
  const std::vector<Case> cases = {
      {burn(R"("amount_ratio":0.5)"), raw_burn("500")},
      {burn(R"("amount_ratio":"1.7")"), raw_burn("1001")},
      {burn(R"("amount_ratio":"-0.2")"), raw_burn("0")},
      {burn(R"("amount_ratio":"0.333")"), raw_burn("333")},
      {burn(R"("amount_ratio":"NaN")"), "Invalid amount ratio"},
      {R"({"name":"burn","args":{"tick_lower":60,"tick_upper":-60,"amount_ratio":1}})",
       R"({"name":"raw_burn","args":{"tick_lower":60,"tick_upper":-60,"amount":"0"}})"},
      // A share is taken of the position of the account the action runs for.
      {R"({"name":"burn","args":{)" + other + "," + range + R"(,"amount_ratio":"0.5"}})",
       R"({"name":"raw_burn","args":{)" + other + "," + range + R"(,"amount":"2000"}})"},
      {collect(R"("amount_ratio_0":1,"amount_ratio_1":0)"), raw_collect("7", "0")},
      {collect(R"("amount_ratio_0":1,"amount_ratio_1":0.5)"), raw_collect("7", "3")},
      {collect(R"("amount_ratio_0":"NaN","amount_ratio_1":0.5)"), "Invalid amount_ratio"},
      {collect(R"("amount_ratio_0":1,"amount_ratio_1":"nan")"), "Invalid amount_ratio"},
      {R"({"name":"collect","args":{)" + other + "," + range + R"(,"amount_ratio_0":"0.5","amount_ratio_1":1}})",
       R"({"name":"raw_collect","args":{)" + other + "," + range + R"(,"amount_0_requested":"50","amount_1_requested":"10"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert_json(c.user, pool(18, 6), positions), c.raw) << c.user;

  // No position at the range: zero liquidity, zero amounts.
  EXPECT_EQ(convert_json(burn(R"("amount_ratio":0.5)"), pool(18, 6)), raw_burn("0"));
  EXPECT_EQ(convert_json(collect(R"("amount_ratio_0":1,"amount_ratio_1":1)"), pool(18, 6)), raw_collect("0", "0"));
  // Plain amounts.
  EXPECT_EQ(convert_json(collect(R"("amount0":"1.23456789","amount1":2)"), pool(6, 18)),
            raw_collect("1234567", "2000000000000000000"));
  // The negative amount truncates to zero at 6 decimals but is refused all the same.
  EXPECT_EQ(convert_json(collect(R"("amount0":"-0.0000001","amount1":2)"), pool(6, 18)), "Negative amount");
  // Burn liquidity at decimals 6 and 18 is counted in units of 10^12.
  EXPECT_EQ(convert_json(burn(R"("amount":"1.5")"), pool(6, 18)), raw_burn("1500000000000"));
}

TEST(Conversions, BurnByTokenAmount) {
  using B = PyUniswapV3BurnAmount;
  NoPositions none;
  const B a0{B::Amount0{{dec("1")}}};
  const B a1{B::Amount1{{dec("1")}}};
  const auto owner = address(1);
  const U160 above = math::tick_math::get_sqrt_ratio_at_tick(120).value();
  const U160 below = math::tick_math::get_sqrt_ratio_at_tick(-120).value();
  auto burn = [&](const B& b, std::pair<TickIndex, TickIndex> t, const U160& p) { return burn_liquidity(b, 6, 6, none, owner, t, p); };
  // Token0 with the price above the range, and token1 with it below, leave the liquidity at zero.
  EXPECT_EQ(burn(a0, {-60, 60}, above).value(), U128());
  EXPECT_EQ(burn(a1, {-60, 60}, below).value(), U128());
  // The ratios are sorted first, so a range given upside down burns the same.
  EXPECT_EQ(burn(a0, {-60, 60}, kPriceOne).value(), burn(a0, {60, -60}, kPriceOne).value());
  EXPECT_EQ(burn(a1, {-60, 60}, kPriceOne).value(), burn(a1, {60, -60}, kPriceOne).value());
  EXPECT_GT(burn(a0, {-60, 60}, below).value(), U128());
  EXPECT_EQ(burn(a0, {-900000, 60}, below).error().message(), "T");
  // A liquidity beyond 128 bits is refused, not cut.
  const B huge{B::Amount1{{dec("10000000000")}}};
  // 10^28 base units of token1 over the one-tick range at -887272, with the price above it, need
  // liquidity beyond 128 bits.
  EXPECT_EQ(burn_liquidity(huge, 6, 18, none, owner, {-887272, -887271}, kPriceOne).error().message(),
            "Uint conversion error: the liquidity does not fit 128 bits");
}

// Against a pool state: the positions of the account the action runs for, the state's price.
TEST(Conversions, IntoRawAgainstState) {
  UniswapV3State state;
  state.slot0.sqrt_price_x96 = kPriceOne;
  Position p;
  p.liquidity = U128(1001);
  p.tokens_owed = Pair<U128>{U128(9), U128(4)};
  // The position sits under the sender 0x5e at (-60, 60).
  state.positions[address(0x5e)].insert_or_assign(TickRange{-60, 60}, p);
  auto burn = user_action_from_json(R"({"name":"burn","args":{"tick_lower":-60,"tick_upper":60,"amount_ratio":0.5}})");
  ASSERT_TRUE(burn.has_value());
  auto raw = into_raw(*burn, 18, 6, 60, state, address(0x5e));
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(std::get<RawBurn>(raw->value).amount.value, U128(500));
  // Another sender owns no position there, so its half share is zero.
  auto other = into_raw(*burn, 18, 6, 60, state, address(0x01));
  EXPECT_EQ(std::get<RawBurn>(other->value).amount.value, U128());
  auto collect = user_action_from_json(
      R"({"name":"collect","args":{"tick_lower":-60,"tick_upper":60,"amount_ratio_0":1,"amount_ratio_1":0.5}})");
  auto amounts = into_raw(*collect, 18, 6, 60, state, address(0x5e));
  // Ratio 1 of 9 owed gives 9, and ratio 0.5 of 4 gives 2.
  EXPECT_EQ(std::get<RawCollect>(amounts->value).amount_requested,
            (AmountRequested{{U128(9)}, {U128(2)}}));
}

// The scaling up of an amount to the token's decimals, one multiplication when every step fits,
// against stepping up by ten while the mantissa stays a decimal's (or down while the scale is too
// large), over mantissas around the limits of each power of ten.
TEST(Conversions, AmountScalingMatchesStepByStep) {
  using decimal::u128;
  const u128 max = Decimal::kMaxMantissa;
  std::vector<u128> mantissas = {1, 7, 10, 12345, max, max - 1, max / 2};
  u128 p = 1;
  for (int k = 0; k <= 28; ++k) {
    // For each power of ten, mantissas at, just above and just below the largest one that fits a
    // single multiplication. Zero, and max + 1 when p is 1, are filtered out.
    for (u128 m : {max / p, max / p + 1, max / p - 1}) {
      if (m != 0 && m <= max) mantissas.push_back(m);
    }
    p *= 10;
  }
  int compared = 0;
  for (u128 m : mantissas) {
    for (std::uint32_t scale : {0U, 1U, 6U, 18U, 28U}) {
      for (std::uint8_t decimals : {std::uint8_t{0}, std::uint8_t{6}, std::uint8_t{18}, std::uint8_t{27},
                                    std::uint8_t{28}, std::uint8_t{40}}) {
        // The reference: scale down by truncation, then up by ten while the mantissa and scale
        // limits allow.
        u128 expected = m;
        std::uint32_t s = scale;
        while (s > decimals) {
          expected /= 10;
          --s;
        }
        while (s < decimals && s < Decimal::kMaxScale && expected * 10 <= max) {
          expected *= 10;
          ++s;
        }
        auto amount = Decimal::from_parts(m, scale, false);
        ASSERT_TRUE(amount.has_value());
        auto r = amount_to_u128(*amount, decimals);
        // A scale the reference cannot reach, such as any at 40 decimals, must fail with the
        // overflow message.
        if (s != decimals) {
          ASSERT_FALSE(r.has_value());
          EXPECT_EQ(r.error().message(), "Amount with decimal overflow");
        } else {
          ASSERT_TRUE(r.has_value()) << static_cast<unsigned>(decimals);
          EXPECT_EQ(*r, U128(expected)) << static_cast<unsigned>(decimals) << " " << scale;
        }
        ++compared;
      }
    }
  }
  // Guards against the loops running far fewer comparisons than intended.
  EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace corvane::uniswap_v3::actions::convert
