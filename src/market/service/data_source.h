#pragma once

// The data-source configuration: the endpoints of the market-data gRPC service ("grpc") and of an
// Ethereum JSON-RPC node ("eth-rpc"), read from a small TOML file once per process.
//
//   [grpc]
//   url = "https://data.example:443"
//   api-key = "…"                     # optional
//   enable-compression = true         # optional, false by default
//   allow-insecure-api-key = false    # optional: send the key over plain http to a remote host
//   timeout-seconds = 30              # optional: how long a call may wait for the service's next
//                                     #   message (connecting: at most 10 s of it)
//
// An endpoint may also be an array read by position: [url, api-key, enable-compression?].

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "errors/chained_error.h"

namespace corvane::market::service {

// A url that carries an API key. The plain text is handed out only on request; everything that
// may be shown (errors, logs, debug text) uses the redacted form, with the key as "***".
class SecretUrl {
 public:
  SecretUrl(std::string exposed, std::string redacted)
      : exposed_(std::move(exposed)), redacted_(std::move(redacted)) {}
  const std::string& expose() const { return exposed_; }
  const std::string& redacted() const { return redacted_; }

 private:
  std::string exposed_;
  std::string redacted_;
};

// Limits of an outside call when the endpoint sets none: a service or node that stalls must never
// block the engine for ever. For the gRPC service the call limit bounds silence (the wait for each
// message), not the length of a stream; for the JSON-RPC node, whose answers are single, the call.
inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{10'000};
inline constexpr std::chrono::milliseconds kDefaultCallTimeout{120'000};
// A day: far beyond any real call, and small enough for every clock's arithmetic.
inline constexpr std::uint32_t kMaxTimeoutSeconds = 86'400;

struct EndpointDescriptor {
  std::string url;
  std::optional<std::string> api_key{};
  bool enable_compression = false;
  // Without it an API key is never sent in clear text to a host other than this machine.
  bool allow_insecure_api_key = false;
  // `timeout-seconds`: when set, the longest silence of the gRPC service within a call (the JSON-RPC
  // node: the deadline of one call), and of connecting when below the default.
  std::optional<std::uint32_t> timeout_seconds{};

  [[nodiscard]] std::chrono::milliseconds connect_timeout() const {
    return timeout_seconds ? std::min(call_timeout(), kDefaultConnectTimeout) : kDefaultConnectTimeout;
  }
  [[nodiscard]] std::chrono::milliseconds call_timeout() const {
    return timeout_seconds ? std::chrono::milliseconds(std::chrono::seconds(*timeout_seconds)) : kDefaultCallTimeout;
  }

  // The url with "api-key=<percent-encoded key>" appended as a query parameter ("?" or "&"); the
  // url alone when there is no key.
  [[nodiscard]] SecretUrl url_with_api_key() const;
  // "EndpointDescriptor { url: \"…\", api_key: Some(\"***\"), … }": never shows the key.
  [[nodiscard]] std::string debug_text() const;
};

// 127.0.0.0/8, ::1 and localhost (any letter case): an API key may travel in clear text only to
// this machine.
bool is_loopback_host(const std::string& host);

struct DataSource {
  std::optional<EndpointDescriptor> grpc;
  std::optional<EndpointDescriptor> eth_rpc;

  using Shared = std::shared_ptr<const DataSource>;
  using Loaded = tl::expected<Shared, errors::ChainedError>;

  // The process's configuration: only the first load of the process (from either loader) reads a
  // file; every later call gets the same configuration, or the first failure's text.
  static Loaded load_from_path(const std::string& path);
  // Reads KESTRIX_CONFIG on every call: unset or not valid UTF-8 fails with "KESTRIX_CONFIG
  // environment variable not set", whatever was loaded before.
  static Loaded load_from_env();

  // Reads one configuration text or file, outside the process-wide cell.
  static tl::expected<DataSource, errors::ChainedError> parse(std::string_view text);
  static tl::expected<DataSource, errors::ChainedError> read_file(const std::string& path);

  // "gRPC configuration missing" / "eth RPC configuration missing" when the table is absent.
  [[nodiscard]] tl::expected<const EndpointDescriptor*, errors::ChainedError> grpc_endpoint() const;
  [[nodiscard]] tl::expected<const EndpointDescriptor*, errors::ChainedError> eth_rpc_endpoint() const;

  [[nodiscard]] std::string debug_text() const;
};

}  // namespace corvane::market::service
