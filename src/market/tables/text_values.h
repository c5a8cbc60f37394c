#pragma once

// The readers of the table columns, each failing with the reason text the table messages quote:
// integers ("cannot parse integer from empty string", "invalid digit found in string", "number
// too large to fit in target type", "number too small to fit in target type"), floats ("cannot
// parse float from empty string", "invalid float literal") and the creation date of a pool.

#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "records/datetime.h"

namespace corvane::market::tables {

inline constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
inline constexpr std::string_view kInvalidDigit = "invalid digit found in string";
inline constexpr std::string_view kTooLarge = "number too large to fit in target type";
inline constexpr std::string_view kTooSmall = "number too small to fit in target type";

// Decimal digits with an optional "+" (and "-" for signed types); nothing else, no spaces.
// Characters are read in order: whichever comes first, a bad character or the digit that leaves
// the range, decides the reason.
template <std::integral T>
tl::expected<T, std::string_view> parse_integer(std::string_view text) {
  if (text.empty()) return tl::unexpected(kEmptyInteger);
  bool negative = false;
  std::size_t i = 0;
  if (text[0] == '+' || (std::is_signed_v<T> && text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
    if (text.size() == 1) return tl::unexpected(kInvalidDigit);
  }
  T value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return tl::unexpected(kInvalidDigit);
    const T digit = static_cast<T>(c - '0');
    if (negative) {
      if (value < (std::numeric_limits<T>::min() + digit) / 10) return tl::unexpected(kTooSmall);
      value = static_cast<T>(value * 10 - digit);
    } else {
      if (value > (std::numeric_limits<T>::max() - digit) / 10) return tl::unexpected(kTooLarge);
      value = static_cast<T>(value * 10 + digit);
    }
  }
  return value;
}

// True when the texts have the same length and equal bytes, ASCII letters compared without
// regard to case (other bytes exactly).
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b);

// A decimal floating-point text: optional sign, digits with an optional point, optional
// exponent; also "inf", "infinity" and "nan" in any case. Values beyond the range of a double
// are infinite, as the nearest-value rule gives.
tl::expected<double, std::string_view> parse_float(std::string_view text);

// A date and time written as "%Y-%m-%d %H:%M:%S" (2021-05-04 19:52:36), taken as UTC. Reasons:
// "premature end of input", "input contains invalid characters", "input is out of range",
// "trailing input".
tl::expected<records::DateTime, std::string_view> parse_naive_utc(std::string_view text);

}  // namespace corvane::market::tables
