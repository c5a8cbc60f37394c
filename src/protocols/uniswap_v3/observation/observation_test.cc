/*
 * Tests for the Uniswap V3 observation layer. evaluate_key turns one ObservationKey into a double
 * from a UniswapV3MetricsCollector inside an ObservationContext, which holds the time, the block,
 * the actor addresses, the spot oracle and a cache. observe and observe_all evaluate requested or
 * default keys, and collect_observations turns the cache into engine::Observations. The helpers
 * build one pool at price 1 with 18-decimal tokens, writing positions straight into the collector.
 * The tests check values, error texts, cache contents and entry order, often bit for bit, and
 * check that an ObservationMemo kept across calls, or the single position walk, gives what fresh
 * evaluation gives.
 */
#include "protocols/uniswap_v3/observation/observation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "protocols/uniswap_v3/math/tick_math.h"
#include "protocols/uniswap_v3/pool/lvr.h"
#include "protocols/uniswap_v3/pool/types.h"

namespace corvane::uniswap_v3::observation {
namespace {

using uniswap_v3::I128;
using uniswap_v3::PositionMetrics;
using uniswap_v3::TickRange;
using uniswap_v3::U128;
using uniswap_v3::U160;
using ActorKind = FieldActorUniswapV3::Kind;
using PoolKind = FieldUniswapV3::Kind;
using corvane::fields::WhitelistIndex;

// Dereferences the result of make without checking it, so every text passed here must be one that
// make accepts; the tests only pass fixed, valid symbols.
types::TokenSymbol sym(std::string_view text) { return *types::TokenSymbol::make(text); }
// Same unchecked dereference as sym, used for actor identifiers such as "alice" or "bob".
types::Identifier ident(std::string_view text) { return *types::Identifier::make(text); }
// Used both for position labels ("lp1") and for tick-index texts ("-60", "+60"), which the
// tick_liquidity_net field parses back into integers.
types::SharedStr label(std::string_view text) { return types::SharedStr(text); }

constexpr std::int64_t kOrigin = 1438269973;  // date-time of block 0 of the synthetic chain
// The constant price the oracle gives WETH (token1) in USDC, the numeraire; every numeraire
// expectation below multiplies the token1 amount by it.
constexpr double kWethPrice = 2000.0;
// 1 - 1.0001^-30: the token amounts of one unit of liquidity in [-60, 60) at price 1, on both sides.
constexpr double kHalfRangeAmount = 0.002995354955910412;

// Q96 is 2^96, so this is sqrt price 1 in Q64.96 form, which is tick 0. Shifting it right or left
// by one halves or doubles the sqrt price, which quarters or quadruples the price.
const U160 kSqrtPriceOne = uniswap_v3::Q96.resize<160>();
// With 18 decimals, a raw 10^18 reads as 1.0. Scaled liquidity of a one-unit position is therefore
// 1.0, while tick liquidity nets stay raw at 1e18.
const U128 kOneToken(std::uint64_t{1'000'000'000'000'000'000ULL});  // 10^18: one unit of scaled liquidity

// USDC (token0) / WETH (token1), 18 decimals each so that prices read plainly, at price 1 (tick 0).
UniswapV3MetricsCollector usdc_weth() {
  // The pool starts with no positions and zero totals. last_liquidity and the sqrt price agree
  // with tick 0, but tests overwrite fields one by one, and each field is read on its own (see
  // current_tick -7 beside spot 1).
  UniswapV3MetricsCollector c;
  c.id = types::SharedStr("pool_a");
  c.fee = 3000;
  c.tick_spacing = 60;
  c.tokens = {sym("USDC"), sym("WETH")};
  c.token_decimals = {18, 18};
  c.last_tick = 0;
  c.last_liquidity = kOneToken;
  c.last_sqrt_price_x96 = kSqrtPriceOne;
  c.lvr = {0, 1.0, 1.0, 0.0, 0.0};
  return c;
}

// Opens a position at kOrigin at the collector's current sqrt price. When a name is given, it
// registers the label both on the metrics and in labeled_positions. It stores the position under
// the owner's address and range, and books +L at the lower tick and -L at the upper tick of
// ticks_liquidity_net, so pool holdings and tick fields see it. The returned reference lets a test
// set fees, tranches or price ranges afterwards.
PositionMetrics& add_position(UniswapV3MetricsCollector& c, std::string_view owner, TickRange range,
                              const U128& liquidity, std::optional<std::string_view> name = std::nullopt) {
  // Uses the same address_of as World's actor table, so a position's owner matches the address the
  // context resolves for that actor name.
  const auto address = ledger::AddressBook::address_of(owner).bytes();
  auto m = PositionMetrics::create(clock::DateTime{kOrigin, 0}, c.last_sqrt_price_x96, range, c.token_decimals.first,
                                   c.token_decimals.second);
  m.liquidity = liquidity;
  if (name) {
    m.label = label(*name);
    c.labeled_positions[address][label(*name)] = range;
  }
  auto& stored = c.positions[address][range] = std::move(m);
  auto& net = c.ticks_liquidity_net;
  // operator[] starts an absent tick at a default I128 and then adds to it. Ranges that share a
  // tick therefore sum their deltas: [-60, 60) and [0, 60) leave +L at -60, +L at 0 and -2L at 60.
  net[range.lower] = net[range.lower] + I128::from_bits(liquidity);
  net[range.upper] = net[range.upper] - I128::from_bits(liquidity);
  return stored;
}

// The environment of every observation: simulation time at block 0, addresses for alice and carol
// only, and an oracle pricing WETH in USDC. "bob" and "dave" are unknown unless a test adds them.
struct World {
  clock::SimulationTime time{0, std::nullopt, clock::BlockProvider(clock::SimulationBlockProvider{})};
  ledger::AddressBook::ActorAddrs actors;
  spot::SpotOracle oracle = make_oracle();

