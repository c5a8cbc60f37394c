/*
 * Reads the data-source TOML text into optional grpc and eth-rpc endpoint descriptors and keeps
 * the first load of the process in a once-cell. load_from_env passes its path to load_from_path,
 * which runs read_file only while the cell is empty. read_file reads at most 1 MiB and calls
 * parse, which checks size, UTF-8, and key and nesting bounds before the TOML parser runs. Field
 * readers return plain strings, which parse wraps in ChainedError.
 */
#include "market/service/data_source.h"

#include <arpa/inet.h>

#include <cctype>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <curl/curl.h>
#include <fmt/format.h>
#include <toml++/toml.h>

#include "errors/chained_error.h"
#include "market/service/toml_bounds.h"
#include "records/codec.h"
#include "runtime/once.h"

namespace corvane::market::service {

namespace {

using errors::ChainedError;
using Parsed = tl::expected<DataSource, ChainedError>;

// A configuration file is a few lines; anything far larger is refused before it is held.
constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;
// Shared by parse and read_file, so an oversized text fails with the same words whether it came
// from memory or from disk.
constexpr const char* kTooLarge = "configuration file is larger than 1 MiB";

tl::unexpected<ChainedError> fail(std::string text) { return tl::unexpected(ChainedError(std::move(text))); }

std::string position(const toml::node& node) {
  const auto& begin = node.source().begin;
  return fmt::format(" at line {} column {}", begin.line, begin.column);
}

std::string type_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "a sequence";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    default: return "a date-time";
  }
}

std::string invalid_type(const toml::node& node, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}{}", type_name(node), expected, position(node));
}

std::string unknown_field(std::string_view key, std::initializer_list<std::string_view> allowed,
                          const toml::node& node) {
  std::string list;
  for (auto name : allowed) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", name);
  return fmt::format("unknown field `{}`, expected one of {}{}", key, list, position(node));
}

tl::expected<std::string, std::string> read_string(const toml::node& node) {
  if (const auto* s = node.as_string()) return s->get();
  return tl::unexpected(invalid_type(node, "a string"));
}

tl::expected<bool, std::string> read_bool(const toml::node& node) {
  if (const auto* b = node.as_boolean()) return b->get();
  return tl::unexpected(invalid_type(node, "a boolean"));
}

// `timeout-seconds`: a whole number of seconds above zero. Zero would mean "give up at once" to
// one transport and "never" to another, so it is refused like any other value that is not one.
tl::expected<std::uint32_t, std::string> read_timeout_seconds(const toml::node& node) {
  const auto* n = node.as_integer();
  // as_integer is null for a float or a string, so those get this range message rather than an
  // invalid-type one; 0, -5 and 86401 are refused alike.
  if (n == nullptr || n->get() < 1 || n->get() > std::int64_t{kMaxTimeoutSeconds}) {
    return tl::unexpected(fmt::format("invalid value for `timeout-seconds`: expected a whole number of seconds "
                                      "from 1 to {}{}",
                                      kMaxTimeoutSeconds, position(node)));
  }
  return static_cast<std::uint32_t>(n->get());
}

tl::expected<EndpointDescriptor, std::string> read_endpoint_table(const toml::table& table) {
  EndpointDescriptor out;
  bool has_url = false;
  // Keys are handled in table order, and the first bad key or value ends the read, so at most one
  // error is reported.
  for (const auto& [key, node] : table) {
    const std::string_view name = key.str();
    if (name == "url") {
      auto v = read_string(node);
      if (!v) return tl::unexpected(v.error());
      out.url = *v;
      has_url = true;
    } else if (name == "api-key") {
      auto v = read_string(node);
      if (!v) return tl::unexpected(v.error());
      out.api_key = *v;
    } else if (name == "enable-compression" || name == "allow-insecure-api-key") {
      // One branch serves both booleans; the conditional on the next line picks which field
      // receives the value.
      auto v = read_bool(node);
      if (!v) return tl::unexpected(v.error());
      (name == "enable-compression" ? out.enable_compression : out.allow_insecure_api_key) = *v;
    } else if (name == "timeout-seconds") {
      auto v = read_timeout_seconds(node);
      if (!v) return tl::unexpected(v.error());
      out.timeout_seconds = *v;
    } else {
      return tl::unexpected(unknown_field(
          name, {"url", "api-key", "enable-compression", "allow-insecure-api-key", "timeout-seconds"}, node));
    }
  }
  if (!has_url) return tl::unexpected("missing field `url`" + position(table));
  return out;
}

