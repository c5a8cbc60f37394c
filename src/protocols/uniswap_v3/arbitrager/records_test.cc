// The stored form of the native generators: the arbitrager's record and its pool entries, the
// replay generator's record, the generator family's envelope, copies and debug texts, and a
// simulator read back with its arbitrager.

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"
#include "engine/simulator_forms.h"
#include "protocols/uniswap_v3/arbitrager/arbitrager.h"
#include "protocols/uniswap_v3/arbitrager/arbitrager_test_support.h"
#include "protocols/uniswap_v3/replay_generator/generator.h"
#include "protocols/uniswap_v3/replay_generator/testing.h"

namespace corvane::uniswap_v3::arbitrager::records_cases {
namespace {

using namespace testing;

// The pool entry written in full. Any read that leaves the optional members out must come back
// exactly as this text, with a lower-case "0x" address and both optional members null.
constexpr std::string_view kPool =
    R"({"address":"0x8a00000000000000000000000000000000000001","fee_tier":500,"token0":"WETH","token1":"USDC",)"
    R"("decimals0":18,"decimals1":6,"block_number":null,"initial_balance":null})";

// Wraps pool texts in the externally tagged generator record. The id is placed inside quotes, and
// the interval is spliced in unquoted as raw JSON.
std::string arbitrager_text(std::string_view pools, std::string_view interval = "10", std::string_view id = "arb") {
  return R"({"UniswapV3Arbitrager":{"id":")" + std::string(id) + R"(","pools":[)" + std::string(pools) +
         R"(],"interval":)" + std::string(interval) + "}}";
}

// Reads the text as a shared generator, so the outer tag selects which generator type is built.
records::Result<engine::SharedGenerator> read(std::string_view text) {
  return records::from_json<engine::SharedGenerator>(text);
}

class ArbitragerRecords : public ::testing::Test {
 protected:
  // Every test builds the fixture, but register_forms registers only on its first call.
  ArbitragerRecords() { register_forms(); }
};

TEST_F(ArbitragerRecords, ReadAndWrittenBackIdentically) {
  const std::string full_pool =
      R"({"address":"0x8a00000000000000000000000000000000000001","fee_tier":500,"token0":"WETH","token1":"USDC",)"
      R"("decimals0":18,"decimals1":6,"block_number":17000000,"initial_balance":{"amount":"1000.5","unit":"token1"}})";
  // Three shapes: one pool with defaults, a pool with every optional member followed by the
  // default one, and no pools. Each must write back to the exact text read.
  for (const std::string& text :
       {arbitrager_text(kPool), arbitrager_text(full_pool + "," + std::string(kPool)), arbitrager_text("")}) {
    auto generator = read(text);
    ASSERT_TRUE(generator) << generator.error().to_string();
    EXPECT_EQ(records::to_json(*generator), text);
    const auto* arb = (*generator)->downcast<UniswapV3Arbitrager>();
    ASSERT_NE(arb, nullptr);
    EXPECT_EQ(arb->type_name(), "UniswapV3Arbitrager");
    EXPECT_EQ(arb->interval(), 10u);
    // A freshly read arbitrager has not been initialized against a registry, so its metric cache
    // is empty.
    EXPECT_TRUE(arb->metric_cache().empty());
    // The arbitrager consumes observables but produces none, so the generator exposes itself only
    // as a consumer.
    EXPECT_EQ((*generator)->as_consumer(),
              static_cast<engine::ObservableConsumer*>(const_cast<UniswapV3Arbitrager*>(arb)));
    EXPECT_EQ((*generator)->as_observable(), nullptr);
  }
}

// Each pool text read inside an arbitrager: what it is written back as, or the start of the error.
TEST_F(ArbitragerRecords, PoolEntryShapes) {
  const std::string pool(kPool);
  struct Case {
    std::string pool;
    std::string written;  // empty: refused
    std::string error;
  };
  // Map reads accept missing or null optional members and skip unknown keys even with nested
  // values. The sequence shape needs all eight values. The address must have 40 hex digits, with
  // or without "0x". The fee tier accepts up to 4294967295, the u32 maximum, and refuses one more.
  const Case cases[] = {
      {R"({"address":"0x8a00000000000000000000000000000000000001","fee_tier":500,"token0":"WETH","token1":"USDC","decimals0":18,"decimals1":6})",
       pool, ""},
      {R"({"extra":[1,{"a":2}],"address":"0x8a00000000000000000000000000000000000001","fee_tier":500,"token0":"WETH","token1":"USDC","decimals0":18,"decimals1":6,"block_number":null})",
       pool, ""},
      {R"(["0x8a00000000000000000000000000000000000001",500,"WETH","USDC",18,6,null,null])", pool, ""},
      {R"(["0x8a00000000000000000000000000000000000001",500,"WETH","USDC",18,6,null])", "",
       "invalid length 7, expected struct UniswapV3Pool with 8 elements"},
      // The address is written with "0x" and lower-case digits, whatever was read.
      {R"({"address":"8A00000000000000000000000000000000000001","fee_tier":500,"token0":"WETH","token1":"USDC","decimals0":18,"decimals1":6})",
       pool, ""},
      {R"({"address":"0x8a000000000000000000000000000000000001","fee_tier":500,"token0":"WETH","token1":"USDC","decimals0":18,"decimals1":6})",
       "", "Invalid string length"},
      {R"({"address":"0x8a00000000000000000000000000000000000001","fee_tier":4294967295,"token0":"WETH","token1":"USDC","decimals0":18,"decimals1":6})",
       R"({"address":"0x8a00000000000000000000000000000000000001","fee_tier":4294967295,"token0":"WETH","token1":"USDC","decimals0":18,"decimals1":6,"block_number":null,"initial_balance":null})",
       ""},
      {R"({"address":"0x8a00000000000000000000000000000000000001","fee_tier":4294967296,"token0":"WETH","token1":"USDC","decimals0":18,"decimals1":6})",
       "", "invalid value: integer `4294967296`, expected u32"},
      {R"({"address":"0x8a00000000000000000000000000000000000001","fee_tier":500,"token0":"WETH","token1":"USDC","decimals0":18,"decimals1":6,"initial_balance":{"amount":"1","unit":"token2"}})",
       "", "unknown variant `token2`, expected `token0` or `token1`"},
      {R"({"address":"0x8a00000000000000000000000000000000000001","fee_tier":500,"token0":"WETH","token1":"USDC","decimals0":18,"decimals1":6,"initial_balance":["1"]})",
       "", "invalid length 1, expected struct UniswapV3InitialBalance with 2 elements"},
      {R"({"address":"0x8a00000000000000000000000000000000000001","fee_tier":500,"token0":"WETH","decimals0":18,"decimals1":6})",
       "", "missing field `token1`"},
  };
  for (const auto& c : cases) {
    auto generator = read(arbitrager_text(c.pool));
    // For refused cases only the start of the error text is compared.
    if (c.written.empty()) {
      ASSERT_FALSE(generator) << c.pool;
      EXPECT_TRUE(generator.error().to_string().starts_with(c.error)) << generator.error().to_string();
      continue;
    }
    ASSERT_TRUE(generator) << c.pool << ": " << generator.error().to_string();
    EXPECT_EQ(records::to_json(*generator), arbitrager_text(c.written)) << c.pool;
  }
}

TEST_F(ArbitragerRecords, GeneratorRecordFaults) {
  // Replaces the first "WETH", 6 characters with its quotes, by "W.ETH". The protocol text becomes
  // univ3_w.eth_usdc_500, which make turns into an error naming the pool.
  const std::string dotted = std::string(kPool).replace(std::string(kPool).find("\"WETH\""), 6, "\"W.ETH\"");
  const struct {
    std::string text;
    std::string error;  // the start of the message
  } cases[] = {
      {"{}", "expected externally tagged dyn TxGenerator"},
      {"5", "invalid type: integer `5`, expected dyn TxGenerator"},
      {R"({"UniswapV3Arbitrager":"x"})", "invalid type: string \"x\", expected struct UniswapV3Arbitrager"},
      {R"({"UniswapV3Arbitrager":["arb",[]]})",
       "invalid length 2, expected struct UniswapV3Arbitrager with 3 elements"},
      {R"({"UniswapV3Arbitrager":{"id":"arb","pools":[]}})", "missing field `interval`"},
      {R"({"UniswapV3Arbitrager":{"id":"arb","id":"b","pools":[],"interval":1}})", "duplicate field `id`"},
      {arbitrager_text("", "10", "1a"), types::Identifier::make("1a").error().display()},
      {arbitrager_text(kPool, "0"), "interval must be at least 1"},
      {arbitrager_text(dotted),
       "pool W.ETH/USDC at fee tier 500: " + types::Identifier::make("univ3_w.eth_usdc_500").error().display()},
      {R"({"KestrixHistoricalGenerator":["x"]})",
       "invalid length 1, expected struct KestrixHistoricalGenerator with 3 elements"},
      {R"({"KestrixHistoricalGenerator":["x",[true,1,2,3],[]]})",
       "invalid length 4, expected struct Cache with 5 elements"},
  };
  // Errors here come from the envelope, the record shape, duplicate or missing fields, the
  // Identifier check, make's interval and pool-id checks, and the replay generator's nested Cache
  // record.
  for (const auto& c : cases) {
    auto generator = read(c.text);
    ASSERT_FALSE(generator) << c.text;
    EXPECT_TRUE(generator.error().to_string().starts_with(c.error)) << c.text << ": " << generator.error().to_string();
  }
}

TEST_F(ArbitragerRecords, CopiesAndDebugTexts) {
  // Setting both optional members makes the debug text show the Some forms, while the second entry
  // keeps None.
  UniswapV3Pool full = pool_entry("WETH", "USDC", 500);
  full.block_number = 17000000;
  full.initial_balance =
      uniswap_v3::actions::UniswapV3InitialBalance{dec("1000.5"), uniswap_v3::actions::BalanceUnit::Token1};
  auto arb = arbitrager({full, pool_entry("WETH", "USDC", 3000)}, 10, "arb");
  EXPECT_EQ(
      arb.debug(),
      "UniswapV3Arbitrager { id: Identifier(SharedStr(\"arb\")), pools: [UniswapV3Pool { address: Asset { address: "
      "0x8a00000000000000000000000000000000000001 }, fee_tier: UniswapV3FeeTier(500), token0: "
      "TokenSymbol(SharedStr(\"WETH\")), token1: TokenSymbol(SharedStr(\"USDC\")), decimals0: 18, decimals1: 6, "
      "block_number: Some(BlockNumber(17000000)), initial_balance: Some(UniswapV3InitialBalance { amount: "
      "Normal(1000.5), unit: token1 }) }, UniswapV3Pool { address: Asset { address: "
      "0x8a00000000000000000000000000000000000001 }, fee_tier: UniswapV3FeeTier(3000), token0: "
      "TokenSymbol(SharedStr(\"WETH\")), token1: TokenSymbol(SharedStr(\"USDC\")), decimals0: 18, decimals1: 6, "
      "block_number: None, initial_balance: None }], interval: 10, metric_cache: [] }");

  // A copy has its own pools and metric_cache, the same id text.
  const auto registry = registry_of({native_pool(500, 2000), native_pool(3000, 2000)});
  // With both pools in the registry, initialize fills the cache; after it, the cache of the copy
  // holds 2 entries.
  ASSERT_TRUE(arb.initialize(registry));
  const auto copy = arb.clone();
  const auto* copied = copy->downcast<UniswapV3Arbitrager>();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->debug(), arb.debug());
  EXPECT_EQ(copied->metric_cache(), arb.metric_cache());
  // The copy's id points at the same character data, so the id text is shared rather than
  // duplicated.
  EXPECT_EQ(copied->id().as_str().data(), arb.id().as_str().data());
  // Re-initializing against a registry without the 3000 pool fails and leaves the original with
  // one cache entry. The copy keeps its two, which shows the cache is not shared.
  ASSERT_TRUE(arb.initialize(registry_of({native_pool(500, 2000)})).has_value() == false);
  EXPECT_EQ(copied->metric_cache().size(), 2u);
  EXPECT_EQ(arb.metric_cache().size(), 1u);
  // Every triple lists the fields' debug forms in the order dex spot, market spot, liquidity.
  const std::string text = copied->debug();
  // The cache part of the debug text, searched for the order of the field names in it.
  const std::string cache = text.substr(text.find("metric_cache: [("));
  EXPECT_LT(cache.find("DexSpot"), cache.find("MarketSpot")) << cache;
  EXPECT_LT(cache.find("MarketSpot"), cache.find("Liquidity")) << cache;
}

// A replay generator written while a chunk is in flight reads back with none and the same
// `cached_up_to`; a copy has its own loader record and no chunk in flight, and a chunk it starts
// leaves the original's alone.
TEST_F(ArbitragerRecords, ReplayGeneratorInFlightReadsBackIdle) {
  using uniswap_v3::replay_generator::KestrixHistoricalGenerator;
  auto market = std::make_shared<uniswap_v3::replay_generator::testing::FakeMarketData>();
  types::AddressBytes address{};
  address[0] = 0x8a;
  address[19] = 0xcc;
  market->add_pool(address, market::data::PoolInfo{500, 18, 6});
  // Installs the fake as the shared market data client; it is uninstalled at the end of the test.
  market::data::install_shared_client(market);
  auto made = KestrixHistoricalGenerator::create(pid("univ3_weth_usdc_500"), address, 100, 120000, nullptr, market);
  ASSERT_TRUE(made) << made.error().display();
  auto& g = **made;
  // factor0 and factor1 are 10^18 and 10^6 from the pool's decimals, and factor is their ratio,
  // 10^(18-6).
  const std::string loader =
      "HistoricalLoader { source: KestrixDataSource, name: " + pid("univ3_weth_usdc_500").debug() +
      ", pool_address: 0x8a000000000000000000000000000000000000cc, factor: 1000000000000, factor0: "
      "1000000000000000000, factor1: 1000000 }";
  // cached_up_to 50100 is the start block 100 plus one chunk of 50000.
  EXPECT_EQ(g.debug(),
            "KestrixHistoricalGenerator { id: Identifier(SharedStr(\"backtest_univ3_weth_usdc_500\")), "
            "cache: Cache { ignore_past: true, chunk_size: 50000, max_cache: 1000000, cached_up_to: "
            "BlockNumber(50100), current_task: None, gen: " +
                loader + " }, values: [] }");

  const auto time = std::make_shared<const clock::SimulationTime>(engine::testing::block_range(100, 120000));
  engine::SharedState state = engine::testing::make_state({});
  std::vector<engine::TxRequest> out;
  // Holding the fake keeps the chunk task started by next from finishing, so the state is written
  // while it is still in flight.
  market->hold(true);
  ASSERT_TRUE(g.next(clock::SimulationClock(time, 100), state, {}, {}, out));
  ASSERT_NE(g.cache().current_task(), nullptr);
  // The task covers the next chunk, from 50100 to 50100 + 50000 = 100100.
  EXPECT_NE(g.debug().find("current_task: Some(GeneratorTask { start_block: BlockNumber(50100), stop_block: "
                           "BlockNumber(100100), handle: Task })"),
            std::string::npos)
      << g.debug();

  engine::SharedGenerator shared = std::move(*made);
  const std::string text = records::to_json(shared);
  // Reading back yields no task but the same cached_up_to, and writing again gives the same text,
  // so the task is not part of the record.
  auto back = read(text);
  ASSERT_TRUE(back) << back.error().to_string();
  const auto* read_back = (*back)->downcast<KestrixHistoricalGenerator>();
  ASSERT_NE(read_back, nullptr);
  EXPECT_EQ(read_back->cache().current_task(), nullptr);
  EXPECT_EQ(read_back->cache().cached_up_to(), 50100u);
  EXPECT_EQ(records::to_json(*back), text);

  const auto* original = shared->downcast<KestrixHistoricalGenerator>();
  const auto* task_before = original->cache().current_task();
  // The copy starts idle with its own loader. Its next call at block 101 starts a task in the copy
  // only, and the original's task pointer stays unchanged.
  auto copy = shared->clone();
  auto* c = copy->downcast<KestrixHistoricalGenerator>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->cache().current_task(), nullptr);
  EXPECT_NE(c->cache().gen(), original->cache().gen());
  ASSERT_TRUE(c->next(clock::SimulationClock(time, 101), state, {}, {}, out));
  EXPECT_NE(c->cache().current_task(), nullptr);
  EXPECT_EQ(original->cache().current_task(), task_before);