  World() {
    // Only these two names resolve; tests use "bob" to reach the "Unknown actor" error, and the
    // default set yields one block of actor keys per name here.
    for (std::string_view name : {"alice", "carol"}) {
      actors.emplace(types::SharedStr(name), ledger::AddressBook::address_of(name));
    }
  }
  // USDC is the numeraire. The custom WETH/USDC process has two points, at kOrigin and far after
  // it, both at 2000, so every block the tests observe reads a WETH price of 2000. A failed
  // add_custom_process is reported as a test failure, not thrown.
  static spot::SpotOracle make_oracle() {
    spot::SpotOracleBuilder builder(sym("USDC"));
    auto pair = *types::TokenSymbolPair::make(sym("WETH"), sym("USDC"));
    EXPECT_TRUE(builder.add_custom_process(pair, {clock::DateTime{kOrigin, 0}, clock::DateTime{kOrigin + 100000000, 0}},
                                           {decimal::Decimal::from_i64(2000), decimal::Decimal::from_i64(2000)}));
    return std::move(*spot::SpotOracle::compute_paths(std::move(builder)));
  }
  // Each call builds a new context with an empty cache at the given block, default 10. Tests that
  // inspect the cache or reuse cached values keep one context and call evaluate_key on it
  // themselves.
  ObservationContext context(std::uint64_t block = 10) { return ObservationContext(time, block, actors, oracle); }
};

// A missing position label means the aggregate over all the actor's positions. A missing token
// means both tokens combined in the numeraire, where that kind has per-token values.
ObservationKey actor_key(ActorKind kind, std::string_view actor, std::optional<std::string_view> position = std::nullopt,
                         std::optional<std::uint64_t> token = std::nullopt) {
  std::optional<types::SharedStr> l;
  if (position) l = label(*position);
  std::optional<WhitelistIndex> t;
  if (token) t = WhitelistIndex{*token};
  return ObservationKey::of_actor(FieldActorUniswapV3::make(kind, t, l), ident(actor));
}

// Returns the whole Result so that error tests can read the message. The context and its cache are
// dropped when the call returns.
Result<double> eval(World& w, const UniswapV3MetricsCollector& c, const ObservationKey& key) {
  auto ctx = w.context();
  return evaluate_key(ctx, key, c);
}

// A failed key is recorded with its debug text and error, and NaN is returned, so the caller's own
// comparison fails too instead of dereferencing an error.
double value(World& w, const UniswapV3MetricsCollector& c, const ObservationKey& key) {
  auto v = eval(w, c, key);
  EXPECT_TRUE(v) << key.debug() << ": " << (v ? "" : v.error().display());
  return v ? *v : std::nan("");
}

// ---- pool metrics ----

TEST(PoolMetrics, ValuesOfEveryVariant) {
  World w;
  auto c = usdc_weth();
  add_position(c, "alice", {-60, 60}, kOneToken);
  // 3 * 10^18 raw reads as 3.0. This differs from the positions' booked liquidity on purpose: the
  // liquidity field reads last_liquidity, while holdings come from the tick nets.
  c.last_liquidity = U128(std::uint64_t{3'000'000'000'000'000'000ULL});
  // Tick -7 is set while the sqrt price stays at 1, so current_tick reads -7 and dex_spot still
  // reads 1.0.
  c.last_tick = -7;
  c.total_volume = {10.0, 0.5};
  c.total_fee = {0.03, 0.0015};
  struct Case {
    FieldUniswapV3 field;
    double expected;
  };
  // Worked numbers: total_fees in the numeraire is 0.0015 * 2000 + 0.03 = 3.03, and total volume
  // is 0.5 * 2000 + 10 = 1010. Tick nets are raw: "-60" gives +1e18, "+60" parses with its plus
  // sign to 60 and gives -1e18. An uninitialized tick gives 0 rather than an error.
  const std::vector<Case> cases = {
      {FieldUniswapV3::dex_spot(), 1.0},
      {FieldUniswapV3::liquidity(), 3.0},
      {FieldUniswapV3::current_tick(), -7.0},
      {FieldUniswapV3::total_volume(WhitelistIndex{0}), 10.0},
      {FieldUniswapV3::total_volume(WhitelistIndex{1}), 0.5},
      {FieldUniswapV3::total_fees(WhitelistIndex{0}), 0.03},
      {FieldUniswapV3::total_fees(WhitelistIndex{1}), 0.0015},
      // token1 priced at 2000 in the numeraire, token0 is the numeraire
      {FieldUniswapV3::total_fees(std::nullopt), 0.0015 * kWethPrice + 0.03},
      {FieldUniswapV3::total_volume_numeraire(), 0.5 * kWethPrice + 10.0},
      {FieldUniswapV3::tick_liquidity_net(label("-60")), 1e18},
      {FieldUniswapV3::tick_liquidity_net(label("+60")), -1e18},
      {FieldUniswapV3::tick_liquidity_net(label("61")), 0.0},  // not initialized: 0, no error
      // the only ticks are -60 and 60 with +L and -L: the holdings of the range [-60, 60)
      {FieldUniswapV3::total_holdings(WhitelistIndex{0}), kHalfRangeAmount},
      {FieldUniswapV3::total_holdings(WhitelistIndex{1}), kHalfRangeAmount},
  };
  for (const auto& c_ : cases) {
    // The tolerance is relative to the expected value, so the case expecting 0.0 gets a tolerance
    // of 0 and must match exactly.
    EXPECT_NEAR(value(w, c, ObservationKey::pool(c_.field)), c_.expected, std::abs(c_.expected) * 1e-14)
        << c_.field.debug();
  }
}

// The numeraire total needs the WETH price even though both fee totals are 0, so a missing price
// path fails with an Engine error instead of yielding 0.
TEST(PoolMetrics, NumeraireValuesAskForBothPricesEvenWhenZero) {
  World w;
  // A builder with only its numeraire and no custom process, so WETH has no path to USDC.
  spot::SpotOracleBuilder builder(sym("USDC"));  // no path from WETH to the numeraire
  w.oracle = std::move(*spot::SpotOracle::compute_paths(std::move(builder)));
  const auto c = usdc_weth();  // no swaps: both fee totals are 0
  auto v = eval(w, c, ObservationKey::pool(FieldUniswapV3::total_fees(std::nullopt)));
  ASSERT_FALSE(v);
  EXPECT_TRUE(std::holds_alternative<ObservationError::Engine>(v.error().variant())) << v.error().debug();
}

TEST(PoolMetrics, ErrorTexts) {
  World w;
  auto c = usdc_weth();
  struct Case {
    FieldUniswapV3 field;
    std::string message;
  };
  // 8388608 is 2^23, one past the largest signed 24-bit value 8388607, and -8388609 is one below
  // the smallest, -8388608. Token index 2 or 5 is outside the two-token pair. The empty string,
  // "6.0" and a lone "-" fail integer parsing.
  const std::vector<Case> cases = {
      {FieldUniswapV3::tick_liquidity_net(label("")), "Invalid tick index: cannot parse integer from empty string"},
      {FieldUniswapV3::tick_liquidity_net(label("6.0")), "Invalid tick index: invalid digit found in string"},
      {FieldUniswapV3::tick_liquidity_net(label("-")), "Invalid tick index: invalid digit found in string"},
      {FieldUniswapV3::tick_liquidity_net(label("8388608")), "Tick out of I24 range: 8388608"},
      {FieldUniswapV3::tick_liquidity_net(label("-8388609")), "Tick out of I24 range: -8388609"},
      {FieldUniswapV3::total_volume(WhitelistIndex{2}), "Token must be one of (USDC,WETH)"},
      {FieldUniswapV3::total_holdings(WhitelistIndex{5}), "Token must be one of (USDC,WETH)"},
  };
  for (const auto& c_ : cases) {
    auto ctx = w.context();
    auto v = evaluate_key(ctx, ObservationKey::pool(c_.field), c);
    ASSERT_FALSE(v) << c_.field.debug();
    EXPECT_EQ(v.error().display(), c_.message);
    // Checked after each failing key on its own fresh context: an error leaves no partial entry
    // behind.
    EXPECT_TRUE(ctx.cache.empty());  // a failing key stores nothing
  }
}

// The two numeraire keys each cache themselves plus their two per-token parts: total_fees gives
// the token fees, and total_value_locked gives the token holdings.
TEST(PoolMetrics, NumeraireValuesCacheTheirTokenParts) {
  World w;
  auto c = usdc_weth();
  c.total_fee = {0.25, 0.5};
  auto ctx = w.context();
  ASSERT_TRUE(evaluate_key(ctx, ObservationKey::pool(FieldUniswapV3::total_fees(std::nullopt)), c));
  ASSERT_TRUE(evaluate_key(ctx, ObservationKey::pool(FieldUniswapV3::total_value_locked()), c));
  // 3 entries for total_fees plus 3 for total_value_locked. The token fee parts hold the
  // collector's raw totals exactly (0.25 and 0.5).
  EXPECT_EQ(ctx.cache.size(), 6U);
  EXPECT_EQ(ctx.cache.at(ObservationKey::pool(FieldUniswapV3::total_fees(WhitelistIndex{0}))), 0.25);
  EXPECT_EQ(ctx.cache.at(ObservationKey::pool(FieldUniswapV3::total_fees(WhitelistIndex{1}))), 0.5);
  EXPECT_TRUE(ctx.cache.contains(ObservationKey::pool(FieldUniswapV3::total_holdings(WhitelistIndex{0}))));
  EXPECT_TRUE(ctx.cache.contains(ObservationKey::pool(FieldUniswapV3::total_holdings(WhitelistIndex{1}))));
}

// pool_holdings walks a tick-net map at a given sqrt price and returns the two token amounts,
// scaled by the given decimals.
TEST(PoolHoldings, OneRangeHoldsTheStandardAmounts) {
  I128 l = I128::from_bits(kOneToken);
  const uniswap_v3::TicksLiquidityNet one_range{{-60, l}, {60, -l}};
  struct Case {
    const char* name;
    U160 sqrt_price;
    double amount0;
    double amount1;
  };
  // sqrt(1.0001^-60) = 1.0001^-30 and sqrt(1.0001^60) = 1.0001^30, the sqrt prices of the range
  // bounds.
  const double pa = std::sqrt(std::pow(1.0001, -60.0));
  const double pb = std::sqrt(std::pow(1.0001, 60.0));
  // At sqrt price 1/2 (price 1/4) the range lies above the price, so it holds only token0:
  // 1.0001^30 - 1.0001^-30, about 0.0060. At sqrt price 2 it lies below the price and holds only
  // token1, the same amount.
  const std::vector<Case> cases = {
      // L(1/sqrt(P) - 1/sqrt(Pb)) and L(sqrt(P) - sqrt(Pa)) at P = 1
      {"inside", kSqrtPriceOne, kHalfRangeAmount, kHalfRangeAmount},
      // below every range: only token0, L(1/sqrt(Pa) - 1/sqrt(Pb))
      {"below", kSqrtPriceOne >> 1, 1.0 / pa - 1.0 / pb, 0.0},
      // above every range: only token1, L(sqrt(Pb) - sqrt(Pa))
      {"above", kSqrtPriceOne << 1, 0.0, pb - pa},
  };
  for (const auto& c : cases) {
    const auto h = pool_holdings(c.sqrt_price, one_range, 18, 18);
    EXPECT_NEAR(h.first, c.amount0, 1e-15) << c.name;
    EXPECT_NEAR(h.second, c.amount1, 1e-15) << c.name;
  }
  // With no ticks the result is exactly {0, 0}.
  EXPECT_EQ(pool_holdings(kSqrtPriceOne, {}, 18, 18), (Pair<double>{0.0, 0.0}));
}

// TickSqrtPrices keeps per-tick sqrt prices between calls. Across steps that repeat, add, drop and
// extend ticks, and that change decimals, results taken with it must be bitwise the results
// computed without it.
TEST(PoolHoldings, KeptSqrtPricesGiveWhatComputingThemGives) {
  const I128 l = I128::from_bits(kOneToken);
  const I128 half = I128::from_bits(kOneToken >> 1);
  struct Step {
    const char* name;
    uniswap_v3::TicksLiquidityNet ticks;
    std::uint8_t d0;
    std::uint8_t d1;
  };
  const std::vector<Step> steps = {
      {"as built", {{-120, l}, {-60, half}, {60, -half}, {120, -l}}, 18, 6},
      {"the same again", {{-120, l}, {-60, half}, {60, -half}, {120, -l}}, 18, 6},
      {"a tick added between", {{-120, l}, {-60, half}, {0, l}, {60, -half}, {120, -l - l}}, 18, 6},
      {"a tick gone", {{-120, l}, {0, l}, {60, -half}, {120, -l - half}}, 18, 6},
      {"a tick added at the end", {{-120, l}, {0, l}, {60, -half}, {120, -l - half}, {600, I128()}}, 18, 6},
      {"other decimals", {{-120, l}, {0, l}, {60, -half}, {120, -l - half}, {600, I128()}}, 6, 18},
      {"no tick", {}, 6, 18},
      {"ticks again", {{-60, l}, {60, -l}}, 6, 18},
  };
  // Shared by all steps, so each step starts from what the previous steps left behind in it.
  TickSqrtPrices kept;
  for (const auto& step : steps) {
    // One price inside the ranges, one below every tick and one above every tick.
    for (const U160& price : {kSqrtPriceOne, kSqrtPriceOne >> 1, kSqrtPriceOne << 1}) {
      const auto computed = pool_holdings(price, step.ticks, step.d0, step.d1);
      const auto taken = pool_holdings(price, step.ticks, step.d0, step.d1, &kept);
      // Compared by bits so that a difference in the last place, or in the sign of a zero, is
      // caught.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(taken.first), std::bit_cast<std::uint64_t>(computed.first)) << step.name;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(taken.second), std::bit_cast<std::uint64_t>(computed.second))
          << step.name;
    }
    // After a non-empty step, the kept set holds exactly the current ticks: ticks that are gone
    // are dropped, not only new ones added. The empty step is not checked.
    if (!step.ticks.empty()) {
      EXPECT_EQ(kept.known.size(), step.ticks.size()) << step.name;
    }
  }
}

// Integer powers; a negative exponent gives the reciprocal, and 10^-2 must equal the double 1.0 /
// 100.0 exactly.
TEST(Powi, IntegerPowersOfTen) {
  EXPECT_EQ(powi(10.0, 12), 1e12);
  EXPECT_EQ(powi(10.0, 0), 1.0);
  EXPECT_EQ(powi(10.0, -2), 1.0 / 100.0);
}

// The kept powers are std::pow's, bit for bit, for every number of decimals.
TEST(Pow10OfDecimals, AreStdPowsValues) {
  // Covers every uint8 value, 0 through 255, so every possible decimals count is checked.
  std::vector<std::uint8_t> decimals(256);
  for (std::size_t d = 0; d < decimals.size(); ++d) decimals[d] = static_cast<std::uint8_t>(d);
  for (std::uint8_t d : decimals) {
    const double expected = std::pow(10.0, -static_cast<double>(d));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(pow10_of_decimals(d)), std::bit_cast<std::uint64_t>(expected)) << int(d);
  }
}

// ---- actor metrics ----

TEST(ActorMetrics, ActorWithoutPositionsGivesNegativeZeroSums) {
  // An actor with no positions: summed metrics come out as -0.0, fees as +0.0, bounds as NaN and
  // InRange as 0. The sign of a zero matters because it reaches the Decimal output (see carol's
  // NetPosition in the default set).
  World w;
  const auto c = usdc_weth();
  for (ActorKind kind : {ActorKind::ActiveLiquidity, ActorKind::NetPosition, ActorKind::AbsImpermanentLoss,
                         ActorKind::PercImpermanentLoss, ActorKind::StaticPtfValue, ActorKind::PermanentLoss,
                         ActorKind::LossVersusRebalancing}) {
    const double v = value(w, c, actor_key(kind, "alice"));
    EXPECT_EQ(v, 0.0) << static_cast<int>(kind);
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is checked separately.
    EXPECT_TRUE(std::signbit(v)) << static_cast<int>(kind);
  }
  for (std::uint64_t token : {0ULL, 1ULL}) {
    const double amount = value(w, c, actor_key(ActorKind::TokenAmount, "alice", std::nullopt, token));
    EXPECT_TRUE(amount == 0.0 && std::signbit(amount));
    for (ActorKind kind : {ActorKind::FeesCollected, ActorKind::FeesNotCollected}) {
      const double fee = value(w, c, actor_key(kind, "alice", std::nullopt, token));
      // Unlike the other sums, fee sums must come out as a positive zero.
      EXPECT_TRUE(fee == 0.0 && !std::signbit(fee));
    }
  }
  EXPECT_TRUE(std::isnan(value(w, c, actor_key(ActorKind::LowerBoundPrice, "alice"))));
  EXPECT_TRUE(std::isnan(value(w, c, actor_key(ActorKind::UpperBoundPrice, "alice"))));
  EXPECT_EQ(value(w, c, actor_key(ActorKind::InRange, "alice")), 0.0);
}

TEST(ActorMetrics, SingleRangeHoldsTheStandardAmounts) {
  World w;
  auto c = usdc_weth();
  // The same expectations run with the label and without it; with a single position, the aggregate
  // equals the labelled value.
  add_position(c, "alice", {-60, 60}, kOneToken, "lp1");
  for (std::optional<std::string_view> position : {std::optional<std::string_view>("lp1"), std::optional<std::string_view>()}) {
    EXPECT_NEAR(value(w, c, actor_key(ActorKind::TokenAmount, "alice", position, 0)), kHalfRangeAmount, 1e-15);
    EXPECT_NEAR(value(w, c, actor_key(ActorKind::TokenAmount, "alice", position, 1)), kHalfRangeAmount, 1e-15);
    EXPECT_NEAR(value(w, c, actor_key(ActorKind::Liquidity, "alice", "lp1")), 1.0, 1e-15);
    // value of both amounts in token1, priced at 2000
    EXPECT_NEAR(value(w, c, actor_key(ActorKind::NetPosition, "alice", position)),
                2 * kHalfRangeAmount * kWethPrice, 1e-9);
    // opened at the current price: its static value is its current value
    EXPECT_NEAR(value(w, c, actor_key(ActorKind::StaticPtfValue, "alice", position)),
                2 * kHalfRangeAmount * kWethPrice, 1e-9);
  }
}

TEST(ActorMetrics, ActiveLiquidityAtTheBoundsOfTheRange) {
  World w;
  struct Case {
    TickRange range;
    double expected;
  };
  // The lower tick belongs to the range, the upper one does not.
  for (const Case& k : {Case{{0, 60}, 1.0}, Case{{-60, 0}, 0.0}, Case{{-60, 60}, 1.0}, Case{{60, 120}, 0.0}}) {
    auto c = usdc_weth();
    // The pool sits at tick 0 with one unit of liquidity per position, so active liquidity reads
    // 1.0 when tick 0 is in [lower, upper) and 0 otherwise.
    add_position(c, "alice", k.range, kOneToken);
    EXPECT_NEAR(value(w, c, actor_key(ActorKind::ActiveLiquidity, "alice")), k.expected, 1e-15)
        << k.range.lower << " " << k.range.upper;
  }
}

TEST(ActorMetrics, InRangeIncludesBothBounds) {
  World w;
  struct Case {
    const char* name;
    double lower;
    double upper;
    double expected;
  };
  // The pool price is exactly 1. Both bounds are inclusive, and a NaN bound makes every comparison
  // false, which gives 0.
  const std::vector<Case> cases = {
      {"price at the lower bound", 1.0, 2.0, 1.0},
      {"price at the upper bound", 0.5, 1.0, 1.0},
      {"price inside", 0.5, 2.0, 1.0},
      {"price below", 1.5, 2.0, 0.0},
      {"price above", 0.25, 0.5, 0.0},
      {"a bound is NaN", std::nan(""), 2.0, 0.0},
  };
  for (const auto& k : cases) {
    auto c = usdc_weth();  // P = 1 exactly
    auto& m = add_position(c, "alice", {-60, 60}, kOneToken, "lp1");
    // Overrides the price range that create derived from the ticks, so the bounds can be put
    // exactly at 1.
    m.price_range = {k.lower, k.upper};
    EXPECT_EQ(value(w, c, actor_key(ActorKind::InRange, "alice", "lp1")), k.expected) << k.name;
  }
  auto c = usdc_weth();
  // A position with zero liquidity has a NaN lower bound and counts as not in range, even though
  // its ticks straddle the price.
  add_position(c, "alice", {-60, 60}, U128(), "empty");
  EXPECT_TRUE(std::isnan(value(w, c, actor_key(ActorKind::LowerBoundPrice, "alice", "empty"))));
  EXPECT_EQ(value(w, c, actor_key(ActorKind::InRange, "alice", "empty")), 0.0);
}

TEST(ActorMetrics, BoundsWithoutLabelSpanThePositionsWithLiquidity) {
  World w;
  auto c = usdc_weth();
  add_position(c, "alice", {-120, 60}, kOneToken);
  add_position(c, "alice", {-60, 180}, kOneToken);
  add_position(c, "alice", {-600, 600}, U128());  // no liquidity: passed over
  // Without a label, the bounds are the lowest lower bound and the highest upper bound among
  // positions with liquidity: 1.0001^-120 and 1.0001^180. The empty [-600, 600) would otherwise
  // widen them.
  EXPECT_DOUBLE_EQ(value(w, c, actor_key(ActorKind::LowerBoundPrice, "alice")), std::pow(1.0001, -120.0));
  EXPECT_DOUBLE_EQ(value(w, c, actor_key(ActorKind::UpperBoundPrice, "alice")), std::pow(1.0001, 180.0));
  // Price 1 lies between about 0.988 and 1.018, so the span counts as in range.
  EXPECT_EQ(value(w, c, actor_key(ActorKind::InRange, "alice")), 1.0);
}

TEST(ActorMetrics, ErrorTexts) {
  World w;
  auto c = usdc_weth();
  add_position(c, "alice", {-60, 60}, kOneToken, "lp1");
  struct Case {
    ObservationKey key;
    std::string message;
  };
  // An unknown label fails for every kind that reads one position. An invalid token index is
  // reported before the actor is looked up, so "bob" with token 2 gets the token error.
  const std::vector<Case> cases = {
      {actor_key(ActorKind::NetPosition, "alice", "lp9"), "Unknown Position lp9"},
      {actor_key(ActorKind::Liquidity, "alice", "lp9"), "Unknown Position lp9"},
      {actor_key(ActorKind::InRange, "alice", "lp9"), "Unknown Position lp9"},
      {actor_key(ActorKind::FeesCollected, "alice", "lp9"), "Unknown Position lp9"},
      {actor_key(ActorKind::TokenAmount, "alice", "lp1", 2), "Token must be one of (USDC,WETH)"},
      // the token is checked before the actor
      {actor_key(ActorKind::TokenAmount, "bob", std::nullopt, 2), "Token must be one of (USDC,WETH)"},
      {actor_key(ActorKind::FeesCollected, "alice", std::nullopt, 2), "Token must be one of (USDC,WETH)"},
      {actor_key(ActorKind::NetPosition, "bob"), "Unknown actor: bob"},
  };
  for (const auto& k : cases) {
    auto v = eval(w, c, k.key);
    ASSERT_FALSE(v) << k.key.debug();
    EXPECT_EQ(v.error().display(), k.message);
  }
  // The debug form shows the error variant and its label field, as distinct from the display text
  // above.
  EXPECT_EQ(eval(w, c, cases[0].key).error().debug(), "UnknownPosition { label: SharedStr(\"lp9\") }");
}

// A labelled aggregate caches each labelled position's value under its own key; the unlabelled
// position is summed in but gets no entry.
TEST(ActorMetrics, AggregateCachesEveryLabelledPosition) {
  World w;
  auto c = usdc_weth();
  add_position(c, "alice", {-60, 60}, kOneToken, "lp1");
  add_position(c, "alice", {-120, 120}, kOneToken, "lp2");
  add_position(c, "alice", {0, 60}, kOneToken);  // unlabelled: summed, not cached
  auto ctx = w.context();
  auto total = evaluate_key(ctx, actor_key(ActorKind::NetPosition, "alice"), c);
  ASSERT_TRUE(total);
  // Entries for the aggregate, lp1 and lp2.
  EXPECT_EQ(ctx.cache.size(), 3U);
  const double lp1 = ctx.cache.at(actor_key(ActorKind::NetPosition, "alice", "lp1"));
  const double lp2 = ctx.cache.at(actor_key(ActorKind::NetPosition, "alice", "lp2"));
  EXPECT_GT(lp1, 0.0);
  // lp2 spans [-120, 120) with the same liquidity, so at price 1 it holds 1 - 1.0001^-60 (about
  // 0.005982) of each token, against about 0.002995 for lp1.
  EXPECT_GT(lp2, lp1);
  // The unlabelled [0, 60) position adds a positive value, so the total exceeds the two labelled
  // values.
  EXPECT_GT(*total, lp1 + lp2);
}

TEST(ActorMetrics, FeesSumRawAmountsAndCacheTheirTokenParts) {
  World w;
  auto c = usdc_weth();
  auto& a = add_position(c, "alice", {-60, 60}, kOneToken, "lp1");
  // Raw 18-decimal amounts: lp1 owes 2.0 USDC and 0.5 WETH, and has collected 1.0 USDC.
  a.fees_owed = {U128(std::uint64_t{2'000'000'000'000'000'000ULL}), U128(std::uint64_t{500'000'000'000'000'000ULL})};
  a.fees_collected = {U128(std::uint64_t{1'000'000'000'000'000'000ULL}), U128()};
  auto& b = add_position(c, "alice", {-120, 120}, kOneToken);
  b.fees_owed = {U128(std::uint64_t{1'000'000'000'000'000'000ULL}), U128()};

  // Token0 owed across both positions: 2.0 + 1.0 = 3.0. Without a token: 3.0 + 0.5 * 2000 =
  // 1003.0. lp1's collected fees: 1.0 + 0 * 2000 = 1.0.
  EXPECT_EQ(value(w, c, actor_key(ActorKind::FeesNotCollected, "alice", std::nullopt, 0)), 3.0);
  EXPECT_EQ(value(w, c, actor_key(ActorKind::FeesNotCollected, "alice", "lp1", 1)), 0.5);
  EXPECT_EQ(value(w, c, actor_key(ActorKind::FeesNotCollected, "alice")), 0.5 * kWethPrice + 3.0);
  EXPECT_EQ(value(w, c, actor_key(ActorKind::FeesCollected, "alice", "lp1")), 1.0);

  auto ctx = w.context();
  auto total = evaluate_key(ctx, actor_key(ActorKind::TotalFees, "alice"), c);
  ASSERT_TRUE(total);
  // TotalFees is collected plus not collected over all positions: lp1's collected 1.0 plus the
  // 1003.0 owed, giving 1004.0.
  EXPECT_EQ(*total, 1.0 + (0.5 * kWethPrice + 3.0));
  // Per-token values of the aggregate and of the labelled position are in the cache.
  EXPECT_EQ(ctx.cache.at(actor_key(ActorKind::FeesNotCollected, "alice", std::nullopt, 0)), 3.0);
  EXPECT_EQ(ctx.cache.at(actor_key(ActorKind::FeesNotCollected, "alice", "lp1", 0)), 2.0);
  EXPECT_EQ(ctx.cache.at(actor_key(ActorKind::FeesCollected, "alice", "lp1", 1)), 0.0);
  // Asked for afterwards, a per-token value comes from the cache with the same value.
  const std::size_t before = ctx.cache.size();
  auto cached = evaluate_key(ctx, actor_key(ActorKind::FeesNotCollected, "alice", "lp1", 1), c);
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, 0.5);
  EXPECT_EQ(ctx.cache.size(), before);
}

TEST(ActorMetrics, ImpermanentLossOfTranchesAtTheCurrentPriceIsZero) {
  World w;
  auto c = usdc_weth();
  auto& m = add_position(c, "alice", {-60, 60}, kOneToken, "lp1");
  // One tranche entered at the current price, 1, with the position's full liquidity.
  m.il_open_positions = {{1.0, kOneToken}};
  EXPECT_NEAR(value(w, c, actor_key(ActorKind::PercImpermanentLoss, "alice", "lp1")), 0.0, 1e-12);
  EXPECT_EQ(value(w, c, actor_key(ActorKind::AbsImpermanentLoss, "alice", "lp1")), 0.0);
  // Entered at a lower price, the position is worth less than holding: a loss.
  m.il_open_positions = {{std::pow(1.0001, -30.0), kOneToken}};
  EXPECT_LT(value(w, c, actor_key(ActorKind::PercImpermanentLoss, "alice", "lp1")), 0.0);
  // No tranche: -0.0 times the price, and 0 percent.
  m.il_open_positions.clear();
  const double abs = value(w, c, actor_key(ActorKind::AbsImpermanentLoss, "alice", "lp1"));
  EXPECT_TRUE(abs == 0.0 && std::signbit(abs));
  EXPECT_EQ(value(w, c, actor_key(ActorKind::PercImpermanentLoss, "alice", "lp1")), 0.0);
}

TEST(ActorMetrics, LossVersusRebalancingExtendsToTheObservationBlock) {
  World w;
  auto c = usdc_weth();
  // The collector's and position's LVR states are set in aggregate order. The expectation below
  // repeats the same arithmetic, in the same order, on the variance integrated up to block 10, the
  // context's block, so EXPECT_EQ can compare exact doubles.
  c.lvr = {5, 4.0, 4.0, 0.5, 0.2};
  auto& m = add_position(c, "alice", {-60, 60}, kOneToken, "lp1");
  m.lvr = {3.0, 0.0, 0.125};
  const auto variance = uniswap_v3::lvr::integrated_variance(c.lvr, w.time, 10);
  ASSERT_TRUE(variance);
  EXPECT_GT(*variance, 0.0);
  EXPECT_EQ(value(w, c, actor_key(ActorKind::LossVersusRebalancing, "alice", "lp1")),
            ((2.0 * *variance) * 3.0) * 0.25 + 0.125);
}

// ---- observe ----

TEST(Observe, RequestedKeysWithUnknownLabelsSkipped) {
  World w;
  auto c = usdc_weth();
  add_position(c, "alice", {-60, 60}, kOneToken, "lp1");
  const auto protocol = *types::IdentifierOrAddr::from_str("pool_a");
  // An unknown label is skipped without error, a repeated key yields one entry, and a NaN value
  // still yields an entry whose value is absent.
  const std::vector<ObservationKey> requested = {
      actor_key(ActorKind::Liquidity, "alice", "nope"),  // skipped, no error
      ObservationKey::pool(FieldUniswapV3::dex_spot()),
      ObservationKey::pool(FieldUniswapV3::dex_spot()),  // twice: one entry
      actor_key(ActorKind::LowerBoundPrice, "carol"),    // NaN: an entry without value
  };
  auto ctx = w.context();
  auto out = observe(c, protocol, &requested, ctx);
  ASSERT_TRUE(out) << out.error().display();
  // Only dex_spot and carol's lower bound remain.
  ASSERT_EQ(out->size(), 2U);
  const auto spot = requested[1].simulation_field(protocol);
  ASSERT_TRUE(out->contains(spot));
  EXPECT_EQ(out->at(spot), decimal::Decimal::try_from_f64(1.0));
  const auto lower = requested[3].simulation_field(protocol);
  ASSERT_TRUE(out->contains(lower));
  EXPECT_FALSE(out->at(lower).has_value());
}

// Any error other than an unknown label ends the call with that error; the dex_spot value
// evaluated before it is not returned.
TEST(Observe, FirstOtherErrorEndsTheCall) {
  World w;
  auto c = usdc_weth();
  const std::vector<ObservationKey> requested = {ObservationKey::pool(FieldUniswapV3::dex_spot()),
                                                 actor_key(ActorKind::NetPosition, "bob")};
  auto ctx = w.context();
  auto out = observe(c, *types::IdentifierOrAddr::from_str("pool_a"), &requested, ctx);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().display(), "Unknown actor: bob");
}

// With no request list, observe uses the default set. For each known actor: eleven aggregate kinds
// and TokenAmount for both tokens. For each labelled position: Liquidity and both bounds. For the
// pool: its fields plus one tick_liquidity_net entry per initialized tick.
TEST(Observe, DefaultSetCoversActorsPoolAndTicks) {
  World w;
  auto c = usdc_weth();
  add_position(c, "alice", {-60, 60}, kOneToken, "lp1");
  const auto protocol = *types::IdentifierOrAddr::from_str("pool_a");
  auto ctx = w.context();
  auto out = observe(c, protocol, nullptr, ctx);
  ASSERT_TRUE(out) << out.error().display();
  auto has = [&](const ObservationKey& key) {
    return out->contains(key.simulation_field(protocol));
  };
  for (std::string_view actor : {"alice", "carol"}) {
    for (ActorKind kind : {ActorKind::LowerBoundPrice, ActorKind::UpperBoundPrice, ActorKind::InRange,
                           ActorKind::ActiveLiquidity, ActorKind::NetPosition, ActorKind::AbsImpermanentLoss,
                           ActorKind::PercImpermanentLoss, ActorKind::StaticPtfValue, ActorKind::PermanentLoss,
                           ActorKind::LossVersusRebalancing, ActorKind::TotalFees}) {
      EXPECT_TRUE(has(actor_key(kind, actor))) << actor << " " << static_cast<int>(kind);
    }
    EXPECT_TRUE(has(actor_key(ActorKind::TokenAmount, actor, std::nullopt, 0)));
    EXPECT_TRUE(has(actor_key(ActorKind::TokenAmount, actor, std::nullopt, 1)));
  }
  for (ActorKind kind : {ActorKind::Liquidity, ActorKind::LowerBoundPrice, ActorKind::UpperBoundPrice}) {
    EXPECT_TRUE(has(actor_key(kind, "alice", "lp1")));
  }
  // Labelled keys exist only for the owner of the label; carol owns no lp1.
  EXPECT_FALSE(has(actor_key(ActorKind::Liquidity, "carol", "lp1")));
  for (const auto& field : {FieldUniswapV3::dex_spot(), FieldUniswapV3::liquidity(),
                            FieldUniswapV3::total_volume_numeraire(), FieldUniswapV3::total_value_locked(),
                            FieldUniswapV3::total_fees(std::nullopt), FieldUniswapV3::current_tick(),
                            FieldUniswapV3::tick_liquidity_net(label("-60")),
                            FieldUniswapV3::tick_liquidity_net(label("60"))}) {
    EXPECT_TRUE(has(ObservationKey::pool(field))) << field.debug();
  }
  // The aggregate of an actor without positions is a negative zero decimal.
  const auto carol_net = out->at(actor_key(ActorKind::NetPosition, "carol").simulation_field(protocol));
  ASSERT_TRUE(carol_net.has_value());
  EXPECT_TRUE(carol_net->is_negative());
}

// An observation with the memo an observable keeps between calls gives the same entries, in the
// same order, as one made afresh, while actors, labels, ticks, prices and the protocol change.
TEST(Observe, KeptMemoGivesWhatAFreshObservationGives) {
  World w;
  auto c = usdc_weth();
  add_position(c, "alice", {-60, 60}, kOneToken, "lp1");
  ObservationMemo memo;
  auto entries = [](const engine::Observations& out) {
    std::vector<std::string> texts;
    for (const auto& [field, value] : out) {
      texts.push_back(field.debug() + " = " + (value ? value->to_string() : std::string("absent")));
    }
    return texts;
  };
  // Each step's change stays in place for the later steps; the empty changes check a memo
  // observing an unchanged collector twice.
  const std::vector<std::function<void()>> changes = {
      [] {},
      [&] { add_position(c, "carol", {-120, 180}, kOneToken, "lp2"); },
      [&] {
        c.last_tick = 90;
        c.last_sqrt_price_x96 = *uniswap_v3::math::tick_math::get_sqrt_ratio_at_tick(90);
      },
      [&] { c.positions.begin()->second.begin()->second.fees_owed = {U128(std::uint64_t{7}), U128()}; },
      [&] { add_position(c, "alice", {-180, -60}, kOneToken, "lp3"); },
      [] {},
  };
  for (std::size_t step = 0; step < changes.size(); ++step) {
    changes[step]();
    // Alternating the protocol id checks that fields named for one protocol are not reused for the
    // other.
    for (std::string_view id : {"pool_a", "pool_b"}) {
      const auto protocol = *types::IdentifierOrAddr::from_str(id);
      // The block advances with the step, so time-dependent values such as LVR differ between
      // steps.
      auto kept = w.context(10 + step);
      kept.use_memo(&memo);
      auto with_memo = observe(c, protocol, nullptr, kept);
      auto fresh = w.context(10 + step);
      auto without = observe(c, protocol, nullptr, fresh);
      ASSERT_TRUE(with_memo && without) << step;
      EXPECT_EQ(entries(*with_memo), entries(*without)) << "step " << step << " " << id;
    }
  }
}

TEST(CollectObservations, ValuesWithoutDecimalFormHaveNoValue) {
  const auto protocol = *types::IdentifierOrAddr::from_str("pool_a");
  struct Case {
    double value;
    bool has_value;
  };
  // 1e300 is expected to have no Decimal value, like NaN and the infinities, so all four give
  // entries without a value.
  for (const Case& k : {Case{1.5, true}, Case{std::nan(""), false}, Case{INFINITY, false}, Case{-INFINITY, false},
                        Case{1e300, false}}) {
    ObservationCache cache;
    cache.emplace(ObservationKey::pool(FieldUniswapV3::dex_spot()), k.value);
    auto out = collect_observations(std::move(cache), protocol);
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out.begin()->second.has_value(), k.has_value) << k.value;
  }
}


// The order in which a cache gives its entries is the order of the map it stands for, given the
// same insertions and reservations: for a fresh memo (the order worked out), for a kept memo that
// saw the same sequence before (the order taken as it was), and for a kept memo that saw another.
TEST(ObservationCache, EntriesComeInTheOrderOfAFixedMapGivenTheSameInsertions) {
  // 300 tick keys (ticks -9000 to 8940 in steps of 60) plus 3 kinds * 2 actors * 40 labels = 540
  // keys in all.
  std::vector<ObservationKey> keys;
  for (int tick = -150; tick < 150; ++tick) {
    keys.push_back(ObservationKey::pool(FieldUniswapV3::tick_liquidity_net(label(std::to_string(tick * 60)))));
  }
  for (ActorKind kind : {ActorKind::NetPosition, ActorKind::InRange, ActorKind::PermanentLoss}) {
    for (std::string_view actor : {"alice", "carol"}) {
      for (int i = 0; i < 40; ++i) keys.push_back(actor_key(kind, actor, "lp" + std::to_string(i)));
    }
  }
  // One step of a sequence: insert_or_assign (assign), emplace, or reserve (count).
  struct Step {
    enum class Op { Assign, Emplace, Reserve } op;
    std::size_t key_or_count;
    double value = 0;
  };
  // Each inserted value is the key's index plus 0.5, so a reordered or overwritten entry shows up
  // in the listed text.
  auto inserts = [&](std::size_t from, std::size_t to, Step::Op op) {
    std::vector<Step> steps;
    for (std::size_t i = from; i < to; ++i) steps.push_back({op, i, static_cast<double>(i) + 0.5});
    return steps;
  };
  auto join = [](std::vector<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  using Op = Step::Op;
  // Covers growth with no reservation, a reservation mid-way, reservations before and after
  // filling, re-inserts of existing keys, and insertion in reverse order.
  const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
      {"growing without reservation", inserts(0, keys.size(), Op::Assign)},
      {"reserved in the middle", join({inserts(0, 100, Op::Assign), {{Op::Reserve, 500}}, inserts(100, 400, Op::Emplace)})},
      {"reserved first and last", join({{{Op::Reserve, 10}}, inserts(0, 300, Op::Emplace), {{Op::Reserve, 2000}}})},
      {"assigned again and emplaced again",
       join({inserts(0, 200, Op::Assign), {{Op::Assign, 7, -1.0}, {Op::Emplace, 9, -2.0}}, inserts(200, 250, Op::Assign)})},
      {"backwards", [&] {
         auto steps = inserts(0, keys.size(), Op::Emplace);
         std::reverse(steps.begin(), steps.end());
         return steps;
       }()},
  };
  auto fill = [&](ObservationCache& cache, engine::FixedMap<ObservationKey, double>* reference,
                  const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      switch (step.op) {
        case Op::Assign:
          cache.insert_or_assign(keys[step.key_or_count], step.value);
          if (reference) reference->insert_or_assign(keys[step.key_or_count], step.value);
          break;
        case Op::Emplace:
          cache.emplace(keys[step.key_or_count], step.value);
          // emplace is mirrored by try_emplace: re-emplacing key 9 with -2.0 must leave 9.5, while
          // insert_or_assign on key 7 replaces 7.5 with -1.0.
          if (reference) reference->try_emplace(keys[step.key_or_count], step.value);
          break;
        case Op::Reserve:
          cache.reserve(step.key_or_count);
          if (reference) reference->reserve(step.key_or_count);
          break;
      }
    }
  };
  auto listed = [](ObservationCache& cache) {
    std::vector<std::string> rows;
    cache.for_each([&](const ObservationKey& key, double value) { rows.push_back(key.debug() + " " + std::to_string(value)); });
    return rows;
  };
  // One memo for all cases, so each case meets it after the previous case's sequence.
  ObservationMemo kept;
  for (const auto& [name, steps] : cases) {
    engine::FixedMap<ObservationKey, double> reference;
    ObservationCache fresh;
    fill(fresh, &reference, steps);
    std::vector<std::string> expected;
    for (const auto& [key, value] : reference) expected.push_back(key.debug() + " " + std::to_string(value));
    EXPECT_EQ(fresh.size(), reference.size()) << name;
    EXPECT_EQ(listed(fresh), expected) << name;
    // Round 0 uses the memo after the previous case's sequence, or a new memo for the first case;
    // round 1 uses it after this same sequence.
    for (int round = 0; round < 2; ++round) {  // another sequence before, then the same one
      ObservationCache with_kept;
      with_kept.use_memo(&kept);
      fill(with_kept, nullptr, steps);
      EXPECT_EQ(listed(with_kept), expected) << name << " round " << round;
    }
  }
}

