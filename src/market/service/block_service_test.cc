// The block service against the scripted service on loopback: request bytes as the server
// receives them, answers decoded, the call path's failures and the lookup texts.

#include "market/service/block_service.h"

#include <gtest/gtest.h>

#include "market/service/call_path.h"
#include "market/service/grpc_client.h"
#include "market/service/testing/loopback_server.h"
#include "records/datetime.h"

// Its own namespace: the test program builds its files as one unit, and the query tests define
// fixtures of the same names.
namespace corvane::market::service::block_service_cases {
namespace {

using testing::hex;
using testing::LoopbackServer;
using testing::unhex;

// This file has its own server instance, separate from the query tests' one, and each test resets
// it in SetUp.
LoopbackServer& block_server() {
  static LoopbackServer instance;
  return instance;
}

class BlockServiceTest : public ::testing::Test {
 protected:
  // Each test starts from a reset server and a source pointed at its URL, so scripts and recorded
  // calls never carry over between tests.
  void SetUp() override {
    block_server().reset();
    auto parsed = DataSource::parse("[grpc]\nurl = \"" + block_server().url() + "\"\n");
    ASSERT_TRUE(parsed);
    source_ = *parsed;
  }
  DataSource source_;
};

// Turns a result into "ok" or the chained error's message, so the cases can compare a single
// string.
template <class T>
std::string outcome_of(const tl::expected<T, errors::ChainedError>& r) {
  return r ? "ok" : r.error().message();
}

DateTime at(std::string_view text) { return *records::parse_datetime(text); }

// Unix second zero. Its one-field request encodes to no bytes at all.
const DateTime kEpoch{0, 0};

// Each case checks the returned text and what the server recorded. An empty path means the query
// had to fail before sending, so no call should be recorded.
TEST_F(BlockServiceTest, RequestBytesAsTheServerReceivesThem) {
  struct Case {
    std::function<std::string(const DataSource&)> call;
    std::string path;
    std::string request;  // hex; empty: nothing reaches the server
    std::string error;
  };
  // The cases cover bounded, open and single-block ranges; reversed bounds; numbers past 2^32;
  // times before 1970 and after the last 32-bit second; a fractional lookup time that is rounded
  // down; and an epoch lookup that sends an empty body.
  const Case cases[] = {
      {[](auto& s) { return outcome_of(blocks_from_interval_by_number(s, 0, 5)); }, kGetBlocksByNumberPath, "1005",
       "ok"},
      {[](auto& s) { return outcome_of(blocks_from_interval_by_number(s, 0, std::nullopt)); }, kGetBlocksByNumberPath,
       "10ffffffff0f", "ok"},
      {[](auto& s) { return outcome_of(blocks_from_interval_by_number(s, 7, 7)); }, kGetBlocksByNumberPath, "08071007",
       "ok"},
      {[](auto& s) { return outcome_of(blocks_from_interval_by_number(s, 5, 4)); }, "", "",
       "gRPC error: Invalid argument: end_block must be greater than or equal to start_block"},
      {[](auto& s) { return outcome_of(blocks_from_interval_by_number(s, (1ull << 32) + 5, std::nullopt)); }, "", "",
       "gRPC error: Invalid argument: block number 4294967301 is out of the service's 32-bit range"},
      {[](auto& s) { return outcome_of(blocks_from_interval_by_number(s, 1, 1ull << 32)); }, "", "",
       "gRPC error: Invalid argument: block number 4294967296 is out of the service's 32-bit range"},
      {[](auto& s) {
         // The .900 fraction is dropped, so the start on the wire is the whole second only.
         return outcome_of(blocks_from_interval_by_timestamp(s, at("1970-01-02T12:00:00.900Z"), std::nullopt));
       },
       kGetBlocksByTimestampPath, "08c0f40710ffffffff0f", "ok"},
      {[](auto& s) { return outcome_of(blocks_from_interval_by_timestamp(s, at("1970-01-02T00:00:00Z"), kEpoch)); },
       "", "", "gRPC error: Invalid argument: end_timestamp must be greater than or equal to start_timestamp"},
      {[](auto& s) { return outcome_of(blocks_from_interval_by_timestamp(s, kEpoch, at("1969-12-31T23:59:59Z"))); },
       "", "",
       "gRPC error: Invalid argument: timestamp 1969-12-31T23:59:59Z is out of the service's 32-bit range"},
      {[](auto& s) { return outcome_of(block_before_timestamp(s, at("2106-02-07T06:28:16Z"))); }, "", "",
       "gRPC error: Invalid argument: timestamp 2106-02-07T06:28:16Z is out of the service's 32-bit range"},
      {[](auto& s) { return outcome_of(block_before_timestamp(s, at("1970-01-02T00:00:00.999Z"))); },
       kGetLastBlockBeforeTimestampPath, "0880a305", "ok"},
      {[](auto& s) { return outcome_of(block_before_timestamp(s, kEpoch)); }, kGetLastBlockBeforeTimestampPath, "",
       "ok"},
  };
  block_server().script({.path = kGetLastBlockBeforeTimestampPath, .messages = {""}});
  for (const auto& c : cases) {
    block_server().reset();
    // Every lookup case gets a scripted empty answer, so lookups succeed with no block instead of
    // failing on a missing response.
    block_server().script({.path = kGetLastBlockBeforeTimestampPath, .messages = {""}});
    EXPECT_EQ(c.call(source_), c.error);
    const auto calls = block_server().calls();
    if (c.path.empty()) {
      EXPECT_TRUE(calls.empty()) << c.error;
      continue;
    }
    // Exactly one call is expected, so a retry or a second request would fail the case.
    ASSERT_EQ(calls.size(), 1u) << c.path;
    EXPECT_EQ(calls[0].path, c.path);
    EXPECT_EQ(hex(calls[0].request), c.request) << c.path;
  }
}

TEST_F(BlockServiceTest, StreamedBlocksBecomeRecordsInArrivalOrder) {
  block_server().script({.path = kGetBlocksByNumberPath,
                         .messages = {unhex("0807" "1080a305"), unhex("08ffffffff0f"), unhex("0803" "1801")}});
  // The requested range 1 to 9 only shapes the request, and the rows are whatever the script
  // streams.
  auto blocks = blocks_from_interval_by_number(source_, 1, 9);
  ASSERT_TRUE(blocks) << blocks.error().message();
  // The records must match the scripted messages one for one and in the same order; the largest
  // 32-bit number survives the widening unchanged.
  const std::vector<BlockInfo> want = {{7, at("1970-01-02T00:00:00Z")}, {4294967295u, kEpoch}, {3, kEpoch}};
  EXPECT_EQ(*blocks, want);
}

TEST_F(BlockServiceTest, LookupAnswers) {
  struct Case {
    std::string response;  // hex
    std::optional<BlockInfo> block;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"0a00", BlockInfo{0, kEpoch}},
      {"0a060807" "1080a305", BlockInfo{7, at("1970-01-02T00:00:00Z")}},
      {"0a020807" "0a04" "1080a305", BlockInfo{7, at("1970-01-02T00:00:00Z")}},  // merged
      {"1001" "0a00", BlockInfo{0, kEpoch}},
  };
  // Each case rescripts the lookup path and asks for the same time, so only the scripted response
  // varies.
  for (const auto& c : cases) {
    block_server().script({.path = kGetLastBlockBeforeTimestampPath, .messages = {unhex(c.response)}});
    auto block = block_before_timestamp(source_, at("1970-01-05T00:00:00Z"));
    ASSERT_TRUE(block) << c.response << ": " << block.error().message();
    EXPECT_EQ(*block, c.block) << c.response;
  }
  // Calls the client directly to reach the first-after lookup, which no query function wraps.
  GrpcClient client(*source_.grpc);
  block_server().script({.path = kGetFirstBlockAfterTimestampPath, .messages = {unhex("0a020805")}});
  auto first = client.get_first_block_after_timestamp(9);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)->number, 5u);
}

