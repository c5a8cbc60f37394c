/*
 * Tests pool resolution and the historical spot source against an in-process market that serves
 * pools, pool records and exchange rates. Resolution tests call fetch_pool_info directly with the
 * fake and the process-wide runtime; source tests create a source over a synthetic simulation
 * time, take in ranges with ensure_loaded and read rates by block. Rate loads run on runtime
 * threads, so the fake can hold them back to show that the source waits only when a block lies
 * past the loaded range. Tests that go through the process-wide client or read a stored form
 * install the fake as the shared client first.
 */
#include "spot/historical.h"

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "spot/spot_json.h"
#include "spot/spot_test_support.h"

namespace corvane::spot {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using testing::pair;
using testing::sym;
using testing::synthetic;

// A 20-byte address that is zero except for its last byte, so addr(0x2a) prints ending in 2a and
// addr(100) ending in 64.
types::AddressBytes addr(std::uint8_t n) {
  types::AddressBytes a{};
  a[19] = n;
  return a;
}

// A pool row at addr(n) whose tokens sit at addr(100) and addr(101); either symbol can be passed
// as nullopt to test a missing one.
market::data::TokenPairPoolsRow pool(std::uint8_t n, double tvl, std::optional<std::string> t0 = "WETH",
                                     std::optional<std::string> t1 = "USDC") {
  return market::data::TokenPairPoolsRow{addr(n), addr(100), addr(101), std::move(t0), std::move(t1), tvl};
}

// An in-process market: pools of a pair, their records and their exchange rates. Rate loads
// can be held until the test releases them; the texts of every query are recorded.
class FakeMarket : public market::data::MarketDataClient {
 public:
  std::vector<market::data::TokenPairPoolsRow> pools;
  // Fee tier 500 and token decimals 18 and 6, which the resolution tests expect; resetting it
  // answers the record query with no record.
  std::optional<market::data::PoolInfo> info = market::data::PoolInfo{500, 18, 6};
  // When set, the pools query fails with this error.
  std::optional<errors::ChainedError> pools_error;
  // False answers a rate query with no rows at all, which the fetcher reports as no data for the
  // pool.
  bool rates_known = true;
  // True makes the rate query throw, which reaches the source as a failed task.
  bool rates_throw = false;
  std::vector<market::data::ExchangeRateRow> rates;  // served by block range

  tl::expected<std::vector<market::data::TokenPairPoolsRow>, errors::ChainedError> token_pair_pools(
      const market::data::TokenPairPoolsQuery& q) override {
    record(std::string(q.kName) + ", " + q.args_text());
    if (pools_error) return tl::make_unexpected(*pools_error);
    return pools;
  }
  tl::expected<std::optional<market::data::PoolInfo>, errors::ChainedError> pool_info(
      const market::data::PoolInfoQuery& q) override {
    record(std::string(q.kName) + ", " + q.args_text());
    return info;
  }
  tl::expected<std::optional<std::vector<market::data::ExchangeRateRow>>, errors::ChainedError> pool_exchange_rate(
      const market::data::ExchangeRateQuery& q) override {
    // The range is recorded before waiting, so a held load already shows in ranges().
    std::unique_lock lock(m_);
    ranges_.emplace_back(q.begin, q.end);
    // Blocks the runtime thread running the load until release() clears `held_`; the test thread
    // itself never waits here.
    cv_.wait(lock, [&] { return !held_; });
    // Thrown while the lock is held; the unique_lock releases it during unwinding.
    if (rates_throw) throw std::runtime_error("boom");
    if (!rates_known) return std::nullopt;
    std::vector<market::data::ExchangeRateRow> out;
    for (const auto& r : rates) {
      // Both ends are inclusive, matching the fetcher's query end of stop - 1.
      if (r.block_number >= q.begin && r.block_number <= q.end) out.push_back(r);
    }
    return out;
  }

