/*
 * Tests the pool factory with fixed inputs. A spot source returns the same price every call and
 * records the block it was asked for; a market-data fake knows the decimals of two tokens and
 * returns whatever pool data a test has set. The invented-pool tests use WETH/USDC at price 2000
 * with decimals 18 and 6, which fixes the tick at -200312 and the liquidity at 44721359549996 for
 * one token0. Other tests cover fee rounding, refusal messages, when decimals are looked up, the
 * copied-pool checks and the state comparison.
 */
#include "protocols/uniswap_v3/actions/factory.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace corvane::uniswap_v3::actions {
namespace {

// Both helpers dereference without checking, so they are only for inputs known to parse.
types::TokenSymbol sym(const char* s) { return *types::TokenSymbol::make(s); }
decimal::Decimal dec(const char* s) { return *decimal::Decimal::from_str(s); }
// The start block is 100, so every price and pool-data read is expected at block 99.
const FactoryTime kTime{100, std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000))};

class FixedSpot final : public FactorySpotPrices {
 public:
  explicit FixedSpot(double p) : price(p) {}
  // Ignores the tokens and returns the fixed price; last_block lets a test check which block the
  // factory asked for.
  tl::expected<double, GenericError> spot_price(const types::TokenSymbol&, const types::TokenSymbol&,
                                                std::uint64_t block) override {
    last_block = block;
    return price;
  }
  double price;
  std::uint64_t last_block = 0;
};

class FakeMarketData final : public FactoryMarketData {
 public:
  tl::expected<UniswapV3PoolData, GenericError> pool_data(const types::AddressBytes&, std::uint64_t) override {
    return data;
  }
  // Counts every call, failed ones included; any token other than WETH or USDC gets the "Token
  // <symbol> not found" error.
  tl::expected<std::uint8_t, GenericError> token_decimals(const types::TokenSymbol& s) override {
    ++lookups;
    if (s.as_str() == "WETH") return 18;
    if (s.as_str() == "USDC") return 6;
    return tl::unexpected(GenericError("Token " + std::string(s.as_str()) + " not found"));
  }
  UniswapV3PoolData data;
  int lookups = 0;
};

// Both decimals are set (18 and 6), so builds from this state need no market data, and the tests
// pass nullptr.
UniswapV3CustomState custom(const char* fee, const char* amount = "1", BalanceUnit unit = BalanceUnit::Token0) {
  return UniswapV3CustomState{sym("WETH"), sym("USDC"), dec(fee), {dec(amount), unit}, 18, 6};
}

TEST(Factory, CustomStateAtSpot2000) {
  struct Case {
    const char* fee;
    const char* amount;
    BalanceUnit unit;
    std::uint32_t pips;
  };
  // All three cases give the same liquidity, because 1 token0 and 2000 token1 at price 2000 both
  // come to √2000·10^12 after rounding; only the fee differs.
  const Case cases[] = {
      {"0.003", "1", BalanceUnit::Token0, 3000},
      {"0.0005", "1", BalanceUnit::Token0, 500},
      {"0.003", "2000", BalanceUnit::Token1, 3000},
  };
  for (const auto& c : cases) {
    FixedSpot spot(2000.0);
    auto pool = build_from_custom_state(*types::IdentifierOrAddr::from_str("p1"), custom(c.fee, c.amount, c.unit), kTime,
                                        spot, nullptr);
    ASSERT_TRUE(pool) << pool.error().message();
    // The price was read at the block before start block 100.
    EXPECT_EQ(spot.last_block, 99u);
    EXPECT_EQ(pool->initial_state.slot0.tick, -200312);
    EXPECT_EQ(pool->initial_state.slot0.sqrt_price_x96.to_string(), "3543049682531703600807385");
    EXPECT_EQ(pool->initial_state.liquidity.to_string(), "44721359549996");
    EXPECT_EQ(pool->fee, c.pips);
    EXPECT_EQ(pool->tick_spacing, 1);
    // The full-range pool has no positions, only the two boundary ticks carrying +L and −L.
    EXPECT_TRUE(pool->initial_state.positions.empty());
    EXPECT_EQ(pool->initial_state.ticks.size(), 2u);
    EXPECT_EQ(pool->initial_state.ticks.at(MIN_TICK).liquidity_net.to_string(), "44721359549996");
    EXPECT_EQ(pool->initial_state.ticks.at(MAX_TICK).liquidity_net.to_string(), "-44721359549996");
  }
}

