/*
 * Drives the replay generator against a fake market-data service seeded with one pool and five
 * swaps, at blocks 100, 100, 150, 50100 and 100100. With start 100, stop 120000 and chunks of
 * 50000 blocks, these calls fall into three chunk queries. Each test builds the generator through
 * `create`, steps it with `next` at chosen blocks, and tells the calls apart by the swap amount
 * read back from each payload. The fixture installs the fake as the process-wide client, which the
 * stored-form reader takes. On teardown it releases any held query and uninstalls the client.
 */
#include "protocols/uniswap_v3/replay_generator/generator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/engine_test_support.h"
#include "engine/observation.h"
#include "engine/tagged_forms.h"
#include "logging/capture.h"
#include "protocols/uniswap_v3/replay_generator/testing.h"
#include "records/json.h"
#include "protocols/uniswap_v3/actions/action_payloads.h"

namespace corvane::uniswap_v3::replay_generator {
namespace {

// Bytes 0 and 19 are set so that `kPoolText` checks both ends of the hex rendering, "8a" first and
// "cc" last.
AddressBytes pool_address() {
  AddressBytes a{};
  a[0] = 0x8a;
  a[19] = 0xcc;
  return a;
}
constexpr std::string_view kPoolText = "0x8a000000000000000000000000000000000000cc";

// The amount is a decimal string, a form the signed reader accepts, and each call gets a distinct
// one so that `step` can tell which calls were handed out. The recipient becomes the request's
// sender.
std::string swap_data(int amount) {
  return R"({"recipient":"0x00000000000000000000000000000000000000aa","zeroForOne":true,"amountSpecified":")" +
         std::to_string(amount) + R"(","sqrtPriceLimitX96":"4295128740"})";
}

class Generator : public ::testing::Test {
 protected:
  Generator() {
    // The function-local static runs the registrations once per process, though every test builds
    // a new fixture.
    static const bool registered = [] {
      return register_stored_forms() && uniswap_v3::actions::install_action_payload_readers();
    }();
    EXPECT_TRUE(registered);
    // The stored-form test expects factor0 10^18, factor1 10^6 and factor 10^12 from these
    // decimals.
    market->add_pool(pool_address(), market::data::PoolInfo{500, 18, 6});
    // Two calls share block 100 and are told apart by trace index. Block 50100 opens the second
    // chunk [50100, 100100), and block 100100 opens the last one [100100, 120001).
    market->add_call(100, 0, "swap", swap_data(1));
    market->add_call(100, 1, "swap", swap_data(2));
    market->add_call(150, 0, "swap", swap_data(3));
    market->add_call(50100, 4, "swap", swap_data(4));
    market->add_call(100100, 0, "swap", swap_data(5));
    market::data::install_shared_client(market);
  }
  // Releasing the hold lets a chunk query that a test left waiting finish before the client is
  // removed.
  ~Generator() override {
    market->hold(false);
    market::data::install_shared_client(nullptr);
  }

  // `create` returns only after the first chunk is loaded, so every generator made here already
  // holds the calls of [100, 50100).
  std::unique_ptr<KestrixHistoricalGenerator> make(std::string_view protocol = "univ3_weth_usdc_500") {
    auto g = KestrixHistoricalGenerator::create(*types::IdentifierOrAddr::from_str(protocol), pool_address(), 100,
                                                120000, nullptr, market);
    EXPECT_TRUE(g) << (g ? "" : g.error().display());
    return g ? std::move(*g) : nullptr;
  }

  struct Step {
    engine::BlockHint hint;
    std::vector<int> amounts;  // the replayed swaps' amounts, in hand-out order
  };
  // `std::get` assumes every handed-out request carries a raw swap, which holds for the calls
  // seeded here. `low_i64` keeps only the low bits, which is enough for these small amounts.
  // `last_out` is kept for `return_unexecuted`.
  tl::expected<Step, EngineError> step(KestrixHistoricalGenerator& g, std::uint64_t block) {
    std::vector<engine::TxRequest> out;
    auto hint = g.next(clock::SimulationClock(time, block), state, {}, outputs, out);
    if (!hint) return tl::make_unexpected(hint.error());
    Step s{*hint, {}};
    for (const auto& r : out) {
      const auto* p = r.payload->downcast<uniswap_v3::actions::RawUniswapV3ActionPayload>();
      const auto& swap = std::get<uniswap_v3::actions::RawSwap>(p->action.value);
      s.amounts.push_back(static_cast<int>(swap.amount_specified.value.low_i64()));
    }
    last_out = std::move(out);
    return s;
  }

