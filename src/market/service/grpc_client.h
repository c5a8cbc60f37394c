#pragma once

// The client of the market-data gRPC service. Constructing a `GrpcClient` never fails
// and does no I/O; the connection settings are built on first use (`get_or_init`) and kept, a
// failure is tried again on the next use. One HTTP/2 channel per client, opened lazily and
// shared by its calls (a channel multiplexes them); a channel that failed to connect is opened
// again by the next call. Calls block the calling thread.
//
// Requests and responses travel as raw protobuf bytes; the service files (block_service.h) encode
// and decode them.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "market/service/client_error.h"
#include "market/service/data_source.h"
#include "market/service/protobuf_wire.h"

namespace grpc {
class Channel;
class ClientContext;
}  // namespace grpc

namespace corvane::market::service {

struct GetPoolPositionsRequest;
struct GetExchangeRatesRequest;
struct GetTracesRequest;

// Where and how to connect, from the endpoint's url.
struct EndpointSettings {
  std::string target;      // "host:port" as gRPC names it (an IPv6 host in brackets)
  std::string host;        // the url's host: the TLS server name
  bool tls = false;        // scheme https, in any letter case
  std::string root_certs;  // PEM, for TLS: the trust store the server's certificate is checked against
};

struct GrpcConnection {
  EndpointSettings endpoint;
  std::optional<std::string> api_key;
  bool enable_compression = false;
};

// The largest response message the client accepts; a larger one fails the call with a status.
inline constexpr int kMaxReceiveMessageBytes = 4 * 1024 * 1024;

// Puts the configured key on every request as "x-api-key", or refuses the call.
class ApiKeyInterceptor {
 public:
  explicit ApiKeyInterceptor(std::optional<std::string> api_key) : api_key_(std::move(api_key)) {}
  // {InvalidArgument, "invalid api key"} when the key holds a byte that is not a visible ASCII
  // character or a space; then nothing is sent.
  std::optional<GrpcStatus> call(grpc::ClientContext& context) const;

 private:
  std::optional<std::string> api_key_;
};

// The answer of a server-streaming call, read one message at a time. Dropping it before its end
// cancels the call.
class RawResponseStream {
 public:
  struct Impl;
  explicit RawResponseStream(std::unique_ptr<Impl> impl);
  RawResponseStream(RawResponseStream&&) noexcept;
  RawResponseStream& operator=(RawResponseStream&&) noexcept;
  ~RawResponseStream();

  // The next message; none at the end of the stream; a status when the stream fails.
  tl::expected<std::optional<std::string>, GrpcStatus> next();

 private:
  std::unique_ptr<Impl> impl_;
};

// A response stream decoded message by message; a message that cannot be decoded ends the stream
// with {Internal, the decoder's text}.
template <class M>
class MessageStream {
 public:
  using Decoder = protobuf::Decoded<M> (*)(std::string_view);
  MessageStream(RawResponseStream raw, Decoder decode) : raw_(std::move(raw)), decode_(decode) {}

  tl::expected<std::optional<M>, GrpcStatus> next() {
    auto bytes = raw_.next();
    if (!bytes) return tl::unexpected(std::move(bytes.error()));
    if (!*bytes) return std::optional<M>();
    auto message = decode_(**bytes);
    if (!message) return tl::unexpected(GrpcStatus{StatusCode::Internal, message.error().to_string(), {}});
    return std::optional<M>(std::move(*message));
  }

 private:
  RawResponseStream raw_;
  Decoder decode_;
};

class GrpcClient {
 public:
  // Copies the endpoint; never fails; the url is not examined yet.
  explicit GrpcClient(EndpointDescriptor descriptor);
  ~GrpcClient();
  GrpcClient(const GrpcClient&) = delete;
  GrpcClient& operator=(const GrpcClient&) = delete;

  // The connection settings, built once. Fails with `Transport` when the url is not a URI or an
  // https url finds no trusted root certificate, and with `InvalidArgument` when an API key would
  // travel in clear text to another machine; the next call tries again.
  tl::expected<const GrpcConnection*, ClientError> get_or_init();

  // One request, one answer message. An answer without a message is {Internal, "Missing response
  // message."}.
  tl::expected<std::string, ClientError> unary_call(const std::string& path, const std::string& request);
  // One request, a stream of answers. A status that ends the call before its first message fails
  // here, before a stream exists.
  tl::expected<RawResponseStream, ClientError> stream_call(const std::string& path, const std::string& request);

  // chain.v1.BlockService (block_service.cc). Range bounds are checked: end before start fails
  // with `InvalidArgument` and nothing is sent.
  tl::expected<MessageStream<protobuf::BlockInfoMessage>, ClientError> get_blocks_by_number(std::uint32_t start,
                                                                                             std::uint32_t end);
  tl::expected<MessageStream<protobuf::BlockInfoMessage>, ClientError> get_blocks_by_timestamp(std::uint32_t start,
                                                                                                std::uint32_t end);
  tl::expected<std::optional<protobuf::BlockInfoMessage>, ClientError> get_first_block_after_timestamp(
      std::uint32_t timestamp);
  tl::expected<std::optional<protobuf::BlockInfoMessage>, ClientError> get_last_block_before_timestamp(
      std::uint32_t timestamp);

  // protocols.v1.UniswapV3Service (uniswap_v3_service.cc). A response that cannot be decoded is
  // {Internal, the decoder's text}.
  tl::expected<protobuf::GetPoolPositionsResponse, ClientError> get_pool_positions(
      const GetPoolPositionsRequest& request);
  tl::expected<MessageStream<protobuf::ExchangeRate>, ClientError> get_exchange_rates(
      const GetExchangeRatesRequest& request);
  // index.v1.TraceService (trace_service.cc).
  tl::expected<MessageStream<protobuf::TraceRow>, ClientError> get_traces(const GetTracesRequest& request);

  // "GrpcClient { descriptor: EndpointDescriptor { … } }": never shows the key.
  [[nodiscard]] std::string debug_text() const;

 private:
  struct Call;
  tl::expected<Call, ClientError> start_call(const std::string& path, const std::string& request);
  std::shared_ptr<grpc::Channel> channel(const GrpcConnection& connection);
  ClientError call_failure(const std::shared_ptr<grpc::Channel>& channel, GrpcStatus status);

  EndpointDescriptor descriptor_;
  std::mutex init_mutex_;
  std::unique_ptr<const GrpcConnection> connection_;
  std::mutex channel_mutex_;
  std::shared_ptr<grpc::Channel> channel_;
};

// Builds the endpoint settings of a url (get_or_init's work, without the cell).
tl::expected<EndpointSettings, ClientError> build_endpoint_settings(const EndpointDescriptor& descriptor);

}  // namespace corvane::market::service
