/*
 * Unit tests for spot pricing. They check the error texts, linear interpolation of custom price
 * paths, and route finding and graph validation in the spot oracle. They also check how the
 * builder checks stochastic sources and how those sources step with one seeded normal draw per
 * block. The small helpers build fixed-price sources and a fake pool lookup, so each test sets up
 * an oracle in a few lines.
 */
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clock/simulation_time.h"
#include "random/ziggurat.h"
#include "spot/oracle.h"
#include "spot/spot_test_support.h"

namespace corvane::spot {
namespace {

using clock::DateTime;

using testing::kOrigin;
using testing::pair;
using testing::sym;
using testing::synthetic;

// Each variant's display text is pinned here. Wrapping in SpotError adds the "Spot error: "
// prefix, and debug gives the variant name with its fields in parentheses.
TEST(ValidationError, Messages) {
  // Only the last of the 20 bytes is set, so the expected address text is 38 zeros followed by
  // lowercase ab.
  types::AddressBytes addr{};
  addr[19] = 0xAB;
  struct Case {
    ValidationError error;
    std::string text;
  } cases[] = {
      {ValidationError::MissingMandatoryToken{sym("X")}, "Missing mandatory token X"},
      {ValidationError::MissingAsset{Asset{addr}},
       "Pool info missing token symbol: Asset { address: 0x00000000000000000000000000000000000000ab }"},
      {ValidationError::BadGraph{}, "Spot Oracle pairs do not form a single acyclic graph"},
      {ValidationError::DecodeTokenError{}, "failed to convert &str into the expected type"},
      {ValidationError::MissingEndTimestamp{}, "Missing end timestamp"},
      {ValidationError::ProcessMisConfigured{"a"}, "Process misconfigured a"},
      {ValidationError::SpotOracleMisConfigured{"b"}, "SpotOracle misconfigured b"},
      {ValidationError::NoDataSourceForThisPair{pair("ETH/USDC")}, "No data source found for pair ETH/USDC"},
      {ValidationError::TimestampLengthsNotEqualPathsLength{3, 2},
       "Timestamps length (3) and path length (2) do not match"},
      {ValidationError::TimestampOutOfBounds{}, "Timestamp out of bounds for interpolation"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
  EXPECT_EQ(SpotError(ValidationError(ValidationError::NoDataSourceForThisPair{pair("A/B")})).display(),
            "Spot error: No data source found for pair A/B");
  EXPECT_EQ(ValidationError(ValidationError::BadGraph{}).debug(), "BadGraph");
  EXPECT_EQ(ValidationError(ValidationError::TimestampLengthsNotEqualPathsLength{3, 2}).debug(),
            "TimestampLengthsNotEqualPathsLength(3, 2)");
}

// A missing price stays missing, so tests can put a gap in a path. A present one goes through
// Decimal, as a real CustomSpot would hold it.
std::optional<decimal::Decimal> dec(std::optional<double> v) {
  if (!v) return std::nullopt;
  return decimal::Decimal::from_f64(*v);
}

// Each point becomes a timestamp at whole seconds with a zero sub-second part. Every point adds
// one timestamp and one price, so the lengths always match and dereferencing the create result
// cannot hit an error.
CustomSpotOracle path_of(std::vector<std::pair<std::int64_t, std::optional<double>>> points) {
  CustomSpot spot;
  for (auto& [s, p] : points) {
    spot.timestamps.push_back(DateTime{s, 0});
    spot.path.push_back(dec(p));
  }
  return *CustomSpotOracle::create(pair("ETH/USDC"), std::move(spot));
}

// Between points the price is linear. Before the first point the line through the first two points
// carries on: T-300 gives 100 - 300 = -200. After the last point the last price holds: T+1000
// gives 200. Points given out of order are sorted. For two points in the same second the later one
// wins, so same_second reads 5 at T and (5 + 9) / 2 = 7 at T+5.
TEST(CustomSpotOracle, Interpolation) {
  const std::int64_t T = kOrigin + 1200;
  const auto two = path_of({{T, 100.0}, {T + 100, 200.0}});
  const auto single = path_of({{T, 7.0}});
  const auto unordered = path_of({{T + 10, 2.0}, {T, 1.0}});
  const auto same_second = path_of({{T, 1.0}, {T, 5.0}, {T + 10, 9.0}});
  struct Case {
    const CustomSpotOracle* oracle;
    std::int64_t at;
    double price;
  } cases[] = {
      {&two, T, 100.0},         {&two, T + 25, 125.0},     {&two, T - 50, 50.0},    {&two, T + 100, 200.0},
      {&two, T + 1000, 200.0},  {&two, T - 300, -200.0},   {&single, T - 1000, 7.0}, {&single, T + 1000, 7.0},
      {&unordered, T, 1.0},     {&unordered, T + 5, 1.5},  {&same_second, T, 5.0},  {&same_second, T + 5, 7.0},
  };
  for (const auto& c : cases) {
    auto v = c.oracle->value_at_second(c.at);
    ASSERT_TRUE(v);
    // The offset from T is printed on failure, so a broken case can be told apart from the others.
    EXPECT_EQ(*v, c.price) << c.at - T;
  }
  // spots_data returns the points sorted by time, whatever order they were given in.
  EXPECT_EQ(unordered.spots_data(), (std::vector<CustomSpotOracle::Point>{{T, 1.0}, {T + 10, 2.0}}));
}

// The decimal 0.1 has no exact binary form; the test expects the double nearest to it.
TEST(CustomSpotOracle, DecimalPricesBecomeTheNearestFloat) {
  CustomSpot spot{{DateTime{kOrigin, 0}}, {*decimal::Decimal::from_str("0.1")}};
  EXPECT_EQ(*CustomSpotOracle::create(pair("A/B"), spot)->value_at_second(kOrigin), 0.1);
}

TEST(CustomSpotOracle, ThroughTheSimulationTime) {
  // Block 100 is at origin + 1200 s; block 102 at +1224 s.
  const auto two = path_of({{kOrigin + 1200, 100.0}, {kOrigin + 1300, 200.0}});
  const auto time = synthetic(0);
  EXPECT_EQ(*two.value_at(time, 100), 100.0);
  // Block 102 is 24 s after block 100, on a slope of 100 per 100 s, so the price is 100 + 24 =
  // 124.
  EXPECT_EQ(*two.value_at(time, 102), 124.0);
  auto far = two.value_at(time, std::uint64_t{1} << 40);
  ASSERT_FALSE(far);
  // The error names the block that could not be placed in time.
  EXPECT_EQ(far.error().display(), "No representable date-time for block 1099511627776");
}

// A missing price reads as NaN at its own second and at any second interpolated against it, on
// either side. An exact hit on a known neighbour still gives its price.
TEST(CustomSpotOracle, MissingPricesAndErrors) {
  const std::int64_t T = kOrigin;
  const auto gap = path_of({{T, 1.0}, {T + 10, std::nullopt}, {T + 20, 3.0}});
  EXPECT_TRUE(std::isnan(*gap.value_at_second(T + 10)));
  EXPECT_TRUE(std::isnan(*gap.value_at_second(T + 5)));
  EXPECT_TRUE(std::isnan(*gap.value_at_second(T + 15)));
  EXPECT_EQ(*gap.value_at_second(T), 1.0);

  // Three timestamps against two prices are refused when the oracle is created, and the error
  // carries the SpotError prefix.
  auto mismatch = CustomSpotOracle::create(
      pair("A/B"), CustomSpot{{DateTime{T, 0}, DateTime{T + 1, 0}, DateTime{T + 2, 0}}, {dec(1.0), dec(2.0)}});
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().display(), "Spot error: Timestamps length (3) and path length (2) do not match");

  // An empty path can be created but cannot answer any query, even at the smallest int64 second.
  auto empty = CustomSpotOracle::create(pair("A/B"), CustomSpot{});
  ASSERT_TRUE(empty);
  for (std::int64_t s : {T, std::numeric_limits<std::int64_t>::min()}) {
    auto v = empty->value_at_second(s);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().display(), "Spot error: Timestamp out of bounds for interpolation");
  }
}

// A fixed price: a single-point custom path.
SpotSource fixed(const char* p, double price) {
  // With one point the price is the same at every second, as the single-point cases above show.
  return *CustomSpotOracle::create(pair(p), CustomSpot{{DateTime{kOrigin, 0}}, {dec(price)}});
}

// Every listed pair gets a fixed source. Duplicates are not filtered, so tests can build duplicate
// sources on purpose.
SpotOracleBuilder builder_of(const char* numeraire, std::vector<std::pair<const char*, double>> prices) {
  SpotOracleBuilder b(sym(numeraire));
  for (auto& [p, v] : prices) b.add_source(fixed(p, v));
  return b;
}

// ETH/USDC at 2000 and WBTC/ETH at 15 form a chain. Only the two multi-hop pairs are stored as
// paths, one per direction, and each lists the tokens it passes through.
TEST(SpotOracle, LookupsAndPaths) {
  auto oracle = SpotOracle::compute_paths(builder_of("USDC", {{"ETH/USDC", 2000.0}, {"WBTC/ETH", 15.0}}));
  ASSERT_TRUE(oracle);
  const auto time = synthetic(0);
  EXPECT_EQ(oracle->tokens(), (std::vector<TokenSymbol>{sym("ETH"), sym("USDC"), sym("WBTC")}));
  EXPECT_EQ(oracle->execution_mode(), ExecutionMode::Simulation);
  ASSERT_EQ(oracle->paths().size(), 2U);
  EXPECT_EQ(oracle->paths().at(pair("WBTC/USDC")), (std::vector<TokenSymbol>{sym("WBTC"), sym("ETH"), sym("USDC")}));
  EXPECT_EQ(oracle->paths().at(pair("USDC/WBTC")), (std::vector<TokenSymbol>{sym("USDC"), sym("ETH"), sym("WBTC")}));
  struct Case {
    const char* base;
    const char* quote;
    double price;
  } cases[] = {
      {"ETH", "USDC", 2000.0},
      {"USDC", "ETH", 1.0 / 2000.0},
      {"WBTC", "USDC", 15.0 * 2000.0},
      {"USDC", "WBTC", (1.0 / 2000.0) * (1.0 / 15.0)},
      {"WBTC", "ETH", 15.0},
      {"USDC", "USDC", 1.0},
      {"DOGE", "DOGE", 1.0},
  };
  for (const auto& c : cases) {
    auto v = oracle->get_spot(sym(c.base), sym(c.quote), time, 5);
    ASSERT_TRUE(v) << c.base << "/" << c.quote;
    EXPECT_EQ(*v, c.price) << c.base << "/" << c.quote;
  }
  // With USDC as the numeraire, WBTC in the numeraire is the same 15 × 2000 route.
  EXPECT_EQ(*oracle->get_spot_in_numeraire(sym("WBTC"), time, 5), 30000.0);
  auto unknown = oracle->get_spot(sym("DOGE"), sym("USDC"), time, 5);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "Spot error: No data source found for pair DOGE/USDC");
  // source_rate only reads a pair's own source and does not follow routes, so a pair that exists
  // only as a route fails here.
  auto direct_only = oracle->source_rate(sym("WBTC"), sym("USDC"), time, 5);
  ASSERT_FALSE(direct_only);
  EXPECT_EQ(direct_only.error().display(), "Spot error: No data source found for pair WBTC/USDC");
}

// A cycle of two or three pairs and two unconnected pairs all count as a bad graph. Only the first
// missing mandatory token is named: X, although Y is missing too.
TEST(SpotOracle, BuildErrors) {
  struct Case {
    const char* numeraire;
    std::vector<std::pair<const char*, double>> prices;
    std::vector<const char*> mandatory;
    std::string text;
  } cases[] = {
      {"A", {{"A/B", 1.0}, {"B/A", 1.0}}, {}, "Spot Oracle pairs do not form a single acyclic graph"},
      {"A", {{"A/B", 1.0}, {"C/D", 1.0}}, {}, "Spot Oracle pairs do not form a single acyclic graph"},
      {"A", {{"A/B", 1.0}, {"B/C", 1.0}, {"C/A", 1.0}}, {}, "Spot Oracle pairs do not form a single acyclic graph"},
      {"USDC", {{"ETH/USDC", 1.0}}, {"ETH", "X", "Y"}, "Missing mandatory token X"},
      // The mandatory check comes first, before a broken graph.
      {"A", {{"A/B", 1.0}, {"C/D", 1.0}}, {"Z"}, "Missing mandatory token Z"},
      {"Z", {}, {}, "Spot Oracle pairs do not form a single acyclic graph"},
  };
  for (const auto& c : cases) {
    auto b = builder_of(c.numeraire, c.prices);
    for (const char* m : c.mandatory) b.add_mandatory_token(sym(m));
    // With no prices, the X/Y source leaves numeraire Z unconnected, which is the bad-graph case.
    if (c.prices.empty()) b.add_source(fixed("X/Y", 1.0));
    auto oracle = SpotOracle::compute_paths(std::move(b));
    ASSERT_FALSE(oracle) << c.text;
    EXPECT_EQ(oracle.error().display(), c.text);
  }
  // Three sources for the same pair are reported as one duplicate, printed in the pair's debug
  // form.
  auto dup = SpotOracle::compute_paths(builder_of("A", {{"A/B", 1.0}, {"A/B", 2.0}, {"A/B", 3.0}}));
  ASSERT_FALSE(dup);
  const auto* d = dup.error().get_if<ValidationError::DuplicateProcesses>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->pairs, std::vector<TokenSymbolPair>{pair("A/B")});
  EXPECT_EQ(dup.error().display(), "Duplicate processes: [" + pair("A/B").debug() + "]");
}

