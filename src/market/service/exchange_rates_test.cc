// The exchange-rate conversion, and the exchange-rate query against the loopback service.

#include "market/service/exchange_rates.h"

#include "market/service/block_service.h"
#include "market/service/uniswap_v3_service.h"
#include "market/service/test_support.h"

namespace corvane::market::service {
namespace {

using market::service::kGetExchangeRatesPath;
using market::service::kGetFirstBlockAfterTimestampPath;
using market::service::kGetLastBlockBeforeTimestampPath;
using namespace testing;  // the loopback server, the pool constants, the texts of results

// The same 2^96 as the library's decimal constant, written as a hex float.
constexpr double kQ96 = 0x1p96;
// A sqrt price of 2^96 gives x = 1, so the rate is exactly the scale.
const std::string kTwoTo96 = "01000000000000000000000000";

TEST(ExchangeRates, DecimalsScale) {
  struct Case {
    std::uint8_t d0, d1;
    double want;
  };
  // 10^21 is still exact in a double (5^21 < 2^53), so the product 10·10^4·10^16 built from bits
  // 10101 equals the literal.
  const Case cases[] = {{18, 18, 1.0}, {18, 6, 1e12}, {6, 18, 1.0 / 1e12}, {0, 1, 0.1}, {21, 0, 1e21}};
  for (const auto& c : cases) EXPECT_EQ(decimals_scale(c.d0, c.d1), c.want) << int(c.d0) << "/" << int(c.d1);
}

TEST(ExchangeRates, SqrtPriceToRate) {
  struct Case {
    std::string sqrt_price;  // hex, big-endian
    double scale;
    double want;  // Python: scale * (x * x) with x = float(v) / 2**96
  };
  // An empty or zero price gives 0, leading zero bytes change nothing, and a one-byte 1 gives
  // (2^-96)^2 = 2^-192.
  const Case cases[] = {
      {kTwoTo96, 1.0, 1.0},
      {kTwoTo96, 1e12, 1e12},
      {kTwoTo96, 1.0 / 1e12, 1e-12},
      {"02000000000000000000000000", 1.0, 4.0},
      {"", 1.0, 0.0},
      {"0000" + kTwoTo96, 1.0, 1.0},
      {"00", 1e12, 0.0},
      {"01", 1.0, 0x1p-192},
      // 200-bit values: ties to even, a set bit far below the 64 leading bits, all ones.
      {"80000000000004000000000000000000000000000000000000", 1.0, 0x1.0000000000000p+206},
      {"80000000000004000000000000000000000000000000000000", 1e12, 0x1.d1a94a2000000p+245},
      {"80000000000004000000000000000000000000000000000000", 1.0 / 1e12, 0x1.19799812dea11p+166},
      {"80000000000004000000000000000000000000000000000001", 1.0, 0x1.0000000000002p+206},
      {"80000000000004000000000000000000000000000000000001", 1e12, 0x1.d1a94a2000004p+245},
      {"80000000000004000000000000000000000000000000000001", 1.0 / 1e12, 0x1.19799812dea13p+166},
      {"8000000000000c000000000000000000000000000000000000", 1.0, 0x1.0000000000004p+206},
      {"8000000000000c000000000000000000000000000000000000", 1e12, 0x1.d1a94a2000007p+245},
      {"8000000000000c000000000000000000000000000000000000", 1.0 / 1e12, 0x1.19799812dea15p+166},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffff", 1.0, 0x1.0000000000000p+208},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffff", 1e12, 0x1.d1a94a2000000p+247},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffff", 1.0 / 1e12, 0x1.19799812dea11p+168},
      {"80000000000004000000000000000000000000000000000400", 1.0, 0x1.0000000000002p+206},
      {"920c5c7fd0a6a3a4506513270e269e0d37f2a74de452e6b438", 1.0, 0x1.4d48686a5d96fp+206},
      {"920c5c7fd0a6a3a4506513270e269e0d37f2a74de452e6b438", 1e12, 0x1.2f1e757b5cb96p+246},
      {"920c5c7fd0a6a3a4506513270e269e0d37f2a74de452e6b438", 1.0 / 1e12, 0x1.6e72c7d1a9edep+166},
      {"e80ed904759531985d5d9dc9f81818e811892f902bd23f0824", 1.0, 0x1.a4b5d4691327ap+207},
      {"e80ed904759531985d5d9dc9f81818e811892f902bd23f0824", 1e12, 0x1.7ea23e569da4cp+247},
      {"916b0d549b6f03675a1600a35a099950d836f675cc81e74ef5", 1.0 / 1e12, 0x1.6b4b0c391ded6p+166},
      // Leading zero bits in the first byte: the window starts inside it.
      {"10000000000000800000000000000000000000000000000000", 1.0, 0x1.0000000000000p+200},
      {"10000000000000800000000000000000000000000000000001", 1.0, 0x1.0000000000002p+200},
      {"10000000000000900000000000000000000000000000000000", 1.0, 0x1.0000000000002p+200},
      // Beyond the double range the value is +infinity.
      {"01" + std::string(2 * 129, '0'), 1.0, std::numeric_limits<double>::infinity()},
  };
  // Equality is exact because every expected value was computed independently in doubles.
  for (const auto& c : cases) EXPECT_EQ(sqrt_price_to_rate(unhex(c.sqrt_price), kQ96, c.scale), c.want) << c.sqrt_price;
}

// DAI/USDC of the embedded pool table, 18 and 6 decimals.
const AddressBytes kDaiUsdc = {0x6c, 0x6b, 0xc9, 0x77, 0xe1, 0x3d, 0xf9, 0xb0, 0xde, 0x53,
                               0xb2, 0x51, 0x52, 0x22, 0x80, 0xbb, 0x72, 0x38, 0x37, 0x00};
// An address that the pool table does not hold, so the pool lookup misses.
const AddressBytes kUnknownPool = {0xee};

// An ExchangeRate message of a block at the price 2^96 (rate 1 at equal decimals).
std::string rate_message(std::uint32_t block) {
  std::string out;
  market::service::protobuf::append_optional_varint_field(out, 1, block);
  return out + unhex("120d" + kTwoTo96);
}

TEST(ExchangeRates, RowsOfTheStream) {
  std::vector<std::string> ten;
  for (std::uint32_t b = 1; b <= 10; ++b) ten.push_back(rate_message(b));
  struct Case {
    std::vector<std::string> messages;
    std::optional<std::uint32_t> limit, offset;
    std::vector<std::uint64_t> blocks;
  };
  // In order, the cases check: offset 2 with limit 3; an offset equal to the row count; a limit of
  // 0; no limit or offset at all; the largest and smallest block numbers passing through; and an
  // empty stream, which still gives a present, empty result.
  const Case cases[] = {
      {ten, 3, 2, {3, 4, 5}},
      {ten, std::nullopt, 10, {}},
      {ten, 0, std::nullopt, {}},
      {ten, std::nullopt, std::nullopt, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{rate_message(4294967295u), rate_message(0)}, std::nullopt, std::nullopt, {4294967295u, 0}},
      {{}, std::nullopt, std::nullopt, {}},
  };
  const auto source = fresh_source();
  for (const auto& c : cases) {
    // The loopback server replies to the exchange-rate path with these messages.
    server().script({.path = kGetExchangeRatesPath, .messages = c.messages});
    auto rows = pool_exchange_rates(source, kPool, BlockNumberOrTimestamp::block(1), std::nullopt, c.limit,
                                    c.offset);
    ASSERT_TRUE(rows) << rows.error().message();
    ASSERT_TRUE(*rows);
    std::vector<std::uint64_t> blocks;
    for (const auto& row : **rows) {
      blocks.push_back(row.block_number);
      EXPECT_EQ(row.timestamp, (market::data::DateTime{0, 0}));
      // Every message carries the price 2^96, and the pool's token decimals are equal, so each
      // rate is exactly 1.
      EXPECT_EQ(row.exchange_rate, 1.0);
    }
    EXPECT_EQ(blocks, c.blocks);
  }
  server().script({.path = kGetExchangeRatesPath, .messages = {rate_message(9)}});
  // With 18 and 6 decimals and x = 1, the rate is the scale 1e12.
  auto dai = pool_exchange_rates(source, kDaiUsdc, BlockNumberOrTimestamp::block(1), std::nullopt, {}, {});
  ASSERT_TRUE(dai && *dai && (*dai)->size() == 1);
  EXPECT_EQ((**dai)[0].exchange_rate, 1e12);
}

// Each case records every call made to the server as its path plus the request in hex. This shows
// which lookups ran, in what order, and whether the rates request was sent.
TEST(ExchangeRates, BoundsLookupsAndRequest) {
  const std::string& pool = kPoolField;
  const std::string before = kGetLastBlockBeforeTimestampPath;
  const std::string after = kGetFirstBlockAfterTimestampPath;
  const std::string rates = kGetExchangeRatesPath;
  struct Case {
    BlockNumberOrTimestamp begin;
    std::optional<BlockNumberOrTimestamp> end;
    AddressBytes pool;
    std::string lookup_answer;  // hex of the lookups' BlockInfoResponse
    std::string result;         // "ok", "absent" or the error
    std::vector<std::string> calls;  // path + " " + request hex
  };
  // Block bounds make only the rates call. An empty lookup answer means no block, and its error
  // shows whole seconds (86400 for 00:00:00.9). A time before the epoch fails with no call at all.
  // Two times make two lookups and then the rates call. An unknown pool stops after the lookups as
  // "absent". A block of 2^32 fails before any call.
  const Case cases[] = {
      {BlockNumberOrTimestamp::block(7), std::nullopt, kPool, "", "ok", {rates + " " + pool + "1007"}},
      {BlockNumberOrTimestamp::block(7), BlockNumberOrTimestamp::block(0), kPool, "", "ok",
       {rates + " " + pool + "1007" "1800"}},
      // An unknown pool: the missing block is reported before the pool table is asked.
      {BlockNumberOrTimestamp::timestamp(at("1970-01-02T00:00:00.9Z")), std::nullopt, kUnknownPool, "",
       "No block found for timestamp 86400", {before + " 0880a305"}},
      {BlockNumberOrTimestamp::timestamp(at("1969-12-31T00:00:00Z")), std::nullopt, kUnknownPool, "",
       "No block found for timestamp -86400", {}},
      {BlockNumberOrTimestamp::timestamp(at("1970-01-02T00:00:00Z")),
       BlockNumberOrTimestamp::timestamp(at("1970-01-03T00:00:00Z")), kPool, "0a020805", "ok",
       {before + " 0880a305", after + " 0880c60a" "", rates + " " + pool + "1005" "1805"}},
      {BlockNumberOrTimestamp::timestamp(at("1970-01-02T00:00:00Z")),
       BlockNumberOrTimestamp::timestamp(at("1970-01-03T00:00:00Z")), kUnknownPool, "0a020805", "absent",
       {before + " 0880a305", after + " 0880c60a"}},
      {BlockNumberOrTimestamp::block(1ull << 32), std::nullopt, kPool, "",
       "Invalid argument: block number 4294967296 is out of the service's 32-bit range", {}},
  };
  for (const auto& c : cases) {
    const auto source = fresh_source();
    // Both lookup paths get the same answer, and the rates path gets an empty stream.
    server().script({.path = before, .messages = {unhex(c.lookup_answer)}});
    server().script({.path = after, .messages = {unhex(c.lookup_answer)}});
    server().script({.path = rates, .messages = {}});
    auto result = pool_exchange_rates(source, c.pool, c.begin, c.end, {}, {});
    EXPECT_EQ(result ? (*result ? "ok" : "absent") : result.error().message(), c.result) << c.begin.to_string();
    std::vector<std::string> calls;
    for (const auto& call : server().calls()) calls.push_back(call.path + " " + hex(call.request));
    EXPECT_EQ(calls, c.calls) << c.begin.to_string();
  }
}

TEST(ExchangeRates, Failures) {
  const auto source = fresh_source();
  struct Case {
    market::service::testing::Script script;
    std::string error;
  };
  // Statuses that arrive after messages have been read become "stream error" and drop those rows.
  // A status that arrives before any message fails in start_call and carries the "gRPC status"
  // text instead.
  const Case cases[] = {
      {{.path = kGetExchangeRatesPath, .messages = {rate_message(1), rate_message(2)}, .code = 14,
        .details = "gone"},
       "stream error: status: 'The service is currently unavailable', self: \"gone\""},
      {{.path = kGetExchangeRatesPath, .messages = {rate_message(1), unhex("1005")}},
       "stream error: status: 'Internal error', self: \"failed to decode Protobuf message: "
       "ExchangeRate.sqrt_price_x96: invalid wire type: Varint (expected LengthDelimited)\""},
      {{.path = kGetExchangeRatesPath, .code = 7, .details = "no"},
       "gRPC status: status: 'The caller does not have permission to execute the specified operation', "
       "self: \"no\""},
  };
  for (const auto& c : cases) {
    server().script(c.script);
    EXPECT_EQ(error_of(pool_exchange_rates(source, kPool, BlockNumberOrTimestamp::block(1), std::nullopt, {}, {})),
              c.error);
  }
  // A failed block lookup surfaces as the client's status text with no extra prefix.
  server().script({.path = kGetLastBlockBeforeTimestampPath, .code = 13, .details = "x"});
  EXPECT_EQ(error_of(pool_exchange_rates(source, kPool, BlockNumberOrTimestamp::timestamp(at("2020-01-01T00:00:00Z")),
                                         std::nullopt, {}, {})),
            "gRPC status: status: 'Internal error', self: \"x\"");
}

}  // namespace
}  // namespace corvane::market::service
