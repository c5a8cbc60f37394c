// The pool-call query against the loopback service: argument checks, the trace request, and the
// rows of the trace stream.

#include "market/service/pool_calls.h"

#include "market/service/trace_service.h"
#include "market/service/test_support.h"
#include "records/content.h"

namespace corvane::market::service {
namespace {

using market::service::kGetTracesPath;
using namespace testing;  // the loopback server, the pool constants, the texts of results

// Four repeated field-4 entries, each a key byte 22, a length byte 04 and a four-byte selector.
// The first matches the burn input below and the last the swap input, and every expected request
// ends with them.
const std::string kSelectors = "2204a34123a7" "22044f1eb3d8" "22043c8a7d8d" "2204128acb08";

// Left-pads a hex tail with zeros to 64 hex digits, one 32-byte argument word: word("03e8") is 60
// zeros then 03e8, the amount 1000 of the swap input.
std::string word(std::string_view tail_hex) { return std::string(64 - tail_hex.size(), '0') + std::string(tail_hex); }

// swap(recipient 0xab, zeroForOne true, amountSpecified 1000, sqrtPriceLimitX96 1)
const std::string kSwapInput = "128acb08" + word("ab") + word("01") + word("03e8") + word("01");
// burn(tickLower -60, tickUpper 60, amount 5)
const std::string kBurnInput = "a34123a7" + word(std::string(58, 'f') + "ffc4") + word("3c") + word("05");
// The decoder names this selector flash, which is not one of the four calls, so a trace carrying
// it fails the whole query.
const std::string kFlashInput = "490e6cbc" + word("ab") + word("01") + word("01") + word("80");

struct Trace {
  std::uint32_t block = 0;
  std::uint32_t tx_index = 0;
  std::string from;  // hex
  std::optional<std::string> error;
  std::string input;  // hex
};

// Writes the same tags TraceRow reads: 1 block, 2 tx_index, 4 address_from, 8 error, 10 input. A
// zero block or index is left out and reads back as 0. An error is written whenever it is set, so
// an empty error still arrives as a present field.
std::string encode_trace(const Trace& t) {
  std::string out;
  market::service::protobuf::append_varint_field(out, 1, t.block);
  market::service::protobuf::append_varint_field(out, 2, t.tx_index);
  market::service::protobuf::append_bytes_field(out, 4, unhex(t.from));
  if (t.error) market::service::protobuf::append_bytes_field(out, 8, *t.error);
  market::service::protobuf::append_bytes_field(out, 10, unhex(t.input));
  return out;
}

std::vector<std::string> stream_of(const std::vector<Trace>& traces) {
  std::vector<std::string> out;
  for (const auto& t : traces) out.push_back(encode_trace(t));
  return out;
}

// The block numbers used here pass the argument checks, so any failure comes from the stream or
// the decoding.
tl::expected<PoolCallRows, errors::ChainedError> calls_of(market::service::GrpcClient& client, std::uint64_t begin,
                                                          std::uint64_t end) {
  return uniswap_v3_pool_calls(client, kPool, BlockNumberOrTimestamp::block(begin), BlockNumberOrTimestamp::block(end),
                               {}, {});
}

// Every case is refused before the server sees a request, even block 2^32+5 = 4294967301, one
// above the 32-bit range. Limit is checked before begin, so the first case reports the limit
// although its begin is also a time.
TEST(PoolCalls, ArgumentChecksComeFirstAndSendNothing) {
  const auto time = BlockNumberOrTimestamp::timestamp(at("2024-01-01T00:00:00Z"));
  const auto block = BlockNumberOrTimestamp::block(5);
  struct Case {
    BlockNumberOrTimestamp begin;
    std::optional<BlockNumberOrTimestamp> end;
    std::optional<std::uint32_t> limit, offset;
    std::string error;
  };
  const Case cases[] = {
      {time, block, 1, std::nullopt, "Limit must not be provided"},
      {block, block, std::nullopt, 0, "Offset must not be provided"},
      {time, block, std::nullopt, std::nullopt, "Begin block number must be provided"},
      {block, std::nullopt, std::nullopt, std::nullopt, "End block number must be provided"},
      {block, time, std::nullopt, std::nullopt, "End block number must be provided"},
      {BlockNumberOrTimestamp::block((1ull << 32) + 5), block, std::nullopt, std::nullopt,
       "gRPC error: Invalid argument: block number 4294967301 is out of the service's 32-bit range"},
  };
  const auto source = fresh_source();
  market::service::GrpcClient client(**source.grpc_endpoint());
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(uniswap_v3_pool_calls(client, kPool, c.begin, c.end, c.limit, c.offset)), c.error);
  }
  EXPECT_TRUE(server().calls().empty());
}

