#pragma once

// Pieces of the derived diagnostic forms shared by the configuration records' printers.

#include <optional>
#include <string>
#include <vector>

namespace corvane::config::debug_forms {

template <class T, class F>
std::string optional_debug(const std::optional<T>& v, F&& f) {
  return v ? "Some(" + f(*v) + ")" : std::string("None");
}

template <class List, class F>
std::string list_debug(const List& v, F&& f) {
  std::string out = "[";
  bool first = true;
  for (const auto& e : v) {
    if (!first) out += ", ";
    first = false;
    out += f(e);
  }
  return out + "]";
}

// `{key: value, ...}` of an ordered map, each side in its own diagnostic form.
template <class Map, class K, class V>
std::string map_debug(const Map& m, K&& key, V&& value) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ", ";
    first = false;
    out += key(k) + ": " + value(v);
  }
  return out + "}";
}

inline std::string bool_text(bool b) { return b ? "true" : "false"; }

}  // namespace corvane::config::debug_forms