  void hold() {
    std::lock_guard lock(m_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(m_);
      held_ = false;
    }
    // Wakes every held load, which rechecks `held_` and goes on.
    cv_.notify_all();
  }
  // Copies under the lock, since queries may still be recording from runtime threads.
  std::vector<std::string> calls() {
    std::lock_guard lock(m_);
    return calls_;
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges() {
    std::lock_guard lock(m_);
    return ranges_;
  }

 private:
  void record(std::string text) {
    std::lock_guard lock(m_);
    calls_.push_back(std::move(text));
  }
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
  std::vector<std::string> calls_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges_;
};

// Every test shares the process-wide runtime; the handle is dereferenced without a check.
runtime::RuntimeHandle rt() { return *runtime::global_runtime(); }

TEST(HistoricalPoolResolution, ChoosesByValueLocked) {
  struct Case {
    const char* name;
    std::vector<double> tvls;
    int want;  // index of the chosen pool, -1: none
  };
  // Each case lists values locked in row order, and `want` is the row index whose address must be
  // chosen. For {7, NaN, 7} the NaN row is skipped and the later 7 wins the tie; for {-0.0, 0.0}
  // row 1 wins because +0.0 is above -0.0 in the total order.
  const Case cases[] = {
      {"largest wins", {5.0, kNaN, 7.0}, 2},
      {"later wins ties", {7.0, kNaN, 7.0}, 2},
      {"earlier larger", {9.0, 1.0}, 0},
      {"+0.0 above -0.0", {0.0, -0.0}, 0},
      {"+0.0 above -0.0, reversed order", {-0.0, 0.0}, 1},
      {"infinity largest", {std::numeric_limits<double>::infinity(), 1e300}, 0},
      {"all NaN", {kNaN, kNaN}, -1},
      {"no pools", {}, -1},
  };
  for (const auto& c : cases) {
    FakeMarket market;
    // Row i sits at addr(i), so the chosen address names the chosen row.
    for (std::size_t i = 0; i < c.tvls.size(); ++i) market.pools.push_back(pool(static_cast<std::uint8_t>(i), c.tvls[i]));
    auto info = HistoricalFetcher::fetch_pool_info(market, *rt(), pair("WETH/USDC"));
    if (c.want < 0) {
      ASSERT_FALSE(info) << c.name;
      // Both the all-NaN list and the empty list are reported as no source for the requested pair.
      EXPECT_EQ(info.error().display(), "Spot error: No data source found for pair WETH/USDC") << c.name;
      continue;
    }
    ASSERT_TRUE(info) << c.name << ": " << info.error().display();
    EXPECT_EQ(info->pool_address, addr(static_cast<std::uint8_t>(c.want))) << c.name;
  }
}

TEST(HistoricalPoolResolution, QueryTextsAndPoolFacts) {
  FakeMarket market;
  market.pools = {pool(0x2a, 5.0)};
  auto info = HistoricalFetcher::fetch_pool_info(market, *rt(), pair("WETH/USDC"));
  ASSERT_TRUE(info);
  // The pools query passes the base as token0 and the quote as token1, and the record query names
  // the chosen pool's address.
  EXPECT_EQ(market.calls(),
            (std::vector<std::string>{"uniswap_v3_token_pair_pools, token0 = WETH, token1 = Some(USDC)",
                                      "uniswap_v3_pool_info, contract = Asset { address: "
                                      "0x000000000000000000000000000000000000002a }"}));
  // Token addresses and value locked come from the row, decimals and fee tier from the record; the
  // request matches the pool's order, so reversed is false.
  const HistoricalPoolInfo want{pair("WETH/USDC"), {addr(100), addr(101)}, {18, 6}, addr(0x2a), 500, 5.0,
                                PoolSelection::MaxTvl, false};
  EXPECT_EQ(*info, want);
}

TEST(HistoricalPoolResolution, Failures) {
  struct Case {
    const char* name;
    std::vector<market::data::TokenPairPoolsRow> pools;
    bool no_record;
    bool query_fails;
    std::string want;
  };
  // Every failing case with pools chooses addr(1), the pool named in the expected messages.
  const std::string asset = "Asset { address: 0x0000000000000000000000000000000000000001 }";
  // In the first case the larger pool lacks its token1 symbol, and resolution fails rather than
  // falling back to the smaller pool that has both.
  const Case cases[] = {
      {"largest pool without token1 symbol", {pool(0, 1.0), pool(1, 2.0, "WETH", std::nullopt)}, false, false,
       "Spot error: Pool info missing token symbol: " + asset},
      {"without token0 symbol", {pool(1, 2.0, std::nullopt, std::nullopt)}, false, false,
       "Spot error: Pool info missing token symbol: " + asset},
      {"no pool record", {pool(1, 2.0)}, true, false, "Spot error: No data source found for pair WETH/USDC"},
      {"query fails", {}, false, true, "Generic error: service down: timeout"},
  };
  for (const auto& c : cases) {
    FakeMarket market;
    market.pools = c.pools;
    if (c.no_record) market.info.reset();
    // The context is shown before its cause: "service down: timeout".
    if (c.query_fails) market.pools_error = errors::ChainedError("timeout").context("service down");
    auto info = HistoricalFetcher::fetch_pool_info(market, *rt(), pair("WETH/USDC"));
    ASSERT_FALSE(info) << c.name;
    EXPECT_EQ(info.error().display(), c.want) << c.name;
  }
  FakeMarket market;
  // A slash inside a symbol fails symbol validation; only the start of the message is checked.
  market.pools = {pool(1, 2.0, "WE/TH")};
  auto info = HistoricalFetcher::fetch_pool_info(market, *rt(), pair("WETH/USDC"));
  ASSERT_FALSE(info);
  // rfind from position 0 returns 0 only when the text starts with the prefix.
  EXPECT_EQ(info.error().display().rfind("Unvalidated field in report: ", 0), 0U) << info.error().display();
}

TEST(HistoricalPoolResolution, Orientation) {
  struct Case {
    const char* requested;
    bool reversed;
  };
  // The same WETH/USDC pool answers both requests; the stored pair keeps the pool's order and only
  // `reversed` changes.
  for (const auto& c : {Case{"WETH/USDC", false}, Case{"USDC/WETH", true}}) {
    FakeMarket market;
    market.pools = {pool(1, 2.0)};
    auto info = HistoricalFetcher::fetch_pool_info(market, *rt(), pair(c.requested));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->tokens, pair("WETH/USDC")) << c.requested;
    EXPECT_EQ(info->reversed, c.reversed) << c.requested;
  }
}

// A rate row at a block, with a fixed time unless one is given.
market::data::ExchangeRateRow row(std::uint64_t block, double rate, std::int64_t seconds = 1700000000) {
  return market::data::ExchangeRateRow{records::DateTime{seconds, 0}, block, rate};
}

// Pool facts of a WETH/USDC pool at addr(7), as resolution gives them for a request in the pool's
// own order.
HistoricalPoolInfo weth_usdc_info() {
  return HistoricalPoolInfo{pair("WETH/USDC"), {addr(100), addr(101)}, {18, 6}, addr(7), 500, 5.0,
                            PoolSelection::MaxTvl, false};
}

TEST(HistoricalSpotOracle, FirstRangeAndRates) {
  struct Case {
    std::uint64_t start;
    std::optional<std::uint64_t> stop;
    std::pair<std::uint64_t, std::uint64_t> range;  // [begin, end] as queried, end inclusive
  };
  // Start 1000 with stop 1050: frontier 999, range [999, 1051), queried as 999..1050. Start 0 with
  // no stop: frontier 0, one whole chunk [0, 100000), queried as 0..99999.
  const Case cases[] = {{1000, 1050, {999, 1050}}, {0, std::nullopt, {0, 99999}}};
  for (const auto& c : cases) {
    auto market = std::make_shared<FakeMarket>();
    market->rates = {row(100, 1.5), row(200, 2.5), row(200, 9.0), row(1000, 3.0)};
    const auto time = synthetic(c.start, c.stop);
    auto source = HistoricalSpotOracle::create(time, weth_usdc_info(), market, rt());
    // The first range is already running before any ensure_loaded call.
    ASSERT_TRUE(source->cache().current_task() != nullptr);
    EXPECT_EQ(source->cache().current_task()->start_block, c.range.first);
    EXPECT_EQ(source->cache().current_task()->stop_block, c.range.second + 1);
    EXPECT_EQ(source->cache().gen()->debug(),
              "HistoricalFetcher { data_source: KestrixDataSource, pool_address: "
              "0x0000000000000000000000000000000000000007 }");
    // Waiting for the first range issues no further query: exactly one range was asked for.
    ASSERT_TRUE(source->ensure_loaded(time, c.start));
    EXPECT_EQ(market->ranges(), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{c.range}));
  }
}

