/*
 * Maps levels to lower-case names and padded upper-case labels, and parses filter names
 * case-insensitively. Level and LevelFilter both index the same name table, so their enum values
 * must follow its order.
 */
#include "logging/level.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace corvane::logging {

namespace {
constexpr std::array<std::string_view, 6> kNames{"trace", "debug", "info", "warn", "error", "off"};
// Labels are padded to five characters so that formatted lines stay aligned.
constexpr std::array<std::string_view, 5> kLabels{"TRACE", "DEBUG", " INFO", " WARN", "ERROR"};
}  // namespace

std::string_view level_name(Level level) { return kNames[static_cast<std::size_t>(level)]; }

std::string_view level_filter_name(LevelFilter filter) {
  return kNames[static_cast<std::size_t>(filter)];
}

std::string_view level_label(Level level) { return kLabels[static_cast<std::size_t>(level)]; }

std::optional<LevelFilter> parse_level_filter(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    // The match position becomes the LevelFilter value, so "WARN" lowers to "warn" and maps to
    // index 3.
    if (lower == kNames[i]) return static_cast<LevelFilter>(i);
  }
  return std::nullopt;
}

}  // namespace corvane::logging
