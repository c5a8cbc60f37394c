#pragma once

#include <cstdint>
#include <optional>

namespace corvane::engine {

// An optional next block; hints combine by taking the smaller present value.
using BlockHint = std::optional<std::uint64_t>;
// `other` is read and `into` written field by field: a hint is mostly one just returned, written
// as a value and a flag, and copying it whole (one wide load of both) would wait for those stores.
inline void combine_hint(BlockHint& into, const BlockHint& other) {
  if (other && (!into || *other < *into)) into = *other;
}

}  // namespace corvane::engine
