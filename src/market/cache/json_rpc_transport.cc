/*
 * Builds JSON-RPC 2.0 requests, parses responses and sends requests over HTTP with libcurl.
 * JsonRpcRequest::make serialises a request once into body, and call() posts that body as it
 * stands. call() gathers the answer through collect() under a size limit, turns curl failures and
 * statuses outside 2xx into a TransportError, and parses a 2xx answer with JsonRpcResponse::parse.
 * Every error message goes through redact_text, using the real url and the form that redact_url
 * made once in the constructor.
 */
#include "market/cache/json_rpc_transport.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <curl/curl.h>

#include "market/cache/rpc_json.h"

namespace corvane::market::cache {
namespace {

using records::Content;

// State shared by call() and collect(): limit is the transport's max_answer_bytes, and too_large
// records why a transfer was cut short.
struct Body {
  std::string text;
  std::size_t limit;
  bool too_large = false;
};

// An answer past the limit ends the transfer (libcurl reports a write error): a node's answer is
// outside input, and is never held whole when it is far larger than any real one.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  auto& body = *static_cast<Body*>(out);
  // The chunk is compared with the room left, not added to the size, so the sum cannot overflow;
  // text never exceeds limit. Example: with limit 100 and 90 bytes held, a 20-byte chunk exceeds
  // the 10 left.
  if (size * count > body.limit - body.text.size()) {
    body.too_large = true;
    // Returning fewer bytes than were given makes libcurl abort the transfer.
    return 0;
  }
  body.text.append(data, size * count);
  return size * count;
}

void global_init() {
  static std::once_flag once;
  // call_once runs the global initialisation once, even when transports are built concurrently.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  // The search resumes after the inserted text, so a replacement that contains what is not
  // replaced again.
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

JsonRpcRequest JsonRpcRequest::make(std::string method, Content id, std::optional<Content> params) {
  JsonRpcRequest r;
  r.method = std::move(method);
  r.id = std::move(id);
  // id and method go through compact_json, so a method name with quotes is escaped as a JSON
  // string.
  r.body = "{\"jsonrpc\":\"2.0\",\"id\":" + compact_json(r.id) + ",\"method\":" + compact_json(Content(r.method));
  if (params) {
    r.body += ",\"params\":" + compact_json(*params);
    // Without params, the params field keeps its default value.
    r.params = std::move(*params);
  }
  r.body += "}";
  return r;
}

tl::expected<JsonRpcResponse, std::string> JsonRpcResponse::parse(std::string_view body) {
  // result and data are kept as raw JSON text; id and the error's code and message are decoded.
  auto members = raw_members(body);
  if (!members) return tl::make_unexpected(std::string("invalid JSON-RPC response: not a JSON object"));
  JsonRpcResponse out;
  for (const auto& m : *members) {
    if (m.key == "id") {
      auto id = parse_json(m.raw);
      // An id that cannot be decoded is ignored and stays at its default.
      if (id) out.id = std::move(*id);
    } else if (m.key == "result") {
      out.result = std::string(m.raw);
    } else if (m.key == "error") {
      auto fields = raw_members(m.raw);
      if (!fields) return tl::make_unexpected(std::string("invalid JSON-RPC response: malformed error"));
      JsonRpcError error;
      for (const auto& f : *fields) {
        const auto value = parse_json(f.raw);
        if (f.key == "code" && value) {
          // A code that is missing or not an integer leaves code at 0.
          if (const auto* u = value->get<std::uint64_t>()) error.code = static_cast<std::int64_t>(*u);
          if (const auto* i = value->get<std::int64_t>()) error.code = *i;
        } else if (f.key == "message" && value && value->get<std::string>()) {
          error.message = *value->get<std::string>();
        } else if (f.key == "data") {
          error.data = std::string(f.raw);
        }
      }
      out.error = std::move(error);
    }
  }
  // A response with both members or with neither is rejected; {"id":1} fails here.
  if (out.result.has_value() == out.error.has_value()) {
    return tl::make_unexpected(std::string("invalid JSON-RPC response: expected one of result and error"));
  }
  return out;
}

std::string redact_url(std::string_view url) {
  std::string shown(url);
  if (const auto q = shown.find_first_of("?#"); q != std::string::npos) shown = shown.substr(0, q) + "?***";
  const auto scheme = shown.find("://");
  const auto host_start = scheme == std::string::npos ? 0 : scheme + 3;
  const auto at = shown.find('@', host_start);
  const auto slash = shown.find('/', host_start);
  // An @ counts as user information only before the first / of the path, so an @ inside the path
  // stays.
  if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
    shown = shown.substr(0, host_start) + "***" + shown.substr(at);
  }
  return shown;
}

std::string redact_text(std::string text, std::string_view secret_url, std::string_view shown) {
  replace_all(text, secret_url, shown);
  // The query alone is hidden too, since a message may quote it without the rest of the url; a url
  // that ends in ? has no query to hide.
  if (const auto q = secret_url.find('?'); q != std::string_view::npos && q + 1 < secret_url.size()) {
    replace_all(text, secret_url.substr(q + 1), "***");
  }
  return text;
}

HttpJsonRpcTransport::HttpJsonRpcTransport(std::string url, long timeout_ms, long connect_timeout_ms,
                                           std::size_t max_answer_bytes)
    : url_(std::move(url)),
      shown_url_(redact_url(url_)),
      timeout_ms_(timeout_ms),
      connect_timeout_ms_(std::min(connect_timeout_ms, timeout_ms)),
      max_answer_bytes_(max_answer_bytes) {
  global_init();
}

TransportResult HttpJsonRpcTransport::call(const JsonRpcRequest& request) const {
  const auto fail = [&](std::string message, std::optional<long> status = std::nullopt,
                        std::optional<std::chrono::seconds> retry_after = std::nullopt) {
    // Every failure is redacted here, including the messages built with url_ below.
    return tl::make_unexpected(TransportError{redact_text(std::move(message), url_, shown_url_), status, retry_after});
  };
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return fail("HTTP client could not be created");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"), &curl_slist_free_all);
  Body body{{}, max_answer_bytes_};
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  // libcurl does not copy POSTFIELDS, so request.body must outlive curl_easy_perform; the caller's
  // reference keeps it alive throughout.
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, timeout_ms_);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms_);
  // NOSIGNAL stops libcurl from using signals for timeouts, which matters when several threads
  // make calls.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // Peers are verified against the system's roots, or the file SSL_CERT_FILE names.
  if (const char* roots = std::getenv("SSL_CERT_FILE"); roots != nullptr && *roots != '\0') {
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, roots);
  }
  const CURLcode rc = curl_easy_perform(curl.get());
  // Checked before rc, because a cut-off transfer also fails perform and the size message says
  // why.
  if (body.too_large) {
    return fail("HTTP error for " + url_ + ": answer larger than " + std::to_string(max_answer_bytes_) + " bytes");
  }
  if (rc != CURLE_OK) {
    const std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
    return fail("HTTP error for " + url_ + ": " + detail);
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) {
    std::optional<std::chrono::seconds> retry_after;
    curl_off_t seconds = -1;
    // libcurl reports 0 also when the answer has no such header: 0 is no hint.
    if (curl_easy_getinfo(curl.get(), CURLINFO_RETRY_AFTER, &seconds) == CURLE_OK && seconds > 0) {
      // Capped at one day: 120 stays 120 s, and 200000 becomes 86400 s.
      retry_after = std::chrono::seconds(std::min<curl_off_t>(seconds, 86'400));
    }
    return fail("HTTP error for " + url_ + ": status " + std::to_string(status), status, retry_after);
  }
  auto response = JsonRpcResponse::parse(body.text);
  if (!response) return fail(response.error());
  return std::move(*response);
}

}  // namespace corvane::market::cache
