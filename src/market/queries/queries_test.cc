// The cached queries end to end: the loopback stand-in of the service, a real cache directory and
// a real call-log file per test.

#include "market/queries/queries.h"

#include "market/queries/test_support.h"

namespace corvane::market::queries {
namespace {

using namespace testing;  // the loopback server, the fixture and the constants

// Each descriptor must resolve without error; one that names no token gives an empty optional, so
// "nothing found" and "failed" stay apart.
TEST(MarketQueries, TokenInfo) {
  Fixture f;
  struct Case {
    std::string descriptor;
    std::optional<std::string> symbol;  // none: no token
  };
  const Case cases[] = {
      {"WETH", "WETH"},
      {"0xC02AAA39B223FE8D0A0E5C4F27EAD9083C756CC2", "WETH"},
      {"weth", std::nullopt},
      {"0x1234", std::nullopt},                                      // a symbol no token has
      {"0x1e2425ee725aee6b9c7df72b4cadf64133f17e05", std::nullopt},  // a later USDC row, dropped
  };
  for (const auto& c : cases) {
    // Each case has its own argument text, so each call writes its own cache file; the files are
    // counted after the loop.
    auto info = token_info(*f.context, kChain, token(c.descriptor));
    ASSERT_TRUE(info) << info.error();
    // A found token is compared by symbol and a missing one as nullopt, so the lowercase symbol
    // and the unknown addresses all read as "no token".
    EXPECT_EQ(*info ? std::optional<std::string>((*info)->symbol) : std::nullopt, c.symbol) << c.descriptor;
  }
  // Text that is neither an address nor a symbol fails at parsing, before any query, and this
  // exact message is what callers see.
  EXPECT_EQ(TokenDescriptor::parse("a/b").error().to_string(),
            "invalid token descriptor: must be an Ethereum address or a valid token symbol");
  // One file per argument text.
  const auto files = std::distance(std::filesystem::directory_iterator(f.dir.path() + "/cache"),
                                   std::filesystem::directory_iterator());
  // Equal to the case count only because all five texts differ: "WETH" and its address resolve to
  // one token yet write two files.
  EXPECT_EQ(files, std::size(cases));
}

TEST(MarketQueries, EmbeddedTablesWithoutGrpcTable) {
  // Without the gRPC table, every query that needs the service fails with one fixed message, while
  // the embedded token table still answers.
  Fixture f(false);
  EXPECT_EQ(error_of(token_info(*f.context, kChain, token("WETH"))), "gRPC configuration missing");
  EXPECT_EQ(error_of(uniswap_v3_pool_info(*f.context, kPool)), "gRPC configuration missing");
  EXPECT_EQ(error_of(uniswap_v3_token_pair_pools(*f.context, token("WETH"), std::nullopt)),
            "gRPC configuration missing");
  // Served from embedded data, so it succeeds twice with no service configured, and both calls
  // must give equal rows.
  auto first = all_token_info(*f.context, kChain);
  auto second = all_token_info(*f.context, kChain);
  ASSERT_TRUE(first && second);
  // More than a thousand rows shows the whole embedded table came back.
  EXPECT_GT(first->size(), 1000u);
  EXPECT_EQ(*first, *second);
}

TEST(MarketQueries, PoolsOfTheTable) {
  Fixture f;
  auto pool = uniswap_v3_pool_info(*f.context, kPool);
  ASSERT_TRUE(pool && *pool);
  // A token address is not a pool, so the query succeeds with nothing instead of failing.
  auto of_token = uniswap_v3_pool_info(*f.context, kWeth);
  ASSERT_TRUE(of_token);
  EXPECT_FALSE(*of_token);
  // The same token on both sides matches no pool, which is an empty list, not an error.
  auto same_twice = uniswap_v3_token_pair_pools(*f.context, token("WETH"), token("WETH"));
  ASSERT_TRUE(same_twice);
  EXPECT_TRUE(same_twice->empty());
}

// Writes the pair-pools cache file, then queries again in verify mode; the call still returns
// rows, and the mismatch shows only in the call log.
TEST(MarketQueries, VerifyOfTokenPairPoolsAlwaysMismatches) {
  Fixture write;
  ASSERT_TRUE(uniswap_v3_token_pair_pools(*write.context, token("UNI"), token("WETH")));
  // The copy keeps the cache directory and the log and changes only the cache action.
  auto verify = *write.context;
  verify.cache_settings.cache_action = CacheAction::Verify;
  auto rows = uniswap_v3_token_pair_pools(verify, token("UNI"), token("WETH"));
  ASSERT_TRUE(rows);
  EXPECT_FALSE(rows->empty());
  EXPECT_NE(write.log().find("Mismatch"), std::string::npos) << write.log();
}

// One server call fills the cache; the same arguments then come from the file, and finally from
// the file alone with the endpoint on a port where nothing listens.
TEST(MarketQueries, BlocksByNumberFromTheServerThenFromItsFile) {
  Fixture f;
  // number 7 at 0 s, number 5 at 86399 s: arrival order kept.
  server().script(
      {.path = market::service::kGetBlocksByNumberPath, .messages = {unhex("0807"), unhex("080510ffa205")}});
  // The rows are compared as a whole, so their order and their times must both match.
  const std::vector<BlockInfo> want = {{7, DateTime{0, 0}}, {5, DateTime{86399, 0}}};
  auto live = blocks_by_number(*f.context, kChain, 5, 7);
  ASSERT_TRUE(live) << live.error();
  EXPECT_EQ(*live, want);
  EXPECT_EQ(server().calls().size(), 1u);
  auto cached = blocks_by_number(*f.context, kChain, 5, 7);
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, want);
  // Still one call: the repeated query was answered from disk.
  EXPECT_EQ(server().calls().size(), 1u);
  // The file begins with the query's argument text and a newline, the text other callers with the
  // same arguments look it up by.
  EXPECT_EQ(f.cache_file("blocks_by_number").rfind("blocks_by_number(blockchain = Ethereum, begin = 5, end = Some(7))\n", 0),
            0u);

