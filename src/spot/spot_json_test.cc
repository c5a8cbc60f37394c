/*
 * Tests the stored forms of the spot oracle. It covers the 128-bit generator words as numbers and
 * as quoted texts, round trips of stochastic sources that must continue bit for bit, and the exact
 * written layout. It also checks reader error messages with their positions, the user's custom
 * path record, and a whole-oracle round trip whose prices must match. The single simulation time
 * kTime is passed to every advance, load and price query.
 */
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spot/spot_json.h"
#include "spot/spot_test_support.h"

namespace corvane::spot {
namespace {

namespace rec = corvane::records;
using clock::DateTime;

using testing::kOrigin;
using testing::pair;
using testing::sym;

// A fixed simulation time with a simulation block provider, shared by every advance_to,
// ensure_loaded_for_block and get_spot call below.
const clock::SimulationTime kTime(0, std::nullopt, clock::BlockProvider(clock::SimulationBlockProvider{}));

// The generator words are plain JSON numbers with every digit; the decimal
// text in a string is read as well.
TEST(U128Json, NumbersAndTexts) {
  // The cases straddle the 64-bit boundary: 2^64 - 1 still arrives as an unsigned integer token,
  // 2^64 needs the wide path, and the last case is the 128-bit maximum.
  const random::u128 two64 = static_cast<random::u128>(1) << 64;
  struct Case {
    random::u128 value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {two64 - 1, "18446744073709551615"},
      {two64, "18446744073709551616"},
      {~random::u128{0}, "340282366920938463463374607431768211455"},
  };
  // Each value must be written as its bare digits and read back both from the number and from the
  // same digits in quotes.
  for (const auto& c : cases) {
    EXPECT_EQ(rec::to_json(json::U128{c.value}), c.text);
    auto back = rec::from_json<json::U128>(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_TRUE(back->value == c.value) << c.text;
    auto quoted = rec::from_json<json::U128>(std::string("\"") + c.text + "\"");
    ASSERT_TRUE(quoted) << c.text;
    EXPECT_TRUE(quoted->value == c.value) << c.text;
  }
  // Fractions, exponents, negatives and null are type errors. One past the maximum, written as a
  // number, arrives as a float token whose text parse_u128 refuses, so it is a type error showing
  // the float. In quotes it is an invalid value instead. The column is where the reader stopped.
  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"1e20", "invalid type: floating point `1e20`, expected u128 at line 1 column 4"},
      {"1.0", "invalid type: floating point `1.0`, expected u128 at line 1 column 3"},
      {"-1", "invalid type: integer `-1`, expected u128 at line 1 column 2"},
      {"340282366920938463463374607431768211456",
       "invalid type: floating point `3.402823669209385e38`, expected u128 at line 1 column 39"},
      {"\"340282366920938463463374607431768211456\"",
       "invalid value: string \"340282366920938463463374607431768211456\", expected u128 at line 1 column 41"},
      {"\"1x\"", "invalid value: string \"1x\", expected u128 at line 1 column 4"},
      {"\"\"", "invalid value: string \"\", expected u128 at line 1 column 2"},
      {"null", "invalid type: null, expected u128 at line 1 column 4"},
  };
  for (const auto& c : bad) {
    auto r = rec::from_json<json::U128>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().to_string(), c.error);
  }
}

