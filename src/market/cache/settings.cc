/*
 * Turns six environment variables into `Settings`. `EnvValue::lookup` classifies each variable as
 * unset, UTF-8 text or non-UTF-8 bytes. One reader per variable then maps that to a field; when it
 * rejects a value it falls back to a default and emits a warning event under either the store
 * target or the settings target. `env_error_text` renders rejected bytes for those warnings, and
 * `trim_unicode` strips white space from the correlation id. `parse_data_marker` separately reads
 * the format named in a cache file's marker line.
 */
#include "market/cache/settings.h"

#include <cstdio>
#include <cstdlib>

#include "logging/subscriber.h"
#include "market/cache/text_forms.h"

namespace corvane::market::cache {
namespace {

constexpr std::string_view kSettingsTarget = "kestrix_cache::settings";
constexpr std::string_view kStoreTarget = "cache_common::cache_store";

void warn(std::string_view target, std::string message) {
  logging::emit(logging::Level::Warn, target, std::move(message));
}

// Trims Unicode white space (the characters with the White_Space property) at both ends.
std::size_t white_space_length(std::string_view s) {
  static constexpr std::string_view kMulti[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
      "\xE2\x81\x9F", "\xE3\x80\x80"};
  if (s.empty()) return 0;
  const char c = s[0];
  // Covers the space plus the ASCII controls from tab through carriage return, one byte each.
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // One contiguous range of three-byte sequences, E2 80 followed by a third byte up to 0x8A, is
  // tested here instead of being listed in the table.
  if (s.size() >= 3 && s[0] == '\xE2' && s[1] == '\x80' && static_cast<unsigned char>(s[2]) <= 0x8A) return 3;
  for (const auto m : kMulti) {
    if (s.starts_with(m)) return m.size();
  }
  return 0;
}

// The front is trimmed whole characters at a time while one starts the text; for example, "  ab  "
// becomes "ab" once the back is trimmed too.
std::string trim_unicode(std::string_view s) {
  while (const std::size_t n = white_space_length(s)) s.remove_prefix(n);
  // From the end: find the last character start and test it.
  for (;;) {
    // Trims from the back by walking left over continuation bytes (10xxxxxx) to the lead byte of
    // the last character, then testing that one character.
    std::size_t start = s.size();
    while (start > 0 && (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80) --start;
    // An empty text, or one made only of continuation bytes, ends the loop.
    if (start == 0) break;
    --start;
    // A character is removed only when it is white space and fills the whole tail; a lead byte
    // followed by stray bytes stops the trimming.
    if (white_space_length(s.substr(start)) != s.size() - start) break;
    s.remove_suffix(s.size() - start);
  }
  return std::string(s);
}

}  // namespace

std::string_view to_string(CacheAction action) {
  switch (action) {
    case CacheAction::Cache: return "Cache";
    case CacheAction::Write: return "Write";
    case CacheAction::Read: return "Read";
    case CacheAction::TryRead: return "TryRead";
    case CacheAction::Verify: return "Verify";
  }
  // Reached only for a value outside the enumerators.
  return "Cache";
}

std::string_view to_string(CacheFormat format) {
  return format == CacheFormat::JSON ? "JSON" : "MessagePack";
}

tl::expected<CacheFormat, std::string> parse_data_marker(std::string_view line) {
  // Ten bytes is "__DATA(" plus ")__" with an empty name. The ends must match exactly, so a line
  // that still carries a carriage return is a delimiter error.
  if (line.size() < 10 || !line.starts_with("__DATA(") || !line.ends_with(")__")) {
    return tl::make_unexpected(std::string("Invalid DATA delimiter"));
  }
  // Example: "__DATA(JSON)__" has 14 bytes, so the name is the 4 bytes from offset 7, "JSON". The
  // comparison is case-sensitive.
  const std::string_view name = line.substr(7, line.size() - 10);
  if (name == "MessagePack") return CacheFormat::MessagePack;
  if (name == "JSON") return CacheFormat::JSON;
  return tl::make_unexpected(std::string("Invalid DATA format: Matching variant not found"));
}

EnvValue EnvValue::lookup(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return unset();
  // The bytes are copied out of the environment before the UTF-8 check; bytes that fail it are
  // kept for the warning text.
  std::string bytes(raw);
  if (!is_utf8(bytes)) return {State::NotUnicode, std::move(bytes)};
  return text(std::move(bytes));
}

std::string env_error_text(std::string_view raw) {
  std::string out = "environment variable was not valid unicode: \"";
  for (std::size_t i = 0; i < raw.size();) {
    const std::size_t n = utf8_sequence_length(raw.substr(i));
    const char c = raw[i];
    char buf[12];
    if (n == 0) {
      // Only the first byte is escaped and the walk resumes at the next byte, so a truncated
      // sequence gives one \xHH per byte.
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += buf;
      ++i;
      continue;
    }
    if (n == 1) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += buf;
          } else {
            out += c;
          }
      }
    } else {
      out.append(raw.substr(i, n));
    }
    i += n;
  }
  out += '"';
  return out;
}

