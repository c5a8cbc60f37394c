/*
 * Wraps a JSON-RPC transport so that answers refused for rate limiting are sent again. call asks
 * the inner transport and returns at once on any answer is_rate_limited rejects, or when
 * max_retries repeats are spent. Otherwise it sleeps first. The wait is the node's own hint from
 * backoff_hint, else the policy's initial back-off, plus a share of the compute-unit budget for
 * each request already queued. The queued counter lives behind a shared_ptr, so layers given the
 * same counter count each other's waiters.
 */
#include "market/node/retry.h"

#include <algorithm>
#include <thread>

#include "market/cache/rpc_json.h"

namespace corvane::market::node {
namespace {

using namespace std::chrono;
using market::cache::TransportResult;

void real_sleep(milliseconds wait) { std::this_thread::sleep_for(wait); }

// Accepts backoff_seconds as an unsigned, signed or floating JSON number. Unparsable data, a
// missing field or a non-number leave value at -1, which the check below turns into no hint.
std::optional<milliseconds> hint_in_data(const std::string& data) {
  const auto parsed = market::cache::parse_json(data);
  if (!parsed) return std::nullopt;
  const records::Content* seconds = parsed->find("backoff_seconds");
  if (seconds == nullptr) return std::nullopt;
  double value = -1;
  if (const auto* u = seconds->get<std::uint64_t>()) value = static_cast<double>(*u);
  else if (const auto* i = seconds->get<std::int64_t>()) value = static_cast<double>(*i);
  else if (const auto* f = seconds->get<double>()) value = *f;
  // NaN and negatives are no hint; anything beyond the cap is the cap.
  if (!(value >= 0)) return std::nullopt;
  // Comparing in doubles before the cast keeps a huge hint such as 1e300 seconds from overflowing
  // int64. Any hint of 60 s or more becomes exactly kMaxBackoffHint.
  if (value * 1000 >= static_cast<double>(kMaxBackoffHint.count())) return kMaxBackoffHint;
  return milliseconds(static_cast<std::int64_t>(value * 1000));
}

}  // namespace

bool is_rate_limited(const TransportResult& answer) {
  // A failed transport call counts only when its HTTP status is 429. A successful call counts only
  // through a JSON-RPC error code.
  if (!answer) return answer.error().http_status == 429;
  if (!answer->error) return false;
  return std::ranges::find(kRateLimitCodes, answer->error->code) != std::end(kRateLimitCodes);
}

std::optional<milliseconds> backoff_hint(const TransportResult& answer) {
  if (!answer) {
    if (!answer.error().retry_after) return std::nullopt;
    return std::min<milliseconds>(duration_cast<milliseconds>(*answer.error().retry_after), kMaxBackoffHint);
  }
  if (answer->error && answer->error->data) return hint_in_data(*answer->error->data);
  return std::nullopt;
}

RetryLayer::RetryLayer(std::shared_ptr<const market::cache::JsonRpcTransport> inner, RetryPolicy policy, Sleeper sleep,
                       std::shared_ptr<std::atomic<std::uint32_t>> queued)
    : inner_(std::move(inner)),
      policy_(policy),
      sleep_(sleep ? std::move(sleep) : Sleeper(&real_sleep)),
      queued_(queued ? std::move(queued) : std::make_shared<std::atomic<std::uint32_t>>(0)) {}

TransportResult RetryLayer::call(const market::cache::JsonRpcRequest& request) const {
  for (std::uint32_t retries = 0;; ++retries) {
    TransportResult answer = inner_->call(request);
    // retries counts the repeats already made. With max_retries 10 the inner transport is asked at
    // most 11 times, and the last rate-limited answer is returned as it is.
    if (!is_rate_limited(answer) || retries == policy_.max_retries) return answer;
    milliseconds wait = backoff_hint(answer).value_or(policy_.initial_backoff);
    // Requests already waiting will spend the budget first: wait for their share too.
    const std::uint32_t ahead = queued_->fetch_add(1);
    if (policy_.compute_units_per_second > 0) {
      // With 2 requests ahead, 20 units each and 500 units per second: 2*20*1000/500 = 80 ms
      // extra. A zero budget adds nothing and is never divided by.
      wait += milliseconds(std::uint64_t{ahead} * kUnitsPerRequest * 1000 / policy_.compute_units_per_second);
    }
    sleep_(wait);
    // Decremented only after the sleep, so callers arriving meanwhile count this request as ahead
    // of them.
    queued_->fetch_sub(1);
  }
}

}  // namespace corvane::market::node
