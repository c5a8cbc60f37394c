#include "clock/date_time.h"

#include <cstdint>
#include <cstdio>

namespace corvane::clock {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2 ? 1 : 0), m, d};
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

bool in_range(std::int64_t s) { return s >= DateTime::kMinUnixSeconds && s <= DateTime::kMaxUnixSeconds; }

}  // namespace

std::int64_t Duration::whole_milliseconds() const {
  // seconds * 1000 + nanos / 1e6, then truncated toward zero.
  const __int128 total_nanos = static_cast<__int128>(seconds) * 1000000000 + nanos;
  return static_cast<std::int64_t>(total_nanos / 1000000);
}

tl::expected<DateTime, std::string> DateTime::from_ymd_hms(int year, unsigned month, unsigned day, unsigned hour,
                                                           unsigned minute, unsigned second, std::uint32_t nanos) {
  if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) ||
      hour > 23 || minute > 59 || second > 59 || nanos >= 1000000000U) {
    return tl::make_unexpected(std::string("input is out of range"));
  }
  const std::int64_t days = days_from_civil(year, month, day);
  return DateTime{days * 86400 + hour * 3600 + minute * 60 + second, nanos};
}

tl::expected<DateTime, std::string> DateTime::parse_rfc3339(std::string_view t) {
  auto digits = [&](std::size_t pos, std::size_t n, unsigned& out) {
    if (pos + n > t.size()) return false;
    unsigned v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      v = v * 10 + static_cast<unsigned>(t[i] - '0');
    }
    out = v;
    return true;
  };
  const auto bad = [] { return tl::make_unexpected(std::string("premature end of input or invalid characters")); };
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!digits(0, 4, y) || t.size() < 20 || t[4] != '-' || !digits(5, 2, mo) || t[7] != '-' || !digits(8, 2, d) ||
      (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || !digits(11, 2, h) || t[13] != ':' || !digits(14, 2, mi) ||
      t[16] != ':' || !digits(17, 2, s)) {
    return bad();
  }
  std::size_t pos = 19;
  std::uint32_t nanos = 0;
  if (pos < t.size() && t[pos] == '.') {
    ++pos;
    std::size_t n = 0;
    std::uint32_t scale = 100000000;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
      if (n < 9) {
        nanos += static_cast<std::uint32_t>(t[pos] - '0') * scale;
        scale /= 10;
      }
      ++n;
      ++pos;
    }
    if (n == 0) return bad();
  }
  std::int64_t offset = 0;
  if (pos < t.size() && (t[pos] == 'Z' || t[pos] == 'z')) {
    ++pos;
  } else if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
    unsigned oh = 0, om = 0;
    if (!digits(pos + 1, 2, oh) || pos + 3 >= t.size() || t[pos + 3] != ':' || !digits(pos + 4, 2, om) || oh > 23 ||
        om > 59) {
      return bad();
    }
    offset = (t[pos] == '-' ? -1 : 1) * static_cast<std::int64_t>(oh * 3600 + om * 60);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != t.size()) return tl::make_unexpected(std::string("trailing input"));
  auto local = from_ymd_hms(static_cast<int>(y), mo, d, h, mi, s, nanos);
  if (!local) return local;
  const std::int64_t utc = local->unix_seconds - offset;
  if (!in_range(utc)) return tl::make_unexpected(std::string("input is out of range"));
  return DateTime{utc, nanos};
}

std::string DateTime::to_rfc3339() const {
  const std::int64_t days = floor_div(unix_seconds, 86400);
  const std::int64_t secs = unix_seconds - days * 86400;
  const Civil c = civil_from_days(days);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(c.year),
                        c.month, c.day, static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                        static_cast<long long>(secs % 60));
  std::string out(buf, static_cast<std::size_t>(n));
  if (nanos != 0) {
    if (nanos % 1000000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%03u", nanos / 1000000);
    } else if (nanos % 1000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%06u", nanos / 1000);
    } else {
      n = std::snprintf(buf, sizeof buf, ".%09u", nanos);
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  out += 'Z';
  return out;
}

tl::expected<DateTime, std::string> DateTime::checked_add(Duration d) const {
  std::int64_t s = 0;
  if (__builtin_add_overflow(unix_seconds, d.seconds, &s)) {
    return tl::make_unexpected(std::string("date-time out of range"));
  }
  std::uint32_t n = nanos + d.nanos;
  if (n >= 1000000000U) {
    n -= 1000000000U;
    if (__builtin_add_overflow(s, 1, &s)) return tl::make_unexpected(std::string("date-time out of range"));
  }
  if (!in_range(s)) return tl::make_unexpected(std::string("date-time out of range"));
  return DateTime{s, n};
}

Duration DateTime::since(const DateTime& other) const {
  // Values built by hand may lie anywhere; the difference saturates.
  std::int64_t s = 0;
  if (__builtin_sub_overflow(unix_seconds, other.unix_seconds, &s)) {
    return unix_seconds > other.unix_seconds ? Duration{INT64_MAX, 0} : Duration{INT64_MIN, 0};
  }
  std::int64_t n = static_cast<std::int64_t>(nanos) - static_cast<std::int64_t>(other.nanos);
  if (n < 0) {
    n += 1000000000;
    s -= 1;
  }
  return Duration{s, static_cast<std::uint32_t>(n)};
}

}  // namespace corvane::clock
