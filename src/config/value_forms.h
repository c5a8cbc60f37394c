#pragma once

// The value forms of configuration fields:
//
//   UInt64Config     an unsigned 64-bit integer: an integer, a float with an integral value, or
//                    digit text with `_` separators and an exponent ("1_000", "12e3")
//   TimestampConfig  an instant, written as whole seconds since 1970-01-01T00:00:00Z
//   AmountConfig     a fixed-point decimal that may be NaN (the decimal reader of every record)
//
// Every configuration record that holds one of these reads it through the codecs below, so a
// YAML text, a JSON text and a Python value give the same values and the same failures.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clock/date_time.h"
#include "decimal/decimal.h"
#include "decimal/record_forms.h"
#include "records/codec.h"

namespace corvane::config {

struct UInt64 {
  uint64_t value = 0;
  friend bool operator==(const UInt64&, const UInt64&) = default;
};

struct UInt64Config {
  UInt64 value;
  uint64_t get() const { return value.value; }
  friend bool operator==(const UInt64Config&, const UInt64Config&) = default;
};

struct TimestampConfig {
  clock::DateTime value;
  friend bool operator==(const TimestampConfig&, const TimestampConfig&) = default;
};

// A token amount, a price or a process parameter; NaN where the user wrote "nan".
struct AmountConfig {
  decimal::Decimal value;
  // The same representation: 1.5 and 1.50 differ, as their texts do.
  friend bool operator==(const AmountConfig& a, const AmountConfig& b) { return a.value.identical(b.value); }
};

// The value of a UInt64Config text, or nullopt: `_` removed anywhere, digits, optionally `e`/`E`
// and exponent digits; no sign, no point. An overflow of the digits, of the power of ten or of
// the product is a rejection.
std::optional<uint64_t> parse_uint64_text(std::string_view text);

// The integral value of a float in the unsigned 64-bit range, or nullopt (fractions, negative
// values, NaN, infinities and values of 2^64 and beyond). -0.0 is 0.
std::optional<uint64_t> uint64_from_float(double f);

// Debug forms: `UInt64Config(UInt64(7))`, `TimestampConfig(1970-01-01T00:00:00Z)`,
// `AmountConfig(Normal(0.5))` / `AmountConfig(NaN)`.
std::string debug_string(const UInt64Config& v);
std::string debug_string(const TimestampConfig& v);
std::string debug_string(const AmountConfig& v);

}  // namespace corvane::config

namespace corvane::records {

template <>
struct Codec<config::UInt64Config> {
  static constexpr std::string_view expecting = "an unsigned 64-bit integer";

  template <class W>
  static void write(W& w, const config::UInt64Config& v) { w.u64(v.get()); }

  template <class R>
  static Status read(R& r, Token& t, config::UInt64Config& out) {
    switch (t.kind) {
      case Tok::UInt: out.value.value = t.u; return {};
      case Tok::NegInt: return fail(r.error(Error::invalid_value(describe_int(t.i), expecting)));
      case Tok::Float: {
        auto v = config::uint64_from_float(t.f);
        if (!v) return fail(r.error(Error::invalid_value(describe_float(t.f), expecting)));
        out.value.value = *v;
        return {};
      }
      case Tok::Str: {
        if (!t.utf8_ok) return fail(r.utf8_error(t));
        auto v = config::parse_uint64_text(t.s);
        if (!v) return fail(r.error(Error::invalid_value(describe_str(t.s), expecting)));
        out.value.value = *v;
        return {};
      }
      default: return fail(r.invalid_type(t, expecting, Want::Other));
    }
  }
};

template <>
struct Codec<config::TimestampConfig> {
  static constexpr std::string_view expecting = "a unix timestamp in seconds";

  template <class W>
  static void write(W& w, const config::TimestampConfig& v) { w.i64(v.value.unix_seconds); }

  template <class R>
  static Status read(R& r, Token& t, config::TimestampConfig& out) {
    int64_t seconds = 0;
    if (t.kind == Tok::UInt) {
      if (t.u > static_cast<uint64_t>(clock::DateTime::kMaxUnixSeconds)) return out_of_range(r);
      seconds = static_cast<int64_t>(t.u);
    } else if (t.kind == Tok::NegInt) {
      seconds = t.i;
    } else {
      return fail(r.invalid_type(t, expecting, Want::Number));
    }
    // The range whose instants have a four-digit year: what the date-time type can print.
    if (seconds < clock::DateTime::kMinUnixSeconds || seconds > clock::DateTime::kMaxUnixSeconds)
      return out_of_range(r);
    out.value = clock::DateTime{seconds, 0};
    return {};
  }

 private:
  template <class R>
  static Status out_of_range(R& r) {
    return fail(r.error(Error(ErrorKind::DateTime, "invalid or out-of-range datetime")));
  }
};

template <>
struct Codec<config::AmountConfig> {
  static constexpr std::string_view expecting = Codec<decimal::Decimal>::expecting;
  template <class W>
  static void write(W& w, const config::AmountConfig& v) { Codec<decimal::Decimal>::write(w, v.value); }
  template <class R>
  static Status read(R& r, Token& t, config::AmountConfig& out) {
    return Codec<decimal::Decimal>::read(r, t, out.value);
  }
};

}  // namespace corvane::records
