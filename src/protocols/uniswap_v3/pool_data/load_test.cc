// Loading a real pool's state: the three steps in order against the stand-ins of the market-data
// service and of a node, their errors, and what is cached.

#include "protocols/uniswap_v3/pool_data/load.h"

#include "market/node/test_support.h"
#include "market/node/slot0.h"
#include "market/service/block_service.h"
#include "market/service/uniswap_v3_service.h"

namespace corvane::uniswap_v3::pool_data {
namespace {

using market::node::testing::node;
using market::node::testing::node_requests;
using market::node::testing::ScopedEnv;
using market::node::testing::use_process_config;
using market::node::testing::varint;
using market::node::testing::word;
using market::queries::testing::Fixture;
using market::queries::testing::server;
using market::service::testing::hex;
using market::service::testing::unhex;

// The USDC/WETH 0.05 % pool of the pool table (tick spacing 10).
const types::AddressBytes kPool = *market::data::parse_eth_address("0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640");
// The form the pool takes in log lines and error messages, such as the positions query's log entry
// and the "not found" message.
const std::string kAsset = "Asset { address: 0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640 }";

// sqrt price 2^96 (tick 0), tick 0.
const std::string kSlot0 = word("1" + std::string(24, '0')) + word("0") + word("1") + word("2") + word("3") +
                           word("0") + word("1");

// Scripts the node with the given eth_call answer and a fixed block answer, the two requests a
// slot0 read makes in the logged order.
void script_node(const std::string& call_step) {
  node().script(R"({"eth_call": )" + call_step +
                R"(, "eth_getBlockByNumber": {"result": "{\"timestamp\":\"0x65920080\"}"}})");
}
// Wraps the hex words as a JSON-encoded string result for eth_call.
std::string slot0_answer(const std::string& words = kSlot0) { return R"({"result": "\"0x)" + words + R"(\""})"; }

// A SelectedPoolPosition { tick_lower, tick_upper, lp_amount (big-endian bytes) }.
std::string position_message(std::int32_t lower, std::int32_t upper, std::uint64_t amount) {
  std::string bytes;
  // Big-endian bytes without leading zeros: a byte is kept once an earlier byte was kept or when
  // the amount shifted to it is non-zero, so 5 gives one byte and 0 gives none.
  for (int shift = 56; shift >= 0; shift -= 8) {
    if (!bytes.empty() || (amount >> shift) != 0) bytes += static_cast<char>(amount >> shift);
  }
  // Ticks are sign-extended to 64 bits before encoding, so -60 becomes the varint of 2^64 - 60.
  const std::string p = "\x08" + varint(static_cast<std::uint64_t>(static_cast<std::int64_t>(lower))) + "\x10" +
                        varint(static_cast<std::uint64_t>(static_cast<std::int64_t>(upper))) + "\x1a" +
                        varint(bytes.size()) + bytes;
  // Each position is a length-prefixed entry, so several can be joined into one server message, as
  // ALoadInOrder does.
  return "\x0a" + varint(p.size()) + p;
}

std::string display(const tl::expected<PoolData, engine::EngineError>& r) { return r ? "ok" : r.error().display(); }

struct PoolDataLoad : ::testing::Test {
  // Each test starts with the process config and a reset server, so one test's scripts and
  // recorded calls do not carry into the next.
  PoolDataLoad() {
    use_process_config();
    server().reset();
  }
  ScopedEnv cache{"KESTRIX_CACHE_DIR", std::nullopt};
  ScopedEnv action{"KESTRIX_CACHE_ACTION", std::nullopt};
  Fixture f;
  // Reduces each log line to the call it names, the text after the first ": " up to the next "(",
  // e.g. "CALL uniswap_v3_pool_info".
  std::vector<std::string> log_calls() const {
    std::vector<std::string> out;
    const std::string text = f.log();
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = text.substr(at, end - at);
      const auto colon = line.find(": ");
      out.push_back(line.substr(colon + 2, line.find('(', colon) - colon - 2));
    }
    return out;
  }
};

TEST_F(PoolDataLoad, ALoadInOrder) {
  ScopedEnv rpc_log("KESTRIX_LOG", f.dir.path() + "/calls.log");
  script_node(slot0_answer());
  server().script(
      {.path = market::service::kGetPoolPositionsPath,
       .messages = {position_message(-60, 60, 5) + position_message(0, 60, 3) + position_message(60, 120, 4)}});
  const auto data = load_pool_data(*f.context, kPool, 999);
  ASSERT_TRUE(data) << display(data);
  EXPECT_EQ(data->info.fee_tier, 500u);
  EXPECT_EQ(data->tick, 0);
  EXPECT_EQ(data->sqrt_price_x96, U160::pow2(96));
  // [-60,60) of 5 and [0,60) of 3 contain tick 0, but [60,120) does not, so the active liquidity
  // is 8.
  EXPECT_EQ(data->liquidity.to_string(), "8");
  // The bound ticks -60, 0, 60 and 120 give four rows. Tick 60 closes 5 and 3 and opens 4, so
  // gross is 12 and net is 4 - 8 = -4.
  ASSERT_EQ(data->ticks.size(), 4u);
  EXPECT_EQ(data->ticks[2].tick, 60);
  EXPECT_EQ(data->ticks[2].liquidity_gross.to_string(), "12");
  EXPECT_EQ(data->ticks[2].liquidity_net.to_string(), "-4");
  // The logged order shows the steps ran one after another: the pool-info query, the slot0 read's
  // two node requests, then the positions query.
  EXPECT_EQ(log_calls(), (std::vector<std::string>{"CALL uniswap_v3_pool_info", "RPC eth_call",
                                                    "RPC eth_getBlockByNumber",
                                                    "CALL uniswap_v3_pool_liquidity_positions_by_number"}))
      << f.log();
  // The requested block reaches the positions query unchanged.
  EXPECT_NE(f.log().find("uniswap_v3_pool_liquidity_positions_by_number(contract = " + kAsset + ", at = 999)"),
            std::string::npos)
      << f.log();
  const auto factory = to_factory_pool_data(*data);
  // The decimals come from the pool-info row and survive the copy into the factory data.
  EXPECT_EQ(factory.decimals0, 6);
  EXPECT_EQ(factory.decimals1, 18);
  EXPECT_EQ(factory.ticks.size(), 4u);
}

