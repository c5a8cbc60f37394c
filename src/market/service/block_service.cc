/*
 * Runs the block queries over GrpcClient. The encoders build the request bodies. `lookup` and
 * `range` make the unary and streaming calls. `blocks_in_range` runs the shared path: it resolves
 * the endpoint, initialises the client, narrows the bounds to 32 bits, streams the range and
 * collects the rows. Configuration failures are returned unchanged, client failures get the "gRPC
 * error: " prefix from map_grpc_error, and stream failures are reported by stream_map_to_vec.
 * Every bound passes through block_number_to_wire or timestamp_to_wire before anything is sent.
 */
#include "market/service/block_service.h"

#include <limits>

#include <fmt/format.h>

#include "market/service/call_path.h"
#include "market/service/grpc_client.h"
#include "market/data/query_args.h"
#include "records/datetime.h"

namespace corvane::market::service {

namespace {

// This is the largest value the wire accepts and also the end sent when a range has no end, so an
// explicit end of 4294967295 and an absent end produce the same request.
constexpr std::uint32_t kOpenEnd = std::numeric_limits<std::uint32_t>::max();

tl::expected<std::optional<protobuf::BlockInfoMessage>, ClientError> lookup(GrpcClient& client, const char* path,
                                                                            std::uint32_t timestamp) {
  // Transport or status failures pass through unchanged, and the caller adds the "gRPC error: "
  // prefix.
  auto answer = client.unary_call(path, encode_block_timestamp_request(timestamp));
  if (!answer) return tl::unexpected(std::move(answer.error()));
  auto response = protobuf::decode_block_info_response(*answer);
  // A response that fails to decode becomes an Internal status whose details carry the decoder's
  // text, so it is reported like any other status failure.
  if (!response) {
    return tl::unexpected(ClientError::status({StatusCode::Internal, response.error().to_string(), {}}));
  }
  // An answer without a block field yields an empty optional rather than an error.
  return response->block;
}

tl::expected<MessageStream<protobuf::BlockInfoMessage>, ClientError> range(GrpcClient& client, const char* path,
                                                                           std::uint32_t start, std::uint32_t end,
                                                                           const char* reversed_text) {
  // A reversed range is refused here, before the stream call, so no request reaches the server.
  if (end < start) return tl::unexpected(ClientError::invalid_argument(reversed_text));
  auto stream = client.stream_call(path, encode_range_request(start, end));
  if (!stream) return tl::unexpected(std::move(stream.error()));
  // Messages are decoded one at a time as the stream is read, not up front.
  return MessageStream<protobuf::BlockInfoMessage>(std::move(*stream), protobuf::decode_block_info);
}

// Wraps the conversion, which cannot fail, in the expected type that stream_map_to_vec requires of
// its converter.
tl::expected<BlockInfo, errors::ChainedError> convert_block(const protobuf::BlockInfoMessage& message) {
  return block_info_from_message(message);
}

// Steps shared by the block queries: the endpoint, a client with its connection settings, the
// bounds on the wire, the call, then the collection of the stream.
template <class Bound, class ToWire>
BlocksResult blocks_in_range(const DataSource& source, const Bound& start, const std::optional<Bound>& end,
                             ToWire to_wire, bool by_number) {
  auto endpoint = source.grpc_endpoint();
  // Endpoint errors are returned without the gRPC prefix, which is why a missing [grpc] table
  // reads "gRPC configuration missing".
  if (!endpoint) return tl::unexpected(std::move(endpoint.error()));
  GrpcClient client(**endpoint);
  // Initialisation failures are chained with ChainedError::from instead of map_grpc_error, so
  // their text carries no "gRPC error: " prefix.
  if (auto init = client.get_or_init(); !init) return tl::unexpected(errors::ChainedError::from(init.error()));
  // The start is narrowed before the end, so when both are out of range the start's error is the
  // one reported.
  auto wire_start = to_wire(start);
  if (!wire_start) return tl::unexpected(map_grpc_error(wire_start.error()));
  std::uint32_t wire_end = kOpenEnd;
  if (end) {
    auto narrowed = to_wire(*end);
    if (!narrowed) return tl::unexpected(map_grpc_error(narrowed.error()));
    wire_end = *narrowed;
  }
  // The order check in `range` runs only after both bounds have been narrowed. For example, an end
  // of 1969-12-31T23:59:59Z with an epoch start reports the 32-bit range error, not the
  // reversed-range text.
  auto stream = by_number ? client.get_blocks_by_number(*wire_start, wire_end)
                          : client.get_blocks_by_timestamp(*wire_start, wire_end);
  if (!stream) return tl::unexpected(map_grpc_error(stream.error()));
  return stream_map_to_vec(std::move(*stream), convert_block);
}

}  // namespace

std::string encode_range_request(std::uint32_t start, std::uint32_t end) {
  std::string out;
  // A zero value is left out of the bytes entirely, as the encoder tests show:
  // encode_range_request(300, 0) carries only field 1.
  protobuf::append_varint_field(out, 1, start);
  protobuf::append_varint_field(out, 2, end);
  return out;
}

std::string encode_block_timestamp_request(std::uint32_t timestamp) {
  std::string out;
  protobuf::append_varint_field(out, 1, timestamp);
  return out;
}

BlockInfo block_info_from_message(const protobuf::BlockInfoMessage& message) {
  // The 32-bit wire seconds become whole seconds with a zero fraction.
  return BlockInfo{message.number, DateTime{static_cast<std::int64_t>(message.timestamp), 0}};
}

tl::expected<std::uint32_t, ClientError> block_number_to_wire(std::uint64_t number) {
  // Anything above 4294967295 is refused rather than truncated. For example, 2^32 + 5 reports
  // 4294967301.
  if (number > kOpenEnd) {
    return tl::unexpected(
        ClientError::invalid_argument(fmt::format("block number {} is out of the service's 32-bit range", number)));
  }
  return static_cast<std::uint32_t>(number);
}

tl::expected<std::uint32_t, ClientError> timestamp_to_wire(const DateTime& time) {
  // Only whole seconds are checked and sent, and the fraction is dropped. So
  // 1970-01-02T00:00:00.999Z goes out as 86400, and any negative second count is refused.
  if (time.seconds < 0 || time.seconds > static_cast<std::int64_t>(kOpenEnd)) {
    return tl::unexpected(ClientError::invalid_argument(
        fmt::format("timestamp {} is out of the service's 32-bit range", records::datetime_text(time))));
  }
  return static_cast<std::uint32_t>(time.seconds);
}

tl::expected<MessageStream<protobuf::BlockInfoMessage>, ClientError> GrpcClient::get_blocks_by_number(
    std::uint32_t start, std::uint32_t end) {
  // The reversed-range text names the service's own request fields.
  return range(*this, kGetBlocksByNumberPath, start, end, "end_block must be greater than or equal to start_block");
}

tl::expected<MessageStream<protobuf::BlockInfoMessage>, ClientError> GrpcClient::get_blocks_by_timestamp(
    std::uint32_t start, std::uint32_t end) {
  return range(*this, kGetBlocksByTimestampPath, start, end,
               "end_timestamp must be greater than or equal to start_timestamp");
}

tl::expected<std::optional<protobuf::BlockInfoMessage>, ClientError> GrpcClient::get_first_block_after_timestamp(
    std::uint32_t timestamp) {
  return lookup(*this, kGetFirstBlockAfterTimestampPath, timestamp);
}

tl::expected<std::optional<protobuf::BlockInfoMessage>, ClientError> GrpcClient::get_last_block_before_timestamp(
    std::uint32_t timestamp) {
  return lookup(*this, kGetLastBlockBeforeTimestampPath, timestamp);
}

// Both range queries use the same template and differ only in the narrowing function and which
// stream call is made.
BlocksResult blocks_from_interval_by_number(const DataSource& source, std::uint64_t start,
                                            std::optional<std::uint64_t> end) {
  return blocks_in_range(source, start, end, block_number_to_wire, true);
}

BlocksResult blocks_from_interval_by_timestamp(const DataSource& source, const DateTime& start,
                                               const std::optional<DateTime>& end) {
  return blocks_in_range(source, start, end, timestamp_to_wire, false);
}

// Follows the same steps as blocks_in_range up to the call, but makes a single unary lookup.
tl::expected<std::optional<BlockInfo>, errors::ChainedError> block_before_timestamp(const DataSource& source,
                                                                                    const DateTime& time) {
  auto endpoint = source.grpc_endpoint();
  if (!endpoint) return tl::unexpected(std::move(endpoint.error()));
  GrpcClient client(**endpoint);
  if (auto init = client.get_or_init(); !init) return tl::unexpected(errors::ChainedError::from(init.error()));
  auto seconds = timestamp_to_wire(time);
  if (!seconds) return tl::unexpected(map_grpc_error(seconds.error()));
  auto block = client.get_last_block_before_timestamp(*seconds);
  if (!block) return tl::unexpected(map_grpc_error(block.error()));
  // The service having no such block is a successful empty answer. Callers that need a block turn
  // it into an error with no_block_before_timestamp_error.
  if (!*block) return std::optional<BlockInfo>();
  return std::optional<BlockInfo>(block_info_from_message(**block));
}

errors::ChainedError no_block_before_timestamp_error(const DateTime& time) {
  // The time is printed as UTC text that keeps its fraction, unlike the wire value, which is whole
  // seconds.
  return errors::ChainedError("No block found before timestamp " + market::data::utc_text(time));
}

errors::ChainedError no_block_for_timestamp_error(const DateTime& time) {
  // Prints the signed second count and drops the fraction: 00:00:00.5 on day two gives 86400, and
  // one second before the epoch gives -1.
  return errors::ChainedError(fmt::format("No block found for timestamp {}", time.seconds));
}

}  // namespace corvane::market::service
