// The slot0 read of a pool: its requests, its strict decoding, its errors and its caching, against
// the stand-ins of a node and of the market-data service.

#include "market/node/slot0.h"

#include "market/node/test_support.h"
#include "market/service/block_service.h"
#include "keccak/keccak.h"

namespace corvane::market::node {
namespace {

using namespace testing;
using market::data::BlockNumberOrTimestamp;
using market::queries::testing::Fixture;

// The same pool as bytes for the call and as text to compare against the request params.
const types::AddressBytes kPool = *market::data::parse_eth_address("0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640");
const std::string kPoolText = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640";
// The text a ContractNotFoundAtBlock message prints for this pool, used to build the expected
// errors.
const std::string kAsset = "Asset { address: " + kPoolText + " }";

std::string zeros(std::size_t digits) { return std::string(digits, '0'); }
// Valid words 2 to 6.
const std::string kRest = word("1") + word("2") + word("3") + word("0") + word("1");
// sqrt price 2^96 (price 1), tick -1.
const std::string kGood = word("1" + zeros(24)) + word("", 'f') + kRest;

// Wraps hex as a quoted "0x…" string, escaped the way a scripted step writes a string result; the
// bare "\"0x\"" step in Errors has the same form.
std::string as_result(const std::string& hex) { return "\"\\\"0x" + hex + "\\\"\""; }
// A header of block 0x3e7 (999) with the given timestamp text. Its quotes are escaped as in
// as_result.
std::string header(const std::string& timestamp) {
  return R"("{\"number\":\"0x3e7\",\"timestamp\":\")" + timestamp + R"(\"}")";
}
// By default the block step answers timestamp 0x65920080, which AtABlockNumber expects to print as
// 2024-01-01T00:00:00Z.
void script_node(const std::string& call_step, const std::string& block_step = R"({"result": )" +
                                                                                header("0x65920080") + "}") {
  node().script(R"({"eth_call": )" + call_step + R"(, "eth_getBlockByNumber": )" + block_step + "}");
}

// A block of the service: BlockInfoResponse { block: { number, timestamp } }.
std::string block_message(std::uint64_t number, std::uint64_t timestamp) {
  // Protobuf written by hand: 0x08 tags field 1 and 0x10 field 2, both varints. The outer 0x0a
  // tags field 1 as length-delimited, prefixed with the inner length.
  const std::string inner = "\x08" + varint(number) + "\x10" + varint(timestamp);
  return "\x0a" + varint(inner.size()) + inner;
}

// Turns a read into "ok" or its error display, so failing assertions show why.
std::string display(const tl::expected<UniswapV3PoolSlot0Data, Slot0ReadError>& r) {
  return r ? "ok" : r.error().display();
}

struct Slot0Read : ::testing::Test {
  // Each test starts from the process config with an empty service script. The ScopedEnv members
  // clear both cache variables, so no earlier on-disk cache is used unless a test sets one.
  Slot0Read() {
    use_process_config();
    server().reset();
  }
  TempDir dir;
  ScopedEnv cache{"KESTRIX_CACHE_DIR", std::nullopt};
  ScopedEnv action{"KESTRIX_CACHE_ACTION", std::nullopt};
  Fixture f;  // the context of the block lookups
};

// A block number skips the service entirely. The node gets exactly two requests, eth_call then
// eth_getBlockByNumber, both carrying 999 as "0x3e7".
TEST_F(Slot0Read, AtABlockNumber) {
  script_node(R"({"result": )" + as_result(kGood) + "}");
  const auto read = uniswap_v3_pool_slot0_data(*f.context, kPool, BlockNumberOrTimestamp::block(999));
  ASSERT_TRUE(read) << display(read);
  EXPECT_EQ(read->block_number, 999u);
  EXPECT_EQ(read->tick, -1);
  EXPECT_EQ(read->sqrt_price_ratio_x96, wide_int::U160::pow2(96));
  EXPECT_EQ(records::datetime_text(read->timestamp), "2024-01-01T00:00:00Z");
  EXPECT_TRUE(server().calls().empty()) << "no block lookup";
  const auto requests = node_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find(R"("method":"eth_call")"), std::string::npos);
  EXPECT_EQ(params_of(requests[0]), R"([{"to":")" + kPoolText + R"(","input":"0x3850c7bd"},"0x3e7"])");
  EXPECT_NE(requests[1].find(R"("method":"eth_getBlockByNumber")"), std::string::npos);
  EXPECT_EQ(params_of(requests[1]), R"(["0x3e7",false])");
}

TEST_F(Slot0Read, AtAnInstant) {
  // The header answers 0x6591ff00, so the read must report the block's own time, not the asked
  // instant or the service's timestamp.
  script_node(R"({"result": )" + as_result(kGood) + "}", R"({"result": )" + header("0x6591ff00") + "}");
  server().script(
      {.path = market::service::kGetLastBlockBeforeTimestampPath, .messages = {block_message(999, 1704066900)}});
  const auto at = *records::parse_datetime("2024-01-01T00:00:00Z");
  const auto read = uniswap_v3_pool_slot0_data(*f.context, kPool, BlockNumberOrTimestamp::timestamp(at));
  ASSERT_TRUE(read) << display(read);
  EXPECT_EQ(read->block_number, 999u);
  EXPECT_EQ(records::datetime_text(read->timestamp), "2023-12-31T23:53:36Z") << "the block's own time";
  EXPECT_NE(f.log().find("block_before_timestamp(blockchain = Ethereum, at = Timestamp(2024-01-01T00:00:00Z))"),
            std::string::npos)
      << f.log();
  const auto requests = node_requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(params_of(requests[0]), R"([{"to":")" + kPoolText + R"(","input":"0x3850c7bd"},"0x3e7"])");

  // An empty service message means no block before the instant. providers_built shows the client
  // was still built once first.
  server().script({.path = market::service::kGetLastBlockBeforeTimestampPath, .messages = {""}});
  const auto later = *records::parse_datetime("2024-01-02T00:00:00Z");
  const auto before = providers_built();
  EXPECT_EQ(display(uniswap_v3_pool_slot0_data(*f.context, kPool, BlockNumberOrTimestamp::timestamp(later))),
            "Generic error: No block found before timestamp 2024-01-02 00:00:00 UTC");
  EXPECT_EQ(providers_built(), before + 1) << "the client comes first, also when the lookup fails";
}

// The cases cover the smallest and largest int24 ticks and a non-zero bool word. They also cover
// three TypeCheck failures: a tick word with its sign bit set but no 0xff padding, a price wider
// than 160 bits, and 0x100 in the uint8 word. Last come one extra word (Reserialization) and 223
// bytes (TooShort).
TEST_F(Slot0Read, DecodingIsStrict) {
  struct Case {
    std::string data;  // hexadecimal
    std::string outcome;
  };
  const std::string type_check = "type check failed for (uint160,int24,uint16,uint16,uint16,uint8,bool) with data: ";
  const std::string bad_tick = word("ffffff") + kRest;
  const std::string wide_price = word("01" + std::string(40, 'f')) + word("", 'f') + kRest;
  const Case cases[] = {
      {kGood, "ok -1"},
      {word("1") + word("ff800000", 'f') + kRest, "ok -8388608"},
      {word("1") + word("7fffff") + kRest, "ok 8388607"},
      {word("1") + word("5") + word("1") + word("2") + word("3") + word("0") + word("2"), "ok 5"},
      {word("1") + bad_tick, type_check + word("1") + bad_tick},
      {wide_price, type_check + wide_price},
      {word("1") + word("5") + word("1") + word("2") + word("3") + word("100") + word("1"),
       type_check + word("1") + word("5") + word("1") + word("2") + word("3") + word("100") + word("1")},
      {kGood + word("0"), "ABI decoding failed: reserialization did not match original"},
      {kGood.substr(0, 446), "ABI decoding failed: buffer overrun while deserializing"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes;
    // Converts digit pairs to bytes; an odd trailing digit would be dropped.
    for (std::size_t i = 0; i + 1 < c.data.size(); i += 2) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(c.data.substr(i, 2), nullptr, 16)));
    }
    const auto decoded = decode_slot0(bytes);
    EXPECT_EQ(decoded ? "ok " + std::to_string(decoded->tick) : decoded.error().text, c.outcome) << c.data;
  }
  // The TypeCheck text quotes all 224 bytes as 448 hex digits, even when the decode fails.
  EXPECT_EQ(type_check.size() + 448, (type_check + wide_price).size());
  // The largest sqrt price a word may hold, in full.
  script_node(R"({"result": )" + as_result(word(std::string(40, 'f')) + word("1") + kRest) + "}");
  const auto read = uniswap_v3_pool_slot0_data(*f.context, kPool, BlockNumberOrTimestamp::block(999));
  ASSERT_TRUE(read) << display(read);
  EXPECT_EQ(read->sqrt_price_ratio_x96, wide_int::U160::max());
  EXPECT_EQ(read->sqrt_price_ratio_x96.to_string(), "1461501637330902918203684832716283019655932542975");
}

