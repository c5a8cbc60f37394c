#pragma once

// The per-result-type routines of the query cache: read a cache file into a value, write a value
// into a new cache file, and compare a live value with a stored one (leaving a pair of JSON dumps
// beside the cache file when they differ). T is any result type with the stored forms of
// market/data/records.h (optional or list of a market-data record).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "market/data/records.h"
#include "records/json.h"
#include "market/cache/cache_file.h"

namespace corvane::market::cache {

// The payload of a value: compact MessagePack or pretty JSON (two blanks per level).
template <class T>
std::string encode_payload(const T& value, CacheFormat format) {
  if (format == CacheFormat::JSON) {
    std::string out;
    market::data::write_json(out, value, records::JsonStyle::Pretty);
    return out;
  }
  std::vector<std::uint8_t> bytes;
  market::data::write_msgpack(bytes, value);
  return std::string(bytes.begin(), bytes.end());
}

// The compact JSON text that Verify compares.
template <class T>
std::string comparison_text(const T& value) {
  std::string out;
  out.reserve(128);
  market::data::write_json(out, value, records::JsonStyle::Compact);
  return out;
}

template <class T>
tl::expected<T, std::string> decode_payload(std::string_view payload, CacheFormat format) {
  T value{};
  const records::Status status = format == CacheFormat::JSON ? market::data::read_json(payload, value)
                                                             : market::data::read_msgpack(payload, value);
  if (!status) return tl::make_unexpected(status.error().to_string());
  return value;
}

// The stored value of the call, or the reader's error text. Creates, changes and logs nothing.
template <class T>
tl::expected<T, std::string> read_cached(std::string_view call, const std::string& path) {
  auto file = read_cache_payload(call, path);
  if (!file) return tl::make_unexpected(std::move(file).error());
  return decode_payload<T>(file->payload, file->format);
}

// Creates the cache file of the call; an entry already at the path ends the write silently, every
// other failure is logged and swallowed.
template <class T>
void write_cached(std::string_view call, const std::string& path, std::uint64_t count, const T& value,
                  CacheFormat format) {
  write_cache_file(call, path, count, encode_payload(value, format), format);
}

// One mismatch dump: a JSON cache file with count 0.
template <class T>
void write_cached_json(std::string_view call, const std::string& path, const T& value) {
  write_cached(call, path, 0, value, CacheFormat::JSON);
}

// The identifier of the next mismatch on this thread: random, or the next of the identifiers a
// test set with ScopedMismatchIds.
std::uint32_t draw_mismatch_id();
class ScopedMismatchIds {
 public:
  explicit ScopedMismatchIds(std::vector<std::uint32_t> ids);
  ~ScopedMismatchIds();
  ScopedMismatchIds(const ScopedMismatchIds&) = delete;
  ScopedMismatchIds& operator=(const ScopedMismatchIds&) = delete;
};

// Writes both dumps of one mismatch with a fresh identifier; returns it. Defined in verify.cc.
std::uint32_t write_mismatch_dumps(std::string_view call, const std::string& path, std::string_view cached_json,
                                   std::string_view live_json);

// None when the two values have the same compact JSON text; otherwise the identifier of the
// mismatch whose dumps (<path>.mismatch_<ID>.ref.json / .call.json) were written.
template <class T>
std::optional<std::uint32_t> compare_with_cached(std::string_view call, const std::string& path,
                                                 const T& cached, const T& live) {
  const std::string cached_text = comparison_text(cached);
  const std::string live_text = comparison_text(live);
  if (cached_text == live_text) return std::nullopt;
  return write_mismatch_dumps(call, path, encode_payload(cached, CacheFormat::JSON),
                              encode_payload(live, CacheFormat::JSON));
}

}  // namespace corvane::market::cache
