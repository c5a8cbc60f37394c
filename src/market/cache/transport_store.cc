/*
 * Maps a method and its params to a cache key and to a file below the cache root, reads and
 * replaces those files, and appends one call-log line per call. cache_key hashes the canonical
 * params text, so member order doesn't change the key; file_path turns the key into a path; write
 * creates missing directories before handing the text to publish_file. CacheData and
 * split_cache_text parse a cache file back: a UTF-8 call line, a "__DATA(JSON)__" line, then the
 * record.
 */
#include "market/cache/transport_store.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "market/cache/call_log.h"
#include "market/cache/file_io.h"
#include "market/cache/rpc_json.h"
#include "market/cache/text_forms.h"
#include "types/siphash.h"

namespace corvane::market::cache {
namespace {

using records::Content;

// Only ASCII letters, digits and underscore pass, so '/', '.' and NUL never reach a path segment;
// an empty method passes and gives an empty segment.
bool ordinary_method(std::string_view method) {
  for (const char c : method) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Creates the directory and its missing ancestors, 0755 before the umask.
bool make_directories(const std::string& dir) {
  // An empty path means there is nothing to create.
  if (dir.empty()) return true;
  struct stat st {};
  // An existing entry succeeds only if it is a directory; a file in the way fails.
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const auto slash = dir.find_last_of('/');
  // Ancestors are made first; slash > 0 keeps "/x" from recursing into an empty root.
  if (slash != std::string::npos && slash > 0 && !make_directories(dir.substr(0, slash))) return false;
  // EEXIST covers a directory that appeared between stat and mkdir.
  return ::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

// Record ids may be null, an unsigned integer or a string; negatives, fractions, booleans and any
// other kind are refused.
bool valid_id(const Content& id) {
  switch (id.kind()) {
    case Content::Kind::Null:
    case Content::Kind::U64:
    case Content::Kind::String: return true;
    default: return false;
  }
}

}  // namespace

// The bracket appears only with a path: a success shows its outcome's name, and a failure with a
// path shows Read.
std::string rpc_outcome_text(const RpcCallOutcome& o) {
  std::string out = o.success ? std::string("Success") : "Failure(" + one_line(o.error) + ")";
  out += fmt::format(" in {}_ms", o.elapsed_ms);
  if (o.path) {
    out += " [" + (o.success ? to_string(o.outcome) : std::string("Read")) + " " + *o.path + "]";
  }
  return out;
}

std::string rpc_log_line(std::string_view correlation_id, std::chrono::system_clock::time_point time,
                         std::string_view method, const Content& params, const RpcCallOutcome& outcome) {
  // Each field goes through one_line, so a line feed in the id, method, params or error can't
  // split the entry.
  return "[" + one_line(correlation_id) + "] " + utc_millis_text(time) + ": RPC " + one_line(method) + "(" +
         one_line(canonical_params_text(params)) + ") -> " + rpc_outcome_text(outcome) + "\n";
}

// An unset, non-text or empty cache dir leaves no cache. The correlation id falls back to the
// process id when it is unset or empty, and is otherwise kept untrimmed.
std::shared_ptr<const CacheStore> TransportCacheStore::from_env() {
  const EnvValue dir = EnvValue::lookup("KESTRIX_CACHE_DIR");
  std::optional<std::string> cache_dir;
  if (dir.state == EnvValue::State::Text && !dir.bytes.empty()) cache_dir = dir.bytes;
  const CacheAction action = read_cache_action(EnvValue::lookup("KESTRIX_CACHE_ACTION"));
  std::optional<std::string> log = read_log_filename(EnvValue::lookup("KESTRIX_LOG"));
  const EnvValue id = EnvValue::lookup("KESTRIX_CORRELATION_ID");
  std::string correlation = id.state == EnvValue::State::Text && !id.bytes.empty() ? id.bytes
                                                                                     : std::to_string(::getpid());
  return std::make_shared<TransportCacheStore>(std::move(cache_dir), action, std::move(log), std::move(correlation));
}

// No directory, no file and a failed read all come back as nothing.
std::optional<std::string> TransportCacheStore::read(std::string_view key) const {
  const auto path = file_path(key, cache_dir_);
  if (!path) return std::nullopt;
  auto bytes = read_file(*path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

tl::expected<void, std::string> TransportCacheStore::write(std::string_view key, std::string_view text) const {
  // With no cache directory, or under any action other than Cache and Write, write succeeds
  // without touching the disk.
  if (!cache_dir_ || (action_ != CacheAction::Cache && action_ != CacheAction::Write)) return {};
  const std::string path = *file_path(key, cache_dir_);
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && !make_directories(path.substr(0, slash))) {
    // errno still holds the error of make_directories' failing stat or mkdir.
    return tl::make_unexpected("creating cache dir: " + path.substr(0, slash) + ": " + os_error_text(errno));
  }
  const WriteOutcome outcome = publish_file(path, {text}, Publish::Replace);
  switch (outcome.kind) {
    case WriteOutcome::Kind::Published: return {};
    case WriteOutcome::Kind::WriteFailed:
      return tl::make_unexpected("writing cache file: " + path + ": " + write_failure_text(outcome));
    // Any other kind is a failure to create the file, reported with its OS error.
    default: return tl::make_unexpected("creating cache file: " + path + ": " + os_error_text(outcome.error));
  }
}

void TransportCacheStore::log(std::string_view method, const Content& params, const RpcCallOutcome& outcome) const {
  // With no log file nothing is logged, and any failure to append is ignored.
  if (!log_) return;
  (void)append_to_file(*log_, rpc_log_line(correlation_id_, std::chrono::system_clock::now(), method, params, outcome));
}

// A 0xFF byte is hashed after the params text. A method outside the ordinary set is written as "~"
// and one hex pair per byte: "a/b" gives "~612f62". Either way the key has exactly two slashes.
std::string cache_key(std::string_view method, const Content& params) {
  const std::string text = canonical_params_text(params);
  types::SipHasher13 hasher;
  hasher.write(text.data(), text.size());
  const unsigned char end = 0xFF;
  hasher.write(&end, 1);
  std::string segment;
  if (ordinary_method(method)) {
    segment = method;
  } else {
    segment = "~";
    for (const char c : method) segment += fmt::format("{:02x}", static_cast<unsigned char>(c));
  }
  return fmt::format("rpc/{}/{:x}", segment, hasher.finish());
}

// A '/' is added only when the directory lacks one, so key "rpc/m/1" under "cache" gives
// "cache/rpc/m/1.json".
std::optional<std::string> file_path(std::string_view key, const std::optional<std::string>& cache_dir) {
  if (!cache_dir) return std::nullopt;
  std::string path = *cache_dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(key);
  // The key's last segment is hex digits: setting the extension is appending it.
  path += ".json";
  return path;
}

std::string CacheData::to_json() const {
  // The payload is spliced in unparsed, so its spacing and number forms survive a round trip.
  return "{\"id\":" + compact_json(id) + ",\"payload\":" + payload + "}";
}

// Works on raw member texts so the payload keeps its bytes.
std::optional<CacheData> CacheData::from_record_text(std::string_view text) {
  std::optional<std::string_view> id_raw, payload_raw;
  if (auto members = raw_members(text)) {
    for (const auto& m : *members) {
      // For other keys the choice falls back to id_raw only to bind the reference; the next line
      // skips those members.
      auto& slot = m.key == "id" ? id_raw : m.key == "payload" ? payload_raw : id_raw;
      if (m.key != "id" && m.key != "payload") continue;
      // A repeated id or payload refuses the record.
      if (slot) return std::nullopt;  // repeated
      slot = m.raw;
    }
  } else if (auto elements = raw_elements(text); elements && elements->size() == 2) {
    id_raw = (*elements)[0];
    payload_raw = (*elements)[1];
  }
  if (!id_raw || !payload_raw) return std::nullopt;
  auto id = parse_json(*id_raw);
  if (!id || !valid_id(*id)) return std::nullopt;
  return CacheData{std::move(*id), std::string(*payload_raw)};
}

std::pair<std::optional<std::string_view>, std::size_t> split_first_line(std::string_view bytes) {
  const auto end = bytes.find('\n');
  // A first line that isn't UTF-8 is treated like a missing line.
  if (end == std::string_view::npos || !is_utf8(bytes.substr(0, end))) return {std::nullopt, 0};
  return {bytes.substr(0, end), end + 1};
}

std::optional<SplitCacheText> split_cache_text(std::string_view bytes) {
  const auto [line, after] = split_first_line(bytes);
  if (!line) return std::nullopt;
  const std::string_view rest = bytes.substr(after);
  const auto end = rest.find('\n');
  // The second line must be exactly the JSON marker. Whatever follows is returned as the record,
  // and CacheData parses it.
  if (end == std::string_view::npos || rest.substr(0, end) != "__DATA(JSON)__") return std::nullopt;
  return SplitCacheText{*line, rest.substr(end + 1)};
}

}  // namespace corvane::market::cache