// The pool field comes first, then begin as field 2 (key 10), then end as field 3 (key 18), then
// the selectors. A zero is left out, so 0..9 drops begin and 0..0 drops both. 17,000,000 encodes
// as c0 cc 8d 08 and 4294967295 as ff ff ff ff 0f.
TEST(PoolCalls, TraceRequestBytes) {
  struct Case {
    std::uint64_t begin, end;
    std::string request;
  };
  const Case cases[] = {
      {5, 9, kPoolField + "1005" "1809" + kSelectors},
      {0, 9, kPoolField + "1809" + kSelectors},
      {0, 0, kPoolField + kSelectors},
      {17'000'000, 4294967295u, kPoolField + "10c0cc8d08" "18ffffffff0f" + kSelectors},
  };
  for (const auto& c : cases) {
    // Each case gets a new source, so calls() is expected to hold only this case's single request.
    const auto source = fresh_source();
    market::service::GrpcClient client(**source.grpc_endpoint());
    ASSERT_EQ(error_of(calls_of(client, c.begin, c.end)), "ok");
    const auto calls = server().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, kGetTracesPath);
    EXPECT_EQ(hex(calls[0].request), c.request);
  }
}

// A trace with an error, even an empty one, or at block 0 gives no row and does not end the query;
// duplicates are both kept. An oversized from fails the query although its trace also failed,
// because the address is converted first. One refused call discards rows already decoded, such as
// the swap before the flash.
TEST(PoolCalls, RowsOfTheTraceStream) {
  const std::string from = "00000000000000000000000000000000000000aa";
  struct Case {
    std::vector<Trace> traces;
    std::string error;              // "ok": the rows
    std::vector<std::string> rows;  // call name, block, trace index
  };
  const Case cases[] = {
      {{}, "ok", {}},
      {{{10, 1, from, std::nullopt, kSwapInput}, {11, 2, from, "reverted", "00"}, {12, 3, from, std::nullopt,
                                                                                   kBurnInput}},
       "ok",
       {"Swap 10 1", "Burn 12 3"}},
      {{{10, 1, from, "", kSwapInput}}, "ok", {}},                 // an empty error is still an error
      {{{0, 1, from, std::nullopt, kSwapInput}}, "ok", {}},         // block 0
      {{{7, 4, from, std::nullopt, kSwapInput}, {7, 4, from, std::nullopt, kSwapInput}}, "ok", {"Swap 7 4", "Swap 7 4"}},
      {{{10, 1, from + "00", "reverted", ""}}, "input string has an invalid number of bytes", {}},
      {{{10, 1, from, std::nullopt, kSwapInput}, {11, 1, from, std::nullopt, kFlashInput}},
       "Function flash not supported", {}},
      {{{10, 1, from, std::nullopt, "00000000"}}, "Cannot match function selector 0x00000000", {}},
      {{{10, 1, from, std::nullopt, "a34123"}}, "call data of 3 bytes is shorter than a function selector", {}},
  };
  for (const auto& c : cases) {
    const auto source = fresh_source();
    server().script({.path = kGetTracesPath, .messages = stream_of(c.traces)});
    market::service::GrpcClient client(**source.grpc_endpoint());
    auto rows = calls_of(client, 1, 20);
    ASSERT_EQ(error_of(rows), c.error) << c.traces.size();
    if (!rows) continue;
    std::vector<std::string> got;
    for (const auto& row : *rows) {
      got.push_back(row.call_name + " " + std::to_string(row.block_number) + " " + std::to_string(row.trace_index));
      // The stream carries no time, so every row has the epoch.
      EXPECT_EQ(row.timestamp, (market::data::DateTime{0, 0}));
      EXPECT_EQ(row.from, (AddressBytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xaa}));
    }
    EXPECT_EQ(got, c.rows);
  }
}

