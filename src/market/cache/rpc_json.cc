/*
 * Finds and slices JSON text without rebuilding it. `scan_container` first checks the whole text
 * with `parse_json`, then walks the top-level object or array with `value_end` and hands each
 * member's key text and raw value text to a callback. As a result, `raw_members` and
 * `raw_elements` return views into the caller's text, which stay valid only as long as that text
 * does. `canonical_params_text` works differently: it copies a parsed value, sorts its object
 * members recursively and writes it compactly.
 */
#include "market/cache/rpc_json.h"

#include <algorithm>

#include "records/json.h"

namespace corvane::market::cache {
namespace {

using records::Content;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_ws(std::string_view t, std::size_t i) {
  while (i < t.size() && is_ws(t[i])) ++i;
  return i;
}

// End of the value starting at `i` in a text already known to be valid JSON.
std::size_t value_end(std::string_view t, std::size_t i) {
  if (t[i] == '"') {
    for (++i; i < t.size(); ++i) {
      // A backslash skips the character after it, so an escaped quote does not end the string.
      if (t[i] == '\\') ++i;
      else if (t[i] == '"') return i + 1;
    }
    return t.size();
  }
  if (t[i] == '{' || t[i] == '[') {
    int depth = 0;
    for (; i < t.size(); ++i) {
      const char c = t[i];
      if (c == '"') {
        // Strings are skipped whole so that brackets inside them do not change the depth, and the
        // loop's increment then steps past the closing quote. Example: in {"a":[1,2]} the depth
        // goes 1, 2, 1, 0 and the result is 11, the size of the text.
        i = value_end(t, i) - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
    }
    return t.size();
  }
  while (i < t.size() && !is_ws(t[i]) && t[i] != ',' && t[i] != '}' && t[i] != ']') ++i;
  return i;
}

void sort_members(Content& value) {
  if (auto* seq = value.get<Content::Seq>()) {
    for (auto& e : *seq) sort_members(e);
  } else if (auto* map = value.get<Content::Map>()) {
    for (auto& [k, v] : *map) sort_members(v);
    // The sort is stable, so repeated member names keep their order from the text.
    std::stable_sort(map->begin(), map->end(), [](const auto& a, const auto& b) {
      const auto* ka = a.first.template get<std::string>();
      const auto* kb = b.first.template get<std::string>();
      return ka && kb && *ka < *kb;
    });
  }
}

// The raw texts of the entries of the container at the start of `text` (after white space).
template <class OnEntry>
bool scan_container(std::string_view text, char open, OnEntry&& on_entry) {
  // The walk below indexes text[i] without bound checks and relies on this check: in valid JSON
  // the closing bracket is reached before the text ends.
  if (!parse_json(text)) return false;
  std::size_t i = skip_ws(text, 0);
  if (text[i] != open) return false;
  i = skip_ws(text, i + 1);
  const char close = open == '{' ? '}' : ']';
  while (text[i] != close) {
    std::string_view key;
    if (open == '{') {
      const std::size_t key_end = value_end(text, i);
      key = text.substr(i, key_end - i);
      // The key text keeps its quotes. After a key, the walk skips blanks, the colon and more
      // blanks, so in "a" : 1 it lands on the 1.
      i = skip_ws(text, skip_ws(text, key_end) + 1);  // past the colon
    }
    const std::size_t end = value_end(text, i);
    on_entry(key, text.substr(i, end - i));
    i = skip_ws(text, end);
    if (text[i] == ',') i = skip_ws(text, i + 1);
  }
  return true;
}

}  // namespace

std::optional<Content> parse_json(std::string_view text) {
  auto value = records::from_json<Content>(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::string compact_json(const Content& value) { return records::to_json(value); }

std::string canonical_params_text(const Content& params) {
  Content sorted = params;
  sort_members(sorted);
  return compact_json(sorted);
}

std::optional<std::vector<RawMember>> raw_members(std::string_view text) {
  std::vector<RawMember> out;
  const bool ok = scan_container(text, '{', [&](std::string_view key, std::string_view raw) {
    // A key that does not decode as a string is stored as an empty name, but the member is still
    // kept.
    auto name = records::from_json<std::string>(key);
    out.push_back({name ? std::move(*name) : std::string(), raw});
  });
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::vector<std::string_view>> raw_elements(std::string_view text) {
  std::vector<std::string_view> out;
  if (!scan_container(text, '[', [&](std::string_view, std::string_view raw) { out.push_back(raw); })) {
    return std::nullopt;
  }
  return out;
}

}  // namespace corvane::market::cache
