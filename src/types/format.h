#pragma once

// fmt support shared by the value types: "{}" writes a value's display text, "{:?}" its debug text.
// A type opts in by providing `display()` (or `as_str()`) and `debug()` members and specialising
// fmt::formatter as `struct fmt::formatter<T> : corvane::types::DisplayDebugFormatter {}`.

#include <string_view>

#include <fmt/format.h>

namespace corvane::types {

struct DisplayDebugFormatter {
  bool debug = false;

  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '?') {
      debug = true;
      ++it;
    }
    if (it != ctx.end() && *it != '}') throw fmt::format_error("invalid format specifier");
    return it;
  }

  template <class T>
  auto format(const T& value, fmt::format_context& ctx) const {
    if (debug) {
      const auto text = value.debug();
      return fmt::format_to(ctx.out(), "{}", std::string_view(text));
    }
    if constexpr (requires { value.as_str(); }) {
      return fmt::format_to(ctx.out(), "{}", std::string_view(value.as_str()));
    } else {
      const auto text = value.display();
      return fmt::format_to(ctx.out(), "{}", std::string_view(text));
    }
  }
};

}  // namespace corvane::types