// Each case scripts one eth_call answer and one header answer, then checks the displayed text. A
// bare "0x" and a 446-digit result both become ContractNotFoundAtBlock through TooShort. Code
// -32001 wins over "execution reverted". An unmatched error keeps the transport's text. A null
// header gives "Block not found", and timestamp 2^63 is past the limit. The last case quotes 198
// 'z' characters and drops the two-byte é that crosses the 200-byte cut.
TEST_F(Slot0Read, Errors) {
  struct Case {
    std::string call_step;
    std::string block_step;
    std::string text;
  };
  const std::string ok_block = R"({"result": )" + header("0x65920080") + "}";
  const std::string not_found = "Contract " + kAsset + " not found at block 999";
  const auto error = [](int code, const std::string& message) {
    return R"({"error": {"code": )" + std::to_string(code) + R"(, "message": ")" + message + R"("}})";
  };
  const Case cases[] = {
      {R"({"result": "\"0x\""})", ok_block, not_found},
      {R"({"result": )" + as_result(kGood.substr(0, 446)) + "}", ok_block, not_found},
      {error(3, "execution reverted"), ok_block, not_found},
      {error(-32000, "header for block not found"), ok_block, "Block not found: 999"},
      {error(-32001, "resource missing"), ok_block, "Block not found: 999"},
      {error(-32001, "execution reverted"), ok_block, "Block not found: 999"},
      {error(-32000, "boom"), ok_block, "Generic error: server returned an error response: error code -32000: boom"},
      {R"({"result": )" + as_result(kGood) + "}", R"({"result": "null"})", "Generic error: Block not found"},
      {R"({"result": )" + as_result(kGood) + "}", R"({"result": )" + header("0x8000000000000000") + "}",
       "Generic error: Block timestamp 9223372036854775808 is out of range"},
      // An answer quoted up to 200 bytes: a character across the limit ("é", bytes 200 and 201) is left out.
      {R"({"result": "\")" + std::string(198, 'z') + "\xC3\xA9" + R"(\""})", ok_block,
       "Generic error: invalid eth_call result: \"" + std::string(198, 'z')},
  };
  // The node is rescripted for every case so no answer carries over.
  for (const auto& c : cases) {
    script_node(c.call_step, c.block_step);
    EXPECT_EQ(display(uniswap_v3_pool_slot0_data(*f.context, kPool, BlockNumberOrTimestamp::block(999))), c.text)
        << c.call_step;
    // Nothing is retried by the read itself.
    EXPECT_LE(node_requests().size(), 2u);
  }
}

