#pragma once

// The query cache file: three header lines (the call text, "count=<n>, size=<bytes>", the data
// marker "__DATA(<format>)__"), each ended by a line feed, then the payload to the end of the
// file. This header holds the format-independent part; cached_io.h adds the payload codecs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "market/cache/file_io.h"
#include "market/cache/settings.h"

namespace corvane::market::cache {

// The next line of `rest`: the bytes before the first line feed, which must be UTF-8; the line
// feed is consumed with it. Nothing is taken (and `rest` is unchanged) otherwise.
std::optional<std::string_view> next_line(std::string_view& rest);

struct CachedPayload {
  CacheFormat format = CacheFormat::MessagePack;
  std::string file;             // the whole file
  std::string_view payload;     // into `file`
};

// Reads the file at `path` and checks its header against the call text; the errors are the
// reader's message texts ("Error reading cache file '<p>': …", "Invalid header from cache file",
// "Inconsistent function call from cache file", the marker errors).
tl::expected<CachedPayload, std::string> read_cache_payload(std::string_view call, const std::string& path);
// The same checks on the bytes of a file already read.
tl::expected<CachedPayload, std::string> parse_cache_payload(std::string_view call, std::string file);

// Creates the cache file (never replacing an entry already at the path) with the given payload;
// failures are logged under `kestrix_cache`; the outcome only tells what happened.
WriteOutcome::Kind write_cache_file(std::string_view call, const std::string& path, std::uint64_t count,
                      std::string_view payload, CacheFormat format);

// The path whose extension is the old extension followed by `suffix` ("a/b" + "x" → "a/b.x",
// "a/b.c" → "a/b.cx").
std::string append_to_extension(std::string_view path, std::string_view suffix);

}  // namespace corvane::market::cache
