// The market-data roads of the running module, through the installed client, against the loopback
// stand-in of the service (a process of its own) with a fresh cache directory and call log each:
// the call texts each road files its queries under, the errors a user sees, and the rows a
// historical chunk keeps.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "clock/block_provider.h"
#include "clock/simulation_time.h"
#include "market/client/market_blocks.h"
#include "market/client/module_client.h"
#include "market/client/token_metadata.h"
#include "market/service/protobuf_wire.h"
#include "market/queries/test_support.h"
#include "runtime/runtime.h"
#include "spot/historical.h"

namespace corvane::market::client {
namespace {

using namespace market::queries::testing;  // the loopback server, the fixture, the constants

ContextSource source_of(const Fixture& f) {
  return [context = f.context]() -> market::cache::ContextResult { return market::cache::SharedContext(context); };
}

// The module's client over a test's context, installed as the process's client for the test.
struct Installed {
  Fixture& fixture;
  std::shared_ptr<ModuleTokenInfo> tokens;
  std::shared_ptr<ModuleClient> client;
  explicit Installed(Fixture& f)
      : fixture(f),
        tokens(std::make_shared<ModuleTokenInfo>(source_of(f))),
        client(std::make_shared<ModuleClient>(source_of(f), tokens)) {
    market::data::install_shared_client(client);
  }
  ~Installed() { market::data::install_shared_client(nullptr); }
};

std::string block_message(std::uint32_t number, std::uint32_t timestamp) {
  std::string out;
  market::service::protobuf::append_optional_varint_field(out, 1, number);
  market::service::protobuf::append_optional_varint_field(out, 2, timestamp);
  return out;
}

// An exchange-rate message of a block at the square-root price k * 2^96, which is the rate k^2
// for a pool of two tokens of the same decimals.
std::string rate_message(std::uint32_t block, int k) {
  std::string out;
  market::service::protobuf::append_optional_varint_field(out, 1, block);
  out += unhex("120d0" + std::to_string(k) + std::string(24, '0'));
  return out;
}

clock::DateTime instant(std::string_view text) {
  const auto t = at(text);
  return clock::DateTime{t.seconds, t.nanos};
}

std::vector<std::string> first_lines(const Fixture& f) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(f.dir.path() + "/cache")) {
    const std::string text = *slurp(entry.path().string());
    out.push_back(text.substr(0, text.find('\n')));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The WETH/USDC pools of the embedded pool table (USDC is their token0).
const std::vector<std::string> kWethUsdcPools = {
    "0x7bea39867e4169dbe237d55c8242a8f2fcdcc387", "0x8ad599c3a0ff1de082011efddc58f1908eb6e6d8",
    "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640", "0xe0554a476a092703abdb3ef35c80e0d76d32939f"};

const std::int64_t T = 1704067200;  // 2024-01-01T00:00:00Z

types::TokenSymbol symbol(std::string_view text) { return *types::TokenSymbol::make(text); }

// Each request in a fresh cache directory and call log: the call texts of the log, in order, and
// the first lines of the cache files (sorted); "<pool>" in an expected text stands for the pool
// address the request used.
TEST(MarketDataEndToEnd, CallTexts) {
  struct Case {
    std::string name;
    std::function<std::string(Installed&, std::string& pool)> request;  // "ok" or the failure
    std::vector<std::string> calls;
  };
  const std::string kPairPools = "uniswap_v3_token_pair_pools(token0 = WETH, token1 = Some(USDC))";
  const std::vector<Case> cases = {
      {"configured range blocks 1000..2000",
       [](Installed&, std::string&) {
         server().script(
             {.path = market::service::kGetBlocksByNumberPath,
              .messages = {block_message(999, T - 12), block_message(1000, T), block_message(2000, T + 12012)}});
         MarketBlockSource blocks;
         auto time = clock::SimulationTime::historical_block_range(blocks, 1000, 2000);
         return time ? std::string("ok") : time.error().alternate();
       },
       {"blocks_by_number(blockchain = Ethereum, begin = 999, end = Some(2000))"}},
      {"back-test 2024-01-01 .. 2024-01-02 00:00:00.5",
       [](Installed&, std::string&) {
         server().script({.path = market::service::kGetBlocksByTimestampPath,
                          .messages = {block_message(100, T), block_message(7300, T + 86400)}});
         MarketBlockSource blocks;
         auto provider = clock::KestrixBlockProvider::fetch(
             blocks, clock::BlockNumberOrTimestamp{instant("2024-01-01T00:00:00Z")},
             std::optional<clock::BlockNumberOrTimestamp>{instant("2024-01-02T00:00:00.5Z")});
         return provider ? std::string("ok") : provider.error().display();
       },
       {"blocks_by_timestamp(blockchain = Ethereum, begin = Timestamp(2024-01-01T00:00:00Z), "
        "end = Some(2024-01-02 00:00:00.500 UTC))"}},
      {"wallet token LINK / link",
       [](Installed& installed, std::string&) {
         // The table lists LINK; link is an absent record, cached in a file of its own.
         auto upper = installed.tokens->load_token_info(symbol("LINK"));
         auto lower = installed.tokens->load_token_info(symbol("link"));
         if (!upper || !lower) return std::string("failed");
         return *upper && (*upper)->decimals == 18 && !*lower ? std::string("ok") : std::string("other records");
       },
       {"token_info(blockchain = Ethereum, descriptor = LINK)",
        "token_info(blockchain = Ethereum, descriptor = link)"}},
      {"GBM spot WETH/USDC",
       [](Installed& installed, std::string& pool) {
         auto rt = runtime::global_runtime();
         if (!rt) return rt.error();
         auto info = spot::HistoricalFetcher::fetch_pool_info(*installed.client, **rt,
                                                              *types::TokenSymbolPair::from_str("WETH/USDC"));
         if (!info) return info.error().display();
         pool = market::data::address_hex(info->pool_address);
         return std::string("ok");
       },
       {kPairPools, "uniswap_v3_pool_info(contract = Asset { address: <pool> })"}},
      {"historical spot chunk from block 100",
       [](Installed& installed, std::string& pool) {
         pool = kWethUsdcPools[2];
         server().script({.path = market::service::kGetExchangeRatesPath, .messages = {rate_message(150, 1)}});
         spot::HistoricalFetcher fetcher{installed.client, *market::data::parse_eth_address(pool)};
         auto rates = fetcher.load(100, 100 + spot::HistoricalSpotOracle::kChunkSize);
         if (!rates) return rates.error().display();
         return std::string("ok");
       },
       {"uniswap_v3_pool_exchange_rate(contract = Asset { address: <pool> }, begin = BlockNumber(100), "
        "end = Some(BlockNumber(100099)), limit = None, offset = None)"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    Installed installed(f);
    std::string pool;
    ASSERT_EQ(c.request(installed, pool), "ok") << c.name;
    if (!pool.empty()) {
      EXPECT_NE(std::find(kWethUsdcPools.begin(), kWethUsdcPools.end(), pool), kWethUsdcPools.end()) << pool;
    }
    std::vector<std::string> want;
    for (auto call : c.calls) {
      if (auto p = call.find("<pool>"); p != std::string::npos) call.replace(p, 6, pool);
      want.push_back(call);
    }
    // The call log: one line per call, in the order made.
    std::vector<std::string> logged;
    std::istringstream log(f.log());
    for (std::string line; std::getline(log, line);) {
      const auto from = line.find(": CALL ");
      const auto to = line.find(" -> ");
      ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << line;
      logged.push_back(line.substr(from + 7, to - from - 7));
    }
    EXPECT_EQ(logged, want) << c.name;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(first_lines(f), want) << c.name;
  }
}

// The failures of the roads as their users see them.
TEST(MarketDataEndToEnd, Errors) {
  {
    // The query's own check of the range when it is run: the block source's generic error,
    // nothing sent, nothing cached.
    Fixture f;
    Installed installed(f);
    MarketBlockSource blocks;
    auto rows = blocks.blocks_by_number(200, 100);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().display(),
              "Generic error: gRPC error: Invalid argument: end_block must be greater than or equal to start_block");
    EXPECT_TRUE(first_lines(f).empty());
    EXPECT_TRUE(server().calls().empty());
  }
  {
    // Under Read, a missing file is the cache's read error.
    Fixture f(true, CacheAction::Read);
    Installed installed(f);
    MarketBlockSource blocks;
    auto rows = blocks.blocks_by_number(100, 200);
    ASSERT_FALSE(rows);
    const std::string head = "Generic error: Error reading cache file '" + f.dir.path() + "/cache/blocks_by_number-";
    EXPECT_EQ(rows.error().display().substr(0, head.size()), head) << rows.error().display();
    EXPECT_TRUE(server().calls().empty());
  }
  {
    // A pool that the pool table does not list has no exchange rates.
    Fixture f;
    Installed installed(f);
    spot::HistoricalFetcher fetcher{installed.client, kWeth};
    auto rates = fetcher.load(0, 10);
    ASSERT_FALSE(rates);
    EXPECT_EQ(rates.error().display(), "Kestrix error: no pool for Asset { address: 0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2 }");
  }
  {
    // No data context: the clock's Kestrix error with the context's text, before any query.
    Fixture f;
    market::data::install_shared_client(std::make_shared<ModuleClient>(
        []() -> market::cache::ContextResult {
          return tl::make_unexpected(std::string("KESTRIX_CONFIG environment variable not set"));
        },
        std::make_shared<ModuleTokenInfo>(source_of(f))));
    MarketBlockSource blocks;
    auto rows = blocks.blocks_by_timestamp(instant("2024-01-01T00:00:00Z"), std::nullopt);
    // Even bounds of two kinds: the context's failure comes first.
    auto mismatched = clock::KestrixBlockProvider::fetch(
        blocks, clock::BlockNumberOrTimestamp{std::uint64_t{10}},
        std::optional<clock::BlockNumberOrTimestamp>{instant("2024-01-01T00:00:00Z")});
    market::data::install_shared_client(nullptr);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().display(), "Kestrix error: KESTRIX_CONFIG environment variable not set");
    ASSERT_FALSE(mismatched);
    EXPECT_EQ(mismatched.error().display(), "Kestrix error: KESTRIX_CONFIG environment variable not set");
    EXPECT_TRUE(server().calls().empty());
  }
  {
    // With a context, bounds of two kinds are refused before any query.
    Fixture f;
    Installed installed(f);
    MarketBlockSource blocks;
    auto mismatched = clock::KestrixBlockProvider::fetch(
        blocks, clock::BlockNumberOrTimestamp{instant("2024-01-01T00:00:00Z")},
        std::optional<clock::BlockNumberOrTimestamp>{std::uint64_t{10}});
    ASSERT_FALSE(mismatched);
    EXPECT_EQ(mismatched.error().display(),
              "Mismatched block interval bounds: start and end must be the same type (both BlockNumber or both "
              "Timestamp)");
    EXPECT_TRUE(server().calls().empty());
    EXPECT_EQ(f.log(), "");
  }
}

// The service sends blocks 7, 5, 5, 6 with rates a, b, c, d: the chunk keeps 5 (b), 6 (d), 7 (a).
TEST(MarketDataEndToEnd, ExchangeRateChunkIsSortedAndKeepsTheFirstOfABlock) {
  Fixture f;
  Installed installed(f);
  server().script({.path = market::service::kGetExchangeRatesPath,
                   .messages = {rate_message(7, 1), rate_message(5, 2), rate_message(5, 3), rate_message(6, 4)}});
  spot::HistoricalFetcher fetcher{installed.client, *market::data::parse_eth_address(kWethUsdcPools[2])};
  auto rates = fetcher.load(0, 100);
  ASSERT_TRUE(rates) << rates.error().display();
  ASSERT_TRUE(*rates);
  std::vector<std::pair<std::uint64_t, double>> got;
  for (const auto& r : (*rates)->records()) got.emplace_back(r.block, r.rate);
  // USDC (6 decimals) in WETH (18): the rate k^2 scaled by 10^(6 - 18).
  const std::vector<std::pair<std::uint64_t, double>> want = {{5, 4e-12}, {6, 16e-12}, {7, 1e-12}};
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].first, want[i].first) << i;
    EXPECT_DOUBLE_EQ(got[i].second, want[i].second) << i;
  }
}

// Numbers beyond the service's 32-bit fields are refused by the query and handed on unchanged.
TEST(MarketDataEndToEnd, WideBoundsAreRefusedNotNarrowed) {
  Fixture f;
  Installed installed(f);
  MarketBlockSource blocks;
  auto rows = blocks.blocks_by_number(4294967301ull, std::nullopt);
  ASSERT_FALSE(rows);
  EXPECT_NE(rows.error().display().find("block number 4294967301 is out of the service's 32-bit range"),
            std::string::npos)
      << rows.error().display();
  EXPECT_TRUE(server().calls().empty());
  EXPECT_TRUE(first_lines(f).empty());
}

}  // namespace
}  // namespace corvane::market::client
