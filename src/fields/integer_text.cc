#include "fields/integer_text.h"

#include <array>

namespace corvane::fields {

namespace {

// Reads the digits of `text`, skipping "_", into `out`; fails on any other character, on no
// digit at all, or when the value exceeds `limit`.
bool read_digits(std::string_view text, std::uint64_t limit, std::uint64_t& out) noexcept {
  std::uint64_t value = 0;
  bool any = false;
  for (char c : text) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
    any = true;
  }
  if (!any) return false;
  out = value;
  return true;
}

constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t p = 1;
  for (auto& slot : powers) {
    slot = p;
    p *= 10;
  }
  return powers;
}();

}  // namespace

std::optional<std::uint64_t> parse_unsigned_with_separators(std::string_view text) noexcept {
  // Underscores are dropped before the split, so "_e5" has an empty mantissa and "5e_" an empty
  // exponent; read_digits skips them in place instead of building a cleaned copy.
  std::string_view mantissa = text;
  std::string_view exponent;
  bool has_exponent = false;
  if (const auto split = text.find_first_of("eE"); split != std::string_view::npos) {
    mantissa = text.substr(0, split);
    exponent = text.substr(split + 1);
    has_exponent = true;
  }
  std::uint64_t value = 0;
  if (!read_digits(mantissa, UINT64_MAX, value)) return std::nullopt;
  if (!has_exponent) return value;
  std::uint64_t power = 0;
  if (!read_digits(exponent, UINT32_MAX, power)) return std::nullopt;
  if (power >= kPowersOfTen.size()) return std::nullopt;
  const std::uint64_t scale = kPowersOfTen[power];
  if (value != 0 && value > UINT64_MAX / scale) return std::nullopt;
  return value * scale;
}

}  // namespace corvane::fields
