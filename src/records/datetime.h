#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "records/codec.h"

namespace corvane::records {

// A UTC instant: whole seconds since 1970-01-01T00:00:00Z and nanoseconds within the second
// (1000000000 and above mark a leap second).
struct DateTime {
  int64_t seconds = 0;
  uint32_t nanos = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
  friend auto operator<=>(const DateTime&, const DateTime&) = default;

  static DateTime from_civil(int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                             unsigned second, uint32_t nanos = 0);
};

// The one written form: YYYY-MM-DDTHH:MM:SS, ".mmm"/".uuuuuu"/".nnnnnnnnn" only when the
// nanoseconds are not zero, then "Z". Years outside 0..9999 carry a sign.
void append_datetime_text(std::string& out, const DateTime& v);
// The same text into a buffer of the caller; returns its length.
inline constexpr size_t kDateTimeTextMax = 64;
size_t format_datetime(const DateTime& v, char (&buf)[kDateTimeTextMax]);
std::string datetime_text(const DateTime& v);

// The lenient reading rule: T, t or space between date and time; offset Z, z, UTC (any case)
// or +-hh[:]mm; white space around numbers and separators. Converted to UTC. Fails with the
// parser's texts ("premature end of input", "trailing input", "input is out of range",
// "input contains invalid characters").
tl::expected<DateTime, std::string> parse_datetime(std::string_view text);

template <>
struct Codec<DateTime> {
  static constexpr std::string_view expecting = "an RFC 3339 formatted date and time string";
  template <class W>
  static void write(W& w, const DateTime& v) {
    char text[kDateTimeTextMax];
    w.str(std::string_view(text, format_datetime(v, text)));
  }
  template <class R>
  static Status read(R& r, Token& t, DateTime& out) {
    if (t.kind != Tok::Str) return fail(r.invalid_type(t, expecting, Want::Other));
    if (!t.utf8_ok) return fail(r.utf8_error(t));
    auto v = parse_datetime(t.s);
    if (!v) return fail(r.error(Error(ErrorKind::DateTime, std::move(v.error()))));
    out = *v;
    return {};
  }
};

// The fee tier of a pool (millionths) as exact decimal text: 3000 -> "0.003", 1000000 -> "1".
std::string fee_fraction_text(uint32_t fee_tier);

}  // namespace corvane::records