// A memo that another living cache uses is not shared: the second cache keeps one of its own, and
// each gives its own values.
TEST(ObservationCache, MemoInUseByAnotherCacheIsNotShared) {
  // While first holds the memo, second's use_memo falls back to a memo of its own, so neither
  // cache sees the other's values.
  ObservationMemo memo;
  const auto key = ObservationKey::pool(FieldUniswapV3::dex_spot());
  ObservationCache first;
  first.use_memo(&memo);
  first.emplace(key, 1.0);
  ObservationCache second;
  second.use_memo(&memo);
  EXPECT_NE(&second.memo(), &memo);
  EXPECT_FALSE(second.contains(key));
  second.emplace(key, 2.0);
  EXPECT_EQ(first.at(key), 1.0);
  EXPECT_EQ(second.at(key), 2.0);
  // Moved, the first cache keeps the memo; emptied and gone, it leaves it to the next.
  ObservationCache moved = std::move(first);
  EXPECT_EQ(&moved.memo(), &memo);
  EXPECT_EQ(moved.at(key), 1.0);
  { ObservationCache gone = std::move(moved); }
  ObservationCache third;
  third.use_memo(&memo);
  EXPECT_EQ(&third.memo(), &memo);
  EXPECT_FALSE(third.contains(key));
  EXPECT_THROW((void)third.at(key), std::out_of_range);
}

