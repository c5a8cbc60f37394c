// The Uniswap V3 and trace service messages: request bytes and the decoding of their answers.

#include <gtest/gtest.h>

#include "market/service/protobuf_wire.h"
#include "market/service/testing/loopback_server.h"
#include "market/service/trace_service.h"
#include "market/service/uniswap_v3_service.h"

// Its own namespace: the test program builds its files as one unit, and the query tests define
// fixtures of the same names.
namespace corvane::market::service::service_messages_cases {
namespace {

using testing::hex;
using testing::unhex;

const AddressBytes kPool = {0x1d, 0x42, 0x06, 0x4f, 0xc4, 0xbe, 0xb5, 0xf8, 0xaa, 0xf8,
                            0x5f, 0x46, 0x17, 0xae, 0x8b, 0x3b, 0x5b, 0x8b, 0xd8, 0x01};
// The pool encoded as field 1, length-delimited: key 0a, length 0x14 = 20, then the 20 bytes of
// kPool.
const std::string kPoolField = "0a14" "1d42064fc4beb5f8aaf85f4617ae8b3b5b8bd801";

TEST(ServiceMessages, RequestBytes) {
  struct Case {
    std::string got;
    std::string want;
  };
  // A present block number is written even when it is 0 (1000), and an absent one writes nothing.
  // 17,000,000 becomes c0 cc 8d 08, seven bits per byte, least significant first. The
  // exchange-rate request writes field 2 even at 0 but field 3 only when it is set. The trace
  // request leaves its zero numbers out, and its second element, given as {}, is still written as
  // four zero bytes.
  const Case cases[] = {
      {hex(encode(GetPoolPositionsRequest{kPool, 0})), kPoolField + "1000"},
      {hex(encode(GetPoolPositionsRequest{kPool, 17'000'000})), kPoolField + "10c0cc8d08"},
      {hex(encode(GetPoolPositionsRequest{kPool, 4294967295u})), kPoolField + "10ffffffff0f"},
      {hex(encode(GetPoolPositionsRequest{kPool, std::nullopt})), kPoolField},
      {hex(encode(GetExchangeRatesRequest{kPool, 7, std::nullopt})), kPoolField + "1007"},
      {hex(encode(GetExchangeRatesRequest{kPool, 7, 0})), kPoolField + "1007" "1800"},
      {hex(encode(GetExchangeRatesRequest{kPool, 0, 300})), kPoolField + "1000" "18ac02"},
      {hex(encode(GetTracesRequest{kPool, 0, 0, {}, 0})), kPoolField},
      {hex(encode(GetTracesRequest{kPool, 5, 9, {{0xa3, 0x41, 0x23, 0xa7}, {}}, 3})),
       kPoolField + "1005" "1809" "2204a34123a7" "220400000000" "2803"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ServiceMessages, PositionFields) {
  struct Case {
    std::string bytes;  // hex of one SelectedPoolPosition
    std::int32_t tick_lower;
    std::optional<std::uint64_t> token_id;
  };
  // A ten-byte varint of all ones is -1 once cut to 32 bits. 5000 sets token_id present with value
  // 0, which is not the same as absent.
  const Case cases[] = {
      {"08ffffffffffffffffff01", -1, std::nullopt},
      {"5000", 0, 0},
      {"", 0, std::nullopt},
      {"0805" "5007" "5009", 5, 9},  // the last occurrence wins
  };
  for (const auto& c : cases) {
    auto position = protobuf::decode_selected_pool_position(unhex(c.bytes));
    ASSERT_TRUE(position) << c.bytes;
    EXPECT_EQ(position->tick_lower, c.tick_lower) << c.bytes;
    EXPECT_EQ(position->token_id, c.token_id) << c.bytes;
  }
  // An empty response decodes to no positions, not to an error.
  auto empty = protobuf::decode_pool_positions_response("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->positions.empty());
}

TEST(ServiceMessages, ExchangeRateMessages) {
  struct Case {
    std::string bytes;  // hex
    std::string error;  // empty: decodes to `want`
    protobuf::ExchangeRate want;
  };
  // Field 3 is read as a 64-bit varint and cut to int32, so the ten-byte form gives -1. The one
  // byte of sqrt_price_x96 is kept as it is.
  const Case cases[] = {
      {"0807" "1201ff" "18ffffffffffffffffff01", "", {7, "\xff", -1}},
      {"0807" "2001" "2a00", "", {7, "", 0}},  // an unknown field 4 and 5 are skipped
      {"1005", "failed to decode Protobuf message: ExchangeRate.sqrt_price_x96: invalid wire type: Varint "
               "(expected LengthDelimited)", {}},
      {"1205ff", "failed to decode Protobuf message: ExchangeRate.sqrt_price_x96: buffer underflow", {}},
  };
  for (const auto& c : cases) {
    auto rate = protobuf::decode_exchange_rate(unhex(c.bytes));
    if (c.error.empty()) {
      ASSERT_TRUE(rate) << c.bytes << ": " << rate.error().to_string();
      EXPECT_EQ(*rate, c.want) << c.bytes;
    } else {
      ASSERT_FALSE(rate) << c.bytes;
      EXPECT_EQ(rate.error().to_string(), c.error);
    }
  }
}

}  // namespace
}  // namespace corvane::market::service::service_messages_cases
