/*
 * Turns table column text into doubles and UTC dates, each failure given as a fixed reason text.
 * parse_float checks the number's shape itself before handing the unsigned body to
 * std::from_chars; only when from_chars reports out of range does decimal_exponent pick infinity
 * or zero. parse_naive_utc reads six numbers and five separators left to right through take_number
 * and take_literal, which share and consume one `rest` view. Only after the whole text is read are
 * the fields range-checked and the DateTime built.
 */
#include "market/tables/text_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace corvane::market::tables {

namespace {

// The reasons are views of string literals, so the views returned keep pointing at live text after
// the call.
constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kTrailing = "trailing input";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number of 1 to `max_digits` digits at the front of `rest`, which it consumes.
tl::expected<std::int64_t, std::string_view> take_number(std::string_view& rest, std::size_t max_digits) {
  // Digits beyond `max_digits` stay in `rest`: for "20211-05-04 …" the year takes "2021", and the
  // next step then finds '1' where it expects '-' and fails as invalid. At most four digits are
  // read, so `value` cannot overflow.
  if (rest.empty()) return tl::unexpected(kTooShort);
  if (!is_digit(rest[0])) return tl::unexpected(kInvalid);
  std::int64_t value = 0;
  std::size_t n = 0;
  while (n < rest.size() && n < max_digits && is_digit(rest[n])) value = value * 10 + (rest[n++] - '0');
  rest.remove_prefix(n);
  return value;
}

// The sense is inverted: a present value is the failure reason, and nullopt means the character
// was found and consumed.
std::optional<std::string_view> take_literal(std::string_view& rest, char c) {
  if (rest.empty()) return kTooShort;
  if (rest[0] != c) return kInvalid;
  rest.remove_prefix(1);
  return std::nullopt;
}

bool valid_day(std::int64_t year, std::int64_t month, std::int64_t day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2024 and 2000 are leap years, 1900 and 2023 are not. `month` must already be 1
  // to 12, or `kDays[month - 1]` reads outside the array.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = month == 2 && leap ? 29 : kDays[month - 1];
  return day >= 1 && day <= last;
}

// The power of ten of the first significant digit of a checked float text (digits, an
// optional point, an optional exponent); only its sign matters to the caller.
std::int64_t decimal_exponent(std::string_view body) {
  const std::size_t e = body.find_first_of("eE");
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = body.substr(e + 1);
    const bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    // The digits were checked by parse_float; the cap keeps the running value far below the int64
    // limit however long the exponent is.
    for (char c : digits) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
    body = body.substr(0, e);
  }
  // With no point, find gives npos and the min makes every digit part of the integer part.
  const std::size_t point = std::min(body.find('.'), body.size());
  const std::size_t first = body.find_first_of("123456789");
  if (first == std::string_view::npos) return -1;  // zero is never out of range, but be safe
  // For "0.00123e2": exponent 2; the point is at 1 and '1' at 4, so shift = -(4 - 1) = -3 and the
  // result is -1 (the value is 0.123). For "123.4": point 3, first 0, shift 2.
  const auto shift = first < point ? static_cast<std::int64_t>(point - first - 1)
                                   : -static_cast<std::int64_t>(first - point);
  return exponent + shift;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

tl::expected<double, std::string_view> parse_float(std::string_view text) {
  if (text.empty()) return tl::unexpected(std::string_view("cannot parse float from empty string"));
  const std::string_view invalid = "invalid float literal";
  bool negative = false;
  std::string_view body = text;
  // The sign is taken off first so that the shape check and from_chars both see an unsigned body
  // (from_chars does not accept '+'); it is put back on the result at the end.
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equals_ascii_ignoring_case(body, "inf") || equals_ascii_ignoring_case(body, "infinity"))
    return negative ? -HUGE_VAL : HUGE_VAL;
  if (equals_ascii_ignoring_case(body, "nan")) return std::nan("");
  // Only digits, one point and an exponent are allowed: from_chars alone would also take
  // hexadecimal and "nan(...)" forms.
  bool digits = false;
  // At least one digit is needed on one side of the point: "1." and ".5" pass, while "." and "+"
  // fail.
  std::size_t i = 0;
  while (i < body.size() && is_digit(body[i])) ++i, digits = true;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, digits = true;
  }
  if (!digits) return tl::unexpected(invalid);
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    // An exponent needs a digit after its optional sign, so "1e" and "1e+" fail.
    if (i == body.size() || !is_digit(body[i])) return tl::unexpected(invalid);
    while (i < body.size() && is_digit(body[i])) ++i;
  }
  // Whatever stops the scan early fails, such as a space, a comma, or the second point of "1.2.3".
  if (i != body.size()) return tl::unexpected(invalid);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // from_chars leaves `value` unchanged when out of range, so it is set here: "1e400" gives
  // exponent 400, so infinity; "1e-400" gives -400, so 0.0. A leading '-' turns these into
  // -infinity or -0.0.
  if (ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small zero (the nearest doubles).
    value = decimal_exponent(body) >= 0 ? HUGE_VAL : 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return tl::unexpected(invalid);
  }
  return negative ? -value : value;
}

tl::expected<records::DateTime, std::string_view> parse_naive_utc(std::string_view text) {
  std::string_view rest = text;
  std::int64_t fields[6] = {};
  static constexpr char kSeparators[] = {'-', '-', ' ', ':', ':'};
  for (int f = 0; f < 6; ++f) {
    if (f > 0) {
      if (auto bad = take_literal(rest, kSeparators[f - 1])) return tl::unexpected(*bad);
    }
    // The year takes up to four digits and the others up to two; each may be shorter, so "2021-5-4
    // 9:2:3" is read.
    auto v = take_number(rest, f == 0 ? 4 : 2);
    if (!v) return tl::unexpected(v.error());
    fields[f] = *v;
  }
  // A fraction (".5") or a zone letter ("Z") after the seconds is left over here.
  if (!rest.empty()) return tl::unexpected(kTrailing);
  const auto [year, month, day, hour, minute, second] = fields;
  // Fields are never negative, because take_number reads only digits. The month test comes first
  // in the ||, so valid_day only sees months 1 to 12. A second of 60 is let through for a leap
  // second.
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 60 || !valid_day(year, month, day))
    return tl::unexpected(kOutOfRange);
  // A leap second is the last second of its minute with a second's worth of nanoseconds.
  const bool leap = second == 60;
  return records::DateTime::from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day),
                                       static_cast<unsigned>(hour), static_cast<unsigned>(minute),
                                       static_cast<unsigned>(leap ? 59 : second), leap ? 1000000000u : 0u);
}

}  // namespace corvane::market::tables
