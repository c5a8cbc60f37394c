/*
 * Parses an endpoint text with libcurl's URL API into its normalised text, lower-cased scheme and
 * lower-cased host, or libcurl's error name. `parsed` owns the handle, `part` reads one piece of
 * it and turns a named "absent" code into an empty text, and `is_local_url` builds on `parse_url`
 * by comparing only the host.
 */
#include "market/node/url.h"

#include <memory>
#include <optional>

#include <curl/curl.h>

namespace corvane::market::node {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using CurlText = std::unique_ptr<char, decltype(&curl_free)>;

tl::expected<UrlHandle, std::string> parsed(std::string_view text) {
  UrlHandle url(curl_url(), &curl_url_cleanup);
  if (!url) return tl::unexpected(std::string(curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
  const std::string copy(text);  // the parser wants a terminated text
  // CURLU_NON_SUPPORT_SCHEME keeps a scheme this libcurl build cannot fetch from failing the
  // parse, so only the text's form is judged.
  const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return tl::unexpected(std::string(curl_url_strerror(rc)));
  return url;
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// One part of a parsed url; an empty text when the url has none (the parser answers `absent`).
tl::expected<std::string, std::string> part(CURLU* url, CURLUPart which, std::optional<CURLUcode> absent) {
  char* out = nullptr;
  const CURLUcode rc = curl_url_get(url, which, &out, 0);
  // Wrapped before any check so that whatever libcurl allocated is freed on every return, the
  // error ones included.
  CurlText owned(out, &curl_free);
  if (absent && rc == *absent) return std::string();
  if (rc != CURLUE_OK) return tl::unexpected(std::string(curl_url_strerror(rc)));
  return std::string(out);
}

}  // namespace

tl::expected<ParsedUrl, std::string> parse_url(std::string_view text) {
  auto url = parsed(text);
  if (!url) return tl::unexpected(std::move(url.error()));
  // All three parts are read before any is checked; if several fail, the error returned is the
  // first in the order url, scheme, host.
  auto whole = part(url->get(), CURLUPART_URL, std::nullopt);
  auto scheme = part(url->get(), CURLUPART_SCHEME, CURLUE_NO_SCHEME);
  auto host = part(url->get(), CURLUPART_HOST, CURLUE_NO_HOST);
  if (!whole) return tl::unexpected(std::move(whole.error()));
  if (!scheme) return tl::unexpected(std::move(scheme.error()));
  if (!host) return tl::unexpected(std::move(host.error()));
  return ParsedUrl{std::move(*whole), lower(std::move(*scheme)), lower(std::move(*host))};
}

bool is_local_url(std::string_view text) {
  auto url = parse_url(text);
  if (!url) return false;
  return url->host.empty() || url->host == "localhost" || url->host == "127.0.0.1";
}

}  // namespace corvane::market::node
