/*
 * Builds, parses, formats and does checked arithmetic on UTC instants, each stored as whole Unix
 * seconds plus a nanosecond part. It also turns durations into millisecond counts. Construction
 * from civil fields and from text both reject anything outside the years 0 to 9999. The calendar
 * conversion and the text form come from the records date-time code. Addition fails when it
 * overflows or leaves that year range, while subtraction saturates instead of failing.
 */
#include "clock/date_time.h"

#include <cstdint>
#include <cstdio>
#include <limits>

#include "records/datetime.h"

namespace corvane::clock {

namespace {

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The caller must pass m in 1..12, or kDays is indexed out of bounds. Example: 1900 is divisible
  // by 100 but not by 400, so its February has 28 days.
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

bool in_range(std::int64_t s) { return s >= DateTime::kMinUnixSeconds && s <= DateTime::kMaxUnixSeconds; }

}  // namespace

__int128 Duration::total_milliseconds() const {
  // seconds * 1000 + nanos / 1e6, then truncated toward zero.
  const __int128 total_nanos = static_cast<__int128>(seconds) * 1000000000 + nanos;
  // Example: {-2 s, 999,999 ns} is -1,999,000,001 ns, and dividing by 1e6 gives -1999, not -2000.
  return total_nanos / 1000000;
}

std::optional<std::int64_t> Duration::whole_milliseconds() const {
  const __int128 ms = total_milliseconds();
  if (ms > std::numeric_limits<std::int64_t>::max() || ms < std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(ms);
}

tl::expected<DateTime, std::string> DateTime::from_ymd_hms(int year, unsigned month, unsigned day, unsigned hour,
                                                           unsigned minute, unsigned second, std::uint32_t nanos) {
  // The month checks come before days_in_month in this short-circuit chain, so the day check only
  // runs with a valid month index.
  if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) ||
      hour > 23 || minute > 59 || second > 59 || nanos >= 1000000000U) {
    return tl::make_unexpected(std::string("input is out of range"));
  }
  const auto civil = records::DateTime::from_civil(year, month, day, hour, minute, second, nanos);
  return DateTime{civil.seconds, civil.nanos};
}

tl::expected<DateTime, std::string> DateTime::parse_rfc3339(std::string_view text) {
  // One reader of date-time texts for the whole system; the clock only narrows the years.
  auto parsed = records::parse_datetime(text);
  if (!parsed) return tl::make_unexpected(std::move(parsed.error()));
  // The shared reader accepts any year it can parse, so the clock's narrower seconds range is
  // enforced here.
  if (!in_range(parsed->seconds) || parsed->nanos >= 1000000000U) {
    return tl::make_unexpected(std::string("input is out of range"));
  }
  return DateTime{parsed->seconds, parsed->nanos};
}

std::string DateTime::to_rfc3339() const { return records::datetime_text(records::DateTime{unix_seconds, nanos}); }

tl::expected<DateTime, std::string> DateTime::checked_add(Duration d) const {
  std::int64_t s = 0;
  if (__builtin_add_overflow(unix_seconds, d.seconds, &s)) {
    return tl::make_unexpected(std::string("date-time out of range"));
  }
  // When both parts are below 1e9 the sum is below 2e9 and fits in 32 bits, so one carry is
  // enough. Example: 0.7 s + 0.6 s gives 1,300,000,000 ns, which becomes 300,000,000 ns and one
  // extra second.
  std::uint32_t n = nanos + d.nanos;
  if (n >= 1000000000U) {
    n -= 1000000000U;
    if (__builtin_add_overflow(s, 1, &s)) return tl::make_unexpected(std::string("date-time out of range"));
  }
  // The seconds bound also limits the carried result, since s may have grown by one.
  if (!in_range(s)) return tl::make_unexpected(std::string("date-time out of range"));
  return DateTime{s, n};
}

Duration DateTime::since(const DateTime& other) const {
  // Values built by hand may lie anywhere; the difference saturates.
  std::int64_t s = 0;
  if (__builtin_sub_overflow(unix_seconds, other.unix_seconds, &s)) {
    // The saturated value takes the sign of the true difference, with a zero nanosecond part.
    return unix_seconds > other.unix_seconds ? Duration{INT64_MAX, 0} : Duration{INT64_MIN, 0};
  }
  std::int64_t n = static_cast<std::int64_t>(nanos) - static_cast<std::int64_t>(other.nanos);
  // Borrow from the seconds. Example: {10 s, 100 ns} since {8 s, 300 ns} gives s = 2 and n = -200,
  // which becomes {1 s, 999,999,800 ns}.
  if (n < 0) {
    n += 1000000000;
    s -= 1;
  }
  return Duration{s, static_cast<std::uint32_t>(n)};
}

}  // namespace corvane::clock
