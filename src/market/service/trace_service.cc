/*
 * Encodes a GetTraces request as protobuf fields and opens a server stream whose messages are each
 * decoded as a trace row.
 */
#include "market/service/trace_service.h"

#include "market/service/grpc_client.h"
#include "market/service/protobuf_wire.h"

namespace corvane::market::service {

std::string encode(const GetTracesRequest& request) {
  std::string out;
  protobuf::append_bytes_field(out, 1, request.contract);
  protobuf::append_varint_field(out, 2, request.start_block);
  protobuf::append_varint_field(out, 3, request.end_block);
  // Field 4 repeats once per selector, in order; an empty selector list writes nothing for it.
  for (const auto& selector : request.selectors) protobuf::append_bytes_field(out, 4, selector);
  protobuf::append_varint_field(out, 5, request.extra_option);
  return out;
}

tl::expected<MessageStream<protobuf::TraceRow>, ClientError> GrpcClient::get_traces(const GetTracesRequest& request) {
  auto stream = stream_call(kGetTracesPath, encode(request));
  // A failure to open the stream is passed on unchanged; decoding errors can arise only later, per
  // message.
  if (!stream) return tl::unexpected(std::move(stream.error()));
  return MessageStream<protobuf::TraceRow>(std::move(*stream), protobuf::decode_trace_row);
}

}  // namespace corvane::market::service
