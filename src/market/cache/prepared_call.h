#pragma once

// The identity of one cached call: its call text (line 1 of its cache file and the text of its
// log lines) and the path of its cache file, and what the cache did for it (`CacheOutcome`).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::market::cache {

struct Settings;

struct PreparedCall {
  std::string call;                 // name(args), every line feed replaced by a blank
  std::optional<std::string> path;  // absent without a cache directory
};

// The file name is name + "-" + 16 upper-case hex digits of SipHash-1-3 (zero key) over the
// argument text as given followed by the byte 0xFF; the name does not enter the hash.
PreparedCall prepare_call(const Settings& settings, std::string_view name, std::string_view args);

struct CacheOutcome {
  enum class Kind : std::uint8_t { None, Write, Read, Mismatch } kind = Kind::None;
  std::uint32_t id = 0;  // Mismatch only

  static CacheOutcome none() { return {}; }
  static CacheOutcome write() { return {Kind::Write}; }
  static CacheOutcome read() { return {Kind::Read}; }
  static CacheOutcome mismatch(std::uint32_t id) { return {Kind::Mismatch, id}; }
  friend bool operator==(const CacheOutcome&, const CacheOutcome&) = default;
};

// "None", "Write", "Read" or "Mismatch(000000FF)".
std::string to_string(const CacheOutcome& outcome);
// The identifier as exactly 8 upper-case hex digits.
std::string mismatch_id_text(std::uint32_t id);

}  // namespace corvane::market::cache
