/*
 * Runs gRPC calls against an endpoint given as a URL. The endpoint settings are parsed once and
 * cached under one mutex. The channel is created under a second mutex and dropped by call_failure
 * after a connection failure, so the next call reconnects. start_call attaches the API key and any
 * compression, opens a StreamingCall bounded by connect and silence limits, and reads the first
 * message at once so that failures to connect or early statuses come back as ClientError.
 * unary_call then drains the rest for the final status, while stream_call parks the first message
 * in a RawResponseStream that yields it before the remaining messages.
 */
#include "market/service/grpc_client.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <chrono>
#include <cstring>

#include <curl/curl.h>
#include <fmt/format.h>
#include <grpcpp/grpcpp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "logging/subscriber.h"
#include "market/service/streaming_call.h"

namespace corvane::market::service {

namespace {

constexpr std::string_view kLogTarget = "market_data::client";

// Owns a libcurl URL handle. Copying is deleted so the handle is cleaned up exactly once, and the
// handle is null if curl_url could not allocate it.
struct CurlUrl {
  CURLU* handle = curl_url();
  CurlUrl() = default;
  CurlUrl(const CurlUrl&) = delete;
  CurlUrl& operator=(const CurlUrl&) = delete;
  ~CurlUrl() { curl_url_cleanup(handle); }

  // Returns nullopt when the part is absent or curl fails. Otherwise it copies the string curl
  // allocated and then frees it.
  std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const {
    char* text = nullptr;
    if (curl_url_get(handle, which, &text, flags) != CURLUE_OK) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
  }
};

std::string lower(std::string text) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 0x7f.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The trust store: SSL_CERT_FILE when set, else OpenSSL's default certificate file. Certificates
// that cannot be read are skipped; the readable ones are handed to gRPC as PEM.
std::optional<std::string> load_root_certificates() {
  const char* env = std::getenv("SSL_CERT_FILE");
  // An empty SSL_CERT_FILE counts as unset.
  const char* path = env != nullptr && *env != '\0' ? env : X509_get_default_cert_file();
  BIO* in = BIO_new_file(path, "r");
  if (in == nullptr) return std::nullopt;
  // Reads every PEM entry in the file. Entries without a certificate are skipped when the
  // certificates are re-encoded below.
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  if (infos == nullptr) return std::nullopt;
  std::string pem;
  // If the memory BIO cannot be allocated, pem stays empty and the result is nullopt.
  BIO* out = BIO_new(BIO_s_mem());
  for (int i = 0; out != nullptr && i < sk_X509_INFO_num(infos); ++i) {
    const X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 != nullptr) PEM_write_bio_X509(out, info->x509);
  }
  if (out != nullptr) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    if (size > 0) pem.assign(data, static_cast<std::size_t>(size));
    BIO_free(out);
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  // With no usable certificate the result is nullopt, which build_endpoint_settings reports as a
  // transport error.
  if (pem.empty()) return std::nullopt;
  return pem;
}

}  // namespace

// ---- interceptor ----------------------------------------------------------------------------

std::optional<GrpcStatus> ApiKeyInterceptor::call(grpc::ClientContext& context) const {
  // Without a key no metadata is added and the call proceeds.
  if (!api_key_) return std::nullopt;
  for (const char c : *api_key_) {
    const auto byte = static_cast<unsigned char>(c);
    // gRPC refuses (and may abort on) any other byte in a metadata value.
    if (byte < 0x20 || byte > 0x7e) return GrpcStatus{StatusCode::InvalidArgument, "invalid api key", {}};
  }
  context.AddMetadata("x-api-key", *api_key_);
  return std::nullopt;
}

// ---- endpoint settings ----------------------------------------------------------------------