TEST(HistoricalSpotOracle, RateAtBlock) {
  auto market = std::make_shared<FakeMarket>();
  market->rates = {row(100, 1.5), row(200, 2.5), row(200, 9.0)};
  const auto time = synthetic(1, 300);
  auto source = HistoricalSpotOracle::create(time, weth_usdc_info(), market, rt());
  // Before ensure_loaded takes in the first range the rates are empty, so any block fails.
  auto none = source->rate_at(150);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().validation()->get_if<ValidationError::NoDataSourceForThisPair>());
  EXPECT_EQ(none.error().display(), "Spot error: No data source found for pair WETH/USDC");
  ASSERT_TRUE(source->ensure_loaded(time, 1));
  struct Case {
    std::uint64_t block;
    double want;
  };
  // Rows give 100→1.5, 200→2.5 and 200→9.0, and the first row for block 200 is kept; 150 and 250
  // use the last record before them, and 50 lies before every record so it gets the first one,
  // 1.5.
  for (const auto& c : {Case{150, 1.5}, Case{200, 2.5}, Case{250, 2.5}, Case{50, 1.5}, Case{100, 1.5}}) {
    EXPECT_EQ(*source->rate_at(c.block), c.want) << c.block;
  }
  // A record already present wins over one loaded later for the same block.
  source->merge_rates(ExchangeRates({RateRecord{200, {}, 7.0}, RateRecord{300, {}, 4.0}}));
  EXPECT_EQ(*source->rate_at(200), 2.5);
  EXPECT_EQ(*source->rate_at(300), 4.0);
}