// Three sources advanced over some blocks, written between two blocks, read
// back, and both copies advanced further: every price and generator state
// must agree bit for bit.
TEST(StochasticJson, RoundTripContinuesIdentically) {
  // The three sources cover the WGN and GBM alternatives, which have seeded generators, and the OU
  // alternative, which has none; each also gets its own normal-process seed.
  std::vector<StochasticSpotOracle> sources;
  auto wgn = random::WGNProcessConfigCalibrated::create(pair("A/USDC"), 1.0, 10.0, 0.2);
  auto gbm = random::GBMProcessConfigCalibrated::create(pair("B/USDC"), 2000.0, 0.05, 0.8);
  sources.push_back(*StochasticSpotOracle::create(CustomPoolInfo{pair("A/USDC"), {18, 6}},
                                                  random::WGNProcess::with_seed(1, *wgn, kOrigin), 11));
  // One nonzero byte in the pool address and one in a token address make the address texts
  // non-trivial, and reversed is set so the flag is carried through.
  HistoricalPoolInfo info{pair("USDC/B"), {}, {6, 18}, {}, 500, 1.5e8, PoolSelection::MaxTvl, true};
  info.pool_address[0] = 0x8a;
  info.token_addresses.first[19] = 0x01;
  sources.push_back(*StochasticSpotOracle::create(info, random::GBMProcess::with_seed(2, *gbm, kOrigin), 12));
  sources.push_back(*StochasticSpotOracle::create(
      CustomPoolInfo{pair("C/USDC"), {18, 6}}, random::OUProcess{{{pair("C/USDC"), 5.0, 3.0, 0.4}}, kOrigin}, 13));

  // Each source advances over blocks 1, 8, 15 and so on up to 50 before it is written, so the
  // stored state comes from the middle of a run.
  for (auto& s : sources) {
    for (std::uint64_t b = 1; b <= 50; b += 7) ASSERT_TRUE(s.advance_to(kTime, b));
    const std::string text = json::to_json(s);
    auto copy = json::stochastic_from_json(text);
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_TRUE(copy->normal_process() == s.normal_process());
    // The copy is attached to the same process-wide runtime.
    EXPECT_EQ(copy->runtime().get(), s.runtime().get());
    // After the read, both copies advance over blocks 60, 73 and so on up to 593. The prices are
    // compared through bit_cast, so any difference in the bits fails, even one that == would hide.
    for (std::uint64_t b = 60; b <= 600; b += 13) {
      ASSERT_TRUE(s.advance_to(kTime, b));
      ASSERT_TRUE(copy->advance_to(kTime, b));
      ASSERT_EQ(std::bit_cast<std::uint64_t>(copy->value()), std::bit_cast<std::uint64_t>(s.value())) << b;
    }
    // Both generators continue with the same draws.
    EXPECT_TRUE(copy->normal_process() == s.normal_process());
  }
}

