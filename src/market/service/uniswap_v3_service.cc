/*
 * Encodes the two Uniswap V3 requests and makes their calls. Pool positions come back as one unary
 * answer, decoded here. Exchange rates come back as a stream, decoded message by message by
 * MessageStream.
 */
#include "market/service/uniswap_v3_service.h"

#include "market/service/grpc_client.h"
#include "market/service/protobuf_wire.h"

namespace corvane::market::service {

namespace {

void append_address(std::string& out, const AddressBytes& address) {
  // Field 1 with length 20 gives the leading bytes 0A 14, the tag of field 1 as bytes, followed by
  // the 20 address bytes.
  protobuf::append_bytes_field(out, 1, address);
}

// Only present fields are written; the optional form puts a present 0 on the wire, unlike a plain
// proto3 scalar.
void append_present(std::string& out, std::uint32_t tag, const std::optional<std::uint32_t>& value) {
  if (value) protobuf::append_optional_varint_field(out, tag, *value);
}

}  // namespace

std::string encode(const GetPoolPositionsRequest& request) {
  std::string out;
  append_address(out, request.pool_address);
  append_present(out, 2, request.block_number);
  return out;
}

std::string encode(const GetExchangeRatesRequest& request) {
  std::string out;
  append_address(out, request.pool_address);
  append_present(out, 2, request.start_block);
  append_present(out, 3, request.end_block);
  return out;
}

tl::expected<protobuf::GetPoolPositionsResponse, ClientError> GrpcClient::get_pool_positions(
    const GetPoolPositionsRequest& request) {
  auto answer = unary_call(kGetPoolPositionsPath, encode(request));
  if (!answer) return tl::unexpected(std::move(answer.error()));
  auto response = protobuf::decode_pool_positions_response(*answer);
  // A received answer that fails to decode becomes an Internal status, so callers see one
  // ClientError type for both transport and content faults.
  if (!response) {
    return tl::unexpected(ClientError::status({StatusCode::Internal, response.error().to_string(), {}}));
  }
  return std::move(*response);
}

tl::expected<MessageStream<protobuf::ExchangeRate>, ClientError> GrpcClient::get_exchange_rates(
    const GetExchangeRatesRequest& request) {
  auto stream = stream_call(kGetExchangeRatesPath, encode(request));
  if (!stream) return tl::unexpected(std::move(stream.error()));
  return MessageStream<protobuf::ExchangeRate>(std::move(*stream), protobuf::decode_exchange_rate);
}

}  // namespace corvane::market::service
