/*
 * Checks the wire reader and writer against byte strings written in hex. It covers decoding of the
 * block, trace row, pool position and block lookup messages, the full text of each failure with
 * its message and field context, and the leaving out of zero varints when writing. Every error
 * table compares the whole to_string text, so the wording and the context order (innermost message
 * first) are fixed here.
 */
#include "market/service/protobuf_wire.h"

#include <gtest/gtest.h>

namespace corvane::market::service::protobuf {
namespace {

// Turns hex such as "08 01" into raw bytes: spaces are dropped first, and a trailing odd digit is
// ignored because only whole pairs are read.
std::string bytes_of(std::string_view spaced) {
  std::string h;
  for (char c : spaced)
    if (c != ' ') h += c;
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}
// Repeats a hex fragment n times, to build long varints and deeply nested groups.
std::string times(std::string_view h, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += h;
  return out;
}
// Reduces a result to "ok" or its full error text so that success and failure cases share one
// table.
template <class T>
std::string error_of(const Decoded<T>& d) {
  return d ? std::string("ok") : d.error().to_string();
}

TEST(ProtobufWire, BlockInfoFields) {
  // Field 1 is the varint 85 80 80 80 10, that is 5 + 16·2^28 = 2^32 + 5. Field 2 comes twice (2,
  // then e8 07 = 1000). Fields 3 to 6 use wire types 0, 5, 1 and 2, are unknown, and must be
  // skipped without error.
  auto block = decode_block_info(bytes_of("08 85 80 80 80 10  10 02 10 e8 07  18 05 25 00000000 29 0000000000000000 32 01 ff"));
  ASSERT_TRUE(block) << block.error().to_string();
  EXPECT_EQ(block->number, 5u);       // the low 32 bits of 2^32 + 5
  EXPECT_EQ(block->timestamp, 1000u);  // the last occurrence
  // Empty input is a valid message with every field at its default.
  EXPECT_EQ(*decode_block_info(""), BlockInfoMessage{});
  const std::string prefix = "failed to decode Protobuf message: ";
  struct Case {
    std::string got;
    std::string want;
  };
  // A key is (field << 3) | wire type: 0a is field 1 type 2, 0e is field 1 type 6, 1c is a field 3
  // end group. Nine ff bytes then 01 is the largest 64-bit varint; a last byte 02 overflows, and
  // an eleventh byte is too long. 80 80 80 80 10 is the key 2^32. In 1b 24, group 3 is opened but
  // group 4 is closed.
  const Case cases[] = {
      {error_of(decode_block_info(bytes_of("0a 00"))),
       prefix + "BlockInfo.number: invalid wire type: LengthDelimited (expected Varint)"},
      {error_of(decode_block_info(bytes_of("15 00000000"))),
       prefix + "BlockInfo.timestamp: invalid wire type: ThirtyTwoBit (expected Varint)"},
      {error_of(decode_block_info(bytes_of("08 80"))), prefix + "BlockInfo.number: invalid varint"},
      {error_of(decode_block_info(bytes_of("08" + times("ff", 10) + "01"))), prefix + "BlockInfo.number: invalid varint"},
      {error_of(decode_block_info(bytes_of("08" + times("ff", 9) + "02"))), prefix + "BlockInfo.number: invalid varint"},
      {error_of(decode_block_info(bytes_of("08" + times("ff", 9) + "01"))), "ok"},
      {error_of(decode_block_info(bytes_of("80 80 80 80 10"))), prefix + "invalid key value: 4294967296"},
      {error_of(decode_block_info(bytes_of("0e"))), prefix + "invalid wire type value: 6"},
      {error_of(decode_block_info(bytes_of("00"))), prefix + "invalid tag value: 0"},
      {error_of(decode_block_info(bytes_of("1a 05 01"))), prefix + "buffer underflow"},
      {error_of(decode_block_info(bytes_of("1d 0000"))), prefix + "buffer underflow"},
      {error_of(decode_block_info(bytes_of("1c"))), prefix + "unexpected end group tag"},
      {error_of(decode_block_info(bytes_of("1b 24"))), prefix + "unexpected end group tag"},
      {error_of(decode_block_info(bytes_of("1b 08 01 1c"))), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ProtobufWire, TraceRowFields) {
  // Fields 8 (42 00) and 5 (2a 00) are present with zero length, so those optionals hold empty
  // strings rather than nothing. Field 9 is absent and stays unset. The fields arrive out of
  // number order.
  auto row = decode_trace_row(bytes_of("08 2a 10 03 1a 01 30 22 02 aabb 42 00 2a 00 52 04 a9059cbb 3a 04 63616c6c 5a 01 01"));
  ASSERT_TRUE(row) << row.error().to_string();
  EXPECT_EQ(row->block_number, 42u);
  EXPECT_EQ(row->tx_index, 3u);
  EXPECT_EQ(row->trace_address, "0");
  EXPECT_EQ(row->address_from, "\xaa\xbb");
  ASSERT_TRUE(row->error);
  EXPECT_EQ(*row->error, "");
  ASSERT_TRUE(row->address_to);
  EXPECT_EQ(*row->address_to, "");
  EXPECT_FALSE(row->value);
  EXPECT_EQ(row->input, "\xa9\x05\x9c\xbb");
  EXPECT_EQ(row->call_type, "call");
  EXPECT_EQ(row->output, "\x01");
  auto plain = decode_trace_row(bytes_of("08 01"));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->error);
  EXPECT_FALSE(plain->address_to);
  const std::string prefix = "failed to decode Protobuf message: ";
  struct Case {
    std::string got;
    std::string want;
  };
  // In c3 28, a two-byte UTF-8 lead is followed by a byte that is not a continuation byte; ff
  // never occurs in UTF-8.
  const Case cases[] = {
      {error_of(decode_trace_row(bytes_of("50 01"))),
       prefix + "TraceRow.input: invalid wire type: Varint (expected LengthDelimited)"},
      {error_of(decode_trace_row(bytes_of("3a 01 ff"))),
       prefix + "TraceRow.call_type: invalid string value: data is not UTF-8 encoded"},
      {error_of(decode_trace_row(bytes_of("42 02 c3 28"))),
       prefix + "TraceRow.error: invalid string value: data is not UTF-8 encoded"},
      {error_of(decode_trace_row(bytes_of("52 05 01"))), prefix + "TraceRow.input: buffer underflow"},
      {error_of(decode_trace_row(bytes_of("10 ff"))), prefix + "TraceRow.tx_index: invalid varint"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ProtobufWire, PoolPositions) {
  // One position of 0x1e = 30 bytes: tick_lower is -10 as a ten-byte two's-complement varint, and
  // field 11 (58 07) is unknown and skipped.
  const std::string position =
      "08 f6ffffffffffffffff01 10 0a 1a 02 01f4 22 01 01 28 05 30 06 38 07 50 07 58 07";
  // After the first position come an unknown field 2 (12 01 00) and an empty second position (0a
  // 00), which decodes to all defaults.
  auto response = decode_pool_positions_response(bytes_of("0a 1e " + position + " 12 01 00 0a 00"));
  ASSERT_TRUE(response) << response.error().to_string();
  ASSERT_EQ(response->positions.size(), 2u);
  const auto& p = response->positions[0];
  EXPECT_EQ(p.tick_lower, -10);
  EXPECT_EQ(p.tick_upper, 10);
  EXPECT_EQ(p.liquidity, "\x01\xf4");
  EXPECT_EQ(p.owner, "\x01");
  EXPECT_EQ(p.initial_block_number, 5u);
  EXPECT_EQ(p.latest_block_number, 6u);
  EXPECT_EQ(p.num_events, 7u);
  EXPECT_EQ(p.token_id, std::optional<std::uint64_t>(7));
  EXPECT_EQ(response->positions[1], SelectedPoolPosition{});
  EXPECT_EQ(*decode_selected_pool_position(bytes_of(position)), p);

  const std::string prefix = "failed to decode Protobuf message: ";
  struct Case {
    std::string got;
    std::string want;
  };
  // Failures inside a position name SelectedPoolPosition before the outer positions context. In 0a
  // 01 08 96 01 the length 1 covers only the key 08, so its varint runs past that window. 13 and
  // 14 open and close group 2: 100 levels pass and 101 hit the limit. 4b 4c is an empty group 9
  // inside a position, which is skipped.
  const Case cases[] = {
      {error_of(decode_pool_positions_response(bytes_of("0a 02 0a 00"))),
       prefix +
           "SelectedPoolPosition.tick_lower: GetPoolPositionsResponse.positions: invalid wire type: LengthDelimited "
           "(expected Varint)"},
      {error_of(decode_pool_positions_response(bytes_of("0a 02 52 00"))),
       prefix + "SelectedPoolPosition.token_id: GetPoolPositionsResponse.positions: invalid wire type: LengthDelimited "
                "(expected Varint)"},
      {error_of(decode_pool_positions_response(bytes_of("0a 05 08 01"))),
       prefix + "GetPoolPositionsResponse.positions: buffer underflow"},
      {error_of(decode_pool_positions_response(bytes_of("0a 01 08 96 01"))),
       prefix + "GetPoolPositionsResponse.positions: delimited length exceeded"},
      {error_of(decode_pool_positions_response(bytes_of("08 01"))),
       prefix + "GetPoolPositionsResponse.positions: invalid wire type: Varint (expected LengthDelimited)"},
      {error_of(decode_pool_positions_response(bytes_of(times("13", 100) + times("14", 100)))), "ok"},
      {error_of(decode_pool_positions_response(bytes_of(times("13", 101) + times("14", 101)))),
       prefix + "recursion limit reached"},
      {error_of(decode_pool_positions_response(bytes_of("0a 02 4b 4c"))), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The answer of a block lookup comes from the network: lengths are checked against the bytes
// that remain, nesting stops at 100 levels.
TEST(ProtobufWire, BlockInfoResponse) {
  const std::string prefix = "failed to decode Protobuf message: ";
  struct Case {
    std::string bytes;
    std::string want;  // "none", "{number, timestamp}" or the error text
  };
  // The two block fields merge into one block: 7 from the first and 9 from the second. The length
  // ff ff ff ff 0f is 2^32 - 1, far past the bytes left. The last case nests 101 groups, one past
  // kRecursionLimit.
  const Case cases[] = {
      {"", "none"},
      {"0a 00", "{0, 0}"},
      {"0a 02 08 07  0a 02 10 09", "{7, 9}"},
      {"18 01  0a 02 08 07", "{7, 0}"},
      {"0a ff ff ff ff 0f 08", prefix + "BlockInfoResponse.block: buffer underflow"},
      {"0a 02 08", prefix + "BlockInfoResponse.block: buffer underflow"},
      {"08 01", prefix + "BlockInfoResponse.block: invalid wire type: Varint (expected LengthDelimited)"},
      {"1b" + times("1b", 100) + times("1c", 100) + "1c", prefix + "recursion limit reached"},
  };
  for (const auto& c : cases) {
    auto r = decode_block_info_response(bytes_of(c.bytes));
    // Renders each result as its error text, "none" when field 1 never came, or the block's two
    // numbers.
    std::string got = !r ? r.error().to_string()
                      : !r->block ? "none"
                                  : "{" + std::to_string(r->block->number) + ", " +
                                        std::to_string(r->block->timestamp) + "}";
    EXPECT_EQ(got, c.want) << c.bytes;
  }
}

TEST(ProtobufWire, VarintFieldsLeaveZeroOut) {
  std::string out;
  // Fields are appended in call order, not sorted by number. The zero for field 1 writes nothing,
  // 4294967295 takes five bytes (ff ff ff ff 0f), and 300 becomes ac 02.
  append_varint_field(out, 1, 0);
  append_varint_field(out, 2, 4294967295u);
  append_varint_field(out, 1, 300);
  EXPECT_EQ(out, bytes_of("10 ff ff ff ff 0f 08 ac 02"));
}

}  // namespace
}  // namespace corvane::market::service::protobuf
