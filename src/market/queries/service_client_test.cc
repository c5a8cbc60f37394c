// The narrow market-data interface served by the cached queries: same argument texts, so the
// narrow interface and the queries find each other's cache files.

#include "market/queries/service_client.h"

#include "market/queries/test_support.h"

namespace corvane::market::queries {
namespace {

using namespace testing;  // the loopback server, the fixture and the constants

// The source hands out the fixture's context on every call, so the client and direct queries share
// one cache directory and log.
std::shared_ptr<ServiceClient> client_of(const Fixture& f) {
  return std::make_shared<ServiceClient>(
      [context = f.context]() -> market::cache::ContextResult { return market::cache::SharedContext(context); });
}

// The shared client is uninstalled before the assertions, so a failing check cannot leave it
// installed for other tests.
TEST(ServiceClient, BlocksThroughTheSharedClient) {
  Fixture f;
  market::data::install_shared_client(client_of(f));
  server().script({.path = market::service::kGetBlocksByNumberPath, .messages = {unhex("0809"), unhex("0808")}});
  auto client = market::data::shared_client();
  ASSERT_TRUE(client);
  auto rows = (*client)->blocks_by_number(8, 9);
  market::data::install_shared_client(nullptr);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 2u);
  // Block 9 comes first because it arrived first, not because of sorting.
  EXPECT_EQ((*rows)[0].number, 9u);  // arrival order
  EXPECT_EQ((*rows)[1].timestamp, std::optional<DateTime>(DateTime{0, 0}));
  // The query with the same arguments is answered from the file the narrow call wrote.
  auto again = blocks_by_number(*f.context, kChain, 8, 9);
  ASSERT_TRUE(again);
  EXPECT_EQ(server().calls().size(), 1u);
}

TEST(ServiceClient, PoolCallsShareTheQueryCacheFile) {
  Fixture f;
  // The narrow fields map to exactly the arguments of the direct call below, with no limit and no
  // offset.
  auto narrow = client_of(f)->pool_calls({{kPool, 1000, 50999, std::nullopt, std::nullopt}});
  ASSERT_TRUE(narrow) << narrow.error().message();
  EXPECT_EQ(server().calls().size(), 1u);
  auto query = uniswap_v3_pool_calls(*f.context, kPool, BlockNumberOrTimestamp::block(1000),
                                     BlockNumberOrTimestamp::block(50999), std::nullopt, std::nullopt);
  ASSERT_TRUE(query);
  EXPECT_EQ(server().calls().size(), 1u);
  EXPECT_EQ(f.cache_file("uniswap_v3_pool_calls")
                .rfind("uniswap_v3_pool_calls(contract = Asset { address: 0x1d42064fc4beb5f8aaf85f4617ae8b3b5b8bd801 }, "
                       "begin = BlockNumber(1000), end = Some(BlockNumber(50999)), limit = None, offset = None)\n",
                       0),
            0u);
}

// Table-backed lookups answer, and bad inputs are refused before any server call.
TEST(ServiceClient, TablesAndRefusals) {
  Fixture f;
  auto client = client_of(f);
  auto info = client->pool_info({kPool});
  ASSERT_TRUE(info && *info);
  EXPECT_EQ((*info)->token0_decimals, 18);
  auto pools = client->token_pair_pools({"UNI", std::string("WETH")});
  ASSERT_TRUE(pools);
  EXPECT_FALSE(pools->empty());
  EXPECT_EQ(error_of(client->token_pair_pools({"a/b", std::nullopt})),
            "invalid token descriptor: must be an Ethereum address or a valid token symbol");
  // The limit is checked before the query, so a value of 2^32 never reaches the service.
  EXPECT_EQ(error_of(client->pool_exchange_rate({{kPool, 1, 2, 1ull << 32, std::nullopt}})),
            "Invalid argument: limit 4294967296 is out of the service's 32-bit range");
  EXPECT_NE(error_of(client->blocks_by_number(1ull << 32, std::nullopt)).find(kOutOfRange), std::string::npos);
  EXPECT_TRUE(server().calls().empty());
  // A source that always fails: its text becomes each query's error unchanged.
  ServiceClient failing(
      []() -> market::cache::ContextResult { return tl::make_unexpected(std::string("no context")); });
  EXPECT_EQ(error_of(failing.blocks_by_number(1, 2)), "no context");
}

}  // namespace
}  // namespace corvane::market::queries
