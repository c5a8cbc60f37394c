// The positions query against the loopback service: the rows of the positions, their conversion
// errors and the lookup of the block at a time.

#include "market/service/pool_positions.h"

#include "market/service/block_service.h"
#include "market/service/uniswap_v3_service.h"
#include "market/service/test_support.h"

namespace corvane::market::service {
namespace {

using market::service::kGetLastBlockBeforeTimestampPath;
using market::service::kGetPoolPositionsPath;
using namespace testing;  // the loopback server, the pool constants, the texts of results


// A response holding the given positions (hex of each SelectedPoolPosition).
std::string response_of(const std::vector<std::string>& positions) {
  // Wraps each position as field 1 (key 0a) with its byte length written as one byte. That byte is
  // the whole varint for the short positions used here.
  std::string out;
  for (const auto& p : positions) out += "0a" + hex(std::string(1, static_cast<char>(p.size() / 2))) + p;
  return unhex(out);
}

std::string repeat(std::string_view h, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += h;
  return out;
}

// Zeros, with the given bytes at the end: address_ending({1}) is 0x00..01 and address_ending({})
// is all zeros.
AddressBytes address_ending(std::initializer_list<std::uint8_t> tail) {
  AddressBytes a{};
  std::size_t i = a.size() - tail.size();
  for (auto b : tail) a[i++] = b;
  return a;
}

// In the second case, a ten-byte all-ones varint keeps its low 32 bits and reads as tick_lower -1.
// Liquidity 01f4 is 500, a one-byte owner pads to an address ending in 1, and tag 10 with 0 gives
// token_id 0 rather than none. Rows keep response order. One bad position fails the query, and
// when owner and liquidity are both bad the owner's error wins.
TEST(PoolPositions, RowsOfPositions) {
  using Row = UniswapV3PoolLiquidityPositionsRowData;
  const unsigned __int128 kMax128 = ~static_cast<unsigned __int128>(0);
  AddressBytes owner19 = address_ending({});
  // Byte 0 stays zero and bytes 1 to 19 are 0x11: the 19-byte owner padded on the left.
  for (std::size_t i = 1; i < 20; ++i) owner19[i] = 0x11;
  struct Case {
    std::vector<std::string> positions;
    std::string error;  // "ok": the rows
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {{}, "ok", {}},
      {{"08ffffffffffffffffff01" "1005" "1a0201f4" "220101" "5000"},
       "ok",
       {Row{0, address_ending({1}), -1, 5, 500}}},
      {{"1a10" + repeat("ff", 16) + "2213" + repeat("11", 19)}, "ok", {Row{std::nullopt, owner19, 0, 0, kMax128}}},
      {{"5007", "0801"}, "ok", {Row{7, {}, 0, 0, 0}, Row{std::nullopt, {}, 1, 0, 0}}},  // in response order
      {{"5007", "2215" + repeat("00", 21)}, "input string has an invalid number of bytes", {}},
      {{"1a11" + repeat("00", 17)}, "Value too large for Uint", {}},
      {{"1a11" + repeat("00", 17) + "2215" + repeat("00", 21)}, "input string has an invalid number of bytes", {}},
      {{"1a" + std::string("0101")}, "ok", {Row{std::nullopt, {}, 0, 0, 1}}},
  };
  const auto source = fresh_source();
  for (const auto& c : cases) {
    server().script({.path = kGetPoolPositionsPath, .messages = {response_of(c.positions)}});
    auto rows = pool_positions_at_block(source, kPool, 15'000'000);
    ASSERT_EQ(error_of(rows), c.error) << c.positions.size();
    if (rows) EXPECT_EQ(*rows, c.rows);
  }
}

// The block goes out as field 2 (key 10) even when it is 0, unlike the trace request. 17,000,000
// is c0 cc 8d 08, and 2^32 is refused with nothing sent.
TEST(PoolPositions, RequestsAsTheServerReceivesThem) {
  struct Case {
    std::uint64_t block;
    std::string error;
    std::string request;  // hex; empty: nothing sent
  };
  const Case cases[] = {
      {0, "ok", kPoolField + "1000"},
      {17'000'000, "ok", kPoolField + "10c0cc8d08"},
      {4294967295u, "ok", kPoolField + "10ffffffff0f"},
      {1ull << 32, "gRPC error: Invalid argument: block number 4294967296 is out of the service's 32-bit range", ""},
  };
  for (const auto& c : cases) {
    const auto source = fresh_source();
    // One empty message is an empty response: no positions and no error.
    server().script({.path = kGetPoolPositionsPath, .messages = {""}});
    EXPECT_EQ(error_of(pool_positions_at_block(source, kPool, c.block)), c.error);
    const auto calls = server().calls();
    if (c.request.empty()) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, kGetPoolPositionsPath);
    EXPECT_EQ(hex(calls[0].request), c.request);
  }
}

// Call failures carry both prefixes. In 0a020a00 the position holds key 0a, a length-delimited
// tick_lower, so the wire type check fails and the text names the inner field before the outer.
// Without a configuration the error comes from connecting and has no prefix.
TEST(PoolPositions, CallFailuresCarryTheGrpcPrefix) {
  const auto source = fresh_source();
  server().script({.path = kGetPoolPositionsPath, .code = 5, .details = "no pool"});
  EXPECT_EQ(error_of(pool_positions_at_block(source, kPool, 1)),
            "gRPC error: gRPC status: status: 'Some requested entity was not found', self: \"no pool\"");
  server().script({.path = kGetPoolPositionsPath, .messages = {unhex("0a020a00")}});
  EXPECT_EQ(error_of(pool_positions_at_block(source, kPool, 1)),
            "gRPC error: gRPC status: status: 'Internal error', self: \"failed to decode Protobuf message: "
            "SelectedPoolPosition.tick_lower: GetPoolPositionsResponse.positions: invalid wire type: LengthDelimited "
            "(expected Varint)\"");
  EXPECT_EQ(error_of(pool_positions_at_block(market::service::DataSource{}, kPool, 1)), "gRPC configuration missing");
}

// An empty answer to the block lookup means no block exists. The error keeps the half second, and
// the positions are never asked for. An answer whose field 1 holds number 15,000,000 makes the
// positions request carry that block.
TEST(PoolPositions, AtTimestampAsksForTheLastBlockBefore) {
  const auto when = at("2024-01-01T00:00:00.5Z");
  {
    const auto source = fresh_source();
    server().script({.path = kGetLastBlockBeforeTimestampPath, .messages = {""}});
    server().script({.path = kGetPoolPositionsPath, .messages = {""}});
    EXPECT_EQ(error_of(pool_positions_at_timestamp(source, kPool, when)),
              "No block found before timestamp 2024-01-01 00:00:00.500 UTC");
    const auto calls = server().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, kGetLastBlockBeforeTimestampPath);
    EXPECT_EQ(hex(calls[0].request), "088081c8ac06");
  }
  {
    const auto source = fresh_source();
    // block 15,000,000 = c0 c3 93 07
    server().script({.path = kGetLastBlockBeforeTimestampPath, .messages = {unhex("0a05" "08c0c39307")}});
    server().script({.path = kGetPoolPositionsPath, .messages = {response_of({"5001"})}});
    auto rows = pool_positions_at_timestamp(source, kPool, when);
    ASSERT_TRUE(rows) << rows.error().message();
    EXPECT_EQ(rows->size(), 1u);
    const auto calls = server().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].path, kGetPoolPositionsPath);
    EXPECT_EQ(hex(calls[1].request), kPoolField + "10c0c39307");
  }
}

}  // namespace
}  // namespace corvane::market::service
