#pragma once

// Helpers shared by the component's test files (compiled together in one batch, so each lives
// here once rather than as a file-local copy per file).

#include <string>

#include "market/data/values.h"

namespace corvane::market::tables::testing {

inline const std::string kUsdc = "0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48";
inline const std::string kWeth = "0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2";

// An address of 40 equal hexadecimal digits, as text.
inline std::string addr(char digit) { return "0x" + std::string(40, digit); }

// The bytes of an address text the test knows to be valid.
inline market::data::AddressBytes bytes(const std::string& text) { return *market::data::parse_eth_address(text); }

}  // namespace corvane::market::tables::testing
