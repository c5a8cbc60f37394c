/*
 * Reads and writes query cache files. A read loads the whole file, checks that the first line
 * equals the call text, skips the second line, parses the third as the data marker and returns the
 * payload as a view into the owned bytes. A write builds the three header lines and hands them
 * with the payload to publish_file, logging open and write failures under kestrix_cache.
 */
#include "market/cache/cache_file.h"

#include <fmt/format.h>

#include "logging/subscriber.h"
#include "market/cache/file_io.h"
#include "market/cache/text_forms.h"
#include "market/cache/transport_store.h"

namespace corvane::market::cache {
namespace {

void log_error(std::string message) {
  logging::emit(logging::Level::Error, "kestrix_cache", std::move(message));
}

}  // namespace

// A line that is not UTF-8 counts as no line, so the next call retries the same bytes. In
// "\xFF\n__DATA…" the third header read fails too.
std::optional<std::string_view> next_line(std::string_view& rest) {
  const auto [line, after] = split_first_line(rest);
  if (line) rest.remove_prefix(after);
  return line;
}

tl::expected<CachedPayload, std::string> read_cache_payload(std::string_view call, const std::string& path) {
  auto file = read_file(path);
  if (!file) {
    const std::string reason = os_error_text(file.error().error);
    // A failure after a successful open, such as reading a directory, gives only the OS text,
    // without the path prefix.
    if (!file.error().at_open) return tl::make_unexpected(reason);
    return tl::make_unexpected("Error reading cache file '" + lossy_text(path) + "': " + reason);
  }
  return parse_cache_payload(call, std::move(*file));
}

tl::expected<CachedPayload, std::string> parse_cache_payload(std::string_view call, std::string file) {
  CachedPayload out;
  out.file = std::move(file);
  std::string_view rest = out.file;
  const auto line1 = next_line(rest);
  if (!line1) return tl::make_unexpected(std::string("Invalid header from cache file"));
  // The call text is checked before the other lines, so a wrong call is reported even when the
  // rest of the header is malformed.
  if (*line1 != call) return tl::make_unexpected(std::string("Inconsistent function call from cache file"));
  (void)next_line(rest);  // the count and size are not consulted
  const auto line3 = next_line(rest);
  if (!line3) return tl::make_unexpected(std::string("Invalid header from cache file"));
  auto format = parse_data_marker(*line3);
  if (!format) return tl::make_unexpected(std::move(format).error());
  out.format = *format;
  // The payload runs from after the third line feed to the end of the file, including any trailing
  // bytes; the codec judges them.
  out.payload = rest;
  return out;
}

// For the call text, count 0 and the JSON payload "null", the header is "token_info(abc)\ncount=0,
// size=4\n__DATA(JSON)__\n". The size counts payload bytes only.
WriteOutcome::Kind write_cache_file(std::string_view call, const std::string& path, std::uint64_t count,
                      std::string_view payload, CacheFormat format) {
  std::string header;
  header.reserve(call.size() + 64);
  header.append(call).append("\n");
  header += fmt::format("count={}, size={}\n__DATA({})__\n", count, payload.size(), to_string(format));
  const WriteOutcome outcome = publish_file(path, {header, payload});
  switch (outcome.kind) {
    case WriteOutcome::Kind::Published:
    // An entry already at the path counts as success and is not logged.
    case WriteOutcome::Kind::Exists:
      break;
    case WriteOutcome::Kind::OpenFailed:
      log_error(fmt::format("Error opening file for {} in '{}': {}", call, lossy_text(path),
                            error_kind_text(outcome.error)));
      break;
    case WriteOutcome::Kind::WriteFailed:
      log_error(fmt::format("Error serializing data for {} in '{}': {}", call, lossy_text(path),
                            write_failure_text(outcome)));
      break;
  }
  return outcome.kind;
}

// Only the last path component is inspected. A leading dot, as in ".hidden", or the names "." and
// ".." mean no extension, so a dot is added. "a/b." already has one and becomes "a/b.x".
std::string append_to_extension(std::string_view path, std::string_view suffix) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  const bool has_extension = !name.empty() && name != ".." && name != "." && dot != std::string_view::npos &&
                             dot != 0;
  std::string out(path);
  if (!has_extension) out += '.';
  out.append(suffix);
  return out;
}

}  // namespace corvane::market::cache
