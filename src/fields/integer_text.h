#pragma once

// Unsigned integers written for people: configuration texts may give token amounts and block
// numbers as strings with "_" between digit groups and a decimal exponent ("5e18", "1_000e15").

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::fields {

// The value of `text`, or nothing when the text is not an acceptable unsigned 64-bit integer.
// Every "_" is ignored wherever it stands; the rest is ASCII digits, optionally followed by "e"
// or "E" and ASCII digits. The power of ten must itself fit in 64 bits (exponent 0 to 19, so
// "0e20" fails) and the product may not overflow. No sign, point or blank is accepted.
std::optional<std::uint64_t> parse_unsigned_with_separators(std::string_view text) noexcept;

}  // namespace corvane::fields