tl::expected<EndpointSettings, ClientError> build_endpoint_settings(const EndpointDescriptor& descriptor) {
  CurlUrl url;
  // A null handle only means curl_url failed to allocate.
  if (url.handle == nullptr) throw std::bad_alloc();
  // CURLU_NON_SUPPORT_SCHEME lets any scheme name parse. A malformed URL is a transport error.
  if (curl_url_set(url.handle, CURLUPART_URL, descriptor.url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return tl::unexpected(ClientError::transport());
  }
  auto scheme = url.part(CURLUPART_SCHEME);
  auto host = url.part(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return tl::unexpected(ClientError::transport());
  EndpointSettings out;
  // Only https, in any letter case, turns TLS on; every other scheme is plaintext.
  out.tls = lower(*scheme) == "https";
  out.host = *host;
  const auto port = url.part(CURLUPART_PORT);
  out.target = *host + ":" + port.value_or(out.tls ? "443" : "80");
  // The key may travel in plaintext only when it is explicitly allowed or the host is a loopback
  // address.
  if (descriptor.api_key && !out.tls && !descriptor.allow_insecure_api_key && !is_loopback_host(*host)) {
    return tl::unexpected(ClientError::invalid_argument(
        "refusing to send the API key over an unencrypted connection to " + *host));
  }
  if (out.tls) {
    auto roots = load_root_certificates();
    if (!roots) return tl::unexpected(ClientError::transport());
    out.root_certs = std::move(*roots);
  }
  return out;
}

// ---- calls ----------------------------------------------------------------------------------

struct RawResponseStream::Impl {
  std::shared_ptr<grpc::Channel> channel;  // kept open while the stream lives
  std::unique_ptr<StreamingCall> call;
  std::optional<std::string> pending;  // the first message, read before the stream was handed out
};

// impl carries the open call. first is the message read by start_call, or nullopt if the stream
// ended before sending one.
struct GrpcClient::Call {
  std::unique_ptr<RawResponseStream::Impl> impl;
  std::optional<std::string> first;
};

RawResponseStream::RawResponseStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RawResponseStream::RawResponseStream(RawResponseStream&&) noexcept = default;
RawResponseStream& RawResponseStream::operator=(RawResponseStream&&) noexcept = default;
RawResponseStream::~RawResponseStream() = default;

tl::expected<std::optional<std::string>, GrpcStatus> RawResponseStream::next() {
  Impl& s = *impl_;
  if (s.pending) {
    std::optional<std::string> out = std::move(s.pending);
    // A moved-from optional is still engaged, so without the reset the first message would be
    // returned again on every call.
    s.pending.reset();
    return out;
  }
  return s.call->next();
}

GrpcClient::GrpcClient(EndpointDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
GrpcClient::~GrpcClient() = default;

std::string GrpcClient::debug_text() const {
  return fmt::format("GrpcClient {{ descriptor: {} }}", descriptor_.debug_text());
}

tl::expected<const GrpcConnection*, ClientError> GrpcClient::get_or_init() {
  // A failed build leaves connection_ empty, so a later call parses the URL again.
  std::lock_guard lock(init_mutex_);
  if (connection_) return connection_.get();
  auto endpoint = build_endpoint_settings(descriptor_);
  if (!endpoint) return tl::unexpected(std::move(endpoint.error()));
  connection_ = std::make_unique<const GrpcConnection>(
      GrpcConnection{std::move(*endpoint), descriptor_.api_key, descriptor_.enable_compression});
  return connection_.get();
}

std::shared_ptr<grpc::Channel> GrpcClient::channel(const GrpcConnection& connection) {
  // Callers share one channel; a copy they hold stays usable after channel_ is reset.
  std::lock_guard lock(channel_mutex_);
  if (channel_) return channel_;
  const EndpointSettings& endpoint = connection.endpoint;
  std::shared_ptr<grpc::ChannelCredentials> credentials;
  if (endpoint.tls) {
    grpc::SslCredentialsOptions options;
    options.pem_root_certs = endpoint.root_certs;
    credentials = grpc::SslCredentials(options);
  } else {
    credentials = grpc::InsecureChannelCredentials();
  }
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(kMaxReceiveMessageBytes);
  if (!connection.enable_compression) {
    // Allowing only GRPC_COMPRESS_NONE in the bitset turns compression off on the channel.
    args.SetInt(GRPC_COMPRESSION_CHANNEL_ENABLED_ALGORITHMS_BITSET, 1 << GRPC_COMPRESS_NONE);
  }
  CORVANE_DEBUG(kLogTarget, "opening channel",
                {logging::field("target", endpoint.target), logging::field("tls", endpoint.tls)});
  channel_ = grpc::CreateCustomChannel(endpoint.target, credentials, args);
  return channel_;
}

// A call that failed because no connection could be made (refused, unresolvable, TLS handshake,
// or none made within the connect limit) is a transport failure; the channel is dropped so that
// the next call connects afresh.
ClientError GrpcClient::call_failure(const std::shared_ptr<grpc::Channel>& channel, GrpcStatus status) {
  // GetState(false) reads the state without starting a connection attempt. An Unavailable status
  // on a channel that is ready is a status error, not a transport error.
  if (status.code == StatusCode::Unavailable && channel->GetState(false) != GRPC_CHANNEL_READY) {
    CORVANE_DEBUG(kLogTarget, "connection failed", {logging::field("detail", status.message)});
    std::lock_guard lock(channel_mutex_);
    // The channel is cleared only if it is still the one that failed, so a channel that another
    // thread has created since then is kept.
    if (channel_ == channel) channel_.reset();
    return ClientError::transport();
  }
  return ClientError::status(std::move(status));
}

tl::expected<GrpcClient::Call, ClientError> GrpcClient::start_call(const std::string& path,
                                                                   const std::string& request) {
  auto connection = get_or_init();
  if (!connection) return tl::unexpected(std::move(connection.error()));
  auto context = std::make_unique<grpc::ClientContext>();
  // A key with bytes outside 0x20–0x7e fails here as InvalidArgument, before any channel is used.
  if (auto refused = ApiKeyInterceptor((*connection)->api_key).call(*context)) {
    return tl::unexpected(ClientError::status(std::move(*refused)));
  }
  if ((*connection)->enable_compression) context->set_compression_algorithm(GRPC_COMPRESS_GZIP);
  auto impl = std::make_unique<RawResponseStream::Impl>();
  impl->channel = channel(**connection);
  // No deadline on the whole call: a long answer that keeps arriving is read to its end. The
  // call's limits measure silence instead, so a stalled service still fails the call rather than
  // blocking its caller (and the engine behind it) for ever.
  impl->call = std::make_unique<StreamingCall>(impl->channel.get(), path, std::move(context), request,
                                               CallLimits{descriptor_.connect_timeout(), descriptor_.call_timeout()});
  // Reading the first message here surfaces connect failures and early statuses through
  // call_failure.
  auto first = impl->call->next();
  if (!first) return tl::unexpected(call_failure(impl->channel, std::move(first.error())));
  return Call{std::move(impl), std::move(*first)};
}

tl::expected<std::string, ClientError> GrpcClient::unary_call(const std::string& path, const std::string& request) {
  auto call = start_call(path, request);
  if (!call) return tl::unexpected(std::move(call.error()));
  // A unary call that ends with no message is reported as Internal "Missing response message.".
  if (!call->first) {
    return tl::unexpected(ClientError::status({StatusCode::Internal, "Missing response message.", {}}));
  }
  RawResponseStream rest(std::move(call->impl));
  for (;;) {  // a unary answer ends with its status; extra messages are not ours to read
    auto item = rest.next();
    // A status after the message fails the whole call and is not mapped to a transport error.
    if (!item) return tl::unexpected(ClientError::status(std::move(item.error())));
    if (!*item) break;
  }
  return std::move(*call->first);
}

tl::expected<RawResponseStream, ClientError> GrpcClient::stream_call(const std::string& path,
                                                                     const std::string& request) {
  auto call = start_call(path, request);
  if (!call) return tl::unexpected(std::move(call.error()));
  // When the first message exists, next() returns it before reading from the call.
  call->impl->pending = std::move(call->first);
  return RawResponseStream(std::move(call->impl));
}

}  // namespace corvane::market::service
