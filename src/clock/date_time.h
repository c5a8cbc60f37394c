#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace corvane::clock {

// A signed span of time: whole seconds (floor) and a nanosecond part in
// [0, 1e9), so -0.5 s is {-1 s, 500,000,000 ns}.
struct Duration {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;

  static constexpr Duration from_seconds(std::int64_t s) { return Duration{s, 0}; }
  // Whole milliseconds, truncated toward zero: every duration fits in 128 bits.
  [[nodiscard]] __int128 total_milliseconds() const;
  // The same count in 64 bits; nothing when it does not fit (beyond about 292 million years), so
  // that no caller divides by or compares a wrapped count.
  [[nodiscard]] std::optional<std::int64_t> whole_milliseconds() const;
  // Whole seconds, truncated toward zero.
  [[nodiscard]] std::int64_t whole_seconds() const { return seconds < 0 && nanos > 0 ? seconds + 1 : seconds; }

  friend constexpr bool operator==(const Duration&, const Duration&) = default;
  friend constexpr auto operator<=>(const Duration&, const Duration&) = default;
};

// A UTC instant with nanosecond resolution: seconds since 1970-01-01T00:00:00Z
// (negative before) and a nanosecond part in [0, 1e9). Kept as two integers so
// that the synthetic chain's far blocks (centuries ahead) stay representable.
struct DateTime {
  std::int64_t unix_seconds = 0;
  std::uint32_t nanos = 0;

  // Years 0 to 9999 are the range that the RFC 3339 text form can carry.
  static constexpr std::int64_t kMinUnixSeconds = -62167219200;  // 0000-01-01T00:00:00Z
  static constexpr std::int64_t kMaxUnixSeconds = 253402300799;  // 9999-12-31T23:59:59Z

  static tl::expected<DateTime, std::string> from_ymd_hms(int year, unsigned month, unsigned day, unsigned hour,
                                                          unsigned minute, unsigned second, std::uint32_t nanos = 0);
  // Parses RFC 3339 text ("2015-07-30T15:26:13Z", fractions and offsets allowed).
  static tl::expected<DateTime, std::string> parse_rfc3339(std::string_view text);

  // RFC 3339 in UTC with "Z" and as many fraction digits as needed (0, 3, 6 or 9).
  [[nodiscard]] std::string to_rfc3339() const;

  // `this + d`, or nothing when the result leaves the years 0 to 9999.
  [[nodiscard]] tl::expected<DateTime, std::string> checked_add(Duration d) const;
  // `this - other` as a signed duration.
  [[nodiscard]] Duration since(const DateTime& other) const;

  friend constexpr bool operator==(const DateTime&, const DateTime&) = default;
  friend constexpr auto operator<=>(const DateTime&, const DateTime&) = default;
};

}  // namespace corvane::clock