// Requested keys and the default set observed in turn with one kept memo give, entry for entry
// and in order, what observations with fresh memos give.
TEST(Observe, KeptMemoServesRequestedAndDefaultObservationsInTurn) {
  World w;
  auto c = usdc_weth();
  add_position(c, "alice", {-60, 60}, kOneToken, "lp1");
  add_position(c, "alice", {-120, 120}, kOneToken);
  add_position(c, "carol", {0, 180}, kOneToken, "lp2").fees_owed = {U128(std::uint64_t{5}), U128(std::uint64_t{9})};
  const auto protocol = *types::IdentifierOrAddr::from_str("pool_a");
  auto entries = [](const engine::Observations& out) {
    std::vector<std::string> texts;
    for (const auto& [field, value] : out) {
      texts.push_back(field.debug() + " = " + (value ? value->to_string() : std::string("absent")));
    }
    return texts;
  };
  // An empty list stands for the default set through the nullptr passed below. Requested and
  // default observations alternate on one memo, including an unknown label (skipped) and a
  // repeated request.
  const std::vector<std::vector<ObservationKey>> requests = {
      {actor_key(ActorKind::NetPosition, "alice", "lp1"), actor_key(ActorKind::NetPosition, "alice")},
      {},  // the default set
      {actor_key(ActorKind::TotalFees, "carol"), actor_key(ActorKind::TokenAmount, "alice", std::nullopt, 1),
       actor_key(ActorKind::Liquidity, "alice", "lp9"), ObservationKey::pool(FieldUniswapV3::total_value_locked())},
      {},
      {actor_key(ActorKind::NetPosition, "alice")},
      {actor_key(ActorKind::NetPosition, "alice")},
  };
  ObservationMemo memo;
  for (std::size_t step = 0; step < requests.size(); ++step) {
    // observe receives nullptr for the default set, not a pointer to an empty list.
    const auto* requested = requests[step].empty() ? nullptr : &requests[step];
    auto kept = w.context(10 + step);
    kept.use_memo(&memo);
    auto with_memo = observe(c, protocol, requested, kept);
    auto fresh = w.context(10 + step);
    auto without = observe(c, protocol, requested, fresh);
    ASSERT_TRUE(with_memo && without) << step;
    EXPECT_FALSE(with_memo->empty()) << step;
    EXPECT_EQ(entries(*with_memo), entries(*without)) << "step " << step;
  }
}