TEST_F(BlockServiceTest, CallPathFailures) {
  // The same decode failure as a stream error, used by the second stream case.
  const std::string decode_failure =
      "failed to decode Protobuf message: BlockInfo.number: invalid wire type: LengthDelimited (expected Varint)";
  struct Case {
    testing::Script script;
    std::string error;
  };
  const Case cases[] = {
      {{.path = kGetLastBlockBeforeTimestampPath},
       "gRPC error: gRPC status: status: 'Internal error', self: \"Missing response message.\""},
      {{.path = kGetLastBlockBeforeTimestampPath, .code = 5, .details = "no such block"},
       "gRPC error: gRPC status: status: 'Some requested entity was not found', self: \"no such block\""},
      {{.path = kGetLastBlockBeforeTimestampPath, .messages = {unhex("0a020a00")}},
       "gRPC error: gRPC status: status: 'Internal error', self: \"failed to decode Protobuf message: "
       "BlockInfo.number: BlockInfoResponse.block: invalid wire type: LengthDelimited (expected Varint)\""},
      {{.path = kGetBlocksByNumberPath, .messages = {unhex("0801")}, .code = 10, .repeat = 3},
       "stream error: status: 'The operation was aborted'"},
      {{.path = kGetBlocksByNumberPath, .messages = {unhex("0801"), unhex("0a00")}},
       "stream error: status: 'Internal error', self: \"" + decode_failure + "\""},
      {{.path = kGetBlocksByNumberPath, .code = 7, .details = "who?", .trailers = {{"reason", "key"}}},
       "gRPC error: gRPC status: status: 'The caller does not have permission to execute the specified operation', "
       "self: \"who?\", metadata: {\"reason\": \"key\"}"},
  };
  for (const auto& c : cases) {
    block_server().reset();
    block_server().script(c.script);
    // The query run is chosen from the script's path: the number range for stream scripts, and the
    // epoch lookup otherwise.
    const std::string got = c.script.path == std::string(kGetBlocksByNumberPath)
                                ? outcome_of(blocks_from_interval_by_number(source_, 1, 2))
                                : outcome_of(block_before_timestamp(source_, kEpoch));
    EXPECT_EQ(got, c.error);
  }
}

