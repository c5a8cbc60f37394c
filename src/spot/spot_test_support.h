#pragma once

// Helpers shared by the component's test files (compiled together in one batch, so each lives
// here once rather than as a file-local copy per file).

#include <cstdint>
#include <optional>
#include <string_view>

#include "clock/simulation_time.h"
#include "types/token_symbol.h"

namespace corvane::spot::testing {

// Block 0 of the synthetic chain.
inline constexpr std::int64_t kOrigin = 1438269973;

inline types::TokenSymbol sym(std::string_view text) { return *types::TokenSymbol::make(text); }
inline types::TokenSymbolPair pair(std::string_view text) { return *types::TokenSymbolPair::from_str(text); }

// A simulation time on the synthetic chain from block `start`, up to `stop` when given.
inline clock::SimulationTime synthetic(std::uint64_t start, std::optional<std::uint64_t> stop = std::nullopt) {
  return clock::SimulationTime(start, stop, clock::BlockProvider(clock::SimulationBlockProvider{}));
}

}  // namespace corvane::spot::testing