// An OU source with normal-process seed 0, whose written text is compared character for character.
TEST(StochasticJson, WrittenLayout) {
  auto cfg = random::OUProcessConfig::create(pair("C/USDC"), 5.0, 3.0, 0.5);
  auto s = *StochasticSpotOracle::create(CustomPoolInfo{pair("C/USDC"), {18, 6}},
                                         random::OUProcess{*cfg, kOrigin}, 0);
  // The noise generator seeded from 0, its words as plain numbers.
  const std::string expected =
      R"({"info":{"Custom":{"tokens":"C/USDC","tokens_decimals":[18,6]}},"runtime":"StateRuntime",)"
      R"("process":{"OU":{"config":{"pair":"C/USDC","s0":5.0,"mean":3.0,"vol":0.5},"current_timestamp":1438269973}},)"
      R"("normal_process":{"rng":{"state":177687447386564908386582564173133066434,)"
      R"("increment":338275764078830645868311442796369400017},)"
      R"("config":{"mean":0.0,"std":1.0},"use_antithetic_variates":false}})";
  EXPECT_EQ(json::to_json(s), expected);
  // The generator expected for seed 0, assembled from high and low 64-bit halves, is compared with
  // the live source's generator.
  const random::Pcg64 want(
      (static_cast<random::u128>(0x85ad5b8977eaa32bULL) << 64) | 0x44921103aebf30c2ULL,
      (static_cast<random::u128>(0xfe7d8ad772ea9bf2ULL) << 64) | 0x67e71733e3a3d0d1ULL);
  EXPECT_TRUE(s.normal_process().rng() == want);
  // Read back from the numbers, and from the words given as quoted decimal texts.
  std::string quoted = expected;
  for (const std::string word : {"177687447386564908386582564173133066434", "338275764078830645868311442796369400017"}) {
    quoted.replace(quoted.find(word), word.size(), "\"" + word + "\"");
  }
  // Both variants must read to the same generator and write back the unquoted layout, because the
  // JSON writer emits the words as bare numbers.
  for (const std::string& text : {expected, quoted}) {
    auto back = json::stochastic_from_json(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(back->normal_process().rng() == want) << text;
    EXPECT_EQ(json::to_json(*back), expected);
  }
}

// These cases read a SpotProcessWire directly. A config may also be given as a four-element array;
// a length error names the config record; pair validation errors carry the position of the pair
// text; and an unknown tag lists the three variants.
TEST(StochasticJson, ReaderErrors) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"Wgn":{"rng":[1,1],"config":["A/B",1.0,2.0],"current_timestamp":0}})",
       "invalid length 3, expected struct WGNProcessConfigCalibrated with 4 elements at line 1 column 44"},
      {R"({"Gbm":{"rng":[1,1],"config":["A/B",1.0,2.0],"current_timestamp":0}})",
       "invalid length 3, expected struct GBMProcessConfigCalibrated with 4 elements at line 1 column 44"},
      {R"({"OU":{"config":["A/B",1.0,2.0],"current_timestamp":0}})",
       "invalid length 3, expected struct OUProcessConfig with 4 elements at line 1 column 31"},
      {R"({"OU":{"config":["A/A",1.0,2.0,3.0],"current_timestamp":0}})",
       "Tokens in token pair A/A cannot be the same at line 1 column 22"},
      {R"({"OU":{"config":{"pair":"AB","s0":1,"mean":1,"vol":1}}})", "AB is not a valid token pair at line 1 column 28"},
      {R"({"Brownian":{}})", "unknown variant `Brownian`, expected one of `Wgn`, `Gbm`, `OU` at line 1 column 11"},
  };
  for (const auto& c : cases) {
    auto r = rec::from_json<json::SpotProcessWire>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().to_string(), c.error);
  }
  // Any runtime text is accepted; a non-finite deviation is refused.
  const std::string ou = R"({"OU":{"config":["C/USDC",5.0,3.0,0.5],"current_timestamp":0}})";
  // The runtime text "anything" is accepted, and use_antithetic_variates set to true survives the
  // read.
  auto ok = json::stochastic_from_json(R"({"info":{"Custom":{"tokens":"C/USDC","tokens_decimals":[1,2]}},)"
                                       R"("runtime":"anything","process":)" + ou +
                                       R"(,"normal_process":{"rng":{"state":1,"increment":3},"config":{"mean":0,"std":1},)"
                                       R"("use_antithetic_variates":true}})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->normal_process().use_antithetic_variates());
  // The null deviation reads as NaN and NormalProcess::create refuses it. That error has no
  // position because it arises after parsing.
  auto bad = json::stochastic_from_json(R"({"info":{"Custom":{"tokens":"C/USDC","tokens_decimals":[1,2]}},)"
                                        R"("runtime":"StateRuntime","process":)" + ou +
                                        R"(,"normal_process":{"rng":{"state":1,"increment":3},"config":{"mean":0,"std":null},)"
                                        R"("use_antithetic_variates":false}})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Invalid parameters");
}

// Builds an oracle with a custom ETH/USDC path whose second price is missing and a stochastic
// WBTC/ETH source, in Backtest mode. compute_paths then derives routes such as WBTC to USDC
// through ETH.
SpotOracle sample_oracle() {
  SpotOracleBuilder b(sym("USDC"));
  EXPECT_TRUE(b.add_custom_process(pair("ETH/USDC"), {DateTime{kOrigin, 0}, DateTime{kOrigin + 120, 0}},
                                   {decimal::Decimal::from_i64(2000), std::nullopt}));
  auto cfg = random::GBMProcessConfigCalibrated::create(pair("WBTC/ETH"), 15.0, 0.0, 0.3);
  b.add_source(*StochasticSpotOracle::create(CustomPoolInfo{pair("WBTC/ETH"), {8, 18}},
                                             random::GBMProcess::with_seed(5, *cfg, kOrigin), 5));
  b.set_execution_mode(ExecutionMode::Backtest);
  return std::move(*SpotOracle::compute_paths(std::move(b)));
}