// Tokens come back sorted, with each one listed once. A builder with no sources still lists its
// numeraire.
TEST(SpotOracle, TokensAreSortedAndListedOnce) {
  auto oracle = SpotOracle::compute_paths(builder_of("USDC", {{"ETH/USDC", 1.0}, {"BTC/USDC", 2.0}}));
  ASSERT_TRUE(oracle);
  EXPECT_EQ(oracle->tokens(), (std::vector<TokenSymbol>{sym("BTC"), sym("ETH"), sym("USDC")}));
  auto alone = SpotOracle::compute_paths(SpotOracleBuilder(sym("USDC")));
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->tokens(), std::vector<TokenSymbol>{sym("USDC")});
  auto b = builder_of("A", {{"A/B", 1.0}});
  b.set_execution_mode(ExecutionMode::Backtest);
  // The mode is Simulation unless set, and the one set on the builder carries over to the oracle.
  EXPECT_EQ(SpotOracle::compute_paths(std::move(b))->execution_mode(), ExecutionMode::Backtest);
}

TEST(SpotOracle, FailingSourceAnswersWithItsOwnError) {
  // ETH/USDC is a path without points; WBTC/ETH is a price of its own.
  SpotOracleBuilder b(sym("USDC"));
  b.add_source(*CustomSpotOracle::create(pair("ETH/USDC"), CustomSpot{}));
  b.add_source(fixed("WBTC/ETH", 15.0));
  auto oracle = SpotOracle::compute_paths(std::move(b));
  ASSERT_TRUE(oracle);
  const std::string out_of_bounds = "Spot error: Timestamp out of bounds for interpolation";
  struct Case {
    const char* base;
    const char* quote;
    std::string want;
  };
  const Case cases[] = {
      {"ETH", "USDC", out_of_bounds},   // the pair's own source
      {"USDC", "ETH", out_of_bounds},   // the reversed pair's source
      {"WBTC", "USDC", out_of_bounds},  // a route through it
      {"USDC", "WBTC", out_of_bounds},
      {"DOGE", "USDC", "Spot error: No data source found for pair DOGE/USDC"},  // neither source nor route
  };
  // The empty path's out-of-bounds error comes back unchanged for the pair, its reverse and every
  // route through it. Only a pair with neither a source nor a route gets the no-source error.
  for (const auto& c : cases) {
    auto v = oracle->get_spot(sym(c.base), sym(c.quote), synthetic(0), 1);
    ASSERT_FALSE(v) << c.base << "/" << c.quote;
    EXPECT_EQ(v.error().display(), c.want) << c.base << "/" << c.quote;
    EXPECT_EQ(v.error().alternate(), c.want) << c.base << "/" << c.quote;  // nothing stacked under it
  }
}