// A context used again after its collector changed lists the actor's positions anew: a sum asked
// for afterwards reads every position there is then.
TEST(ActorMetrics, ContextUsedAgainAfterTheCollectorChangedSeesItsPositions) {
  World w;
  auto c = usdc_weth();
  add_position(c, "alice", {-60, 60}, kOneToken, "lp1");
  add_position(c, "alice", {-120, 120}, kOneToken);
  // The first evaluation fills this context's cache and its list of alice's positions; the 40
  // positions added afterwards (odd k labelled "x<k>", even k unlabelled) must still be read by
  // later sums.
  auto ctx = w.context();
  ASSERT_TRUE(evaluate_key(ctx, actor_key(ActorKind::NetPosition, "alice"), c));
  for (int k = 0; k < 40; ++k) {
    add_position(c, "alice", {-180 - 60 * k, 180 + 60 * k}, kOneToken, k % 2 == 0 ? std::optional<std::string_view>{} :
                                                                                   std::optional<std::string_view>{"x" + std::to_string(k)});
  }
  // Neither kind was evaluated before, so the results compare a reused context with a fresh one,
  // not a cached value.
  for (ActorKind kind : {ActorKind::ActiveLiquidity, ActorKind::StaticPtfValue}) {
    auto again = evaluate_key(ctx, actor_key(kind, "alice"), c);
    auto fresh = eval(w, c, actor_key(kind, "alice"));
    ASSERT_TRUE(again && fresh);
    EXPECT_EQ(*again, *fresh) << static_cast<int>(kind);
  }
}


