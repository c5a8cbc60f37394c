#pragma once

// Keccak-256 with the original Keccak padding, as Ethereum uses it (not SHA3-256). The one
// implementation of the project: the pool-call decoder's selectors, checksummed addresses and the
// EVM runtime builtins all hash through it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane::keccak {

using Digest = std::array<std::uint8_t, 32>;

Digest keccak256(const std::uint8_t* bytes, std::size_t length);

inline Digest keccak256(std::string_view bytes) {
  return keccak256(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace corvane::keccak
