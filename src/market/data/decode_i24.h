#pragma once

// Uniswap V3 ticks are signed 24-bit values. Recorded pool calls carry their tick arguments as
// decimal texts, and a reader of such arguments may also meet them as JSON numbers; this is the
// one conversion of such a value into a tick.

#include <cstdint>
#include <string_view>

#include "records/content.h"
#include "records/error.h"

namespace corvane::market::data {

// The tick standing in a JSON value (or in buffered content, which holds the same kinds).
// The value is first read as a signed 256-bit integer:
//   - an integer number is taken at its value;
//   - a text: an optional "+" or "-", an optional radix prefix ("0x", "0o", "0b", either case),
//     then digits of that radix, letters either case, underscores ignored, none at all being 0;
//     failing with "invalid digit: {c}", "digit {d} is out of range for base {b}", "the value is
//     too large to fit the target type" (beyond 256 bits) or "number does not fit in the integer
//     size" (beyond the signed range);
//   - anything else fails with "invalid type: {found}, expected a 256 bit signed integer".
// It is then narrowed: 0..16777215 are 24-bit patterns (8388608 and up stand for -8388608..-1),
// -8388608..-1 are taken as they are; beyond, "Invalid overflow value for I24" or "Invalid
// underflow value for I24". The errors carry no position.
records::Result<std::int32_t> decode_i24(const records::Content& value);

}  // namespace corvane::market::data
