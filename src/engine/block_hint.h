#pragma once

#include <cstdint>
#include <optional>

namespace corvane::engine {

// An optional next block; hints combine by taking the smaller present value.
using BlockHint = std::optional<std::uint64_t>;
inline void combine_hint(BlockHint& into, BlockHint other) {
  if (other && (!into || *other < *into)) into = other;
}

}  // namespace corvane::engine