TEST(Factory, FeeTiers) {
  struct Case {
    const char* fee;
    std::optional<std::uint32_t> pips;
  };
  // Worked roundings: 0.000249 gives 249; 0.0000005 is exactly half a pip and rounds up to 1;
  // 0.99999949 gives 999999; 0.9999995 rounds up to 1000000 and is refused; 1 and 16.777216 are
  // over the limit; -0.001 is negative.
  const Case cases[] = {{"0.003", 3000}, {"0.0005", 500}, {"0.000249", 249}, {"0", 0}, {"0.0000005", 1},
                        {"0.99999949", 999999}, {"0.9999995", std::nullopt}, {"1", std::nullopt},
                        {"-0.001", std::nullopt}, {"16.777216", std::nullopt}};
  for (const auto& c : cases) {
    auto r = fee_tier_to_pips(dec(c.fee));
    if (c.pips) {
      ASSERT_TRUE(r) << c.fee;
      EXPECT_EQ(*r, *c.pips) << c.fee;
    } else {
      ASSERT_FALSE(r) << c.fee;
      EXPECT_EQ(r.error().message(), kBadFeeTier);
    }
  }
  // NaN is refused before any mantissa arithmetic.
  EXPECT_FALSE(fee_tier_to_pips(decimal::Decimal::nan()));
}

