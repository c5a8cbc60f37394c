#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::logging {

// Ordered from most to least verbose, so "enabled" is a single comparison.
enum class Level : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

// A level threshold: every level at or above it passes; Off lets nothing through.
enum class LevelFilter : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Off = 5 };

constexpr bool passes(Level level, LevelFilter filter) {
  return static_cast<std::uint8_t>(level) >= static_cast<std::uint8_t>(filter);
}

constexpr LevelFilter to_filter(Level level) { return static_cast<LevelFilter>(level); }

// Lower-case names: "trace", "debug", "info", "warn", "error" (and "off" for the filter).
std::string_view level_name(Level level);
std::string_view level_filter_name(LevelFilter filter);
// Upper-case, as the formatted output shows the level of an event.
std::string_view level_label(Level level);

// Case-insensitive; accepts the five level names and "off".
std::optional<LevelFilter> parse_level_filter(std::string_view text);

}  // namespace corvane::logging