// In-process stand-in for the market-data pool resolution.
class FakePools : public PoolInfoSource {
 public:
  // When set, every fetch fails with this error.
  std::optional<SpotError> failure;
  // Counts every fetch, including failed ones.
  int calls = 0;
  tl::expected<HistoricalPoolInfo, SpotError> fetch_pool_info(const TokenSymbolPair& p) override {
    ++calls;
    // The failure check comes before any pool is built, so a set failure always wins.
    if (failure) return tl::make_unexpected(*failure);
    HistoricalPoolInfo info{p, {}, {}, {}, 500, 1e6, PoolSelection::MaxTvl, false};
    // This market lists USDC first in every pool.
    if (p.base() == sym("USDC")) return info;
    // Pairs quoted in USDC get their tokens swapped and are flagged as reversed, which is how the
    // real ordering can differ from the configured pair.
    if (p.quote() == sym("USDC")) {
      info.tokens = *TokenSymbolPair::make(p.quote(), p.base());
      info.reversed = true;
    }
    return info;
  }
};

// Reads the last added process. std::get throws if that process is not a stochastic source.
const StochasticSpotOracle& only_stochastic(const SpotOracleBuilder& b) {
  return std::get<StochasticSpotOracle>(b.processes().back());
}

// The source starts one block before the start block, with 12 s per block. Start 100 gives block
// 99, or kOrigin + 1188. Starts 0 and 1 both land on block 0, since there is no block before 0.
TEST(SpotOracleBuilder, StochasticSourcesStartOneBlockBeforeTheStart) {
  FakePools pools;
  struct Case {
    std::uint64_t start;
    std::int64_t timestamp;
  } cases[] = {{0, kOrigin}, {1, kOrigin}, {100, kOrigin + 99 * 12}};
  for (const auto& c : cases) {
    SpotOracleBuilder b(sym("USDC"));
    ASSERT_TRUE(b.add_gbm_process(pools, 1, synthetic(c.start), pair("A/B"), 1.0, 0.0, 0.0));
    EXPECT_EQ(std::get<random::GBMProcess>(only_stochastic(b).process()).current_timestamp, c.timestamp);
  }
}