TEST_F(BlockServiceTest, EmptyStreamIsAnEmptyList) {
  // With no script for the path, the stream ends without messages, and the query returns an empty
  // list rather than an error.
  auto blocks = blocks_from_interval_by_number(source_, 1, 2);
  ASSERT_TRUE(blocks);
  EXPECT_TRUE(blocks->empty());
}

// A status in the answer's headers fails the call itself: no stream is handed out.
TEST_F(BlockServiceTest, StatusInTheHeadersFailsBeforeAStreamExists) {
  block_server().script({.path = kGetBlocksByTimestampPath, .code = 14, .details = "down"});
  GrpcClient client(*source_.grpc);
  auto stream = client.get_blocks_by_timestamp(1, 2);
  ASSERT_FALSE(stream);
  // The failure is a ClientError of kind Status from the stream call itself, not a stream error
  // raised later by next().
  EXPECT_EQ(stream.error().kind(), ClientError::Kind::Status);
  EXPECT_EQ(stream.error().to_string(), "gRPC status: status: 'The service is currently unavailable', self: \"down\"");
}

TEST_F(BlockServiceTest, ConvertFailureEndsTheCollectionUnchanged) {
  // Three messages are scripted so the test can show that the third is never converted once the
  // second fails.
  block_server().script({.path = kGetBlocksByNumberPath, .messages = {unhex("0801"), unhex("0802"), unhex("0803")}});
  GrpcClient client(*source_.grpc);
  auto stream = client.get_blocks_by_number(1, 3);
  ASSERT_TRUE(stream);
  int seen = 0;
  auto rows = stream_map_to_vec(std::move(*stream), [&](const protobuf::BlockInfoMessage& m)
                                                        -> tl::expected<std::uint32_t, errors::ChainedError> {
    ++seen;
    // The converter's own error must come back unchanged, with no "stream error: " prefix.
    if (m.number == 2) return tl::unexpected(errors::ChainedError("second block refused"));
    return m.number;
  });
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().message(), "second block refused");
  // Only two conversions run, which shows that collection stops at the first failure.
  EXPECT_EQ(seen, 2);
}

TEST(BlockLookupTexts, NoBlockErrors) {
  struct Case {
    std::string time;
    std::string before;
    std::string for_seconds;
  };
  // Each time is checked against both texts: the UTC text keeps the fraction, while the second
  // count drops it, including the negative count before the epoch.
  const Case cases[] = {
      {"1970-01-02T00:00:00.5Z", "No block found before timestamp 1970-01-02 00:00:00.500 UTC",
       "No block found for timestamp 86400"},
      {"1970-01-02T00:00:00.999Z", "No block found before timestamp 1970-01-02 00:00:00.999 UTC",
       "No block found for timestamp 86400"},
      {"1969-12-31T23:59:59Z", "No block found before timestamp 1969-12-31 23:59:59 UTC",
       "No block found for timestamp -1"},
      {"2023-05-01T12:00:00.000001Z", "No block found before timestamp 2023-05-01 12:00:00.000001 UTC",
       "No block found for timestamp 1682942400"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(no_block_before_timestamp_error(at(c.time)).message(), c.before);
    EXPECT_EQ(no_block_for_timestamp_error(at(c.time)).message(), c.for_seconds);
  }
}

TEST(BlockRequests, Encoders) {
  EXPECT_EQ(hex(encode_block_timestamp_request(86400)), "0880a305");
  // A zero value writes no field, so the body is empty.
  EXPECT_EQ(hex(encode_block_timestamp_request(0)), "");
  EXPECT_EQ(hex(encode_range_request(0, 4294967295u)), "10ffffffff0f");
  // Only the start field is written because the end is zero.
  EXPECT_EQ(hex(encode_range_request(300, 0)), "08ac02");
}

TEST(BlockConfiguration, MissingGrpcTableFailsEveryQuery) {
  auto source = DataSource::parse("[eth-rpc]\nurl = \"http://e\"\n");
  ASSERT_TRUE(source);
  // Every query fails with the endpoint's own text, before a client exists or any bound is
  // checked.
  EXPECT_EQ(outcome_of(blocks_from_interval_by_number(*source, 1, 2)), "gRPC configuration missing");
  EXPECT_EQ(outcome_of(blocks_from_interval_by_timestamp(*source, kEpoch, std::nullopt)), "gRPC configuration missing");
  EXPECT_EQ(outcome_of(block_before_timestamp(*source, kEpoch)), "gRPC configuration missing");
}

}  // namespace
}  // namespace corvane::market::service::block_service_cases