  std::shared_ptr<testing::FakeMarketData> market = std::make_shared<testing::FakeMarketData>();
  // The clock's range matches the generator's start and stop blocks.
  std::shared_ptr<const clock::SimulationTime> time =
      std::make_shared<const clock::SimulationTime>(engine::testing::block_range(100, 120000));
  engine::SharedState state = engine::testing::make_state({});
  engine::ObserverOutputs outputs;
  std::vector<engine::TxRequest> last_out;
};

TEST_F(Generator, ReplaysChunkByChunkAtTheRecordedBlocks) {
  auto g = make();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->id().as_str(), "backtest_univ3_weth_usdc_500");
  // The first chunk [100, 50100) is queried with end = stop - 1.
  EXPECT_EQ(market->call_queries(), std::vector<std::string>{"100..50099"});
  EXPECT_EQ(g->cache().cached_up_to(), 50100u);
  // The queue holds three entries: two at block 100 and one at 150. No next chunk has been started
  // yet.
  EXPECT_EQ(g->values().size(), 3u);
  EXPECT_EQ(g->cache().current_task(), nullptr);

  struct Case {
    std::uint64_t block;
    std::uint64_t hint;
    std::vector<int> amounts;
  };
  // At 150 the queue empties, so the hint is the first unloaded block, 50100, which is also where
  // the next call sits. The last chunk is capped at min(100100 + 50000, 120000 + 1) = 120001.
  const Case cases[] = {
      {100, 150, {1, 2}},        // two calls of one block, in their recorded order
      {150, 50100, {3}},         // the next chunk loads meanwhile; its first call or its start is next
      {50100, 100100, {4}},      // waits for the chunk it reached
      {100100, 120001, {5}},     // the last chunk ends at the stop block + 1
      {120001, 120002, {}},
  };
  for (const auto& c : cases) {
    auto s = step(*g, c.block);
    ASSERT_TRUE(s) << c.block << ": " << s.error().display();
    EXPECT_EQ(s->hint, engine::BlockHint(c.hint)) << c.block;
    EXPECT_EQ(s->amounts, c.amounts) << c.block;
  }
  // The third query ends at 120000, one below the capped chunk end.
  EXPECT_EQ(market->call_queries(), (std::vector<std::string>{"100..50099", "50100..100099", "100100..120000"}));
}

TEST_F(Generator, RequestsNameThePoolProtocolAndTheReplaySource) {
  auto g = make();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->source(), kPoolText);
  auto s = step(*g, 100);
  ASSERT_TRUE(s);
  ASSERT_EQ(last_out.size(), 2u);
  EXPECT_EQ(last_out[0].protocol.as_str(), "univ3_weth_usdc_500");
  EXPECT_EQ(last_out[0].source.as_str(), kPoolText);
  // The sender is the swap's recipient, not the pool or the generator.
  EXPECT_EQ(last_out[0].order, 0.0);
  AddressBytes recipient{};
  recipient[19] = 0xaa;
  EXPECT_EQ(last_out[0].sender.bytes(), recipient);
}

TEST_F(Generator, CreationErrors) {
  AddressBytes unknown{};
  unknown[19] = 1;
  struct Case {
    AddressBytes pool;
    market::data::ClientHandle client;
    std::string want;
  };
  // The unknown pool fails in the pool-info fetch. A null client fails before any query is made.
  const Case cases[] = {
      {unknown, market, "Pool not found: Asset { address: 0x0000000000000000000000000000000000000001 }"},
      {pool_address(), nullptr, "Generic error: missing kestrix client"},
  };
  for (const auto& c : cases) {
    auto g = KestrixHistoricalGenerator::create(*types::IdentifierOrAddr::from_str("p"), c.pool, 100, 120000, nullptr,
                                                c.client);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().display(), c.want);
  }
  // With the call query failing, the first chunk fails and so does `create`, with the service's
  // text as a generic error.
  market->fail_calls("service down");
  auto first = KestrixHistoricalGenerator::create(*types::IdentifierOrAddr::from_str("p"), pool_address(), 100, 120000,
                                                  nullptr, market);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().display(), "Generic error: service down");

  market->fail_calls(std::nullopt);
  // The empty argument object sits inside the first chunk. The reader reports the first missing
  // required swap key in declaration order after the recipient, which is `amountSpecified`.
  market->add_call(200, 0, "swap", "{}");
  auto unreadable = KestrixHistoricalGenerator::create(*types::IdentifierOrAddr::from_str("p"), pool_address(), 100,
                                                       120000, nullptr, market);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().display(), "Serde json error: missing field `amountSpecified`");
}

