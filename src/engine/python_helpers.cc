/*
 * Reads a decimal block number into a 64-bit unsigned value. It accepts one optional leading plus
 * and reports each refusal as a chained error with a fixed prefix.
 */
#include "engine/python_helpers.h"

#include <string>

namespace corvane::engine {

namespace {

tl::unexpected<errors::ChainedError> invalid(std::string_view reason) {
  return tl::unexpected(errors::ChainedError("Invalid block number: " + std::string(reason)));
}

}  // namespace

tl::expected<std::uint64_t, errors::ChainedError> parse_block_number(std::string_view text) {
  if (text.empty()) return invalid("cannot parse integer from empty string");
  std::string_view digits = text;
  // Only one plus is stripped, so "++1" fails on its second plus as an invalid digit.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return invalid("invalid digit found in string");  // a lone sign
  std::uint64_t value = 0;
  bool too_large = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return invalid("invalid digit found in string");
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Every character is still checked after an overflow: a bad digit later wins.
    if (value > (UINT64_MAX - digit) / 10) too_large = true;
    // Once too_large is set, value stays frozen so the multiply never wraps: after
    // 1844674407370955161 the digit 5 still fits, reaching UINT64_MAX, but 6 exceeds (UINT64_MAX -
    // 6) / 10 = 1844674407370955160.
    if (!too_large) value = value * 10 + digit;
  }
  if (too_large) return invalid("number too large to fit in target type");
  return value;
}

}  // namespace corvane::engine
