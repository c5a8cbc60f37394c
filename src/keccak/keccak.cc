/*
 * Computes Keccak-256 through Crypto++'s Keccak_256, whose 32-byte output fills the Digest array
 * directly.
 */
#include "keccak/keccak.h"

#include <cryptopp/keccak.h>

namespace corvane::keccak {

Digest keccak256(const std::uint8_t* bytes, std::size_t length) {
  static_assert(CryptoPP::Keccak_256::DIGESTSIZE == 32);
  Digest digest{};
  CryptoPP::Keccak_256 hash;
  hash.CalculateDigest(digest.data(), bytes, length);
  return digest;
}

}  // namespace corvane::keccak