// The part keys a memo keeps are the keys made by value: the first time (made), and again for the
// same whole key, by value or as the memo's own key (read by slot, nothing made), also when the
// part is a key the memo already keeps for a labelled position.
TEST(ObservationMemo, PartKeysAreTheKeysMadeByValue) {
  struct Row {
    ObservationKey whole;
    std::size_t part;
    ObservationKey made;
  };
  // Each row gives a whole key, a part index and the part key expected for it: per-token holdings,
  // volumes or fees for the pool, and the collected or not-collected part, or the per-token part,
  // for actor fees.
  const std::vector<Row> rows = {
      {ObservationKey::pool(FieldUniswapV3::total_value_locked()), 0,
       ObservationKey::pool(FieldUniswapV3::total_holdings(WhitelistIndex{0}))},
      {ObservationKey::pool(FieldUniswapV3::total_value_locked()), 1,
       ObservationKey::pool(FieldUniswapV3::total_holdings(WhitelistIndex{1}))},
      {ObservationKey::pool(FieldUniswapV3::total_volume_numeraire()), 1,
       ObservationKey::pool(FieldUniswapV3::total_volume(WhitelistIndex{1}))},
      {ObservationKey::pool(FieldUniswapV3::total_fees(std::nullopt)), 0,
       ObservationKey::pool(FieldUniswapV3::total_fees(WhitelistIndex{0}))},
      {actor_key(ActorKind::TotalFees, "alice"), 0, actor_key(ActorKind::FeesCollected, "alice")},
      {actor_key(ActorKind::TotalFees, "alice"), 1, actor_key(ActorKind::FeesNotCollected, "alice")},
      {actor_key(ActorKind::TotalFees, "carol", "lp1"), 1, actor_key(ActorKind::FeesNotCollected, "carol", "lp1")},
      {actor_key(ActorKind::FeesCollected, "alice"), 1, actor_key(ActorKind::FeesCollected, "alice", std::nullopt, 1)},
      {actor_key(ActorKind::FeesNotCollected, "alice", "lp1"), 0,
       actor_key(ActorKind::FeesNotCollected, "alice", "lp1", 0)},
  };
  ObservationMemo memo;
  // The labelled position's own fee key, kept before it is asked for as a part.
  auto& label_keys = memo.label_keys(memo.actor(ident("alice")), ident("alice"), label("lp1"));
  const KeptKey* labelled =
      memo.labelled_key(label_keys, ident("alice"), label("lp1"), ActorKind::FeesNotCollected, WhitelistIndex{0});
  ASSERT_NE(labelled, nullptr);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    int made = 0;
    // Counts calls, so the test can tell a made key from a kept one.
    auto make = [&] {
      ++made;
      return row.made;
    };
    const ObservationKey& first = memo.part_key(row.whole, row.part, make);
    EXPECT_EQ(first, row.made) << i;
    EXPECT_EQ(made, 1) << i;
    const ObservationKey& again = memo.part_key(row.whole, row.part, make);
    // The second lookup returns the same stored object, not an equal copy, and does not call make
    // again.
    EXPECT_EQ(&again, &first) << i;
    EXPECT_EQ(made, 1) << i;
  }
  // The last row's part 0 resolves to the key kept earlier for the labelled position, not to a
  // second copy.
  EXPECT_EQ(&memo.part_key(rows.back().whole, 0, [&] { return rows.back().made; }), labelled->key);
  // The memo's own whole keys (the default set's) find the same parts by slot, nothing made.
  auto never = []() -> ObservationKey { throw std::logic_error("a kept part is made again"); };
  // Index 3 of the memo's pool keys is total_value_locked, as the assertion below confirms.
  const ObservationKey* tvl = memo.pool_keys()[3];
  ASSERT_EQ(*tvl, rows[0].whole);
  EXPECT_EQ(&memo.part_key(*tvl, 1, never), &memo.part_key(rows[1].whole, 1, never));
  // The last actor key kept for alice is TotalFees, whose parts 0 and 1 are the collected and
  // not-collected fee keys made above.
  const ObservationKey* total_fees = memo.actor_keys(ident("alice")).back();
  ASSERT_EQ(*total_fees, rows[4].whole);
  EXPECT_EQ(memo.part_key(*total_fees, 0, never), rows[4].made);
  EXPECT_EQ(memo.part_key(*total_fees, 1, never), rows[5].made);
}