std::optional<std::string> read_log_filename(const EnvValue& value) {
  switch (value.state) {
    case EnvValue::State::Unset: return std::nullopt;
    case EnvValue::State::NotUnicode:
      warn(kStoreTarget, "KESTRIX log filename error: " + env_error_text(value.bytes) + "; fallback to no log");
      return std::nullopt;
    case EnvValue::State::Text: break;
  }
  // An empty name means no call log, and no warning is given.
  if (value.bytes.empty()) return std::nullopt;
  return value.bytes;
}

CacheAction read_cache_action(const EnvValue& value) {
  switch (value.state) {
    case EnvValue::State::Unset: return CacheAction::Cache;
    case EnvValue::State::NotUnicode:
      warn(kStoreTarget, "KESTRIX cache action error: " + env_error_text(value.bytes) + "; fallback to default Cache");
      return CacheAction::Cache;
    case EnvValue::State::Text: break;
  }
  // Empty text falls back to Cache without a warning. Otherwise the text must match an action's
  // name exactly, case included, or it is warned about.
  if (value.bytes.empty()) return CacheAction::Cache;
  for (const auto action : {CacheAction::Cache, CacheAction::Write, CacheAction::Read, CacheAction::TryRead,
                            CacheAction::Verify}) {
    if (value.bytes == to_string(action)) return action;
  }
  warn(kStoreTarget, "Invalid KESTRIX cache action '" + value.bytes +
                         "': Matching variant not found; fallback to default Cache");
  return CacheAction::Cache;
}

bool read_log_options(const EnvValue& value) {
  switch (value.state) {
    case EnvValue::State::Unset: return false;
    case EnvValue::State::NotUnicode:
      warn(kSettingsTarget,
           "KESTRIX log options error: " + env_error_text(value.bytes) + "; fallback to default log options");
      return false;
    case EnvValue::State::Text: break;
  }
  // Only the exact text "precall" is accepted. Unlike the other readers, an empty value is warned
  // about.
  if (value.bytes == "precall") return true;
  warn(kSettingsTarget,
       "KESTRIX log options error: invalid options '" + value.bytes + "'; fallback to default log options");
  return false;
}

std::optional<std::string> read_cache_dir(const EnvValue& value) {
  switch (value.state) {
    case EnvValue::State::Unset: return std::nullopt;
    case EnvValue::State::NotUnicode:
      warn(kSettingsTarget,
           "KESTRIX cache directory error: " + env_error_text(value.bytes) + "; fallback to no cache usage");
      return std::nullopt;
    // The directory is kept as written: empty values and values padded with blanks are neither
    // trimmed nor rejected.
    case EnvValue::State::Text: return value.bytes;
  }
  // Reached only for a state outside the enumerators.
  return std::nullopt;
}

CacheFormat read_cache_format(const EnvValue& value) {
  switch (value.state) {
    case EnvValue::State::Unset: return CacheFormat::MessagePack;
    case EnvValue::State::NotUnicode:
      warn(kSettingsTarget, "KESTRIX cache format error: " + env_error_text(value.bytes) + "; fallback to MessagePack");
      return CacheFormat::MessagePack;
    case EnvValue::State::Text: break;
  }
  // Empty text and "MessagePack" both select the default without a warning; matching is
  // case-sensitive.
  if (value.bytes.empty() || value.bytes == "MessagePack") return CacheFormat::MessagePack;
  if (value.bytes == "JSON") return CacheFormat::JSON;
  warn(kSettingsTarget, "Invalid KESTRIX cache format '" + value.bytes +
                            "': Matching variant not found; fallback to MessagePack");
  return CacheFormat::MessagePack;
}

std::optional<std::string> read_correlation_id(const EnvValue& value) {
  switch (value.state) {
    case EnvValue::State::Unset: return std::nullopt;
    case EnvValue::State::NotUnicode:
      warn(kSettingsTarget, "KESTRIX correlation id error: " + env_error_text(value.bytes) +
                                "; fallback to default process id");
      return std::nullopt;
    // Only this reader trims. A value made of nothing but white space gives an empty id, not an
    // absent one.
    case EnvValue::State::Text: return trim_unicode(value.bytes);
  }
  return std::nullopt;
}

// The variables are read in field order, so warnings from several rejected values appear in that
// order. Each reader sees only its own variable.
Settings Settings::from_env() {
  Settings s;
  s.log = read_log_filename(EnvValue::lookup("KESTRIX_LOG"));
  s.log_options = read_log_options(EnvValue::lookup("KESTRIX_LOG_OPTIONS"));
  s.cache_dir = read_cache_dir(EnvValue::lookup("KESTRIX_CACHE_DIR"));
  s.cache_format = read_cache_format(EnvValue::lookup("KESTRIX_CACHE_FORMAT"));
  s.cache_action = read_cache_action(EnvValue::lookup("KESTRIX_CACHE_ACTION"));
  s.correlation_id = read_correlation_id(EnvValue::lookup("KESTRIX_CORRELATION_ID"));
  return s;
}

}  // namespace corvane::market::cache