// An empty from gives the zero address, and the row's data is a map whose keys are the swap's
// parameter names in signature order.
TEST(PoolCalls, SwapRowArguments) {
  const auto source = fresh_source();
  server().script({.path = kGetTracesPath, .messages = stream_of({{10, 1, "", std::nullopt, kSwapInput}})});
  market::service::GrpcClient client(**source.grpc_endpoint());
  auto rows = calls_of(client, 1, 20);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 1u);
  const auto& row = (*rows)[0];
  EXPECT_EQ(row.from, AddressBytes{});
  // get returns null unless the data holds a map, and the assertion stops the test before the loop
  // in that case.
  const auto* map = row.data.get<records::Content::Map>();
  ASSERT_NE(map, nullptr);
  std::vector<std::string> keys;
  for (const auto& [key, value] : *map) keys.push_back(*key.get<std::string>());
  EXPECT_EQ(keys, (std::vector<std::string>{"recipient", "zeroForOne", "amountSpecified", "sqrtPriceLimitX96"}));
}

// A status after streamed messages ends the query with the status text alone, and the swap
// streamed before it is lost. A status with no messages gets the "gRPC status: " prefix. Neither
// carries the "gRPC error: " prefix that the positions query shows.
TEST(PoolCalls, StatusesEndTheQueryWithTheirOwnText) {
  const auto source = fresh_source();
  const std::string from = "aa";
  server().script({.path = kGetTracesPath,
                   .messages = stream_of({{10, 1, from, std::nullopt, kSwapInput}}),
                   .code = 14,
                   .details = "gone"});
  market::service::GrpcClient client(**source.grpc_endpoint());
  EXPECT_EQ(error_of(calls_of(client, 1, 20)), "status: 'The service is currently unavailable', self: \"gone\"");
  server().script({.path = kGetTracesPath, .code = 14, .details = "down"});
  EXPECT_EQ(error_of(calls_of(client, 1, 20)),
            "gRPC status: status: 'The service is currently unavailable', self: \"down\"");
}

// from_trace left-pads a short address to 20 bytes, so "01" ends in 1. It keeps block 42 unless an
// error is set, even an empty one, which makes it 0. It refuses a 21-byte address even when an
// error is set.
TEST(PoolCalls, RawCallFromTrace) {
  struct Case {
    std::string from;  // hex
    std::optional<std::string> error;
    std::string result;  // "ok" or the error
    AddressBytes address;
    std::uint64_t block;
  };
  AddressBytes one{};
  one[19] = 1;
  const Case cases[] = {
      {"", std::nullopt, "ok", {}, 42},
      {"01", std::nullopt, "ok", one, 42},
      {"01", "", "ok", one, 0},
      {std::string(42, '0'), "x", "input string has an invalid number of bytes", {}, 0},
  };
  for (const auto& c : cases) {
    market::service::protobuf::TraceRow trace;
    trace.block_number = 42;
    trace.tx_index = 3;
    trace.address_from = unhex(c.from);
    trace.error = c.error;
    trace.input = "\x01\x02";
    auto raw = RawPoolCall::from_trace(trace);
    ASSERT_EQ(error_of(raw), c.result);
    if (!raw) continue;
    EXPECT_EQ(raw->from, c.address);
    EXPECT_EQ(raw->block_number, c.block);
    EXPECT_EQ(raw->trace_index, 3u);
    EXPECT_EQ(raw->data, "\x01\x02");
    EXPECT_EQ(raw->timestamp, (market::data::DateTime{0, 0}));
  }
  // Matching is exact and lower case: "Mint" fails and "collect" gives Collect.
  EXPECT_EQ(error_of(pool_call_name_from_str("Mint")), "Matching variant not found");
  EXPECT_EQ(pool_call_name_from_str("collect").value(), PoolCallName::Collect);
}

}  // namespace
}  // namespace corvane::market::service