// Each entry of a step's map as "<field> = <value>", in the map's order.
std::vector<std::string> entry_texts(const engine::Observations& out) {
  std::vector<std::string> lines;
  // metric_value_text renders present and absent values alike, so entries with no value compare as
  // well.
  for (const auto& [field, value] : out) lines.push_back(field.debug() + " = " + engine::metric_value_text(value));
  return lines;
}

// Merged straight into a step's map, the default set gives the entries, the order and the errors
// that making the result's map and merging it give, over observations with kept memos where the
// positions, the prices and the protocol change, into a map that is empty, holds other fields, or
// holds one of the pool's fields with the same or another value.
TEST(CollectObservationsInto, GivesWhatMergingTheResultGives) {
  World w;
  auto c = usdc_weth();
  add_position(c, "alice", {-60, 60}, kOneToken, "lp1");
  const auto pool_a = *types::IdentifierOrAddr::from_str("pool_a");
  const auto other = corvane::fields::SimulationField::protocol_field(
      corvane::fields::DynField::make<FieldUniswapV3>(FieldUniswapV3::dex_spot()),
      *types::IdentifierOrAddr::from_str("pool_z"));
  const auto liquidity = ObservationKey::pool(FieldUniswapV3::liquidity()).simulation_field(pool_a);
  struct Start {
    std::string name;
    std::function<engine::Observations()> make;
    bool fails = false;
  };
  // Maps to merge into: empty, full of other fields (another protocol's spot and 40 unknown
  // actors), or already holding pool_a's liquidity with the same value (1, as 10^18 scaled), with
  // 2, or with no value. The last two must fail.
  const std::vector<Start> starts = {
      {"empty", [] { return engine::Observations{}; }},
      {"other fields",
       [&] {
         engine::Observations into;
         into.emplace(other, decimal::Decimal::from_i64(7));
         for (int k = 0; k < 40; ++k) {
           into.emplace(actor_key(ActorKind::NetPosition, "bob" + std::to_string(k)).simulation_field(pool_a),
                        decimal::Decimal::from_i64(k));
         }
         return into;
       }},
      {"same value", [&] {
         engine::Observations into;
         into.emplace(liquidity, decimal::Decimal::from_i64(1));
         return into;
       }},
      {"other value", [&] {
         engine::Observations into;
         into.emplace(liquidity, decimal::Decimal::from_i64(2));
         return into;
       }, true},
      {"absent value", [&] {
         engine::Observations into;
         into.emplace(liquidity, std::nullopt);
         return into;
       }, true},
  };
  const std::vector<std::function<void()>> changes = {
      [] {},
      [] {},
      [&] { add_position(c, "carol", {-120, 180}, kOneToken, "lp2"); },
      [&] {
        c.last_tick = 90;
        c.last_sqrt_price_x96 = *uniswap_v3::math::tick_math::get_sqrt_ratio_at_tick(90);
      },
      [&] { add_position(c, "alice", {-180, -60}, kOneToken); },
      [] {},
  };
  for (const Start& start : starts) {
    ObservationMemo old_memo;
    ObservationMemo new_memo;
    // Copied before the changes and restored after them, so each start runs the same sequence of
    // collector states.
    auto c_start = c;
    for (std::size_t step = 0; step < changes.size(); ++step) {
      changes[step]();
      // pool_a twice around pool_b, so the memos also see a protocol come back.
      for (std::string_view id : {"pool_a", "pool_b", "pool_a"}) {
        const auto protocol = *types::IdentifierOrAddr::from_str(id);
        auto old_context = w.context(10 + step);
        old_context.use_memo(&old_memo);
        ASSERT_TRUE(observe_all(old_context, c));
        engine::Observations old_into = start.make();
        // The reference path: collect into a new map, then merge it into the start map.
        auto old_merged = engine::merge_observations(
            old_into, collect_observations(std::move(old_context.cache), protocol, &old_context.memo()));

        auto new_context = w.context(10 + step);
        new_context.use_memo(&new_memo);
        ASSERT_TRUE(observe_all(new_context, c));
        engine::Observations new_into = start.make();
        auto new_merged = collect_observations_into(std::move(new_context.cache), protocol, &new_context.memo(), new_into);
        // collect_observations_into consumes the cache even though it is passed by move into the
        // call.
        EXPECT_TRUE(new_context.cache.empty());

        const std::string where = start.name + ", step " + std::to_string(step) + ", " + std::string(id);
        // The pool's own liquidity is there under pool_a's name only.
        const bool fails = start.fails && id == "pool_a";
        ASSERT_EQ(old_merged.has_value(), !fails) << where;
        ASSERT_EQ(new_merged.has_value(), !fails) << where;
        if (!old_merged) {
          // Both paths fail with the same error, and the plain text of the new one begins with
          // "metric ".
          EXPECT_EQ(new_merged.error().alternate(), old_merged.error().alternate()) << where;
          EXPECT_THAT(new_merged.error().plain(), ::testing::StartsWith("metric ")) << where;
          continue;
        }
        EXPECT_EQ(entry_texts(new_into), entry_texts(old_into)) << where;
        // Equal bucket counts as well as equal order show the maps were grown the same way.
        EXPECT_EQ(new_into.bucket_count(), old_into.bucket_count()) << where;
      }
    }
    c = c_start;
  }
}


// The context's last resolved actor gives what the address book gives, for actors asked in turn,
// again, and unknown ones (their error each time).
TEST(ObservationContext, ResolvedActorsAreTheAddressBooks) {
  World w;
  auto ctx = w.context();
  // Repeats, switches and an unknown name in a row, including the same unknown name twice, so the
  // last resolved actor is reused, replaced and bypassed; "dave" must fail with the same text each
  // time.
  for (std::string_view name : {"alice", "alice", "carol", "alice", "dave", "dave", "carol", "carol"}) {
    auto resolved = ctx.resolve_actor_address(ident(name));
    auto listed = w.actors.find(types::SharedStr(name));
    if (listed == w.actors.end()) {
      ASSERT_FALSE(resolved) << name;
      EXPECT_EQ(resolved.error().display(), "Unknown actor: " + std::string(name));
    } else {
      ASSERT_TRUE(resolved) << name;
      EXPECT_EQ(*resolved, listed->second.bytes()) << name;
    }
  }
}


