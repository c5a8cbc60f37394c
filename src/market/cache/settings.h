#pragma once

// The cache settings, read once per process from six environment variables, and the two
// enumerations both caches share: what a cache does with a call (`CacheAction`) and the payload
// format of new cache files (`CacheFormat`). Reading never fails: a rejected value gives a warning
// event and the default.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace corvane::market::cache {

enum class CacheAction : std::uint8_t { Cache, Write, Read, TryRead, Verify };
enum class CacheFormat : std::uint8_t { JSON, MessagePack };

std::string_view to_string(CacheAction action);
std::string_view to_string(CacheFormat format);

// The format named by a cache file's marker line ("__DATA(JSON)__", "__DATA(MessagePack)__"),
// given without its line end; otherwise "Invalid DATA delimiter" or "Invalid DATA format:
// Matching variant not found".
tl::expected<CacheFormat, std::string> parse_data_marker(std::string_view line);

// One environment variable as looked up: a UTF-8 text, not set, or set to bytes that are not
// UTF-8 (kept raw for the warning).
struct EnvValue {
  enum class State : std::uint8_t { Unset, Text, NotUnicode } state = State::Unset;
  std::string bytes;

  static EnvValue lookup(const char* name);
  static EnvValue unset() { return {}; }
  static EnvValue text(std::string value) { return {State::Text, std::move(value)}; }
};

// "environment variable was not valid unicode: \"…\"" with every byte that is not UTF-8 as \xHH.
std::string env_error_text(std::string_view raw);

// Readers shared with the JSON-RPC transport cache (warnings under `cache_common::cache_store`).
std::optional<std::string> read_log_filename(const EnvValue& value);
CacheAction read_cache_action(const EnvValue& value);
// Readers of the query cache (warnings under `kestrix_cache::settings`).
bool read_log_options(const EnvValue& value);
std::optional<std::string> read_cache_dir(const EnvValue& value);
CacheFormat read_cache_format(const EnvValue& value);
std::optional<std::string> read_correlation_id(const EnvValue& value);

struct Settings {
  std::optional<std::string> log;             // call-log file; absent: no call log
  bool log_options = false;                   // precall: a WILL CALL line before each real call
  std::optional<std::string> cache_dir;       // absent: nothing is cached
  CacheFormat cache_format = CacheFormat::MessagePack;
  CacheAction cache_action = CacheAction::Cache;
  std::optional<std::string> correlation_id;  // absent: the process id marks log lines

  // KESTRIX_LOG, KESTRIX_LOG_OPTIONS, KESTRIX_CACHE_DIR, KESTRIX_CACHE_FORMAT,
  // KESTRIX_CACHE_ACTION, KESTRIX_CORRELATION_ID, read in this order.
  static Settings from_env();
};

}  // namespace corvane::market::cache