// The positional form: [url, api-key, enable-compression?].
tl::expected<EndpointDescriptor, std::string> read_endpoint_array(const toml::array& array) {
  const std::size_t n = array.size();
  // Only 2 or 3 elements are accepted; allow-insecure-api-key and timeout-seconds cannot be given
  // in this form and keep their defaults.
  if (n < 2 || n > 3) {
    return tl::unexpected(
        fmt::format("invalid length {}, expected 2 or 3 elements in sequence{}", n, position(array)));
  }
  EndpointDescriptor out;
  // The url is checked before the key, so ["u", 5] reports the integer in the second element.
  auto url = read_string(array[0]);
  if (!url) return tl::unexpected(url.error());
  auto key = read_string(array[1]);
  if (!key) return tl::unexpected(key.error());
  out.url = *url;
  out.api_key = *key;
  if (n == 3) {
    auto compression = read_bool(array[2]);
    if (!compression) return tl::unexpected(compression.error());
    out.enable_compression = *compression;
  }
  return out;
}

tl::expected<EndpointDescriptor, std::string> read_endpoint(const toml::node& node) {
  // Inline tables are tables too, so `grpc = { url = "u" }` takes the table path; anything that is
  // neither a table nor an array is refused with the whole-struct wording.
  if (const auto* table = node.as_table()) return read_endpoint_table(*table);
  if (const auto* array = node.as_array()) return read_endpoint_array(*array);
  return tl::unexpected(invalid_type(node, "struct EndpointDescriptor"));
}

std::string os_error_text(int error) { return fmt::format("{} (os error {})", std::strerror(error), error); }

// "…?api-key=" + the key, percent-encoded by libcurl.
std::string append_key(const std::string& url, std::string_view encoded_key) {
  std::string out = url;
  out += url.find('?') == std::string::npos ? '?' : '&';
  out += "api-key=";
  out += encoded_key;
  return out;
}

std::string debug_endpoint(const std::optional<EndpointDescriptor>& endpoint) {
  return endpoint ? "Some(" + endpoint->debug_text() + ")" : "None";
}

// A function-local static, so the cell is created on first use and shared by every loader call in
// the process.
runtime::OnceContext<DataSource::Shared>& process_cell() {
  static runtime::OnceContext<DataSource::Shared> cell;
  return cell;
}

}  // namespace