TEST(SpotOracleJson, RoundTrip) {
  SpotOracle oracle = sample_oracle();
  // Loading block 3 first means the written state is taken after the sources have been loaded.
  ASSERT_TRUE(oracle.ensure_loaded_for_block(kTime, 3));
  const std::string text = json::to_json(oracle);
  // These spot checks cover the field order and token list, the custom points with the missing
  // price written as null, and the computed paths keyed by pair text.
  EXPECT_EQ(text.find(R"({"numeraire":"USDC","execution_mode":"Backtest","tokens":["ETH","USDC","WBTC"],)"), 0U);
  EXPECT_NE(text.find(R"("ETH/USDC":{"Custom":{"tokens":"ETH/USDC","spots_data":[[1438269973,2000.0],[1438270093,null]]}})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("paths":{"USDC/WBTC":["USDC","ETH","WBTC"],"WBTC/USDC":["WBTC","ETH","USDC"]})"),
            std::string::npos);
  auto back = json::spot_oracle_from_json(text);
  ASSERT_TRUE(back) << back.error();
  // Writing the copy again must reproduce the exact text, so nothing is lost or reordered in the
  // round trip.
  EXPECT_EQ(json::to_json(*back), text);
  EXPECT_EQ(back->execution_mode(), ExecutionMode::Backtest);
  // The missing price was written as null and reads back as NaN.
  const auto& custom = std::get<CustomSpotOracle>(back->processes().at(pair("ETH/USDC")));
  EXPECT_TRUE(std::isnan(custom.spots_data()[1].second));
  // The WBTC/USDC price is routed through the stochastic WBTC/ETH source, so equal prices at
  // blocks 4, 9 and 30 show that the stochastic state was restored.
  for (std::uint64_t block : {4ULL, 9ULL, 30ULL}) {
    ASSERT_TRUE(oracle.ensure_loaded_for_block(kTime, block));
    ASSERT_TRUE(back->ensure_loaded_for_block(kTime, block));
    const double expected = *oracle.get_spot(sym("WBTC"), sym("USDC"), kTime, 0);
    const double got = *back->get_spot(sym("WBTC"), sym("USDC"), kTime, 0);
    EXPECT_EQ(got, expected);
  }
}

// The user record takes timestamps as date-time texts and prices as decimal strings or null.
TEST(CustomSpotJson, UserPathRecord) {
  auto spot = rec::from_json<CustomSpot>(R"({"timestamps":["2015-07-30T15:26:13Z","2015-07-30T15:28:13.5Z"],)"
                                         R"("path":["100.5",null]})");
  ASSERT_TRUE(spot) << spot.error().to_string();
  auto oracle = CustomSpotOracle::create(pair("ETH/USDC"), std::move(*spot));
  ASSERT_TRUE(oracle);
  EXPECT_EQ(oracle->spots_data()[0], (CustomSpotOracle::Point{kOrigin, 100.5}));
  // The second point is expected 120 seconds after the first despite the .5 in its timestamp text,
  // and its null price becomes NaN.
  EXPECT_EQ(oracle->spots_data()[1].first, kOrigin + 120);
  EXPECT_TRUE(std::isnan(oracle->spots_data()[1].second));
}

// The cases are an unknown source tag, a missing field, a numeraire containing a slash that fails
// the symbol pattern, an unknown execution mode, and a historical source with no reader
// registered. The last one fails after parsing, so its message has no position.
TEST(SpotOracleJson, ReaderErrors) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"numeraire":"USDC","execution_mode":"Simulation","tokens":[],"processes":{"A/B":{"Other":{}}},"paths":{}})",
       "unknown variant `Other`, expected one of `Custom`, `Historical`, `Stochastic` at line 1 column 89"},
      {R"({"numeraire":"USDC","execution_mode":"Simulation","tokens":[],"processes":{}})", "missing field `paths` at line 1 column 77"},
      {R"({"numeraire":"US/DC","execution_mode":"Simulation","tokens":[],"processes":{},"paths":{}})",
       "[0]: does not match pattern /^[^/]+$/\n at line 1 column 20"},
      {R"({"numeraire":"USDC","execution_mode":"Live","tokens":[],"processes":{},"paths":{}})", "unknown variant `Live`, expected `Simulation` or `Backtest` at line 1 column 43"},
      {R"({"numeraire":"USDC","execution_mode":"Simulation","tokens":[],"processes":{"A/B":{"Historical":{}}},"paths":{}})",
       "no reader for historical spot sources"},
  };
  for (const auto& c : cases) {
    auto r = json::spot_oracle_from_json(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error);
  }
  // The whole oracle also reads from a positional array whose elements follow the field order.
  auto arr = json::spot_oracle_from_json(R"(["USDC","Simulation",["USDC"],{},{}])");
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(arr->numeraire(), sym("USDC"));
}

}  // namespace
}  // namespace corvane::spot