  // Replay: the recorded file answers while no server listens at the endpoint.
  auto replay = *f.context;
  // Read-only, with the url on port 1: any attempt to reach the service would fail, so success
  // proves the file answered.
  replay.cache_settings.cache_action = CacheAction::Read;
  replay.data_source = std::make_shared<const market::service::DataSource>(
      *market::service::DataSource::parse("[grpc]\nurl = \"http://127.0.0.1:1\"\n"));
  auto read = blocks_by_number(replay, kChain, 5, 7);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, want);
  EXPECT_NE(f.log().find("Success in"), std::string::npos);
  EXPECT_NE(f.log().find("[Read "), std::string::npos) << f.log();
}

// Argument checks that stop before the server, then failures the server reports.
TEST(MarketQueries, BlockArgumentsAndFailures) {
  struct Case {
    bool with_grpc;
    std::uint64_t begin;
    std::optional<std::uint64_t> end;
    std::string error;  // a part of the text; "ok" for success
  };
  // Bounds above 32 bits are refused with kOutOfRange; begin 10 after end 5 yields an error text
  // in the gRPC form.
  const Case cases[] = {
      {false, 10, 5, "gRPC configuration missing"},
      {true, (1ull << 32) + 1, 5, kOutOfRange},
      {true, 10, (1ull << 32) + 5, kOutOfRange},
      {true, 10, 5, "gRPC error: Invalid argument: end_block must be greater than or equal to start_block"},
  };
  for (const auto& c : cases) {
    // A fresh fixture for each case, so every case starts with an empty cache and call record.
    Fixture f(c.with_grpc);
    const auto result = blocks_by_number(*f.context, kChain, c.begin, c.end);
    EXPECT_NE(error_of(result).find(c.error), std::string::npos) << error_of(result);
    // No case leaves a recorded call.
    EXPECT_TRUE(server().calls().empty());
  }
  Fixture f;
  // One message and then a nonzero status: the error must begin with "stream error: ", so a
  // message received before the failure does not make a partial success.
  server().script({.path = market::service::kGetBlocksByTimestampPath,
                   .messages = {unhex("0807")},
                   .code = 13,
                   .details = "broken"});
  auto broken = blocks_by_timestamp(*f.context, kChain, at("2023-05-01T00:00:00Z"), at("2023-05-02T00:00:00Z"));
  EXPECT_EQ(error_of(broken).rfind("stream error: ", 0), 0u) << error_of(broken);
  // Both bounds in one second: equal whole seconds, so the range passes.
  server().reset();
  // The reset drops the failing script; an empty stream now answers.
  server().script({.path = market::service::kGetBlocksByTimestampPath, .messages = {}});
  // error_of gives "ok" on success: .900 and .100 of one second compare as equal whole seconds, so
  // the range is accepted.
  EXPECT_EQ(error_of(blocks_by_timestamp(*f.context, kChain, at("2023-05-01T00:00:00.900Z"), at("2023-05-01T00:00:00.100Z"))),
            "ok");
  // A time before the epoch is refused as out of range.
  EXPECT_NE(error_of(blocks_by_timestamp(*f.context, kChain, at("1969-12-31T23:59:59Z"), at("2024-01-01T00:00:00Z")))
                .find(kOutOfRange),
            std::string::npos);
}

