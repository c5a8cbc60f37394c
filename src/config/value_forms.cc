#include "config/value_forms.h"

#include <cmath>
#include <limits>

namespace corvane::config {

namespace {

// Digits only, at least one; nullopt on anything else or on overflow.
std::optional<uint64_t> parse_digits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

std::optional<uint64_t> parse_uint64_text(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text)
    if (c != '_') cleaned.push_back(c);
  const size_t e = cleaned.find_first_of("eE");
  auto base = parse_digits(std::string_view(cleaned).substr(0, e));
  if (!base) return std::nullopt;
  if (e == std::string::npos) return base;
  auto exponent = parse_digits(std::string_view(cleaned).substr(e + 1));
  if (!exponent) return std::nullopt;
  // 10^19 is the largest power of ten below 2^64; a larger exponent overflows even for a zero
  // base, as the power itself does not fit.
  if (*exponent > 19) return std::nullopt;
  uint64_t power = 1;
  for (uint64_t i = 0; i < *exponent; ++i) power *= 10;
  if (*base != 0 && power > std::numeric_limits<uint64_t>::max() / *base) return std::nullopt;
  return *base * power;
}

std::optional<uint64_t> uint64_from_float(double f) {
  // 2^64 as a float: the first value past the range (u64 max itself has no float).
  constexpr double kTwoTo64 = 18446744073709551616.0;
  // -0.0 is not below 0 and reads as 0.
  if (!std::isfinite(f) || f < 0.0 || f >= kTwoTo64) return std::nullopt;
  if (std::trunc(f) != f) return std::nullopt;
  return static_cast<uint64_t>(f);
}

std::string debug_string(const UInt64Config& v) { return "UInt64Config(UInt64(" + std::to_string(v.get()) + "))"; }

std::string debug_string(const TimestampConfig& v) { return "TimestampConfig(" + v.value.to_rfc3339() + ")"; }

std::string debug_string(const AmountConfig& v) { return "AmountConfig(" + v.value.debug_string() + ")"; }

}  // namespace corvane::config
