#pragma once

// The retry layer between the transport cache and the HTTP transport: a request the node refuses
// for rate limiting is sent again after a back-off, at most `max_retries` times; every other
// answer, success or error, is handed back at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "market/cache/json_rpc_transport.h"

namespace corvane::market::node {

struct RetryPolicy {
  std::uint32_t max_retries = 10;
  std::chrono::milliseconds initial_backoff{1000};
  // The node's budget of compute units per second; a request is counted as `kUnitsPerRequest`.
  // Each request already waiting ahead of this one adds its share of a second to the wait.
  std::uint32_t compute_units_per_second = 500;
};

// What one request costs of the budget, whatever its method.
inline constexpr std::uint32_t kUnitsPerRequest = 20;
// A back-off hint of the node is honoured up to this long.
inline constexpr std::chrono::milliseconds kMaxBackoffHint{60'000};

// Whether an answer is the node's "too many requests": HTTP 429, or a JSON-RPC error whose code
// is one of `kRateLimitCodes`. The one list of what counts as rate limiting.
inline constexpr std::int64_t kRateLimitCodes[] = {429, -32005, -32016};
bool is_rate_limited(const market::cache::TransportResult& answer);

// The wait the answer asks for: the HTTP Retry-After header, or a number `backoff_seconds` in
// the JSON-RPC error's data; capped at `kMaxBackoffHint`. None when the answer gives no hint.
std::optional<std::chrono::milliseconds> backoff_hint(const market::cache::TransportResult& answer);

using Sleeper = std::function<void(std::chrono::milliseconds)>;

class RetryLayer final : public market::cache::JsonRpcTransport {
 public:
  // `queued` counts the requests waiting to be retried, shared by the copies of a layer;
  // `sleep` waits (tests record the waits instead).
  RetryLayer(std::shared_ptr<const market::cache::JsonRpcTransport> inner, RetryPolicy policy, Sleeper sleep = {},
             std::shared_ptr<std::atomic<std::uint32_t>> queued = {});

  market::cache::TransportResult call(const market::cache::JsonRpcRequest& request) const override;

  [[nodiscard]] std::uint32_t queued() const { return queued_->load(); }

 private:
  std::shared_ptr<const market::cache::JsonRpcTransport> inner_;
  RetryPolicy policy_;
  Sleeper sleep_;
  std::shared_ptr<std::atomic<std::uint32_t>> queued_;
};

}  // namespace corvane::market::node