  // A queue entry of two values.
  std::string short_entry = text;
  // 11 is the length of "values":[]. Each queued value is a 3-tuple, so a two-element entry must
  // be refused.
  short_entry.replace(short_entry.find(R"("values":[])"), 11, R"("values":[[1,2]])");
  auto refused = read(short_entry);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().to_string().starts_with("invalid length 2, expected a tuple of size 3"))
      << refused.error().to_string();
  // Releases the fake and removes the shared client so later tests do not see it.
  market->hold(false);
  market::data::install_shared_client(nullptr);
}

// A simulator written before its run and read back: the arbitrager's record is in it, the right
// is granted again (also when the stored pool does not list it), and the run swaps as the
// original does.
TEST_F(ArbitragerRecords, SimulatorReadBackGrantsTheRightAgain) {
  auto arb = std::make_shared<UniswapV3Arbitrager>(arbitrager({pool_entry("WETH", "USDC", 3000)}, 1));
  // The pool starts at 2010, the market price up to block 10; the market is at 2000 from block 11
  // on.
  auto sim = arbitrage_simulator(native_pool(3000, 2010), {arb});
  ASSERT_TRUE(sim) << sim.error().alternate();
  std::string text = engine::simulator_to_json(*sim);
  EXPECT_NE(
      text.find(
          R"({"UniswapV3Arbitrager":{"id":"arbitrager","pools":[{"address":"0x8a00000000000000000000000000000000000001","fee_tier":3000,"token0":"WETH","token1":"USDC","decimals0":18,"decimals1":6,"block_number":null,"initial_balance":null}],"interval":1}})"),
      std::string::npos)
      << text;
  // The pool lists the arbitrager among its replay generators. The stripped pass removes this to
  // check that reading the simulator adds it back.
  const std::string listed = R"(,"replay_generators":["arbitrager"])";
  ASSERT_NE(text.find(listed), std::string::npos);
  for (const bool stripped : {false, true}) {
    std::string stored = text;
    if (stripped) stored.erase(stored.find(listed), listed.size());
    auto back = engine::simulator_from_json(stored);
    ASSERT_TRUE(back) << back.error().to_string();
    const auto* pool = back->shared_state().protocols.at(pid("univ3_weth_usdc_3000"))->downcast<UniswapV3Native>();
    EXPECT_EQ(pool->replay_generators, std::vector<std::string>{"arbitrager"}) << stripped;
    const RunResult run = run_blocks(*back, 15);
    // Blocks 10 to 15 give six prices. Index 1 (block 11) is still near 2010 when the market has
    // moved to 2000, and every later price must be inside the band after a single swap.
    ASSERT_EQ(run.dex_spot.size(), 6u);
    EXPECT_NEAR(run.dex_spot[1].second, 2010.0, 0.5);
    for (std::size_t i = 2; i < run.dex_spot.size(); ++i) {
      EXPECT_EQ(band_text(run.dex_spot[i].second), "inside") << run.dex_spot[i].first;
    }
    EXPECT_EQ(run.attempted.size(), 1u);
    // No simulator message may mention a skipped request.
    for (const auto& e : run.engine_events) EXPECT_EQ(e.find("skipped"), std::string::npos) << e;
    // The run's swap leaves the address book exactly as it was before the run.
    EXPECT_EQ(run.address_book_after, run.address_book_before);
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3::arbitrager::records_cases
