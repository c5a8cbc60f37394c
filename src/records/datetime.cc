/*
 * Converts between DateTime and RFC 3339 text, and turns fee tiers into decimal text. Parsing
 * first tries a fixed-position reader for exactly the form format_datetime writes, and otherwise
 * falls back to the lenient Parser, which also produces every error text. Both parsing paths turn
 * civil fields into seconds through days_from_civil, and formatting goes back through
 * civil_from_days on the floor-divided day count. A leap second is kept as second 59 with nanos
 * raised by 1000000000, and the formatter turns it back into :60.
 */
#include "records/datetime.h"

#include <cstdio>
#include <optional>

namespace corvane::records {

namespace {

// Counts days from 1970-01-01 using years that begin in March, so the leap day falls at the end of
// a year, and 400-year eras of 146097 days keep the arithmetic exact for negative years. Example:
// 2000-03-01 gives era 5, yoe 0, doy 0, doe 0, and 5 * 146097 - 719468 = 11017.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of days_from_civil: shifts the count to start at 0000-03-01, splits it into an era and a
// day within the era, then finds the year, the March-based day of the year and the month, and
// moves January and February into the next civil year.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Rounds toward negative infinity, unlike /: floor_div(-1, 86400) is -1, so one second before the
// epoch becomes 1969-12-31 with sod 86399.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

constexpr const char* kOutOfRange = "input is out of range";
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kTooShort = "premature end of input";
constexpr const char* kTooLong = "trailing input";

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  tl::expected<DateTime, std::string> run() {
    ws();
    int64_t year = 0;
    if (!at_end() && (peek() == '+' || peek() == '-')) {
      bool neg = peek() == '-';
      ++p_;
      uint64_t v = 0;
      size_t digits = 0;
      while (!at_end() && is_digit(peek())) {
        // Once v reaches 10^9, further digits are counted but not added, so a very long year
        // cannot overflow v and still fails the 262143 limit.
        if (v < 1000000000ULL) v = v * 10 + static_cast<uint64_t>(peek() - '0');
        ++p_;
        ++digits;
      }
      if (digits == 0) return err(at_end() ? kTooShort : kInvalid);
      if (v > 262143) return err(kOutOfRange);
      year = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    } else {
      uint64_t v;
      // Without a sign the year takes one to four digits, so "12345-..." stops after 1234 and
      // fails with invalid characters at the separator.
      if (!number(1, 4, v)) return err(error_);
      year = static_cast<int64_t>(v);
    }
    uint64_t month, day, hour, minute, second;
    if (!sep('-') || !ws_number(1, 2, month)) return err(error_);
    if (month < 1 || month > 12) return err(kOutOfRange);
    if (!sep('-') || !ws_number(1, 2, day)) return err(error_);
    if (day < 1 || day > 31) return err(kOutOfRange);
    if (at_end()) return err(kTooShort);
    if (peek() != 'T' && peek() != 't' && peek() != ' ') return err(kInvalid);
    ++p_;
    if (!ws_number(1, 2, hour)) return err(error_);
    if (hour > 23) return err(kOutOfRange);
    if (!sep(':') || !ws_number(1, 2, minute)) return err(error_);
    if (minute > 59) return err(kOutOfRange);
    if (!sep(':') || !ws_number(1, 2, second)) return err(error_);
    // A second of 60 is accepted here for a leap second and is folded into nanos below.
    if (second > 60) return err(kOutOfRange);
    uint32_t nanos = 0;
    if (!at_end() && peek() == '.') {
      ++p_;
      size_t digits = 0;
      uint32_t scale = 100000000;
      while (!at_end() && is_digit(peek())) {
        // Only the first nine digits count (scale starts at tenths of 10^9); later digits are
        // consumed and dropped, so .1234567891 gives 123456789.
        if (digits < 9) {
          nanos += static_cast<uint32_t>(peek() - '0') * scale;
          scale /= 10;
        }
        ++digits;
        ++p_;
      }
      if (digits == 0) return err(at_end() ? kTooShort : kInvalid);
    }
    ws();
    if (at_end()) return err(kTooShort);
    int64_t offset = 0;
    char c = peek();
    if (c == 'Z' || c == 'z') {
      ++p_;
    } else if (c == 'U' || c == 'u') {
      // Needs the U plus two more characters; setting the 0x20 bit matches "tc" in any case.
      if (s_.size() - p_ < 3) return err(kTooShort);
      auto lower = [](char x) { return static_cast<char>(x | 0x20); };
      if (lower(s_[p_ + 1]) != 't' || lower(s_[p_ + 2]) != 'c') return err(kInvalid);
      p_ += 3;
    } else {
      // The sign may also be U+2212 as its three UTF-8 bytes. Hours and minutes are exactly two
      // digits each, with any run of colons or white space between them.
      int sign = 0;
      if (c == '+') sign = 1, ++p_;
      else if (c == '-') sign = -1, ++p_;
      else if (s_.substr(p_, 3) == "\xe2\x88\x92") sign = -1, p_ += 3;
      else return err(kInvalid);
      uint64_t oh, om;
      if (!two_digits(oh)) return err(error_);
      while (!at_end() && (peek() == ':' || is_ws(peek()))) ++p_;
      if (!two_digits(om)) return err(error_);
      if (oh >= 24 || om >= 60) return err(kOutOfRange);
      // The offset is subtracted below: +05:30 gives 19800, so 12:00+05:30 becomes 06:30Z.
      offset = sign * static_cast<int64_t>(oh * 3600 + om * 60);
    }
    ws();
    if (!at_end()) return err(kTooLong);
    // The day is checked against the month length only after the whole text is read, so trailing
    // input is reported before an invalid February 30.
    if (day > days_in_month(year, static_cast<unsigned>(month))) return err(kOutOfRange);
    if (second == 60) {
      second = 59;
      // For example, 2016-12-31T23:59:60Z becomes seconds 1483228799 with nanos 1000000000.
      nanos += 1000000000;
    }
    int64_t secs = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                   static_cast<int64_t>(hour * 3600 + minute * 60 + second) - offset;
    return DateTime{secs, nanos};
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
  bool at_end() const { return p_ >= s_.size(); }
  char peek() const { return s_[p_]; }
  void ws() {
    while (!at_end() && is_ws(peek())) ++p_;
  }
  tl::unexpected<std::string> err(const char* m) { return tl::unexpected<std::string>(m); }
  bool number(size_t min, size_t max, uint64_t& v) {
    v = 0;
    size_t n = 0;
    while (n < max && !at_end() && is_digit(peek())) {
      v = v * 10 + static_cast<uint64_t>(peek() - '0');
      ++p_;
      ++n;
    }
    if (n < min) {
      error_ = at_end() ? kTooShort : kInvalid;
      return false;
    }
    return true;
  }
  bool ws_number(size_t min, size_t max, uint64_t& v) {
    ws();
    return number(min, max, v);
  }
  bool two_digits(uint64_t& v) {
    v = 0;
    for (int i = 0; i < 2; ++i) {
      if (at_end()) {
        error_ = kTooShort;
        return false;
      }
      if (!is_digit(peek())) {
        error_ = kInvalid;
        return false;
      }
      v = v * 10 + static_cast<uint64_t>(peek() - '0');
      ++p_;
    }
    return true;
  }
  bool sep(char c) {
    ws();
    if (at_end()) {
      error_ = kTooShort;
      return false;
    }
    if (peek() != c) {
      error_ = kInvalid;
      return false;
    }
    ++p_;
    return true;
  }

  std::string_view s_;
  size_t p_ = 0;
  // Set by number, two_digits and sep when they fail, and returned by run through err.
  const char* error_ = kInvalid;
};

}  // namespace

DateTime DateTime::from_civil(int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                              unsigned second, uint32_t nanos) {
  // No field is range-checked here; out-of-range values roll into the next unit.
  return DateTime{days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second, nanos};
}

namespace {
// Writes `v` as `width` decimal digits, zero-padded, and returns the end.
char* put_digits(char* p, uint64_t v, int width) {
  // Fills from the right, so digits beyond width are dropped: put_digits(p, 12345, 4) writes 2345,
  // and callers size width to fit.
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return p + width;
}
}  // namespace

size_t format_datetime(const DateTime& v, char (&buf)[kDateTimeTextMax]) {
  int64_t days = floor_div(v.seconds, 86400);
  int64_t sod = v.seconds - days * 86400;
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  uint32_t nanos = v.nanos;
  int64_t sec = sod % 60;
  // Nanos of 1000000000 or more print the seconds one higher, turning 59 into 60.
  if (nanos >= 1000000000) {  // leap second
    nanos -= 1000000000;
    sec += 1;
  }
  char* p = buf;
  if (y >= 0 && y <= 9999) {
    p = put_digits(p, static_cast<uint64_t>(y), 4);
  } else {
    // A sign and at least four digits.
    *p++ = y < 0 ? '-' : '+';
    // -(y + 1) + 1 avoids negating the most negative int64. Width grows by one for each digit past
    // four, so 12345 gives width 5.
    const uint64_t mag = y < 0 ? static_cast<uint64_t>(-(y + 1)) + 1 : static_cast<uint64_t>(y);
    int width = 4;
    for (uint64_t t = mag / 10000; t != 0; t /= 10) ++width;
    p = put_digits(p, mag, width);
  }
  *p++ = '-';
  p = put_digits(p, m, 2);
  *p++ = '-';
  p = put_digits(p, d, 2);
  *p++ = 'T';
  p = put_digits(p, static_cast<uint64_t>(sod / 3600), 2);
  *p++ = ':';
  p = put_digits(p, static_cast<uint64_t>(sod / 60 % 60), 2);
  *p++ = ':';
  p = put_digits(p, static_cast<uint64_t>(sec), 2);
  if (nanos != 0) {
    *p++ = '.';
    // Uses the shortest exact width of 3, 6 or 9 digits: 500000000 prints .500 and 1000 prints
    // .000001.
    if (nanos % 1000000 == 0) p = put_digits(p, nanos / 1000000, 3);
    else if (nanos % 1000 == 0) p = put_digits(p, nanos / 1000, 6);
    else p = put_digits(p, nanos, 9);
  }
  *p++ = 'Z';
  return static_cast<size_t>(p - buf);
}

void append_datetime_text(std::string& out, const DateTime& v) {
  char buf[kDateTimeTextMax];
  out.append(buf, format_datetime(v, buf));
}

std::string datetime_text(const DateTime& v) {
  std::string s;
  append_datetime_text(s, v);
  return s;
}

namespace {
// The form every writer produces, "YYYY-MM-DDTHH:MM:SS[.fff…]Z", read without the general
// parser. Anything else (other separators, offsets, white space, leap seconds, long fractions,
// out-of-range fields) is left to the general parser, which also words the errors.
std::optional<DateTime> parse_written_form(std::string_view s) {
  const size_t n = s.size();
  // Declines any text shorter than 20 characters, not ending in Z, or without the separators at
  // positions 4, 7, 10, 13 and 16.
  if (n < 20 || s[n - 1] != 'Z' || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  bool ok = true;
  auto num = [&](size_t at, size_t width) {
    unsigned v = 0;
    for (size_t i = at; i < at + width; ++i) {
      // A character that is not a digit gives d above 9 (wrapping for those below '0'), which
      // clears ok, and the value is then discarded.
      const unsigned d = static_cast<unsigned>(s[i] - '0');
      ok = ok && d <= 9;
      v = v * 10 + d;
    }
    return v;
  };
  const unsigned year = num(0, 4), month = num(5, 2), day = num(8, 2);
  const unsigned hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
  // The year is four unsigned digits, so only 0000 to 9999 come here; second 60 and days past the
  // month's end go to the general parser.
  if (!ok || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 59)
    return std::nullopt;
  uint32_t nanos = 0;
  if (n > 20) {
    const size_t digits = n - 21;
    // The fraction must be a '.' at position 19, then 1 to 9 digits before the Z; the digits are
    // then scaled by tens, so .5 gives 500000000.
    if (s[19] != '.' || digits < 1 || digits > 9) return std::nullopt;
    nanos = num(20, digits);
    if (!ok) return std::nullopt;
    for (size_t i = digits; i < 9; ++i) nanos *= 10;
  }
  return DateTime{days_from_civil(year, month, day) * 86400 + static_cast<int64_t>(hour * 3600 + minute * 60 + second),
                  nanos};
}
}  // namespace

tl::expected<DateTime, std::string> parse_datetime(std::string_view text) {
  // A declined text is parsed again from the start, so every error wording comes from Parser.
  if (auto v = parse_written_form(text)) return *v;
  return Parser(text).run();
}

std::string fee_fraction_text(uint32_t fee_tier) {
  // fee_tier is in millionths. The integer part comes first, then the six-digit fraction with
  // trailing zeros cut: 3000 gives 0 and 003000, trimmed to 0.003; 1500000 gives 1.5.
  std::string s = std::to_string(fee_tier / 1000000);
  uint32_t frac = fee_tier % 1000000;
  if (frac != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06u", frac);
    size_t len = 6;
    while (buf[len - 1] == '0') --len;
    s.push_back('.');
    s.append(buf, len);
  }
  return s;
}

}  // namespace corvane::records