TEST(HistoricalSpotOracle, ReversedPairThroughTheOracle) {
  auto market = std::make_shared<FakeMarket>();
  market->pools = {pool(7, 5.0)};
  market->rates = {row(10, 2000.0)};
  // A request in the opposite order of the pool's tokens.
  auto info = HistoricalFetcher::fetch_pool_info(*market, *rt(), pair("USDC/WETH"));
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->reversed);
  const auto time = synthetic(11, 20);
  SpotOracleBuilder builder(sym("USDC"));
  builder.add_source(std::unique_ptr<HistoricalSpotSource>(HistoricalSpotOracle::create(time, *info, market, rt())));
  auto oracle = SpotOracle::compute_paths(std::move(builder));
  ASSERT_TRUE(oracle);
  // Time 11..20 gives frontier 10, so the record at block 10 is loaded and prices block 11.
  ASSERT_TRUE(oracle->ensure_loaded_for_block(time, 11));
  EXPECT_EQ(*oracle->get_spot(sym("WETH"), sym("USDC"), time, 11), 2000.0);
  // The opposite direction is the reciprocal of the pool rate.
  EXPECT_EQ(*oracle->get_spot(sym("USDC"), sym("WETH"), time, 11), 1.0 / 2000.0);
}

TEST(HistoricalSpotOracle, LoadFailures) {
  struct Case {
    const char* name;
    bool unknown_pool;
    bool throws;
    std::string want;
  };
  // The first case answers the rate query with no rows at all; the second throws inside the load.
  const Case cases[] = {
      {"no data for the pool", true, false,
       "Kestrix error: no pool for Asset { address: 0x0000000000000000000000000000000000000007 }"},
      {"fetch ends with an exception", false, true, "Async: task failed: boom"},
  };
  for (const auto& c : cases) {
    auto market = std::make_shared<FakeMarket>();
    market->rates_known = !c.unknown_pool;
    market->rates_throw = c.throws;
    const auto time = synthetic(10, 20);
    auto source = HistoricalSpotOracle::create(time, weth_usdc_info(), market, rt());
    auto r = source->ensure_loaded(time, 10);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().display(), c.want) << c.name;
    // A failed range takes nothing in: the covered frontier stays at 9, the block before start 10,
    // and no task is left running.
    EXPECT_EQ(source->cache().cached_up_to(), 9U) << c.name;
    EXPECT_FALSE(source->cache().current_task() != nullptr) << c.name;
  }
}