// The result made with the memo's names (inserted in the reverse of the map's own order) is, entry
// for entry, in order and in buckets, the map made by inserting the entries in map order with
// names made anew, over observations with a kept memo where the positions, the prices and the
// protocol change.
TEST(CollectObservations, KeptNamesGiveTheMapMadeInMapOrder) {
  World w;
  auto c = usdc_weth();
  add_position(c, "alice", {-60, 60}, kOneToken, "lp1");
  const std::vector<std::function<void()>> changes = {
      [] {},
      [] {},
      [&] { add_position(c, "carol", {-120, 180}, kOneToken, "lp2"); },
      [&] {
        // Thirty labelled, ever wider positions: enough entries that differences in insertion
        // order would show in the bucket layout.
        for (int k = 0; k < 30; ++k) add_position(c, "alice", {-180 - 60 * k, 180 + 60 * k}, kOneToken, "x" + std::to_string(k));
      },
      [&] {
        c.last_tick = 90;
        c.last_sqrt_price_x96 = *uniswap_v3::math::tick_math::get_sqrt_ratio_at_tick(90);
      },
      [] {},
  };
  ObservationMemo memo;
  for (std::size_t step = 0; step < changes.size(); ++step) {
    changes[step]();
    for (std::string_view id : {"pool_a", "pool_b", "pool_a"}) {
      const auto protocol = *types::IdentifierOrAddr::from_str(id);
      auto kept = w.context(10 + step);
      kept.use_memo(&memo);
      ASSERT_TRUE(observe_all(kept, c));
      // Collected with the kept memo's names; the comparison below uses a fresh context whose
      // names are made anew.
      const auto with_names = collect_observations(std::move(kept.cache), protocol, &kept.memo());
      auto anew = w.context(10 + step);
      ASSERT_TRUE(observe_all(anew, c));
      const auto in_map_order = collect_observations(std::move(anew.cache), protocol, nullptr);
      const std::string where = "step " + std::to_string(step) + ", " + std::string(id);
      // More than ten entries, so that order and bucket count are checked on a map of some size.
      EXPECT_GT(with_names.size(), 10U) << where;
      EXPECT_EQ(entry_texts(with_names), entry_texts(in_map_order)) << where;
      EXPECT_EQ(with_names.bucket_count(), in_map_order.bucket_count()) << where;
    }
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3::observation

namespace corvane::uniswap_v3::observation {
namespace {

// The default set's entries of one observe_all call in map order, each value by its bits; or the
// error's text.
std::vector<std::string> default_set(World& w, const UniswapV3MetricsCollector& c, std::uint64_t block,
                                     ObservationMemo* memo, bool single_walk) {
  auto ctx = w.context(block);
  if (memo != nullptr) ctx.use_memo(memo);
  ctx.set_single_walk(single_walk);
  auto done = observe_all(ctx, c);
  if (!done) return {"error: " + done.error().display()};
  std::vector<std::string> out;
  ctx.cache.for_each([&](const ObservationKey& key, double value) {
    // Every entry is found again by its key, whichever way it went in (the walk notes some of
    // them after storing them).
    const double* found = ctx.cache.find(key);
    const bool refound = found != nullptr && std::bit_cast<std::uint64_t>(*found) == std::bit_cast<std::uint64_t>(value);
    out.push_back(key.debug() + " = " + std::to_string(std::bit_cast<std::uint64_t>(value)) +
                  (refound ? "" : " (not found by its key)"));
  });
  return out;
}

// The actors' aggregates taken in one walk of their positions give the entries, the order and the
// bits that evaluating each aggregate key by key gives, through a run of changes to the collector
// (with memos kept through the run and with fresh ones): positions minted, the price moved by a
// swap, fees collected, a position burnt, a label added, a change undone, labels that do not name
// their own positions, a label without its position, a token without a spot price.
TEST(Observe, SingleWalkGivesWhatEvaluatingKeyByKeyGives) {
  // dave is added so that his unlabelled position belongs to a known actor and is walked.
  World w;
  w.actors.emplace(types::SharedStr("dave"), ledger::AddressBook::address_of("dave"));
  const auto alice = ledger::AddressBook::address_of("alice").bytes();
  auto c = usdc_weth();
  c.lvr = {0, 1.0, 1.0, 0.5, 0.2};
  {
    auto& lp1 = add_position(c, "alice", {-60, 60}, kOneToken, "lp1");
    // Two tranches, one of them with a raw liquidity of only 3, give the impermanent-loss sums
    // terms of very different sizes.
    lp1.il_open_positions = {{0.99, kOneToken}, {1.02, U128(std::uint64_t{3})}};
    lp1.fees_owed = {U128(std::uint64_t{1234}), U128(std::uint64_t{5678})};
    lp1.lvr = {0.25, 3.0, 0.5};
    // 7 * 10^15 raw is 0.007 in scaled units: an unlabelled position between the two labelled
    // ones.
    add_position(c, "alice", {-120, 120}, U128(std::uint64_t{7'000'000'000'000'000ULL}));
    auto& lp2 = add_position(c, "alice", {0, 180}, kOneToken, "lp2");
    // ~U128() has every bit set, 2^128 - 1, the largest raw amount (about 3.4e20 at 18 decimals),
    // so the fee sums meet extreme values on both paths.
    lp2.fees_collected = {U128(std::uint64_t{99}), ~U128()};
    lp2.fees_owed = {~U128(), U128(std::uint64_t{1})};
    lp2.abs_pl_num = -1.5;
    add_position(c, "dave", {-180, -60}, kOneToken);
  }
  // Holds a copy of the collector for the step that changes it and then restores it.
  UniswapV3MetricsCollector saved;
  std::uint64_t block = 10;
  struct Change {
    std::string name;
    std::function<void()> apply;
  };
  const std::vector<Change> changes = {
      {"as built", [] {}},
      {"mint", [&] {
         add_position(c, "carol", {-240, 240}, kOneToken, "lp1");
         add_position(c, "alice", {60, 120}, kOneToken);
       }},
      {"a swap moves the price", [&] {
         c.last_tick = 90;
         c.last_sqrt_price_x96 = *uniswap_v3::math::tick_math::get_sqrt_ratio_at_tick(90);
         // Near the new price at tick 90: 1.0001^90 is about 1.00904.
         c.lvr.last_price = 1.009;
         c.positions[alice][{-60, 60}].fees_owed.first = U128(std::uint64_t{2000});
       }},
      {"collect", [&] {
         auto& m = c.positions[alice][{-60, 60}];
         m.fees_collected = m.fees_owed;
         m.fees_owed = {};
       }},
      {"burn", [&] { c.positions[alice][{-60, 60}].liquidity = U128(); }},
      {"a label added", [&] {
         c.positions[alice][{-120, 120}].label = label("lp9");
         c.labeled_positions[alice][label("lp9")] = {-120, 120};
       }},
      {"a failed request undone", [&] {
         // The changed state is never observed; the next observation sees a collector restored
         // from the copy, which must behave like the original.
         saved = c;
         add_position(c, "alice", {-300, 300}, kOneToken, "lp5");
         c.last_tick = -30;
         c = saved;
       }},
      {"a later block", [&] { block = 500; }},
      {"a second label names a labelled position", [&] { c.labeled_positions[alice][label("lpx")] = {0, 180}; }},
      {"a label names another position", [&] { c.labeled_positions[alice][label("lp2")] = {60, 120}; }},
      {"its label back", [&] { c.labeled_positions[alice][label("lp2")] = {0, 180}; }},
      {"a labelled position whose label is gone", [&] { c.labeled_positions[alice].erase(label("lp9")); }},
      {"the label back", [&] { c.labeled_positions[alice][label("lp9")] = {-120, 120}; }},
      {"a label without its position", [&] { c.labeled_positions[alice][label("lp7")] = {-600, 600}; }},
      {"without it", [&] { c.labeled_positions[alice].erase(label("lp7")); }},
      {"a token without a spot price", [&] { c.tokens.second = sym("WBTC"); }},
      {"the token back", [&] {
         c.tokens.second = sym("WETH");
         block = 20;
       }},
  };
  // Kept through the whole run, one memo for the walking path and one for the key-by-key path.
  ObservationMemo walked_memo;
  ObservationMemo general_memo;
  std::size_t errors = 0;
  for (const auto& change : changes) {
    change.apply();
    // The reference is key by key with a kept memo. The same state is then checked through the
    // walk with a kept memo, the walk with no memo, and key by key with no memo.
    const auto general = default_set(w, c, block, &general_memo, false);
    ASSERT_FALSE(general.empty()) << change.name;
    if (general.front().starts_with("error")) ++errors;
    EXPECT_EQ(default_set(w, c, block, &walked_memo, true), general) << change.name;
    EXPECT_EQ(default_set(w, c, block, nullptr, true), general) << change.name;
    EXPECT_EQ(default_set(w, c, block, nullptr, false), general) << change.name;
  }
  // The errors the run meant to meet, met by both paths; the walk taken, the general path never.
  EXPECT_EQ(errors, 3u);
  // The stamp shows the walk ran on the walking memo and never on the memo used key by key.
  EXPECT_GT(walked_memo.position_walk().stamp, 0u);
  EXPECT_EQ(general_memo.position_walk().stamp, 0u);
}

}  // namespace
}  // namespace corvane::uniswap_v3::observation
