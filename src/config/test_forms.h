#pragma once

// Test helpers: every case is read from a JSON text and from a YAML text (the block form given
// with the case, or else the JSON text itself, which is YAML flow syntax), and both readings must
// agree: the same record, or the same message (positions aside).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "records/content.h"
#include "records/json.h"
#include "records/yaml.h"

namespace corvane::config::testing {

inline records::Content json_content(std::string_view text) {
  auto c = records::from_json<records::Content>(text);
  EXPECT_TRUE(c.has_value()) << text << ": " << (c ? "" : c.error().to_string());
  return c ? *c : records::Content();
}

inline records::Content yaml_content(std::string_view text) {
  auto c = records::parse_yaml(text);
  EXPECT_TRUE(c.has_value()) << text << ": " << (c ? "" : c.error().to_string());
  return c ? *c : records::Content();
}

// Reads the case both ways with `read` (content → Result<T>) and checks that they agree; returns
// the JSON reading.
template <class Read>
auto read_both(Read read, std::string_view json, std::string_view yaml = {}) {
  auto from_json = read(json_content(json));
  auto from_yaml = read(yaml_content(yaml.empty() ? json : yaml));
  EXPECT_EQ(from_json.has_value(), from_yaml.has_value()) << json;
  if (from_json.has_value() && from_yaml.has_value()) {
    EXPECT_TRUE(*from_json == *from_yaml) << json;
  } else if (!from_json.has_value() && !from_yaml.has_value()) {
    EXPECT_EQ(from_json.error().message(), from_yaml.error().message()) << json;
  }
  return from_json;
}

// The messages of the shared types' checks.
inline const std::string kIdentifierError = "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n";
inline const std::string kSymbolError = "[0]: does not match pattern /^[^/]+$/\n";

// The message of a failed reading, or "ok".
template <class R>
std::string message_of(const R& r) {
  return r.has_value() ? std::string("ok") : r.error().message();
}

}  // namespace corvane::config::testing
