#pragma once

// Helpers shared by the simulator tests. Kept here once rather than in each test file, so that
// the test files also compile together as one unity build.

#include <string_view>

#include "types/identifier.h"
#include "types/token_symbol.h"

namespace corvane::ledger::testing {

inline types::TokenSymbol sym(std::string_view s) { return *types::TokenSymbol::make(s); }
inline types::Identifier ident(std::string_view s) { return *types::Identifier::make(s); }

}  // namespace corvane::ledger::testing