bool is_loopback_host(const std::string& host) {
  std::string name = host;
  // Lowercased byte by byte first, so "LOCALHOST" matches; IPv6 is recognized only as the exact
  // spellings "::1" and "[::1]".
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "localhost" || name == "[::1]" || name == "::1") return true;
  in_addr v4{};
  return inet_pton(AF_INET, name.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

SecretUrl EndpointDescriptor::url_with_api_key() const {
  // Without a key both forms are the bare url; an empty key still counts as a key and yields
  // "?api-key=".
  if (!api_key) return {url, url};
  char* escaped = curl_easy_escape(nullptr, api_key->data(), static_cast<int>(api_key->size()));
  if (escaped == nullptr) throw std::bad_alloc();
  std::string encoded(escaped);
  // The escaped copy belongs to libcurl, so it is copied into a std::string and released with
  // curl_free.
  curl_free(escaped);
  return {append_key(url, encoded), append_key(url, "***")};
}

std::string EndpointDescriptor::debug_text() const {
  return fmt::format(
      "EndpointDescriptor {{ url: {}, api_key: {}, enable_compression: {}, allow_insecure_api_key: {} }}",
      errors::debug_quote(url), api_key ? "Some(\"***\")" : "None", enable_compression, allow_insecure_api_key);
}

std::string DataSource::debug_text() const {
  return fmt::format("DataSource {{ grpc: {}, eth_rpc: {} }}", debug_endpoint(grpc), debug_endpoint(eth_rpc));
}

tl::expected<const EndpointDescriptor*, ChainedError> DataSource::grpc_endpoint() const {
  if (!grpc) return fail("gRPC configuration missing");
  return &*grpc;
}

tl::expected<const EndpointDescriptor*, ChainedError> DataSource::eth_rpc_endpoint() const {
  if (!eth_rpc) return fail("eth RPC configuration missing");
  return &*eth_rpc;
}

Parsed DataSource::parse(std::string_view text) {
  // The size and UTF-8 checks run first, and a truthy result from utf8_check refuses the text.
  if (text.size() > kMaxFileSize) return fail(kTooLarge);
  if (records::utf8_check(text)) return fail("stream did not contain valid UTF-8");
  // Before the parser, which recurses once per key part and nesting level.
  if (auto fault = toml_bounds_fault(text)) return fail(std::move(*fault));
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& error) {
    const auto& begin = error.source().begin;
    // Keeps the parser's own description and gives it the same position suffix as field errors.
    return fail(fmt::format("{} at line {} column {}", error.description(), begin.line, begin.column));
  }
  DataSource out;
  for (const auto& [key, node] : root) {
    const std::string_view name = key.str();
    // Only grpc and eth-rpc are accepted at the top level; any other key ends the parse with an
    // unknown-field error.
    std::optional<EndpointDescriptor>* slot = name == "grpc" ? &out.grpc : name == "eth-rpc" ? &out.eth_rpc : nullptr;
    if (slot == nullptr) return fail(unknown_field(name, {"grpc", "eth-rpc"}, node));
    auto endpoint = read_endpoint(node);
    if (!endpoint) return fail(std::move(endpoint.error()));
    *slot = std::move(*endpoint);
  }
  return out;
}

Parsed DataSource::read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An interrupted read (EINTR) is retried; a directory opens read-only but fails here with
    // EISDIR.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which may overwrite it.
      const int error = errno;
      ::close(fd);
      return fail(os_error_text(error));
    }
    if (n == 0) break;
    // Checked before appending, so text never exceeds 1 MiB and an oversized file is refused while
    // it is still being read.
    if (text.size() + static_cast<std::size_t>(n) > kMaxFileSize) {
      ::close(fd);
      return fail(kTooLarge);
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return parse(text);
}

DataSource::Loaded DataSource::load_from_path(const std::string& path) {
  // get_or_init runs the lambda only while the cell is empty, so path matters only on the first
  // call; later calls get the stored result whatever path they pass.
  auto stored = process_cell().get_or_init([&]() -> tl::expected<Shared, std::string> {
    auto parsed = read_file(path);
    // Only the message is stored, so a first failure is kept and every later call fails with the
    // same text in a fresh ChainedError.
    if (!parsed) return tl::unexpected(parsed.error().message());
    return std::make_shared<const DataSource>(std::move(*parsed));
  });
  if (!stored) return fail(stored.error());
  return *stored;
}

DataSource::Loaded DataSource::load_from_env() {
  const char* value = std::getenv("KESTRIX_CONFIG");
  // Read on every call, before the cell is consulted, so an unset variable fails even after a
  // successful load; an empty value is passed on and fails as a missing file.
  if (value == nullptr || records::utf8_check(value)) return fail("KESTRIX_CONFIG environment variable not set");
  return load_from_path(value);
}

}  // namespace corvane::market::service