// A negative volatility for WGN, a negative s0 for GBM and even a tiny negative mean for GBM are
// all refused, with the calibration error wrapped as Generic.
TEST(SpotOracleBuilder, RefusedParameters) {
  FakePools pools;
  SpotOracleBuilder b(sym("USDC"));
  const auto time = synthetic(0);
  struct Case {
    bool gbm;
    double s0, mean, vol;
    const char* text;
  } cases[] = {
      {false, 1.0, 1.0, -0.1, "Generic error: WGN process config calibrated error: InitializationError: negative values"},
      {true, -1.0, 0.0, 0.1, "Generic error: GBM process config calibrated error: InitializationError: negative values"},
      {true, 1.0, -1e-300, 0.1,
       "Generic error: GBM process config calibrated error: InitializationError: negative values"},
  };
  for (const auto& c : cases) {
    auto r = c.gbm ? b.add_gbm_process(pools, 1, time, pair("ETH/USDC"), c.s0, c.mean, c.vol)
                   : b.add_wgn_process(pools, 1, time, pair("ETH/USDC"), c.s0, c.mean, c.vol);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.text);
  }
  // A refused process adds nothing to the builder.
  EXPECT_TRUE(b.processes().empty());
  // A mean of -0.0 and a NaN volatility pass the negative-value check.
  EXPECT_TRUE(b.add_wgn_process(pools, 1, time, pair("ETH/USDC"), 1.0, -0.0, std::nan("")));
  // OU accepts a negative mean, which GBM refuses.
  EXPECT_TRUE(b.add_ou_process(pools, 1, time, pair("DAI/USDC"), 1.0, -2.0, 0.1));
  EXPECT_EQ(b.processes().size(), 2U);

  // The pool is resolved first: an unreachable market wins over bad parameters.
  pools.failure = SpotError::generic("market data unreachable");
  auto r = b.add_wgn_process(pools, 1, time, pair("ETH/USDC"), 1.0, 1.0, -0.1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Generic error: market data unreachable");
  EXPECT_EQ(b.processes().size(), 2U);

  // A custom process with mismatched lengths is refused when added, not at build time.
  auto bad = b.add_custom_process(pair("X/Y"), {DateTime{kOrigin, 0}}, {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "Spot error: Timestamps length (1) and path length (0) do not match");
  EXPECT_EQ(b.processes().size(), 2U);
}

// The builder accepts the same pair twice, even with different seeds; only compute_paths reports
// the duplicate.
TEST(SpotOracleBuilder, SameStochasticPairTwiceFailsAtBuild) {
  FakePools pools;
  SpotOracleBuilder b(sym("USDC"));
  ASSERT_TRUE(b.add_gbm_process(pools, 1, synthetic(0), pair("ETH/USDC"), 1.0, 0.0, 0.1));
  ASSERT_TRUE(b.add_gbm_process(pools, 2, synthetic(0), pair("ETH/USDC"), 1.0, 0.0, 0.1));
  auto oracle = SpotOracle::compute_paths(std::move(b));
  ASSERT_FALSE(oracle);
  ASSERT_NE(oracle.error().get_if<ValidationError::DuplicateProcesses>(), nullptr);
}

TEST(StochasticSources, StepThroughTheOracle) {
  FakePools pools;
  const auto time = synthetic(10);
  SpotOracleBuilder b(sym("USDC"));
  ASSERT_TRUE(b.add_gbm_process(pools, 7, time, pair("ETH/USDC"), 100.0, 0.05, 0.0));
  ASSERT_TRUE(b.add_wgn_process(pools, 8, time, pair("BTC/USDC"), 1.0, 30000.0, 0.0));
  auto oracle = SpotOracle::compute_paths(std::move(b));
  ASSERT_TRUE(oracle);
  // The pool lists USDC first, but a process prices the pair it was configured for: s0 = 100 is
  // ETH in USDC, not USDC in ETH.
  ASSERT_TRUE(oracle->processes().contains(pair("ETH/USDC")));
  ASSERT_FALSE(oracle->processes().contains(pair("USDC/ETH")));
  // Stochastic prices are read only after the block has been loaded.
  ASSERT_TRUE(oracle->ensure_loaded_for_block(time, 10));
  const double gbm = *oracle->get_spot(sym("ETH"), sym("USDC"), time, 10);
  // With zero volatility, one 12 s step of GBM multiplies s0 by exp(0.05 × 12 / 3.1536e7).
  EXPECT_EQ(gbm, std::exp(0.05 * 12 / 3.1536e7) * 100.0);
  // Pins the exact double, so a change in rounding shows up here.
  EXPECT_EQ(std::exp(0.05 * 12 / 3.1536e7), 1.0000000190258753);
  EXPECT_EQ(*oracle->get_spot(sym("USDC"), sym("ETH"), time, 10), 1.0 / gbm);
  // WGN gives (n × vol + s0) × mean; with zero volatility that is exactly 1 × 30000.
  EXPECT_EQ(*oracle->get_spot(sym("BTC"), sym("USDC"), time, 10), 30000.0);
  // ETH/BTC has no source of its own and is routed through USDC: ETH in USDC times the reciprocal
  // of BTC in USDC.
  EXPECT_EQ(*oracle->get_spot(sym("ETH"), sym("BTC"), time, 10), gbm * (1.0 / 30000.0));
  // Same block again: GBM keeps its value, white noise draws again.
  ASSERT_TRUE(oracle->ensure_loaded_for_block(time, 10));
  EXPECT_EQ(*oracle->get_spot(sym("ETH"), sym("USDC"), time, 10), gbm);
}

// With s0 1, mean 10 and volatility 0.5, each value is (n × 0.5 + 1) × 10. n comes from a
// reference generator seeded 1234, which must stay in step after each advance, including a
// repeated block 0.
TEST(StochasticSources, OneDrawPerStepFromTheGivenSeed) {
  auto cfg = random::WGNProcessConfigCalibrated::create(pair("A/B"), 1.0, 10.0, 0.5);
  auto source = StochasticSpotOracle::create(CustomPoolInfo{pair("A/B"), {18, 6}},
                                             random::WGNProcess::with_seed(99, *cfg, kOrigin), 1234);
  ASSERT_TRUE(source);
  random::Pcg64 reference = random::Pcg64::seed_from_u64(1234);
  const auto time = synthetic(0);
  for (std::uint64_t block : {0ULL, 0ULL, 5ULL, 9ULL}) {
    ASSERT_TRUE(source->advance_to(time, block));
    const double n = random::standard_normal(reference);
    EXPECT_EQ(source->value(), (n * 0.5 + 1.0) * 10.0);
    // Matching generator states prove that exactly one normal draw was used per advance.
    EXPECT_TRUE(source->normal_process().rng() == reference);
  }
  // Sources given different seeds move differently.
  auto other = StochasticSpotOracle::create(CustomPoolInfo{pair("A/B"), {18, 6}},
                                            random::WGNProcess::with_seed(99, *cfg, kOrigin), 4321);
  ASSERT_TRUE(other->advance_to(time, 1));
  ASSERT_TRUE(source->advance_to(time, 1));
  EXPECT_NE(other->value(), source->value());
  // A block without a date-time changes nothing.
  const auto before = source->normal_process();
  // The call fails before drawing, so neither the process nor its generator moves.
  EXPECT_FALSE(source->advance_to(time, std::uint64_t{1} << 31));
  EXPECT_TRUE(source->normal_process() == before);
}

// The drift term is multiplied by zero, so a single step moves 5 only by n × sqrt(dt) × 0.3, where
// dt is 12 s over 3.1536e7 s.
TEST(StochasticSources, OuWithoutLevelMovesOnlyByNoise) {
  auto source = StochasticSpotOracle::create(CustomPoolInfo{pair("A/B"), {18, 6}},
                                             random::OUProcess{{{pair("A/B"), 5.0, 0.0, 0.3}}, kOrigin}, 3);
  ASSERT_TRUE(source);
  random::Pcg64 reference = random::Pcg64::seed_from_u64(3);
  ASSERT_TRUE(source->advance_to(synthetic(0), 1));
  const double n = random::standard_normal(reference);
  const double dt = 12.0 / 3.1536e7;
  EXPECT_EQ(source->value(), (n * (std::sqrt(dt) * 0.3) + dt * ((0.0 - 5.0) * 0.0)) + 5.0);
}

}  // namespace
}  // namespace corvane::spot