// With KESTRIX_CONFIG unset, client setup fails before anything else. That is true even for a
// timestamp date: the service is not called, the node gets no request and nothing is logged.
TEST_F(Slot0Read, AFailingSetUpAsksNobody) {
  node().script("{}");
  ScopedEnv unset("KESTRIX_CONFIG", std::nullopt);
  const auto at = *records::parse_datetime("2024-01-01T00:00:00Z");
  EXPECT_EQ(display(uniswap_v3_pool_slot0_data(*f.context, kPool, BlockNumberOrTimestamp::timestamp(at))),
            "KESTRIX_CONFIG environment variable not set or invalid: KESTRIX_CONFIG environment variable not set");
  EXPECT_TRUE(server().calls().empty());
  EXPECT_TRUE(node_requests().empty());
  EXPECT_EQ(f.log(), "");
}

// The first read fills the on-disk caches under the cache directory. The second read, with an
// empty node script and a reset service, must match it without asking either.
TEST_F(Slot0Read, SecondReadComesFromTheCaches) {
  ScopedEnv cache_dir("KESTRIX_CACHE_DIR", f.dir.path() + "/cache");
  script_node(R"({"result": )" + as_result(kGood) + "}");
  server().script(
      {.path = market::service::kGetLastBlockBeforeTimestampPath, .messages = {block_message(999, 1704066900)}});
  const auto date = BlockNumberOrTimestamp::timestamp(*records::parse_datetime("2024-01-01T00:00:00Z"));
  const auto first = uniswap_v3_pool_slot0_data(*f.context, kPool, date);
  ASSERT_TRUE(first) << display(first);
  node().script("{}");
  server().reset();
  const auto second = uniswap_v3_pool_slot0_data(*f.context, kPool, date);
  ASSERT_TRUE(second) << display(second);
  EXPECT_EQ(*first, *second);
  EXPECT_TRUE(node_requests().empty());
  EXPECT_TRUE(server().calls().empty());
  EXPECT_FALSE(f.cache_file("block_before_timestamp").empty());
  // Exactly one cached entry per RPC method, since each method was asked once with one set of
  // params.
  for (const char* method : {"eth_call", "eth_getBlockByNumber"}) {
    const auto dir = f.dir.path() + "/cache/rpc/" + method;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
        << method;
  }
  // Offline: read only, neither stand-in asked.
  ScopedEnv read_only("KESTRIX_CACHE_ACTION", "Read");
  // Read-only mode is set both in the environment and in the context's cache settings before the
  // third read replays the cache.
  auto offline = *f.context;
  offline.cache_settings.cache_action = market::cache::CacheAction::Read;
  const auto replayed = uniswap_v3_pool_slot0_data(offline, kPool, date);
  ASSERT_TRUE(replayed) << display(replayed);
  EXPECT_EQ(*replayed, *first);
  EXPECT_TRUE(node_requests().empty());
  EXPECT_TRUE(server().calls().empty());
}

// Checks the hard-coded selector against the first four bytes of the Keccak-256 digest of the
// signature.
TEST(Slot0Selector, IsTheHashOfTheSignature) {
  const auto digest = keccak::keccak256("slot0()");
  EXPECT_TRUE(std::equal(std::begin(kSlot0Selector), std::end(kSlot0Selector), digest.begin()));
}

}  // namespace
}  // namespace corvane::market::node