TEST(Factory, CustomStateRefusals) {
  struct Case {
    double price;
    const char* amount;
    const char* expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Each case fails at a different step. -1 gives a negative liquidity. 10^25 token0 times
  // √2000·10^12 is about 4.5·10^38, above 2^127. An infinite price fails the tick range. Zero,
  // negative and NaN prices fail the positivity check and carry their to_chars text.
  const Case cases[] = {
      {2000.0, "-1", kBadInitialLiquidity},
      {2000.0, "10000000000000000000000000", kLiquidityOverflow},
      {inf, "1", kOutOfRangeConversion},
      // Only a positive price has a tick; a negative one would have become tick 0.
      {0.0, "1", "spot price must be positive: 0"},
      {-2000.0, "1", "spot price must be positive: -2000"},
      {std::nan(""), "1", "spot price must be positive: nan"},
      {1e300, "0", "T"},
  };
  for (const auto& c : cases) {
    FixedSpot spot(c.price);
    auto pool = build_from_custom_state(*types::IdentifierOrAddr::from_str("p1"), custom("0.003", c.amount), kTime, spot,
                                        nullptr);
    ASSERT_FALSE(pool) << c.amount;
    EXPECT_EQ(pool.error().message(), c.expected) << c.price << " " << c.amount;
  }
  // 2.5 is a tie and goes to the even 2; 0.5 is lifted to 1 by the special case; 0.49 rounds to 0.
  auto halves = liquidity_from_float(2.5);
  EXPECT_EQ(*halves, U128(2u));
  EXPECT_EQ(*liquidity_from_float(0.5), U128(1u));
  EXPECT_EQ(*liquidity_from_float(0.49), U128());
}

TEST(Factory, DecimalsLookedUpUnlessBothGiven) {
  FixedSpot spot(2000.0);
  FakeMarketData md;
  auto c = custom("0.003");
  // Only decimals1 is missing, yet both decimals are fetched, so lookups reaches 2.
  c.decimals1.reset();
  auto pool = build_from_custom_state(*types::IdentifierOrAddr::from_str("p1"), c, kTime, spot, &md);
  ASSERT_TRUE(pool);
  EXPECT_EQ(md.lookups, 2);
  // An unknown token0 fails the first lookup, and its error text is returned unchanged.
  c.symbol_token0 = sym("ABC");
  auto missing = build_from_custom_state(*types::IdentifierOrAddr::from_str("p1"), c, kTime, spot, &md);
  EXPECT_EQ(missing.error().message(), "Token ABC not found");
}

TEST(Factory, MarketDataPool) {
  const auto id = *types::IdentifierOrAddr::from_str("p2");
  const types::AddressBytes address{};
  // Failures are provoked one at a time in the factory's check order: no market data, then a
  // missing token0 symbol, then a fee of 2^24.
  EXPECT_EQ(build_from_market_data(id, address, kTime, nullptr).error().message(), "Kestrix client is unavailable");
  FakeMarketData md;
  md.data.token1_symbol = "USDC";
  EXPECT_EQ(build_from_market_data(id, address, kTime, &md).error().message(), "Protocol p2 info has no token0 symbol");
  md.data.token0_symbol = "WETH";
  md.data.fee = 1u << 24;
  EXPECT_EQ(build_from_market_data(id, address, kTime, &md).error().message(), "Value is too large for Uint<24>");
  md.data.tick_spacing = 10;
  md.data.sqrt_price_x96 = U160::pow2(96);
  // A fee of 100 % fits the fee's 24 bits but leaves nothing to trade.
  md.data.fee = 1'000'000;
  EXPECT_EQ(build_from_market_data(id, address, kTime, &md).error().message(), "fee must be below 1000000 pips");
  md.data.fee = 3000;
  md.data.decimals0 = 18;
  md.data.decimals1 = 6;
  md.data.sqrt_price_x96 = U160::pow2(96);
  md.data.liquidity = U128(300u);
  // Ticks -10 and 0 add nets of 100 and 200, so at tick 0 (sqrt price 2^96) the active liquidity
  // is 300, and the nets over all four rows sum to zero.
  md.data.ticks = {{-10, U128(100u), I128(100), {}}, {0, U128(200u), I128(200), {}},
                   {10, U128(100u), I128(-100), {}}, {20, U128(200u), I128(-200), {}}};
  auto pool = build_from_market_data(id, address, kTime, &md);
  ASSERT_TRUE(pool) << pool.error().message();
  EXPECT_EQ(pool->initial_state.ticks.size(), 4u);
  EXPECT_EQ(pool->initial_state.liquidity, U128(300u));
  // Every copied row is marked initialized, including the highest one.
  EXPECT_TRUE(pool->initial_state.ticks.at(20).initialized);
}

TEST(Factory, AssertPoolState) {
  FixedSpot spot(2000.0);
  // This is the same pool as in the spot-2000 test, so its expected texts are reused here.
  auto pool = build_from_custom_state(*types::IdentifierOrAddr::from_str("p1"), custom("0.003"), kTime, spot, nullptr);
  ASSERT_TRUE(pool) << pool.error().message();
  struct Case {
    ExpectedPoolState expected;
    const char* error;  // null: the state matches
  };
  const Case cases[] = {
      {{"3543049682531703600807385", "44721359549996", "-200312"}, nullptr},
      // Sqrt price first, then tick, then liquidity: the first mismatch is reported.
      {{"3543049682531703600807384", "1", "-1"}, "bad sqrt_price_x96: pool 3543049682531703600807385, expected 3543049682531703600807384"},
      {{"3543049682531703600807385", "1", "-200311"}, "bad tick: pool -200312, expected -200311"},
      {{"3543049682531703600807385", "44721359549995", "-200312"}, "bad liquidity: pool 44721359549996, expected 44721359549995"},
      // Texts are compared as written: no "+" sign or leading zero is normalised away.
      {{"3543049682531703600807385", "44721359549996", "-0200312"}, "bad tick: pool -200312, expected -0200312"},
  };
  for (const auto& c : cases) {
    auto r = assert_pool_state(pool->initial_state, c.expected);
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3::actions