// The fetch blocks its thread until the query ends; on a worker of the runtime it would wait on
// (here its only one) it fails at once instead of waiting.
TEST_F(Generator, PoolInfoFetchOnAWorkerOfTheRuntimeIsAnError) {
  // A single worker makes the spawned fetch the runtime's only worker. The loop below polls for up
  // to 1000 × 10 ms.
  auto rt = std::make_shared<runtime::Runtime>(1);
  auto task = rt->spawn([&] {
    return fetch_pool_info(*rt, *types::IdentifierOrAddr::from_str("p"), pool_address(), market);
  });
  for (int waited = 0; waited < 1000 && !task.is_finished(); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(task.is_finished()) << "the fetch is still waiting after 10 s";
  auto joined = task.join();
  ASSERT_TRUE(joined);
  ASSERT_FALSE(*joined);
  EXPECT_EQ(joined->error().display(), "Async: cannot fetch the pool information blocking on a worker of the async runtime");
  // From another thread the same fetch answers.
  EXPECT_TRUE(fetch_pool_info(*rt, *types::IdentifierOrAddr::from_str("p"), pool_address(), market));
}

// A service that answers more than it was asked: every row it has, unsorted.
class Careless final : public testing::FakeMarketData {
 public:
  // Asks for every block from 0 to UINT64_MAX and reverses the rows, so `fetch_chunk` must both
  // drop and sort.
  tl::expected<std::vector<market::data::PoolCallRow>, errors::ChainedError> pool_calls(
      const market::data::PoolCallsQuery& query) override {
    auto all = FakeMarketData::pool_calls(market::data::PoolCallsQuery{query.contract, 0, UINT64_MAX, {}, {}});
    if (all) std::reverse(all->begin(), all->end());
    return all;
  }
};

TEST_F(Generator, ChunksKeepTheirOwnBlocksInBlockOrder) {
  auto careless = std::make_shared<Careless>();
  careless->add_pool(pool_address(), market::data::PoolInfo{500, 18, 6});
  for (std::uint64_t block : {300u, 100u, 200u, 50u}) careless->add_call(block, 0, "swap", swap_data(static_cast<int>(block)));
  // The global runtime's fetch runs here on the test thread, not on one of its workers.
  auto loader = fetch_pool_info(**runtime::global_runtime(), *types::IdentifierOrAddr::from_str("p"), pool_address(),
                                careless);
  ASSERT_TRUE(loader);
  // For [100, 300), blocks 50 and 300 fall outside and are dropped. Blocks 200 and 100 come back
  // in block order.
  auto entries = fetch_chunk(*loader, 100, 300);
  ASSERT_TRUE(entries) << entries.error().display();
  std::vector<std::uint64_t> blocks;
  for (const auto& e : *entries) blocks.push_back(e.block);
  EXPECT_EQ(blocks, (std::vector<std::uint64_t>{100, 200}));
}

TEST_F(Generator, AFailedChunkLeavesTheQueueAndIsLoadedAgain) {
  auto g = make();
  ASSERT_TRUE(g);
  market->fail_calls("service down");
  // The hold keeps the second chunk's query pending, and `fail_calls` makes it fail once released.
  market->hold(true);
  // Blocks before the chunk in flight do not wait for it.
  ASSERT_TRUE(step(*g, 100));
  ASSERT_TRUE(step(*g, 150));
  ASSERT_NE(g->cache().current_task(), nullptr);
  market->hold(false);
  // Block 50100 has reached the chunk in flight, so this step waits for it and gets its error.
  // `cached_up_to` stays at 50100, and the failed load leaves no task behind.
  auto failed = step(*g, 50100);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "Generic error: service down");
  EXPECT_EQ(g->cache().cached_up_to(), 50100u);
  EXPECT_TRUE(g->values().empty());
  EXPECT_EQ(g->cache().current_task(), nullptr);

  market->fail_calls(std::nullopt);
  auto again = step(*g, 50100);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->amounts, std::vector<int>{4});
  // The retry queries the same range again, so it appears twice.
  EXPECT_EQ(market->call_queries(), (std::vector<std::string>{"100..50099", "50100..100099", "50100..100099"}));
}

TEST_F(Generator, ReturnedRequestsAreHandedOutAgainAndLateOnesAreNotHeldBack) {
  auto g = make();
  ASSERT_TRUE(g);
  // The hold keeps the next chunk pending, so no new entries merge into the queue while requests
  // are returned.
  market->hold(true);
  auto first = step(*g, 100);
  ASSERT_TRUE(first);
  // The two block-100 entries go back ahead of block 150's, in trace-index order 0 and 1.
  g->return_unexecuted(std::move(last_out));
  ASSERT_EQ(g->values().size(), 3u);
  EXPECT_EQ(g->values()[0].block, 100u);
  EXPECT_EQ(g->values()[1].trace_index, 1u);
  EXPECT_EQ(g->values()[2].block, 150u);
  auto again = step(*g, 100);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->amounts, (std::vector<int>{1, 2}));

  // A run that continues at a later block replays the calls of the blocks it skipped first.
  market->hold(false);
  // This is a fresh generator whose first step is at block 150. The calls of block 100 come out
  // with block 150's, and a warning counts the two earlier ones.
  auto late = make();
  ASSERT_TRUE(late);
  logging::CaptureSink sink(logging::LevelFilter::Warn);
  auto s = step(*late, 150);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->amounts, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(s->hint, engine::BlockHint(50100));
  EXPECT_EQ(sink.messages(kLogTarget), (std::vector<std::string>{"2 replayed call(s) of earlier blocks handed out at block 150"}));
}

