#pragma once

// The store of the JSON-RPC transport cache: one file per request key under
// <cache_dir>/rpc/<method>/<hash>.json, the recorded answer `CacheData`, and the call-log line
// of each call. Shares the cache root, the cache action and the call log with the query cache.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "market/cache/prepared_call.h"
#include "market/cache/settings.h"
#include "records/content.h"

namespace corvane::market::cache {

struct RpcCallOutcome {
  bool success = true;
  CacheOutcome outcome;             // Success only
  std::optional<std::string> path;  // the cache file's path, for display
  std::string error;                // Failure only
  std::uint64_t elapsed_ms = 0;

  static RpcCallOutcome ok(CacheOutcome outcome, std::optional<std::string> path, std::uint64_t ms) {
    return {true, outcome, std::move(path), {}, ms};
  }
  static RpcCallOutcome failure(std::optional<std::string> path, std::string error, std::uint64_t ms) {
    return {false, {}, std::move(path), std::move(error), ms};
  }
};

// "Success in N_ms [Read <path>]", "Failure(<error>) in N_ms", …; the error stays on one line.
std::string rpc_outcome_text(const RpcCallOutcome& outcome);
// "[<id>] <time>: RPC <method>(<canonical params>) -> <outcome>\n"
std::string rpc_log_line(std::string_view correlation_id, std::chrono::system_clock::time_point time,
                         std::string_view method, const records::Content& params, const RpcCallOutcome& outcome);

class CacheStore {
 public:
  virtual ~CacheStore() = default;
  // The bytes of the key's file, or nothing (any failure reads as no entry).
  virtual std::optional<std::string> read(std::string_view key) const = 0;
  // Replaces the key's file with the text (Cache and Write only; other actions write nothing).
  virtual tl::expected<void, std::string> write(std::string_view key, std::string_view text) const = 0;
  virtual CacheAction action() const = 0;
  virtual std::optional<std::string> cache_dir() const = 0;
  virtual void log(std::string_view method, const records::Content& params, const RpcCallOutcome& outcome) const = 0;
};

class TransportCacheStore final : public CacheStore {
 public:
  TransportCacheStore(std::optional<std::string> cache_dir, CacheAction action, std::optional<std::string> log,
                      std::string correlation_id)
      : cache_dir_(std::move(cache_dir)), action_(action), log_(std::move(log)),
        correlation_id_(std::move(correlation_id)) {}

  // KESTRIX_CACHE_DIR (empty, unset or not Unicode: no cache), KESTRIX_CACHE_ACTION, KESTRIX_LOG,
  // KESTRIX_CORRELATION_ID (as read, untrimmed; empty or unset: the process id).
  static std::shared_ptr<const CacheStore> from_env();

  std::optional<std::string> read(std::string_view key) const override;
  tl::expected<void, std::string> write(std::string_view key, std::string_view text) const override;
  CacheAction action() const override { return action_; }
  std::optional<std::string> cache_dir() const override { return cache_dir_; }
  void log(std::string_view method, const records::Content& params, const RpcCallOutcome& outcome) const override;

 private:
  std::optional<std::string> cache_dir_;
  CacheAction action_;
  std::optional<std::string> log_;
  std::string correlation_id_;
};

// "rpc/" + method segment + "/" + lower-case hex of SipHash-1-3 over the canonical params and
// 0xFF. A method of bytes outside [A-Za-z0-9_] (a "/", "..", NUL, …) would leave the cache
// directory as a path segment: it is written as "~" and the hex of its bytes instead.
std::string cache_key(std::string_view method, const records::Content& params);
// The key's file below the cache directory; nothing without one.
std::optional<std::string> file_path(std::string_view key, const std::optional<std::string>& cache_dir);

struct CacheData {
  records::Content id;  // null, a non-negative integer or a string
  std::string payload;  // the result's JSON text as the node sent it

  // {"id":<id>,"payload":<payload>}
  std::string to_json() const;
  // An object with `id` and `payload` each once (other members skipped), or [id, payload].
  static std::optional<CacheData> from_record_text(std::string_view text);
};

struct SplitCacheText {
  std::string_view call_line;
  std::string_view record;
};
// Line 1 (UTF-8), line 2 exactly "__DATA(JSON)__", then the record text.
std::optional<SplitCacheText> split_cache_text(std::string_view bytes);
// The text before the first line feed and the position after it; no text and 0 when there is no
// line feed or the text is not UTF-8.
std::pair<std::optional<std::string_view>, std::size_t> split_first_line(std::string_view bytes);

}  // namespace corvane::market::cache
