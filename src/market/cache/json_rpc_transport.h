#pragma once

// What the JSON-RPC transport cache wraps: a transport that sends one JSON-RPC request and gives
// the node's response, or a transport error. `HttpJsonRpcTransport` posts the request over HTTP
// with libcurl; its error texts never carry the url's API key.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "records/content.h"

namespace corvane::market::cache {

struct JsonRpcRequest {
  std::string method;
  records::Content id;
  records::Content params;  // null when the request has none
  std::string body;         // the serialised request, sent as it is

  // {"jsonrpc":"2.0","id":<id>,"method":<method>[,"params":<params>]}
  static JsonRpcRequest make(std::string method, records::Content id, std::optional<records::Content> params);
};

struct JsonRpcError {
  std::int64_t code = 0;
  std::string message;
  std::optional<std::string> data;  // raw JSON text
};

struct JsonRpcResponse {
  records::Content id;                // null, a non-negative integer or a string
  std::optional<std::string> result;  // raw JSON text
  std::optional<JsonRpcError> error;

  // A response body: an object with `id` and exactly one of `result` and `error`.
  static tl::expected<JsonRpcResponse, std::string> parse(std::string_view body);
};

struct TransportError {
  std::string message;
  // The HTTP status of an answer outside 2xx (429 is how a node says "too many requests").
  std::optional<long> http_status{};
  // The answer's Retry-After header in seconds, when it had one.
  std::optional<std::chrono::seconds> retry_after{};
};

using TransportResult = tl::expected<JsonRpcResponse, TransportError>;

class JsonRpcTransport {
 public:
  virtual ~JsonRpcTransport() = default;
  virtual TransportResult call(const JsonRpcRequest& request) const = 0;
};

// Far beyond any answer this system asks a node for (a slot0 call, a block header).
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;

class HttpJsonRpcTransport final : public JsonRpcTransport {
 public:
  // `url` may carry a secret (for example "?api-key=…"): it is sent, never shown.
  // `timeout_ms` bounds the whole call, `connect_timeout_ms` the connection within it; a longer
  // answer than `max_answer_bytes` fails the call.
  explicit HttpJsonRpcTransport(std::string url, long timeout_ms = 120'000, long connect_timeout_ms = 10'000,
                                std::size_t max_answer_bytes = kMaxAnswerBytes);
  TransportResult call(const JsonRpcRequest& request) const override;

 private:
  std::string url_;
  std::string shown_url_;  // with query and user information redacted
  long timeout_ms_;
  long connect_timeout_ms_;
  std::size_t max_answer_bytes_;
};

// The url with its query and user information replaced by "***".
std::string redact_url(std::string_view url);
// `text` with every occurrence of `secret_url` (and of its query part) replaced by `shown`.
std::string redact_text(std::string text, std::string_view secret_url, std::string_view shown);

}  // namespace corvane::market::cache