TEST_F(Generator, StoredFormRoundTripsAndCopiesHaveNoChunkInFlight) {
  auto g = make();
  ASSERT_TRUE(g);
  market->hold(true);
  ASSERT_TRUE(step(*g, 100));
  ASSERT_NE(g->cache().current_task(), nullptr);
  // The chunk in flight is not stored. The values start at block 150 because block 100's calls
  // were already handed out.
  const std::string text = generator_to_json(*g);
  EXPECT_TRUE(text.starts_with(
      R"({"id":"backtest_univ3_weth_usdc_500","cache":{"ignore_past":true,"chunk_size":50000,"max_cache":1000000,)"
      R"("cached_up_to":50100,"gen":{"source":"KestrixDataSource","name":"univ3_weth_usdc_500",)"
      R"("pool_address":"0x8a000000000000000000000000000000000000cc","factor":"1000000000000",)"
      R"("factor0":"1000000000000000000","factor1":"1000000"}},"values":[[150,0,{"protocol":"univ3_weth_usdc_500",)"))
      << text;

  auto back = generator_from_json(text);
  ASSERT_TRUE(back) << back.error().to_string();
  // Reading and writing again gives the same text, and the read-back generator has no task.
  EXPECT_EQ(generator_to_json(**back), text);
  EXPECT_EQ((*back)->cache().current_task(), nullptr);

  // Through the engine's generator family, in its tagged envelope.
  engine::SharedGenerator shared = std::move(g);
  const std::string tagged = records::to_json(shared);
  EXPECT_EQ(tagged, R"({"KestrixHistoricalGenerator":)" + text + "}");
  auto read = records::from_json<engine::SharedGenerator>(tagged);
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ((*read)->type_name(), kTypeName);

  // The clone has no task and its own loader: the `gen` addresses differ while the stored text
  // matches.
  auto copy = shared->clone();
  auto* c = copy->downcast<KestrixHistoricalGenerator>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->cache().current_task(), nullptr);
  EXPECT_NE(c->cache().gen(), shared->downcast<KestrixHistoricalGenerator>()->cache().gen());
  EXPECT_EQ(generator_to_json(*c), text);

  const std::string debug = c->debug();
  EXPECT_TRUE(debug.starts_with(
      "KestrixHistoricalGenerator { id: Identifier(SharedStr(\"backtest_univ3_weth_usdc_500\")), cache: Cache { "
      "ignore_past: true, chunk_size: 50000, max_cache: 1000000, cached_up_to: BlockNumber(50100), current_task: None, gen: "
      "HistoricalLoader { source: KestrixDataSource, name: "))
      << debug;
  EXPECT_NE(debug.find("values: [(BlockNumber(150), 0, TxRequest { "), std::string::npos) << debug;
}

TEST_F(Generator, StoredFormErrors) {
  auto g = make();
  ASSERT_TRUE(g);
  const std::string text = generator_to_json(*g);
  struct Case {
    std::string text;
    std::string want;  // the start of the message
  };
  // For "1x", only the failure is checked, not its message. The last case cuts the stored text
  // just before "values" and appends a two-element entry.
  const Case cases[] = {
      {"[]", "invalid length 0, expected struct KestrixHistoricalGenerator with 3 elements"},
      {R"({"id":"x","cache":{"ignore_past":true},"values":[]})", "missing field `chunk_size`"},
      {R"({"id":"x","cache":[true,1,2,3],"values":[]})", "invalid length 4, expected struct Cache with 5 elements"},
      {R"({"id":"1x","cache":[true,1,2,3],"values":[]})", ""},
      {text.substr(0, text.find("\"values\"")) + R"("values":[[1,2]]})", "invalid length 2, expected a tuple of size 3"},
  };
  for (const auto& c : cases) {
    auto r = generator_from_json(c.text);
    ASSERT_FALSE(r) << c.text;
    if (!c.want.empty()) {
      EXPECT_TRUE(r.error().to_string().starts_with(c.want)) << r.error().to_string();
    }
  }
  // The loader takes the process-wide client; without one the read fails with its text.
  market::data::install_shared_client(nullptr);
  auto no_client = generator_from_json(text);
  ASSERT_FALSE(no_client);
  EXPECT_TRUE(no_client.error().to_string().starts_with(market::data::kNoClient)) << no_client.error().to_string();
}

}  // namespace
}  // namespace corvane::uniswap_v3::replay_generator
