#pragma once

// Helpers shared by the fields tests. Kept here once rather than in each test file, so that the
// test files also compile together as one unity build.

#include <initializer_list>
#include <string_view>

#include "fields/whitelist.h"
#include "types/identifier.h"

namespace corvane::fields::testing {

inline types::Identifier id(std::string_view text) { return *types::Identifier::make(text); }
inline Whitelist list(std::initializer_list<std::string_view> symbols) { return *Whitelist::make(symbols); }
inline Whitelist weth_usdc() { return *Whitelist::make({"WETH", "USDC"}); }

}  // namespace corvane::fields::testing
