#pragma once

// A value of any JSON kind carried unchanged through a configuration: custom variables, the
// `call` payload of an action, the per-protocol configuration values. Numbers keep the kind they
// were read as (unsigned, negative, float), maps keep the written order of their keys.
//
// Read from any value: a map's keys must be texts (else "invalid type: ..., expected a string"),
// a key written twice keeps its first position and takes the later value, a float that is not
// finite (YAML `.inf`, `.nan`) becomes null, binary text becomes a string.

#include <string>
#include <utility>

#include "records/codec.h"
#include "records/content.h"
#include "records/content_reader.h"

namespace corvane::config {

struct JsonValue {
  records::Content value;
  friend bool operator==(const JsonValue&, const JsonValue&) = default;
};

// Normalises buffered content into the JSON value model (see above); the error is the message.
records::Result<records::Content> to_json_model(records::Content c);

// `Null`, `Bool(true)`, `Number(1)`, `String("a")`, `Array [...]`, `Object {"k": ...}`.
std::string debug_string(const JsonValue& v);

// A text key of a flattened payload map: refuses every other kind of key.
struct TextKey {
  std::string text;
  operator std::string_view() const { return text; }  // NOLINT(implicit): written as its text
  friend bool operator==(const TextKey&, const TextKey&) = default;
};

}  // namespace corvane::config

template <>
struct std::hash<corvane::config::TextKey> {
  size_t operator()(const corvane::config::TextKey& k) const noexcept { return std::hash<std::string>{}(k.text); }
};

namespace corvane::records {

template <>
struct Codec<config::JsonValue> {
  template <class W>
  static void write(W& w, const config::JsonValue& v) { Codec<Content>::write(w, v.value); }
  template <class R>
  static Status read(R& r, Token& t, config::JsonValue& out) {
    Content c;
    if (auto st = read_content(r, t, c); !st) return st;
    auto model = config::to_json_model(std::move(c));
    if (!model) return fail(r.error(std::move(model.error())));
    out.value = std::move(*model);
    return {};
  }
};

template <>
struct Codec<config::TextKey> {
  template <class W>
  static void write(W& w, const config::TextKey& k) { w.str(k.text); }
  template <class R>
  static Status read(R& r, Token& t, config::TextKey& out) {
    if (t.kind == Tok::Str && t.utf8_ok) {
      out.text = std::string(t.s);
      return {};
    }
    if (t.kind == Tok::Str) return fail(r.utf8_error(t));
    return fail(r.invalid_type(t, "a string", Want::Other));
  }
};

}  // namespace corvane::records
