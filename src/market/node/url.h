#pragma once

// The endpoint url of a JSON-RPC node: parsed once, and whether it names this machine.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace corvane::market::node {

struct ParsedUrl {
  std::string text;    // as the parser normalises it
  std::string scheme;  // lower case
  std::string host;    // empty when the url has none
};

// The url's parts, or the parser's error name ("Bad scheme", …).
tl::expected<ParsedUrl, std::string> parse_url(std::string_view text);

// True when `text` parses as a url and has no host, or its host is exactly "localhost" (in any
// letter case, as url hosts are) or "127.0.0.1"; false for any other host, another loopback
// address included, and for a text that does not parse.
bool is_local_url(std::string_view text);

}  // namespace corvane::market::node