TEST(HistoricalSpotOracle, WaitsOnlyAtAnUnloadedRange) {
  auto market = std::make_shared<FakeMarket>();
  // One record in the first chunk and one in the second.
  market->rates = {row(5, 1.0), row(100005, 2.0)};
  const auto time = synthetic(1);
  auto source = HistoricalSpotOracle::create(time, weth_usdc_info(), market, rt());
  ASSERT_TRUE(source->ensure_loaded(time, 1));  // takes in the first range [0, 100000)
  EXPECT_EQ(source->cache().cached_up_to(), 100000U);
  // Rate loads from here on block inside the fake until released.
  market->hold();
  ASSERT_TRUE(source->ensure_loaded(time, 2));  // starts [100000, 200002) and returns at once
  ASSERT_TRUE(source->cache().current_task() != nullptr);
  EXPECT_EQ(source->cache().current_task()->start_block, 100000U);
  // The second chunk is not merged yet, so block 100005 still uses block 5's rate.
  EXPECT_EQ(*source->rate_at(100005), 1.0);  // not loaded yet
  market->release();
  // Block 100000 lies past the loaded blocks, so this call waits for the held range and merges it.
  ASSERT_TRUE(source->ensure_loaded(time, 100000));
  EXPECT_EQ(*source->rate_at(100005), 2.0);
}

// The builder operation resolves the pool through the process-wide market data and appends a
// historical source whose first range is loading; a failed resolution adds nothing.
TEST(SpotOracleBuilderHistorical, AddsASourceOrNothing) {
  auto market = std::make_shared<FakeMarket>();
  market->pools = {pool(7, 5.0)};
  market->rates = {row(10, 2000.0)};
  // add_historical_process resolves through the process-wide client, so the fake is installed as
  // that client.
  market::data::install_shared_client(market);
  const auto time = synthetic(11, 20);
  SpotOracleBuilder builder(sym("USDC"));
  ASSERT_TRUE(builder.add_historical_process(pair("USDC/WETH"), time));
  ASSERT_EQ(builder.processes().size(), 1U);
  const auto* source = std::get_if<std::unique_ptr<HistoricalSpotSource>>(&builder.processes()[0]);
  ASSERT_TRUE(source != nullptr);
  const auto* historical = dynamic_cast<const HistoricalSpotOracle*>(source->get());
  ASSERT_TRUE(historical != nullptr);
  EXPECT_EQ(historical->info().pool_address, addr(7));
  EXPECT_TRUE(historical->info().reversed);
  ASSERT_TRUE(historical->cache().current_task() != nullptr);
  // Start 11 gives frontier 10 as the first range's start.
  EXPECT_EQ(historical->cache().current_task()->start_block, 10U);

  // With no pools listed the second pair cannot be resolved.
  market->pools.clear();
  auto failed = builder.add_historical_process(pair("WBTC/USDC"), time);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "Spot error: No data source found for pair WBTC/USDC");
  // The failed call left the first source as the only process.
  EXPECT_EQ(builder.processes().size(), 1U);

  auto oracle = SpotOracle::compute_paths(std::move(builder));
  ASSERT_TRUE(oracle);
  ASSERT_TRUE(oracle->ensure_loaded_for_block(time, 11));
  // The reversed source still prices WETH in USDC at the pool rate.
  EXPECT_EQ(*oracle->get_spot(sym("WETH"), sym("USDC"), time, 11), 2000.0);
}

