#pragma once

// The JSON values of decoded pool-call arguments: addresses as "0x" and 40 lower-case hex
// digits, zeroForOne as a JSON boolean, every integer as its decimal text (a negative one with
// "-" and its full magnitude). The arguments object keeps its keys in argument order.

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "market/data/values.h"
#include "records/content.h"
#include "wide_int/wide_int.h"

namespace corvane::market::tables {

using market::data::AddressBytes;

// The ABI types of the decoded arguments of the supported pool functions.
enum class AbiType : std::uint8_t { Address, Bool, Int24, Int256, Uint128, Uint160 };

// One decoded argument.
using AbiValue = std::variant<AddressBytes, bool, wide_int::I24, wide_int::I256, wide_int::U128, wide_int::U160>;

// The key under which an argument is stored and the type it is decoded as.
struct ParameterDescriptor {
  std::string_view key;
  AbiType type;
};

namespace json_value_constructors {

records::Content to_json_value(const AbiValue& value);

// One entry per argument, key of descriptor i with the value of value i, in order. The lists
// have the same length (a broken invariant otherwise: std::logic_error).
records::Content to_json_object(std::span<const AbiValue> values, std::span<const ParameterDescriptor> parameters);

}  // namespace json_value_constructors

// At most 20 big-endian bytes to an address, zero bytes in front; more than 20 bytes fail with
// InvalidLength ("input string has an invalid number of bytes").
tl::expected<AddressBytes, market::data::AddressTextError> bytes_to_address(std::span<const std::uint8_t> bytes);

}  // namespace corvane::market::tables