// A query that finds nothing still writes its cache file, ending in the byte checked below.
TEST(MarketQueries, AbsentResultsAreStoredAsNil) {
  Fixture f;
  // One empty message: the server has no block before that time.
  server().script({.path = market::service::kGetLastBlockBeforeTimestampPath, .messages = {""}});
  auto block = block_before_timestamp(*f.context, kChain, at("2023-05-01T12:30:00Z"));
  ASSERT_TRUE(block) << block.error();
  EXPECT_FALSE(*block);
  // The last byte of the file holds the stored result.
  EXPECT_EQ(f.cache_file("block_before_timestamp").back(), '\xC0');

  // The rate query for kWeth also returns an absent result without error, and its file ends the
  // same way.
  auto rates = uniswap_v3_pool_exchange_rate(*f.context, kWeth, BlockNumberOrTimestamp::block(100), std::nullopt,
                                             std::nullopt, std::nullopt);
  ASSERT_TRUE(rates) << rates.error();
  EXPECT_FALSE(*rates);
  EXPECT_EQ(f.cache_file("uniswap_v3_pool_exchange_rate").back(), '\xC0');
}

// Each argument case is refused before the server is called.
TEST(MarketQueries, PoolCallArguments) {
  const auto block = BlockNumberOrTimestamp::block;
  struct Case {
    bool with_grpc;
    BlockNumberOrTimestamp begin;
    std::optional<BlockNumberOrTimestamp> end;
    std::optional<std::uint32_t> limit, offset;
    std::string error;  // a part of the text
  };
  // A limit of 0 is refused like any limit, an offset with a timestamp begin is refused, a missing
  // end is refused, and block 2^32 is out of range.
  const Case cases[] = {
      {false, block(1), block(2), 5, std::nullopt, "gRPC configuration missing"},
      {true, block(1), block(2), 0, std::nullopt, "Limit must not be provided"},
      {true, BlockNumberOrTimestamp::timestamp(at("2023-05-01T00:00:00Z")), block(2), std::nullopt, 3,
       "Offset must not be provided"},
      {true, block(1), std::nullopt, std::nullopt, std::nullopt, "End block number must be provided"},
      {true, block(1ull << 32), block(2), std::nullopt, std::nullopt, kOutOfRange},
  };
  for (const auto& c : cases) {
    Fixture f(c.with_grpc);
    const auto result = uniswap_v3_pool_calls(*f.context, kPool, c.begin, c.end, c.limit, c.offset);
    EXPECT_NE(error_of(result).find(c.error), std::string::npos) << error_of(result);
    EXPECT_TRUE(server().calls().empty());
  }
  Fixture f;
  // begin 100 after end 50 is not refused here: it reaches the server once and succeeds.
  auto reversed = uniswap_v3_pool_calls(*f.context, kPool, block(100), block(50), std::nullopt, std::nullopt);
  ASSERT_TRUE(reversed) << reversed.error();
  EXPECT_EQ(server().calls().size(), 1u);
  // The failing status reaches the caller without the "gRPC error: " prefix the blocks query uses,
  // but with the server's detail "down".
  server().script({.path = market::service::kGetTracesPath, .code = 14, .details = "down"});
  auto refused = uniswap_v3_pool_calls(*f.context, kPool, block(1000), block(50999), std::nullopt, std::nullopt);
  EXPECT_EQ(error_of(refused).find("gRPC error: "), std::string::npos) << error_of(refused);
  EXPECT_NE(error_of(refused).find("down"), std::string::npos) << error_of(refused);
}

TEST(MarketQueries, Positions) {
  Fixture f;
  // Block 2^32 is refused before any call.
  EXPECT_NE(error_of(uniswap_v3_pool_liquidity_positions_by_number(*f.context, kPool, 1ull << 32)).find(kOutOfRange),
            std::string::npos);
  EXPECT_TRUE(server().calls().empty());
  // The lookup by timestamp first asks for the last block before that time; an empty answer gives
  // an error that names the time in UTC, and that one call is the only one made.
  server().script({.path = market::service::kGetLastBlockBeforeTimestampPath, .messages = {""}});
  EXPECT_EQ(error_of(uniswap_v3_pool_liquidity_positions_by_timestamp(*f.context, kPool, at("2024-03-01T12:00:00Z"))),
            "No block found before timestamp 2024-03-01 12:00:00 UTC");
  const auto calls = server().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, market::service::kGetLastBlockBeforeTimestampPath);
}

}  // namespace
}  // namespace corvane::market::queries