TEST(HistoricalSpotOracle, JsonRoundTrip) {
  auto market = std::make_shared<FakeMarket>();
  // The second rate is NaN and is written as null.
  market->rates = {row(100, 1.5, 1700000000), row(200, kNaN, 1700000012)};
  market::data::install_shared_client(market);
  const auto time = synthetic(1, 300);
  auto source = HistoricalSpotOracle::create(time, weth_usdc_info(), market, rt());
  ASSERT_TRUE(source->ensure_loaded(time, 1));
  const std::string text = source->to_json();
  // cached_up_to is 301: start 1 gives frontier 0, and the single range [0, 301) ends at stop 300
  // + 1.
  EXPECT_EQ(text,
            R"({"cache":{"ignore_past":false,"chunk_size":100000,"max_cache":1000000,"cached_up_to":301,)"
            R"("gen":{"data_source":"KestrixDataSource","pool_address":"0x0000000000000000000000000000000000000007"}},)"
            R"("rates":[[100,"2023-11-14T22:13:20Z",1.5],[200,"2023-11-14T22:13:32Z",null]],)"
            R"("info":{"tokens":"WETH/USDC","token_addresses":["0x0000000000000000000000000000000000000064",)"
            R"("0x0000000000000000000000000000000000000065"],"token_decimals":[18,6],)"
            R"("pool_address":"0x0000000000000000000000000000000000000007","fee_tier":500,"tvl":5.0,)"
            R"("calibration_param":"MaxTvl","reversed":false},"runtime":"StateRuntime"})");
  auto back = HistoricalSpotOracle::from_json(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ((*back)->rates().records(), source->rates().records());
  EXPECT_EQ((*back)->info(), source->info());
  EXPECT_EQ((*back)->cache().cached_up_to(), 301U);
  // A read-back cache has no range in flight.
  EXPECT_FALSE((*back)->cache().current_task() != nullptr);
  EXPECT_EQ((*back)->to_json(), text);

  // Inside the oracle's stored form.
  register_historical_reader();
  SpotOracleBuilder builder(sym("USDC"));
  builder.add_source(std::unique_ptr<HistoricalSpotSource>(std::move(*back)));
  auto oracle = SpotOracle::compute_paths(std::move(builder));
  ASSERT_TRUE(oracle);
  const std::string oracle_text = json::to_json(*oracle);
  auto oracle_back = json::spot_oracle_from_json(oracle_text);
  ASSERT_TRUE(oracle_back) << oracle_back.error();
  EXPECT_EQ(json::to_json(*oracle_back), oracle_text);
  // The read-back source prices block 150 from its stored rates, with no load in between.
  EXPECT_EQ(*oracle_back->get_spot(sym("WETH"), sym("USDC"), time, 150), 1.5);
}

TEST(HistoricalSpotOracle, ReaderErrors) {
  // Reading a source attaches the shared client, so one is installed before these reads.
  market::data::install_shared_client(std::make_shared<FakeMarket>());
  struct Case {
    std::string text;
    std::string want;
  };
  // The first text is an empty array where four fields are expected, the second lacks `cache`, and
  // the third gives a number as data_source: reading ignores that field's text but still checks
  // its type.
  const Case cases[] = {
      {"[]", "invalid length 0, expected struct HistoricalSpotOracle with 4 elements at line 1 column 2"},
      {R"({"rates":[],"runtime":"StateRuntime"})", "missing field `cache` at line 1 column 37"},
      {R"({"cache":{"ignore_past":false,"chunk_size":1,"max_cache":1,"cached_up_to":0,"gen":{"data_source":1,"pool_address":"0x0000000000000000000000000000000000000007"}},"rates":[],"info":{},"runtime":"x"})",
       "invalid type: integer `1`, expected a string at line 1 column 98"},
  };
  for (const auto& c : cases) {
    auto r = HistoricalSpotOracle::from_json(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.want) << c.text;
  }
}

}  // namespace
}  // namespace corvane::spot