TEST_F(PoolDataLoad, BlockZeroAndNoPositions) {
  script_node(slot0_answer());
  // One empty message means no positions: the load still succeeds, with no rows and zero active
  // liquidity.
  server().script({.path = market::service::kGetPoolPositionsPath, .messages = {""}});
  const auto data = load_pool_data(*f.context, kPool, 0);
  ASSERT_TRUE(data) << display(data);
  EXPECT_TRUE(data->ticks.empty());
  EXPECT_EQ(data->liquidity.to_string(), "0");
  // Block 0 is passed to the positions query as a real block, not dropped.
  EXPECT_NE(f.log().find("at = 0)"), std::string::npos) << f.log();
}

TEST_F(PoolDataLoad, TheFirstFailureEndsTheLoad) {
  const auto unknown = *market::data::parse_eth_address("0x00000000000000000000000000000000000000aa");
  node().script("{}");
  EXPECT_EQ(display(load_pool_data(*f.context, unknown, 999)),
            "Pool not found: Asset { address: 0x00000000000000000000000000000000000000aa }");
  // An unknown pool stops at the first step, so neither the node nor the positions service gets a
  // request.
  EXPECT_TRUE(node_requests().empty());
  EXPECT_TRUE(server().calls().empty());

  script_node(R"({"result": "\"0x\""})");
  // An empty eth_call result is reported as the contract missing at that block, and the positions
  // query is never made.
  EXPECT_EQ(display(load_pool_data(*f.context, kPool, 999)), "Contract " + kAsset + " not found at block 999");
  EXPECT_TRUE(server().calls().empty()) << "no positions query";

  script_node(slot0_answer());
  // A server error code becomes a generic error carrying the server's details, and the failed
  // answer is not cached.
  server().script({.path = market::service::kGetPoolPositionsPath, .code = 5, .details = "no pool"});
  const auto failed = load_pool_data(*f.context, kPool, 998);
  EXPECT_EQ(display(failed).rfind("Generic error: ", 0), 0u) << display(failed);
  EXPECT_NE(display(failed).find("no pool"), std::string::npos) << display(failed);
  EXPECT_TRUE(f.cache_file("uniswap_v3_pool_liquidity_positions_by_number").empty()) << "nothing cached";

  // Positions outside input: refused, nothing built.
  server().script({.path = market::service::kGetPoolPositionsPath, .messages = {position_message(-60, 65, 1)}});
  // Under spacing 10, tick 65 is not a multiple, so check_positions refuses and no rows are built.
  EXPECT_EQ(display(load_pool_data(*f.context, kPool, 997)),
            "Generic error: position [-60, 65): tick not a multiple of the tick spacing 10");
  // A slot0 whose tick is not the tick of its price.
  script_node(slot0_answer(word("1" + std::string(24, '0')) + word("5") + word("1") + word("2") + word("3") +
                           word("0") + word("1")));
  // Only slot0's tick word changes, to 5, while the price stays at 2^96, whose tick is 0. Since 5
  // is neither 0 nor -1, check_slot0 refuses.
  EXPECT_EQ(display(load_pool_data(*f.context, kPool, 996)),
            "Generic error: slot0 tick 5 does not match the tick 0 of its sqrt price 79228162514264337593543950336");
}

TEST_F(PoolDataLoad, ReadOnlyWithoutThePositionsFile) {
  // With a cache directory set, the first two steps run on their own so their answers are
  // recorded, while the positions query never runs and leaves no file.
  ScopedEnv cache_dir("KESTRIX_CACHE_DIR", f.dir.path() + "/cache");
  script_node(slot0_answer());
  // Record the first two steps only (a pool-info query and the slot0 read).
  ASSERT_TRUE(market::queries::uniswap_v3_pool_info(*f.context, kPool));
  ASSERT_TRUE(
      market::node::uniswap_v3_pool_slot0_data(*f.context, kPool, market::data::BlockNumberOrTimestamp::block(999)));
  ScopedEnv read_only("KESTRIX_CACHE_ACTION", "Read");
  auto offline = *f.context;
  // In the read-only copy of the context, the first two steps can be answered from their files.
  // The positions step has no file, so the load fails on the cache read and the server is never
  // called.
  offline.cache_settings.cache_action = market::cache::CacheAction::Read;
  const auto failed = load_pool_data(offline, kPool, 999);
  EXPECT_EQ(display(failed).rfind("Generic error: ", 0), 0u) << display(failed);
  EXPECT_NE(display(failed).find("Error reading cache file '" + f.dir.path() +
                                 "/cache/uniswap_v3_pool_liquidity_positions_by_number-"),
            std::string::npos)
      << display(failed);
  EXPECT_TRUE(server().calls().empty());
}

}  // namespace
}  // namespace corvane::uniswap_v3::pool_data
