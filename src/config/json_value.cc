// The JSON value model of configuration values, and its diagnostic form.

#include "config/json_value.h"

#include <cmath>
#include <unordered_map>

#include "records/content_reader.h"
#include "records/json.h"
#include "types/debug_text.h"

namespace corvane::config {

using records::Content;

namespace {

// Reads the first token of the offending key so that the error names the key's actual kind, as
// "invalid type: ..., expected a string".
records::Error non_text_key(const Content& key) {
  records::ContentReader cr(key);
  auto t = cr.next();
  return cr.invalid_type(*t, "a string", records::Want::Other);
}

}  // namespace

// Normalises recursively. Each child is rebuilt in place or into a new map, and the first failing
// child's error is returned unchanged up the whole tree.
records::Result<Content> to_json_model(Content c) {
  switch (c.kind()) {
    case Content::Kind::F64:
      // A non-finite float becomes `Content()`, the null value; finite floats keep their kind.
      if (!std::isfinite(*c.get<double>())) return Content();
      return c;
    // Binary content becomes a string holding the same bytes.
    case Content::Kind::Bytes: return Content(std::move(c.get<Content::Bytes>()->data));
    case Content::Kind::Seq: {
      for (auto& e : *c.get<Content::Seq>()) {
        auto m = to_json_model(std::move(e));
        if (!m) return m;
        e = std::move(*m);
      }
      return c;
    }
    case Content::Kind::Map: {
      Content::Map out;
      // Maps each key text to its index in `out`. For example, keys a, b, a give `out` = [a: third
      // value, b: second value].
      std::unordered_map<std::string, size_t> at;
      for (auto& [k, v] : *c.get<Content::Map>()) {
        std::string key;
        // A binary key counts as text; any other key kind stops the whole conversion.
        if (const auto* s = k.get<std::string>()) key = *s;
        else if (const auto* b = k.get<Content::Bytes>()) key = b->data;
        else return records::fail(non_text_key(k));
        auto m = to_json_model(std::move(v));
        if (!m) return m;
        // A key written twice keeps its first place and takes the later value.
        if (auto it = at.find(key); it != at.end()) {
          out[it->second].second = std::move(*m);
          continue;
        }
        at.emplace(key, out.size());
        out.emplace_back(Content(std::move(key)), std::move(*m));
      }
      return Content(std::move(out));
    }
    default: return c;
  }
}

namespace {

// Writes the diagnostic form recursively, with ", " between elements and entries and no trailing
// separator.
void append_debug(std::string& out, const Content& c) {
  switch (c.kind()) {
    case Content::Kind::Null: out += "Null"; return;
    case Content::Kind::Bool: out += *c.get<bool>() ? "Bool(true)" : "Bool(false)"; return;
    case Content::Kind::U64:
    case Content::Kind::I64:
    // All three number kinds print through the JSON writer, so 1 stays `Number(1)` and a float
    // keeps its JSON spelling.
    case Content::Kind::F64: out += "Number(" + records::to_json(c) + ")"; return;
    case Content::Kind::String:
      out += "String(";
      types::append_debug_quoted(out, *c.get<std::string>());
      out += ")";
      return;
    case Content::Kind::Bytes:
      out += "String(";
      types::append_debug_quoted(out, c.get<Content::Bytes>()->data);
      out += ")";
      return;
    case Content::Kind::Seq: {
      out += "Array [";
      bool first = true;
      for (const auto& e : *c.get<Content::Seq>()) {
        if (!first) out += ", ";
        first = false;
        append_debug(out, e);
      }
      out += "]";
      return;
    }
    case Content::Kind::Map: {
      out += "Object {";
      bool first = true;
      for (const auto& [k, v] : *c.get<Content::Map>()) {
        if (!first) out += ", ";
        first = false;
        const auto* s = k.get<std::string>();
        // A map built by `to_json_model` has only string keys; any other key prints as an empty
        // quoted string.
        types::append_debug_quoted(out, s ? *s : std::string());
        out += ": ";
        append_debug(out, v);
      }
      out += "}";
      return;
    }
  }
}

}  // namespace

std::string debug_string(const JsonValue& v) {
  std::string out;
  append_debug(out, v.value);
  return out;
}

}  // namespace corvane::config
